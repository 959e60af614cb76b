// The CCAM page end to end: the real App over its built-in reference, the vault made at
// the gate; the root chapters, a favourite chapter removed and brought back, a search
// opened by keyboard, an act added with Ctrl+Entrée, acts ended or changed at another
// tariff date, a related act followed and left, the code copied, the billing profile
// defined from the sheet, and the route's act at a narrow width. A picture per step.
#include <gtest/gtest.h>

#include <QtGui/qclipboard.h>
#include <QtTest/qtest.h>
#include <QtWidgets/qlabel.h>

#include "app/app_root.h"
#include "app_scenario.h"
#include "design_system/actions.h"
#include "design_system/data.h"
#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/layout.h"
#include "design_system/overlays.h"
#include "modules/procedure_log/presentation/billing/billing_dialogs.h"
#include "modules/procedure_log/presentation/ccam/explorer/act_list.h"
#include "modules/procedure_log/presentation/ccam/explorer/act_rows.h"
#include "modules/procedure_log/presentation/ccam/explorer/act_sheet.h"
#include "modules/procedure_log/presentation/ccam/explorer/ccam_explorer_controller.h"
#include "modules/procedure_log/presentation/ccam/explorer/ccam_page.h"
#include "modules/procedure_log/presentation/ccam/explorer/chapter_breadcrumb.h"
#include "modules/procedure_log/presentation/ccam/favorites/favorite_toggle.h"
#include "modules/vault/tests/gate_driver.h"
#include "router/navigation.h"

