// The route table and the shell over the fake core: every screen behind the vault gate,
// the logbook's stores kept while the settings open inside the shell, the mobile
// edition's desktop-only pages, the sidebar and the bottom bar on either side of 900
// pixels, "Verrouiller", and the LAN sync refreshed once per return to the foreground.
#include <gtest/gtest.h>

#include <QtWidgets/qabstractbutton.h>

#include "app/shell/app_shell.h"
#include "app/tests/app_rig.h"
#include "design_system/feedback.h"
#include "design_system/navigation.h"
#include "design_system/theme.h"
#include "modules/procedure_log/data/core_repositories.h"
#include "modules/procedure_log/presentation/todo/attention_store.h"
#include "modules/procedure_log/procedure_log_module.h"
#include "router/module.h"
#include "ui_test.h"

namespace client {
namespace {

using api::Fn;
using testing::AppRig;
using testing::settle;

TEST(AppRoutes, EveryScreenWaitsBehindTheVaultGate) {
  const struct {
    bool unlocked;
    const char* from;
    const char* ends;
  } cases[] = {
      {false, "/", "/vault"},           {false, "/vault", "/vault"},   {false, "/settings", "/vault"},
      {false, "/procedures/todo", "/vault"},
      {true, "/", "/procedures"},       {true, "/vault", "/procedures"}, {true, "/settings", "/settings"},
      {true, "/procedures/ccam?act=ABCD123", "/procedures/ccam?act=ABCD123"},
  };
  AppRig rig;
  EXPECT_EQ(rig.location(), "/vault");  // the initial "/procedures", while locked
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    // The rows share one rig, which changes state only where a row differs from it. In this order
    // that means one unlock: four locked rows run first, then four open ones. A locked row added
    // after those would go through lock().
    if (c.unlocked != rig.unlocked) {
      if (c.unlocked) {
        rig.unlock();
      } else {
        inject<AppSession>().lock();
      }
    }
    rig.go(QString::fromLatin1(c.from));
    // The locked rows all end on the gate. Once open, the gate itself leads to "/procedures", and
    // a deep link must arrive with its query intact, as "?act=ABCD123" does.
    EXPECT_EQ(rig.location(), QString::fromLatin1(c.ends));
  }
}

TEST(AppRoutes, TheSettingsOpenInsideTheShellAndTheLogbookKeepsItsStores) {
  AppRig rig;
  rig.unlock();
  rig.go("/");
  ASSERT_NE(rig.find("procedures.journal"), nullptr);
  // Kept as an address, to compare with the instance injected once the settings are open.
  auto* before = &inject<procedure_log::ProcedureLogRepository>();
  auto* shell = rig.find<AppShell>("shell");
  ASSERT_NE(shell, nullptr);
  shell->open("/settings");
  settle();
  EXPECT_EQ(rig.location(), "/settings");
  EXPECT_NE(rig.find("settings.page"), nullptr);
  EXPECT_EQ(rig.find<AppShell>("shell"), shell);  // the same shell
  // Opening the settings must not release the procedures module: its route still has a holder, and
  // the repository injected next is the instance from before.
  EXPECT_FALSE(rig.app->manager().holders("/procedures").isEmpty());
  EXPECT_EQ(&inject<procedure_log::ProcedureLogRepository>(), before);
}

TEST(AppRoutes, TheMobileEditionShowsTheComputerPageForDesktopOnlyDestinations) {
  for (const auto edition : {api::AppEdition::desktop, api::AppEdition::mobile}) {
    AppRig rig(edition);
    rig.unlock();
    for (const char* path : {"/procedures/analytics", "/procedures/accounting", "/procedures/export"}) {
      SCOPED_TRACE(path);
      rig.go(QString::fromLatin1(path));
      // Export is the control. Of the six combinations of edition and path, the computer page is
      // expected in two: analytics and accounting on mobile.
      const bool desktopOnly = QString::fromLatin1(path) != "/procedures/export";
      const bool computer = rig.find("procedures.computer") != nullptr;
      EXPECT_EQ(computer, edition == api::AppEdition::mobile && desktopOnly);
    }
    // Its own route shows it in every edition, and it leads to the settings.
    rig.go("/procedures/computer");
    auto* settings = rig.find<QAbstractButton>("computer.openSettings");
    ASSERT_NE(settings, nullptr);
    QTest::mouseClick(settings, Qt::LeftButton);
    settle();
    EXPECT_EQ(rig.location(), "/settings");
  }
}

TEST(AppShellLayout, TheSidebarFrom900PixelsAndTheBottomBarBelow) {
  // One pixel short of the sidebar's width, so that the resize to 900 below tests the exact limit.
  AppRig rig(api::AppEdition::desktop, {899, 700});
  rig.unlock();
  rig.go("/procedures/todo");
  auto* shell = rig.find<AppShell>("shell");
  ASSERT_NE(shell, nullptr);
  EXPECT_FALSE(shell->showsSidebar());
  // isVisibleTo() looks only at hiding between the bar and the shell, so the result does not
  // depend on the window being on screen.
  ASSERT_TRUE(shell->bottomNav()->isVisibleTo(shell));
  auto items = shell->bottomNav()->destinations();
  ASSERT_EQ(items.size(), 5u);  // 10 destinations: 4 and "Plus"
  // Index 1 is the to-do page opened above: the bar keeps the order of the destinations.
  EXPECT_TRUE(items[1]->selected());
  QWidget* page = rig.find("procedures.todo");
  ASSERT_NE(page, nullptr);

  rig.window->resize(900, 700);
  settle();
  EXPECT_TRUE(shell->showsSidebar());
  EXPECT_FALSE(shell->bottomNav()->isVisibleTo(shell));
  EXPECT_EQ(rig.find("procedures.todo"), page);  // the outlet's page stays
  QStringList labels;
  // "Verrouiller" is a NavItem too, so the list has 11 labels: the 10 destinations in order, then
  // the lock.
  for (auto* item : shell->sidebar()->findChildren<NavItem*>()) labels.append(item->entry().label);
  EXPECT_EQ(labels, (QStringList{"Journal", "À traiter", "Analyses", "Comptabilité", "Encaissements", "Suivi tarifaire",
                                 "CCAM", "Référentiels", "Mes données", "Réglages", "Verrouiller"}));
  EXPECT_TRUE(rig.find<NavItem>("shell.nav:/procedures/todo")->entry().selected);
  EXPECT_NE(rig.find("shell.syncStatus"), nullptr);
  // Pictures taken sooner could catch the page half transparent.
  QTest::qWait(400);  // the pages' fade-in
  for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    Theme::instance().setMode(mode);
    settle();
    testing::saveSheet(*rig.window, 900, 700, QStringLiteral("shell_sidebar"));
  }
  Theme::instance().setMode(ThemeMode::light);

