// The to-do list end to end: the real App over its core. An entry operated on 90 days
// ago, with no act and no follow-up, needs attention: the badge of "À traiter" says so;
// the user opens it, ignores the follow-up, finds it under "Ignorés", restores it, enters
// an act and finishes; the badge follows. Then the desktop-only page on either side of 560 pixels.
#include <gtest/gtest.h>

#include <QtCore/qdatetime.h>
#include <QtWidgets/qlineedit.h>

#include <algorithm>
#include <QtTest/qtest.h>

#include "api/calls.h"
#include "app_scenario.h"
#include "app/shell/app_shell.h"
#include "design_system/actions.h"
#include "design_system/navigation.h"
#include "design_system/selection.h"
#include "modules/procedure_log/presentation/catalogs/acts_picker.h"
#include "modules/procedure_log/presentation/catalogs/catalog_item_dialog.h"
#include "modules/procedure_log/presentation/editor/cards/editor_cards.h"
#include "modules/procedure_log/presentation/todo/todo_list.h"
#include "modules/procedure_log/presentation/todo/todo_page.h"
#include "modules/vault/tests/gate_driver.h"

namespace client::procedure_log {
namespace {

using vault::VaultStep;
using vault::testing::GateDriver;

const QString kPin = QStringLiteral("135790");

using client::testing::await;

class TodoScenario : public testing::AppScenario {
 protected:
  // The shown button so named, clicked once the page settled.
  bool click(const QString& name, QWidget* within = nullptr) {
    QAbstractButton* button = nullptr;
    (void)QTest::qWaitFor([&] {
      button = nullptr;
      for (auto* candidate : (within ? within : window())->findChildren<QAbstractButton*>(name))
        if (candidate->isVisible()) button = candidate;
      return button != nullptr;
    }, 5000);
    if (button == nullptr) return false;
    QTest::qWait(200);
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
  }
  std::optional<std::int64_t> badge() {
    auto* item = find<NavItem>(QStringLiteral("shell.nav:/procedures/todo"));
    return item ? item->entry().count : std::nullopt;
  }
  bool badgeIs(std::optional<std::int64_t> count) {
    return waitFor([&] { return badge() == count; }, 5000);
  }
  TodoView* todo() { return find<TodoView>(QStringLiteral("todo.view")); }
};

TEST_F(TodoScenario, AnOldEntryIsWorkedThroughAndTheBadgeFollows) {
  APP_SCENARIO();
  QWidget* app = startApp();
  ASSERT_NE(app, nullptr);
  app->resize(1280, 860);
  GateDriver gate(*app);
  ASSERT_TRUE(gate.createVault(kPin));

  // Seeded through the core: no act, no follow-up, 90 days ago.
  auto id = api::calls::new_procedure_id(client());
  ASSERT_TRUE(id);
  api::ProcedureInput input;
  const QDate day = QDate::currentDate().addDays(-90);
  input.surgery_date = {day.year(), static_cast<std::uint32_t>(day.month()), static_cast<std::uint32_t>(day.day())};
  input.patient_last_name = "Lambert";
  input.patient_first_name = "Claire";
  auto saved = await<api::ProcedureRecord>(
      [&](auto done) { api::calls::save_procedure(client(), *id, input, std::move(done)); });
  ASSERT_TRUE(saved) << saved.error().message();
  // Back from the lock, the badge counts it.
  ASSERT_TRUE(gate.lock());
  ASSERT_TRUE(gate.waitFor(VaultStep::unlock));
  gate.typePin(kPin);
  ASSERT_TRUE(gate.waitUnlocked());
  ASSERT_TRUE(badgeIs(1)) << "badge " << badge().value_or(-1);
  shot(QStringLiteral("01-badge"), QStringLiteral("/procedures"));

  ASSERT_TRUE(click(QStringLiteral("shell.nav:/procedures/todo")));
  ASSERT_NE(todo(), nullptr);
  ASSERT_TRUE(waitFor([&] { return todo()->model()->rowCount() == 1; }));
  QStringList badges;
  for (const auto& b : todo()->model()->tile(0).badges) badges.append(b.label);
  EXPECT_TRUE(badges.contains(QStringLiteral("Actes à saisir"))) << badges.join(QStringLiteral(", ")).toStdString();
  EXPECT_TRUE(badges.contains(QStringLiteral("Suivi à saisir"))) << badges.join(QStringLiteral(", ")).toStdString();
  shot(QStringLiteral("02-list"), QStringLiteral("/procedures/todo"));

  // Open it (Enter on the highlighted row), ignore the follow-up.
  todo()->list()->setFocus();
  QTest::keyClick(todo()->list(), Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return todo()->panel() != nullptr; }));
  shot(QStringLiteral("03-open"), QStringLiteral("/procedures/todo"));
  QWidget* followUp = todo()->panel()->findChild<QWidget*>(
      QStringLiteral("todo.section.%1").arg(static_cast<int>(TodoSection::followUp)));
  ASSERT_NE(followUp, nullptr);
  ASSERT_TRUE(click(QStringLiteral("todo.ignore"), followUp));
  ASSERT_TRUE(find(QStringLiteral("todo.restore")));
  ASSERT_TRUE(find(QStringLiteral("todo.chip.%1").arg(static_cast<int>(api::AttentionFilter::ignored))));
  EXPECT_TRUE(badgeIs(1)) << "the acts still need entering";
  shot(QStringLiteral("04-ignored"), QStringLiteral("/procedures/todo"));

