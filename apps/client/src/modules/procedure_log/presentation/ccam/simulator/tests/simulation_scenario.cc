// The billing simulator end to end: the real App over its core and its built-in
// reference, the vault made at the gate. The module's simulation in its panel, on a sheet
// beside the window's page: two incompatible acts added through the act field, the
// profile defined from the card, the verdict and the price breakdown; then "Créer une
// intervention" opens the journal on a new entry holding both acts.
#include <gtest/gtest.h>

#include <QtTest/qtest.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlineedit.h>

#include "app_scenario.h"
#include "design_system/actions.h"
#include "design_system/display_zoom.h"
#include "design_system/forms.h"
#include "design_system/layout.h"
#include "design_system/overlays.h"
#include "design_system/widget_support.h"
#include "modules/procedure_log/presentation/billing/billed_act_tile.h"
#include "modules/procedure_log/presentation/billing/billing_dialogs.h"
#include "modules/procedure_log/presentation/ccam/simulator/coding_verdict_banner.h"
#include "modules/procedure_log/presentation/ccam/simulator/price_breakdown.h"
#include "modules/procedure_log/presentation/ccam/simulator/simulation_act_field.h"
#include "modules/procedure_log/presentation/ccam/simulator/simulation_controller.h"
#include "modules/procedure_log/presentation/ccam/simulator/simulation_panel.h"
#include "modules/vault/tests/gate_driver.h"
#include "router/injector.h"
#include "router/module.h"
#include "router/navigation.h"

namespace client::procedure_log {
namespace {

using vault::testing::GateDriver;

const QString kPin = QStringLiteral("135790");

class SimulationScenario : public testing::AppScenario {
 protected:
  // Types a code in the act field and picks the first act offered with Enter.
  bool addAct(SimulationActField& field, const char* code) {
    field.field()->setFocus();
    QTest::keyClicks(field.field(), QString::fromLatin1(code).toLower());
    // Enter picks what the open list shows.
    if (!waitFor([&] {
          return field.list()->isVisible() && !field.options().empty() &&
                 field.options()[0].code == QLatin1String(code);
        }))
      return false;
    QTest::keyClick(field.field(), Qt::Key_Return);
    return true;
  }
};

TEST_F(SimulationScenario, TwoIncompatibleActsThenAnEntryMadeOfThem) {
  APP_SCENARIO();
  QWidget* app = startApp();
  ASSERT_NE(app, nullptr);
  app->resize(1300, 900);
  GateDriver gate(*app);
  ASSERT_TRUE(gate.createVault(kPin));
  ASSERT_NE(find(QStringLiteral("shell"), 10000), nullptr);
  // The journal shown first takes the focus once it is up; the act field takes it after.
  QWidget* journal = find(QStringLiteral("journal.view"), 10000);
  ASSERT_NE(journal, nullptr);
  ASSERT_TRUE(waitFor([&] { return journal->hasFocus(); }));

  // The module's one simulation, in its panel on a sheet at the window's right edge.
  SimulationController& simulation = rootInjector()->get<SimulationController>();
  auto* sheet = new QWidget(window());
  sheet->setObjectName(QStringLiteral("scenario.sheet"));
  sheet->setAutoFillBackground(true);
  const auto paintSurface = [sheet] {
    QPalette surface = sheet->palette();
    surface.setColor(QPalette::Window, rgba(pal().surface));
    sheet->setPalette(surface);
  };
  paintSurface();
  QObject::connect(&Theme::instance(), &Theme::changed, sheet, paintSurface);
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(0, 0, 0, 0);
  SimulationPanel* panel = nullptr;
  panel = new SimulationPanel(simulation,
                              {{}, [&] {
                                 // As the page does, from inside the shell's outlet: the
                                 // module's objects live on from page to page.
                                 createProcedureFromSimulation(simulation, panel, [&] {
                                   navigate(find(QStringLiteral("todo.view"), 0), QStringLiteral("/procedures"));
                                 });
                               }},
                              sheet);
  column->addWidget(panel);
  sheet->setGeometry(window()->width() - dp(440), 0, dp(440), window()->height());
  sheet->show();
  sheet->raise();

  ASSERT_TRUE(addAct(*panel->actField(), "HMFC004"));
  ASSERT_TRUE(addAct(*panel->actField(), "HMFA007"));
  EXPECT_TRUE(panel->actField()->field()->hasFocus()) << "ready for the next act";
  ASSERT_EQ(simulation.acts().size(), 2u);

  // No profile yet: the card asks for one; defined there, the acts are priced.
  ASSERT_TRUE(waitFor([&] { return panel->context()->defineButton() != nullptr; }));
  QTest::mouseClick(panel->context()->defineButton(), Qt::LeftButton);
  BillingProfileDialog* dialog = nullptr;
  ASSERT_TRUE(waitFor([&] { return (dialog = window()->findChild<BillingProfileDialog*>()) != nullptr; }));
  dialog->setSpecialty(api::Specialty::surgeryObstetrics);
  dialog->setSector(api::ConventionSector::one);
  QTest::mouseClick(dialog->actions()->confirmButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return simulation.quote() && simulation.quote()->total; }, 10000));
  ASSERT_TRUE(waitFor([&] { return panel->verdict()->isVisible(); }));
  EXPECT_EQ(panel->verdict()->text().title, QStringLiteral("Facturation impossible en l’état"));
  EXPECT_EQ(simulation.issuesInvolving(QStringLiteral("HMFC004")).size(), 1u);
  PriceBreakdown* breakdown = panel->lines()->breakdownAt(0);
  ASSERT_NE(breakdown, nullptr);
  EXPECT_EQ(breakdown->steps().front().label, QStringLiteral("Tarif de base"));
  QTest::mouseClick(breakdown->section()->header(), Qt::LeftButton);
  shot(QStringLiteral("simulation"));

  // The entry: first away from the journal, which takes the prepared input when it opens.
  navigate(find(QStringLiteral("journal.view")), QStringLiteral("/procedures/todo"));
  ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("todo.view"), 0) != nullptr; }, 10000));
  QTest::mouseClick(panel->createProcedureButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor(
      [&] {
        int tiles = 0;
        for (auto* tile : window()->findChildren<BilledActTile*>(QStringLiteral("editor.act")))
          if (tile->isVisible()) ++tiles;
        return tiles == 2;
      },
      15000));
  EXPECT_EQ(simulation.acts().size(), 2u) << "the simulation stays";
  sheet->hide();
  shot(QStringLiteral("entry"), QStringLiteral("/procedures"));
}

}  // namespace
}  // namespace client::procedure_log