  shell->open("/settings");
  EXPECT_TRUE(rig.find<NavItem>("shell.nav:/settings")->entry().selected);
  rig.window->resize(600, 700);
  settle();
  EXPECT_TRUE(shell->bottomNav()->destinations().back()->selected());  // "Plus" holds the settings
  QTest::qWait(400);
  testing::saveSheet(*rig.window, 600, 700, QStringLiteral("shell_compact"));
}

TEST(AppShellLayout, TheToDoBadgeInTheSidebarAndTheBottomBar) {
  AppRig rig(api::AppEdition::desktop, {1200, 800});
  rig.unlock();
  rig.go("/procedures/computer");
  // Answers the attention_counts call that is waiting in the fake core, so a request must have
  // been made before each use. A failed ASSERT leaves only this lambda, and the test goes on after
  // it.
  auto answerCounts = [&rig](std::uint32_t all, std::optional<api::ComplianceSeverity> worst) {
    auto call = rig.core.take<Fn::attention_counts>();
    ASSERT_TRUE(call);
    api::AttentionCounts counts;
    counts.all = all;
    counts.highest_severity = worst;
    call->answer(counts);
    settle();
  };
  // No refresh() comes first: opening the vault and the page must already have asked for the
  // counts.
  answerCounts(3, api::ComplianceSeverity::danger);
  const NavEntry todo = rig.find<NavItem>("shell.nav:/procedures/todo")->entry();
  EXPECT_EQ(todo.count, 3);
  EXPECT_EQ(todo.tone, BadgeTone::danger);

  // The core gives no new answer after this resize, so the bottom bar has to show the count that
  // the sidebar had.
  rig.window->resize(600, 800);
  settle();
  auto* shell = rig.find<AppShell>("shell");
  AppBadge* badge = shell->bottomNav()->destinations()[1]->badge();
  ASSERT_NE(badge, nullptr);
  // The number is looked for in the accessible name, which leaves the wording around it free.
  EXPECT_TRUE(badge->accessibleName().contains(QLatin1Char('3')));

  // None at 0, and none once locked.
  inject<procedure_log::AttentionStore>().refresh();
  answerCounts(0, std::nullopt);
  // The badge is asked for again because the item now has none; the pointer taken above must not
  // be used from here on.
  EXPECT_EQ(shell->bottomNav()->destinations()[1]->badge(), nullptr);
  inject<procedure_log::AttentionStore>().refresh();
  // A count of 2 brings the badge back first. Otherwise its absence after the lock could be due to
  // the 0 before.
  answerCounts(2, api::ComplianceSeverity::warning);
  // Read from the navigation and not from the bar, since locking takes the shell away.
  EXPECT_TRUE(procedure_log::navigation::todoBadge()->badge());
  inject<AppSession>().lock();
  settle();
  EXPECT_FALSE(procedure_log::navigation::todoBadge()->badge());
}