  // Under "Ignorés", then restored.
  ASSERT_TRUE(click(QStringLiteral("todo.chip.%1").arg(static_cast<int>(api::AttentionFilter::ignored))));
  // The ignored item, in a neutral badge.
  ASSERT_TRUE(waitFor([&] {
    return !todo()->panel() && todo()->model()->rowCount() == 1 &&
           todo()->model()->tile(0).badges.front().label == QStringLiteral("Suivi à saisir");
  }));
  EXPECT_EQ(todo()->model()->tile(0).badges.front().tone, BadgeTone::neutral);
  shot(QStringLiteral("05-ignored-category"), QStringLiteral("/procedures/todo"));
  todo()->list()->setFocus();
  QTest::keyClick(todo()->list(), Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return todo()->panel() != nullptr; }));
  ASSERT_TRUE(click(QStringLiteral("todo.restore")));
  ASSERT_TRUE(waitFor([&] { return todo()->model()->rowCount() == 0 || !find(QStringLiteral("todo.restore"), 0); }));
  shot(QStringLiteral("06-restored"), QStringLiteral("/procedures/todo"));

  // Back to everything: the acts entered from the reference in the billing card.
  ASSERT_TRUE(click(QStringLiteral("todo.chip.%1").arg(static_cast<int>(api::AttentionFilter::all))));
  ASSERT_TRUE(waitFor([&] { return !todo()->panel() && todo()->model()->rowCount() == 1; }));
  todo()->list()->setFocus();
  QTest::keyClick(todo()->list(), Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return todo()->panel() != nullptr; }));
  auto* billing = todo()->panel()->findChild<BillingCard*>();
  ASSERT_NE(billing, nullptr);
  ActsPicker* picker = billing->picker();
  picker->field()->setFocus();
  QTest::keyClicks(picker->field(), QStringLiteral("genou"));
  std::optional<ActOption> reference;
  ASSERT_TRUE(waitFor([&] {
    for (const ActOption& option : picker->options())
      if (option.source == ActOption::Source::reference) reference = option;
    return reference.has_value();
  }, 15000));
  picker->pick(*reference);
  // Saved after the autosave's delay; the list reloads, the entry stays pinned in place.
  ASSERT_TRUE(waitFor([&] {
    const auto& shownBadges = todo()->model()->rowCount() == 1 ? todo()->model()->tile(0).badges
                                                                : std::vector<TodoTileContent::Badge>{};
    return !shownBadges.empty() && std::none_of(shownBadges.begin(), shownBadges.end(), [](const auto& b) {
      return b.label == QStringLiteral("Actes à saisir");
    });
  }, 15000));
  shot(QStringLiteral("07-acts-entered"), QStringLiteral("/procedures/todo"));
  EXPECT_EQ(todo()->panel()->nextButton()->label(), QStringLiteral("Terminer"));
  ASSERT_TRUE(click(QStringLiteral("todo.next")));
  ASSERT_TRUE(waitFor([&] { return todo()->panel() == nullptr; }));
  EXPECT_TRUE(badgeIs(1));

  // The desktop-only page, narrow then wide.
  for (const int width : {559, 560}) {
    app->resize(width, 860);
    auto* shell = find<AppShell>(QStringLiteral("shell"));
    ASSERT_NE(shell, nullptr);
    shell->open(QStringLiteral("/procedures/computer"));
    ASSERT_TRUE(find(QStringLiteral("computer.view")));
    shot(QStringLiteral("08-computer-%1").arg(width), QStringLiteral("/procedures/computer"));
  }
}

}  // namespace
}  // namespace client::procedure_log