namespace client::procedure_log {
namespace {

const QString kPin = QStringLiteral("135790");

class CcamScenario : public testing::AppScenario {
 protected:
  template <class T = QWidget>
  T* shown(const QString& name, int waitMs = 5000) {
    T* found = nullptr;
    waitFor([&] {
      found = nullptr;
      for (auto* candidate : window()->findChildren<T*>(name))
        if (candidate->isVisible()) found = candidate;
      return found != nullptr;
    }, waitMs);
    return found;
  }
  void click(const QString& name) {
    auto* button = shown<QAbstractButton>(name);
    ASSERT_NE(button, nullptr) << name.toStdString();
    QTest::qWait(200);
    QTest::mouseClick(button, Qt::LeftButton);
  }
  SnackBarHost* messenger() { return static_cast<AppRoot*>(window())->messenger(); }
  // The page's view, waiting for the page of the route.
  CcamView* view() { return shown<CcamView>(QStringLiteral("ccam.view"), 10000); }
  // Sets the CCAM view's own width, in logical pixels.
  void viewWidth(double logical) {
    CcamView* v = view();
    for (int round = 0; round < 3 && v != nullptr; ++round) {
      const int delta = window()->width() - v->width();
      window()->resize(static_cast<int>(std::lround(dpF(logical))) + delta, window()->height());
      QTest::qWait(150);
    }
  }
  // Presses a row of the list (or its trailing button) by its title.
  bool pressRow(const QString& title, bool onButton = false) {
    ActRowsView* rows = view()->list()->rowsView();
    for (int row = 0; row < rows->rows().rowCount(); ++row) {
      const ActRowEntry* e = rows->rows().entry(row);
      if (e->title != title && QString::fromStdString(e->code) != title) continue;
      const QRect box = rows->visualRect(rows->rows().index(row));
      const QPoint at = onButton ? rows->delegate().buttonRect(box, e->kind == ActRowEntry::Kind::chapter).center()
                                 : QPoint(box.left() + dp(40), box.center().y());
      QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, at);
      return true;
    }
    return false;
  }
  // The sheet's body once it shows the act so coded.
  bool sheetShows(const QString& code) {
    return waitFor([&] {
      auto* label = view()->sheet()->findChild<QLabel*>(QStringLiteral("ccam.sheet.code"));
      return view()->sheet()->bodyKind() == QStringLiteral("sheet") && label && label->text() == code &&
             !view()->sheet()->progressShown();
    }, 10000);
  }
  QString sheetLabel() {
    auto* label = view()->sheet()->findChild<QLabel*>(QStringLiteral("ccam.sheet.label"));
    return label ? label->text() : QString();
  }
  void setTariffDate(const QString& digits) {
    DateInput* date = view()->dateInput();
    ASSERT_NE(date, nullptr);
    date->lineEdit()->selectAll();
    QTest::keyClicks(date->lineEdit(), digits);
    QTest::keyClick(date->lineEdit(), Qt::Key_Tab);
  }
};

TEST_F(CcamScenario, BrowsingSearchingAndTheActSheet) {
  APP_SCENARIO();
  ASSERT_NE(startApp(), nullptr);
  window()->resize(1400, 900);
  ASSERT_TRUE(vault::testing::GateDriver(*window()).createVault(kPin));
  click(QStringLiteral("shell.nav:/procedures/ccam"));
  ASSERT_NE(view(), nullptr);
  viewWidth(1300);
  // The root chapters.
  ASSERT_TRUE(waitFor([&] {
    const auto& rows = view()->list()->rowsView()->rows().entries();
    return !rows.empty() && rows.front().title.startsWith(QStringLiteral("Système nerveux"));
  }, 10000));
  shot(QStringLiteral("01-root-chapters"), QStringLiteral("/procedures/ccam"));

  // "14" a favourite: the star, then the "Favoris" section; removed, then "Annuler".
  ASSERT_TRUE(pressRow(QStringLiteral("Membre inférieur"), true));
  ASSERT_TRUE(waitFor([&] { return view()->list()->rowsView()->rows().entries().front().title == QStringLiteral("Favoris"); }));
  shot(QStringLiteral("02-favourite"));
  ASSERT_TRUE(pressRow(QStringLiteral("Membre inférieur"), true));
  ASSERT_TRUE(waitFor([&] { return messenger()->message() == QStringLiteral("Chapitre retiré des favoris"); }));
  shot(QStringLiteral("03-favourite-removed"));
  QTest::mouseClick(messenger()->actionButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return view()->list()->rowsView()->rows().entries().front().title == QStringLiteral("Favoris"); }));

  // Search "genou", Down, Enter: the first act's sheet.
  viewWidth(1100);
  SearchField* search = view()->list()->searchField();
  search->setFocus();
  QTest::keyClicks(search, QStringLiteral("genou"));
  ASSERT_TRUE(waitFor([&] { return view()->list()->caption().endsWith(QStringLiteral("résultats")); }, 10000));
  QTest::keyClick(search, Qt::Key_Down);
  QTest::keyClick(search, Qt::Key_Return);
  const QString first = QString::fromStdString(view()->list()->rowsView()->rows().entries().front().code);
  ASSERT_TRUE(sheetShows(first));
  shot(QStringLiteral("04-search-sheet"));

  // Ctrl+Entrée: in the simulation, offered by the message.
  QTest::keyClick(search, Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(waitFor([&] { return messenger()->actionLabel() == QStringLiteral("Afficher"); }));
  auto* open = shown<AppButton>(QStringLiteral("ccam.openSimulation"));
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->label(), QStringLiteral("Simulation · 1"));
  shot(QStringLiteral("05-added"));

  // NJFA001 ends on 01/07/2025: at 02/01/2026 it is not in force.
  setTariffDate(QStringLiteral("01062025"));
  view()->openAct("NJFA001");
  ASSERT_TRUE(sheetShows(QStringLiteral("NJFA001")));
  setTariffDate(QStringLiteral("02012026"));
  ASSERT_TRUE(waitFor([&] { return view()->sheet()->bodyKind() == QStringLiteral("notInForce"); }, 10000));
  EXPECT_EQ(qobject_cast<EmptyState*>(view()->sheet()->body())->titleLabel()->text(),
            QStringLiteral("NJFA001 n’est pas en vigueur à cette date."));
  shot(QStringLiteral("06-not-in-force"));

  // NEKA020 changes its label on 01/01/2026.
  view()->openAct("NEKA020");
  ASSERT_TRUE(sheetShows(QStringLiteral("NEKA020")));
  const QString later = sheetLabel();
  auto* history = view()->sheet()->findChild<Disclosure*>(QStringLiteral("ccam.sheet.history"));
  ASSERT_NE(history, nullptr);
  EXPECT_EQ(history->header()->title(), QStringLiteral("Historique (2)"));
  QTest::mouseClick(history->header(), Qt::LeftButton);
  shot(QStringLiteral("07-history"));
  setTariffDate(QStringLiteral("01062025"));
  ASSERT_TRUE(waitFor([&] { return sheetShows(QStringLiteral("NEKA020")) && sheetLabel() != later; }, 10000));

  // From its incompatible acts, NEKA012; then back.
  QWidget* row = nullptr;
  for (auto* candidate : view()->sheet()->findChildren<ListRow*>(QStringLiteral("ccam.sheet.relatedRow")))
    if (candidate->accessibleName().contains(QStringLiteral("tête fémorale"))) row = candidate;
  ASSERT_NE(row, nullptr);
  QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(dp(40), row->height() / 2));
  ASSERT_TRUE(sheetShows(QStringLiteral("NEKA012")));
  shot(QStringLiteral("08-followed"));
  click(QStringLiteral("ccam.sheet.back"));
  ASSERT_TRUE(sheetShows(QStringLiteral("NEKA020")));

  // The code to the clipboard.
  click(QStringLiteral("ccam.sheet.copy"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("NEKA020"));
  ASSERT_TRUE(waitFor([&] { return messenger()->message() == QStringLiteral("Code NEKA020 copié"); }));

  // No profile yet: "Définir le profil", then the grid and its prices.
  click(QStringLiteral("ccam.sheet.defineProfile"));
  BillingProfileDialog* profile = nullptr;
  ASSERT_TRUE(waitFor([&] { return (profile = window()->findChild<BillingProfileDialog*>()) && profile->isVisible(); }));
  profile->setSpecialty(api::Specialty::surgeryObstetrics);
  profile->setSector(api::ConventionSector::one);
  profile->setOption(api::PracticeOption::none);
  shot(QStringLiteral("09-profile"));
  for (auto* b : profile->findChildren<AppButton*>())
    if (b->label() == QStringLiteral("Enregistrer")) QTest::mouseClick(b, Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] {
    return view()->sheet()->findChild<QWidget*>(QStringLiteral("ccam.sheet.gridPrice.mine")) != nullptr;
  }, 10000));
  EXPECT_EQ(view()->sheet()->findChild<QWidget*>(QStringLiteral("ccam.sheet.defineProfile")), nullptr);
  shot(QStringLiteral("10-priced"));

  // The route's act at 700: the sheet over the list, Escape back to the list.
  window()->resize(900, 900);
  navigate(view(), QStringLiteral("/procedures/ccam?act=ndca002"));
  QTest::qWait(600);
  viewWidth(700);
  ASSERT_TRUE(waitFor([&] { return view()->narrow() && view()->sheetOpen(); }, 10000));
  ASSERT_TRUE(sheetShows(QStringLiteral("NDCA002")));
  EXPECT_FALSE(view()->list()->isVisible());
  shot(QStringLiteral("11-narrow-sheet"));
  QTest::keyClick(view(), Qt::Key_Escape);
  ASSERT_TRUE(waitFor([&] { return view()->list()->isVisible() && !view()->sheet()->isVisible(); }));
  shot(QStringLiteral("12-narrow-list"));
}

}  // namespace
}  // namespace client::procedure_log