TEST(AppShellLayout, TheMobileBarAndItsSheet) {
  AppRig rig(api::AppEdition::mobile, {600, 800});
  rig.unlock();
  rig.go("/procedures");
  auto* shell = rig.find<AppShell>("shell");
  ASSERT_NE(shell, nullptr);
  ASSERT_EQ(shell->bottomNav()->destinations().size(), 5u);
  // The last destination is "Plus", which opens the sheet read below.
  QTest::mouseClick(shell->bottomNav()->destinations().back(), Qt::LeftButton);
  settle();
  QStringList sheet;
  // The search covers the whole window, so items that exist but are hidden have to be left out.
  for (auto* item : rig.window->findChildren<NavItem*>())
    if (item->isVisible()) sheet.append(item->entry().label);
  EXPECT_EQ(sheet, (QStringList{"CCAM", "Référentiels", "Mes données", "Sur ordinateur", "Réglages"}));
  for (auto* item : rig.window->findChildren<NavItem*>())
    if (item->entry().label == "Réglages") QTest::mouseClick(item, Qt::LeftButton);
  settle();
  EXPECT_EQ(rig.location(), "/settings");
}

TEST(AppShellLayout, LockingEndsOnTheGateAndEachReturnRefreshesTheLanSyncOnce) {
  AppRig rig;
  rig.unlock();
  rig.go("/procedures");
  auto* shell = rig.find<AppShell>("shell");
  ASSERT_NE(shell, nullptr);
  // A beacon held: a refresh asks the core to sync now.
  api::SyncBeacon beacon;
  beacon.service_type = "_veldrin._tcp";
  beacon.instance_name = "veldrin-a";
  beacon.port = 7000;
  rig.beaconStream->push(std::optional<api::SyncBeacon>(beacon));
  settle();
  // Unlocking and the beacon may already have caused a sync, so only the increase from here
  // counts.
  const std::size_t before = rig.core.count(Fn::sync_now);
  // The states are passed in directly. The second "active" has no "inactive" before it and so is
  // no return to the foreground: the count must rise by 1, not 2.
  shell->applicationStateChanged(Qt::ApplicationInactive);
  shell->applicationStateChanged(Qt::ApplicationActive);
  shell->applicationStateChanged(Qt::ApplicationActive);
  EXPECT_EQ(rig.core.count(Fn::sync_now), before + 1);

  // A message on screen, with its undo, goes with the data it spoke of.
  AppSnackBar::show(shell, QStringLiteral("Intervention supprimée"), QStringLiteral("Annuler"), [] {});
  ASSERT_EQ(rig.window->messenger()->message(), QStringLiteral("Intervention supprimée"));
  QTest::mouseClick(rig.find<NavItem>("shell.lock"), Qt::LeftButton);
  settle();
  EXPECT_EQ(rig.location(), "/vault");
  // The shell is gone with the lock, so the pointer taken above is no longer usable.
  EXPECT_EQ(rig.find("shell"), nullptr);
  EXPECT_EQ(rig.core.count(Fn::lock), 1u);
  // The messenger belongs to the window, which stays, so a message does not disappear just because
  // the shell does.
  EXPECT_TRUE(rig.window->messenger()->message().isEmpty()) << "the message outlives the lock";
}

}  // namespace
}  // namespace client
