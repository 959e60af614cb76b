// The dashboard end to end: the real App over its core, about forty entries over this
// year and the last one. "Analyses" opens on the year to date; each tab is pictured at
// 1200, 900 and 600 px; a laboratory's legend row filters the whole dashboard; the filters
// are cleared; a custom period is picked in its dialog; the comparison is dropped. The
// volume chart draws the report's series. Then with a billing profile, the finance tab
// prices the fees.
#include <QtCore/qdatetime.h>
#include <QtTest/qtest.h>
#include <gtest/gtest.h>

#include "api/calls.h"
#include "app_scenario.h"
#include "client_foundation/sync/core_sync_repository.h"
#include "client_foundation/sync/sync_monitor.h"
#include "design_system/forms.h"
#include "design_system/navigation.h"
#include "design_system/overlays.h"
#include "design_system/selection.h"
#include "design_system/theme.h"
#include "modules/procedure_log/data/core_repositories.h"
#include "modules/procedure_log/presentation/analytics/analytics_page.h"
#include "modules/procedure_log/presentation/analytics/charts/dashboard_cards.h"
#include "modules/procedure_log/presentation/analytics/charts/share_charts.h"
#include "modules/procedure_log/presentation/analytics/charts/time_series_charts.h"
#include "modules/vault/tests/gate_driver.h"

namespace client::procedure_log {
namespace {

using client::testing::await;
using vault::testing::GateDriver;

// The PIN that unlockNew gives to the new vault.
const QString kPin = QStringLiteral("135790");
const QString kRoute = QStringLiteral("/procedures/analytics");

// The casts are needed because QDate returns int and braces refuse a narrowing conversion. The
// dates passed here are valid, so neither cast can wrap.
api::CalendarDate dayOf(const QDate& date) {
  return {date.year(), static_cast<std::uint32_t>(date.month()), static_cast<std::uint32_t>(date.day())};
}

// Drives the App through its widgets, while the catalogue and the entries are written through
// client(). The helpers look the page up again at each call, because it is closed and reopened
// during the test.
class AnalyticsScenario : public testing::AppScenario {
 protected:
  bool unlockNew(QWidget& app) { return GateDriver(app).createVault(kPin); }
  // Returns the item's id. A failed call is recorded as a test failure without stopping, and gives
  // an empty id.
  std::string ensure(api::CatalogKind kind, const std::string& label) {
    auto item = await<api::CatalogItem>(
        [&](auto done) { api::calls::ensure_catalog_item(client(), kind, label, std::nullopt, std::move(done)); });
    EXPECT_TRUE(item);
    return item ? item->id : std::string();
  }
  // About forty entries, spread over this year so far and the same months of last year.
  void seed() {
    const std::vector<std::string> types{ensure(api::CatalogKind::surgeryType, "Arthroscopie du genou"),
                                         ensure(api::CatalogKind::surgeryType, "Prothèse totale de hanche"),
                                         ensure(api::CatalogKind::surgeryType, "Ligamentoplastie")};
    const std::vector<std::string> pathologies{ensure(api::CatalogKind::pathology, "Gonarthrose"),
                                               ensure(api::CatalogKind::pathology, "Rupture du LCA")};
    const std::vector<std::string> labs{ensure(api::CatalogKind::laboratory, "Clinique du Parc"),
                                        ensure(api::CatalogKind::laboratory, "Laboratoire Sud")};
    const std::string tag = ensure(api::CatalogKind::tag, "Urgence");
    // Read once, so that a run crossing midnight still spreads the entries over a single year.
    const QDate today = QDate::currentDate();
    // Each field takes its value from i with its own modulus, so the data are the same for a given
    // day, and the optional fields are missing on different entries.
    for (int i = 0; i < 40; ++i) {
      api::ProcedureInput input;
      // Within this year up to today, and a fifth of them last year.
      const int span = std::max(1, today.dayOfYear() - 1);
      // The span is the number of days before today, at least 1 so that the modulo never divides
      // by zero on 1 January. On day 100 of the year it is 99: entry 3 gets 111 % 99 = 12, hence
      // 13 January, and the latest possible day is yesterday.
      QDate day = QDate(today.year(), 1, 1).addDays((i * 37) % span);
      // Entries 4, 9, 14 and so on up to 39: eight go to last year and thirty-two stay in this
      // one.
      if (i % 5 == 4) day = day.addYears(-1);
      input.surgery_date = dayOf(day);
      input.patient_last_name = "Patient" + std::to_string(i);
      input.patient_first_name = "Anne";
      // Days run from 1 to 27, so the date exists in whatever month it falls. Entries 5, 11, 17,
      // 23, 29 and 35 have no birth date.
      if (i % 6 != 5) input.patient_birth_date = dayOf(QDate(1950 + (i * 7) % 60, 1 + i % 12, 1 + i % 27));
      if (i % 7 != 6) input.patient_sex = i % 2 ? api::Sex::male : api::Sex::female;
      input.surgeries = {{api::IdText(types[i % 3]), std::nullopt}};
      input.pathology_ids = {api::IdText(pathologies[i % 2])};
      if (i % 4 == 0) input.tag_ids = {api::IdText(tag)};
      // Multiples of 3 go to "Clinique du Parc" unless i % 5 is 3, which leaves no laboratory.
      // That makes eleven entries, of which 9, 24 and 39 are last year's: eight count in the year
      // to date.
      if (i % 5 != 3) input.laboratory_id = api::IdText(labs[i % 3 == 0 ? 0 : 1]);
      input.duration_minutes = 30 + (i * 13) % 120;
      // From 50 to 325 euros: entry 13 gets 5000 + 32500 % 30000 = 7500 cents. The next line gives
      // a reason just to the entries that have a fee.
      if (i % 3 != 2) input.over_fee_cents = 5000 + (i * 2500) % 30000;
      if (input.over_fee_cents) input.over_fee_reason = api::OverFeeReason::patientRequirement;
      input.estimate_given = i % 2 == 0;
      input.beneficiary = i % 9 == 0 ? api::Beneficiary::c2S : api::Beneficiary::standard;
      if (i % 4 != 3) input.post_op_outcome = i % 6 == 0 ? api::PostOpOutcome::complications : api::PostOpOutcome::uneventful;
      // The cast covers the values 0 to 4, so the enumeration needs that many grades, counted from
      // zero.
      if (i % 3 != 1) input.satisfaction = static_cast<api::Satisfaction>(i % 5);
      auto id = api::calls::new_procedure_id(client());
      // A failed ASSERT leaves seed() alone, not the test that called it, which is why the caller
      // checks HasFatalFailure().
      ASSERT_TRUE(id);
      auto saved = await<api::ProcedureRecord>(
          [&](auto done) { api::calls::save_procedure(client(), *id, input, std::move(done)); });
      ASSERT_TRUE(saved) << saved.error().message();
    }
  }
  // Null while the page is not open, a state the end of the test waits for.
  AnalyticsPage* page() { return find<AnalyticsPage>(QStringLiteral("procedures.analytics")); }
  // Waits for the page to exist, its load to end and its dashboard to be built. Until then the
  // dashboard pointer may be null.
  bool settled() {
    return waitFor([&] {
      auto* p = page();
      return p && !p->controller().loading() && p->dashboard() != nullptr;
    }, 15000);
  }
  // Calls `ready` once the page and its dashboard exist. It does not look at loading(), so a
  // caller that needs the new report in place must test that itself.
  bool loadedWith(const std::function<bool(const AnalyticsController&)>& ready) {
    return waitFor([&] {
      auto* p = page();
      return p && p->dashboard() && ready(p->controller());
    }, 15000);
  }
  // The section's enum value is the index of its tab head, so both must keep the same order.
  void showTab(AnalyticsSection section) {
    auto heads = page()->tabs()->heads();
    QTest::mouseClick(heads[static_cast<std::size_t>(section)], Qt::LeftButton);
    // Waits for the dashboard as well as the section, since the callers search its children right
    // after.
    ASSERT_TRUE(waitFor([&] { return page()->controller().section() == section && page()->dashboard(); }));
  }
  // Finds a card by its French title in the tab on show, and gives null when that tab has none.
  // The dashboard must be built.
  KpiCard* kpi(const QString& title) {
    for (auto* card : page()->dashboard()->findChildren<KpiCard*>())
      if (card->content().title == title) return card;
    return nullptr;
  }
};

// The steps share one app and one page, and each starts from the state the last one left, so their
// order matters.
TEST_F(AnalyticsScenario, TheDashboardFiltersComparesAndPictures) {
  APP_SCENARIO();
  Theme::instance().setSystemReducedMotion(true);  // pictures of the drawn charts, not of their animation
  QWidget* app = startApp();
  ASSERT_NE(app, nullptr);
  // Has to come before the resize below, which replaces the opening size.
  EXPECT_EQ(app->size(), app->sizeHint()) << "the window opens at the size it asks for";
  app->resize(1280, 900);
  ASSERT_TRUE(unlockNew(*app));
  // Seeded before the page is opened, so that its first report already counts the entries.
  seed();
  if (HasFatalFailure()) return;

  auto* nav = find<NavItem>(QStringLiteral("shell.nav:") + kRoute);
  ASSERT_NE(nav, nullptr);
  QTest::mouseClick(nav, Qt::LeftButton);
  ASSERT_TRUE(settled());
  // Belongs to the page open now. Once the page has been left, near the end, the test goes through
  // page()->controller() again.
  AnalyticsController& dashboard = page()->controller();
  EXPECT_EQ(dashboard.preset(), api::TimeframePreset::yearToDate);
  ASSERT_TRUE(dashboard.report());
  // Thirty-two of the seeded entries are dated this year, which leaves a wide margin.
  EXPECT_GT(dashboard.report()->procedures.value, 20);

  // The volume chart draws the report's series.
  auto* volume = page()->dashboard()->findChild<VolumeChart*>();
  ASSERT_NE(volume, nullptr);
  const auto& series = dashboard.report()->series;
  // Equal counts are required first, so that the loop below never asks the chart for a missing
  // point.
  ASSERT_EQ(volume->period()->count(), static_cast<int>(series.size()));
  for (std::size_t i = 0; i < series.size(); ++i)
    EXPECT_DOUBLE_EQ(volume->period()->at(static_cast<int>(i)).y(), static_cast<double>(series[i].procedures));

  // Each tab at three page widths, light and dark; the window is wider than the page by the
  // sidebar, which narrow windows trade for a bottom bar.
  const auto pageWidth = [&](int width) {
    // Adds to the window what the page lacks: a 1280 window whose page is 1040 wide becomes 1440
    // for a page of 1200. Swapping the sidebar for the bottom bar changes that difference, so one
    // pass may miss the width and up to three are made.
    for (int attempt = 0; attempt < 3 && page()->width() != width; ++attempt) {
      app->resize(app->width() + width - page()->width(), 900);
      // The condition is never true: this just lets events run for the given time, so that the
      // page is laid out before it is measured again.
      waitFor([&] { return false; }, 100);
    }
    EXPECT_EQ(page()->width(), width);
  };
  for (const int width : {1200, 900, 600}) {
    pageWidth(width);
    for (const AnalyticsSection section : {AnalyticsSection::activity, AnalyticsSection::finance, AnalyticsSection::quality}) {
      showTab(section);
      shot(QStringLiteral("%1-tab%2").arg(width).arg(static_cast<int>(section)), kRoute);
    }
  }
  // Back to the tab that holds the laboratories' doughnut, as the loop ends on the quality tab.
  pageWidth(1200);
  showTab(AnalyticsSection::activity);

  // A laboratory's legend row: the whole dashboard filtered on it.
  const auto& labs = dashboard.report()->laboratories;
  const auto lab = std::find_if(labs.begin(), labs.end(), [](const api::CategoryShare& s) {
    return s.label == std::optional<std::string>("Clinique du Parc");
  });
  ASSERT_NE(lab, labs.end());
  // Copied before the click, because the filtered report takes the place of the one `lab` points
  // into.
  const std::int64_t labCount = lab->count;
  auto* doughnut = page()->dashboard()->findChildren<DoughnutChart*>().front();
  // The legend rows follow the order of the report's laboratories, so the position found there
  // picks the row.
  ShareRow* row = doughnut->legendRows()[static_cast<std::size_t>(lab - labs.begin())];
  QTest::mouseClick(row, Qt::LeftButton);
  // The filter, the count and the end of loading are awaited together, since the filter alone
  // could be set before its report arrives.
  ASSERT_TRUE(loadedWith([&](const AnalyticsController& c) {
    return c.filters().size() == 1 && c.report()->procedures.value == labCount && !c.loading();
  }));
  auto* chip = page()->filterBar()->findChildren<AppChip*>().front();
  // The label has a narrow no-break space before the colon, as French typography asks, so a plain
  // space would not match.
  EXPECT_EQ(chip->content().label, QStringLiteral("Laboratoire\u202f: Clinique du Parc"));
  ASSERT_TRUE(waitFor([&] { return kpi(QStringLiteral("Interventions")) != nullptr; }));
  EXPECT_EQ(kpi(QStringLiteral("Interventions"))->content().value, QString::number(labCount));
  shot(QStringLiteral("filtered"), kRoute);

  QTest::mouseClick(find<QWidget>(QStringLiteral("analytics.clearFilters")), Qt::LeftButton);
  // Without filters the page has no filter bar at all, so null is the expected result here.
  ASSERT_TRUE(loadedWith([&](const AnalyticsController& c) { return c.filters().empty() && page()->filterBar() == nullptr; }));

  // A custom period through its dialog: last year's first half.
  QTest::mouseClick(find<QWidget>(QStringLiteral("analytics.customPeriod")), Qt::LeftButton);
  auto* start = find<DateInput>(QStringLiteral("analytics.customStart"));
  auto* end = find<DateInput>(QStringLiteral("analytics.customEnd"));
  ASSERT_TRUE(start && end);
  // Typed as a user does, over the year's dates the dialog offers.
  const int year = QDate::currentDate().year() - 1;
  for (auto [field, text] : {std::pair{start, QStringLiteral("01/01/%1").arg(year)},
                             std::pair{end, QStringLiteral("30/06/%1").arg(year)}}) {
    field->lineEdit()->setFocus();
    field->lineEdit()->selectAll();
    // Empties the field first, so that the typed date is not added to one already there.
    QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
    QTest::keyClicks(field->lineEdit(), text);
  }
  auto* dialog = find<AppDialog>(QStringLiteral("analytics.customDialog"));
  ASSERT_NE(dialog, nullptr);
  shotOf(QStringLiteral("custom-dialog"), *dialog);
  QTest::mouseClick(dialog->actions()->confirmButton(), Qt::LeftButton);
  const api::DateRange half{{year, 1, 1}, {year, 6, 30}};
  // A custom period has no preset. Comparing the range as well makes sure that the report is the
  // one for these dates, not the previous one.
  ASSERT_TRUE(loadedWith([&](const AnalyticsController& c) {
    return !c.preset() && c.report() && c.report()->range == half && !c.loading();
  }));
  // The figures are the core's for those days.
  auto direct = await<api::AnalyticsReport>([&](auto done) {
    // The same range and comparison as the page, without filters, so the two reports can be
    // compared figure for figure.
    api::calls::analytics(client(), api::AnalyticsRequest{half, dashboard.comparison(), {}}, std::move(done));
  });
  ASSERT_TRUE(direct);
  EXPECT_EQ(dashboard.report()->procedures.value, direct->procedures.value);
  EXPECT_EQ(dashboard.report()->series.size(), direct->series.size());
  // Entry 4 is always in this half: its offset, 148 % span, is at most 148, so its day is 29 May
  // at the latest before it moves back a year.
  EXPECT_NE(dashboard.report()->procedures.value, 0);

  // "Sans comparaison": the subtitle loses its comparison with the new report.
  auto* button = find<AppButton>(QStringLiteral("analytics.comparison"));
  auto* menu = button->findChild<AppMenu*>();
  ASSERT_NE(menu, nullptr);
  // The action is triggered without opening the menu. If none had this text, nothing would change
  // and the wait below would fail.
  for (QAction* action : menu->actions())
    if (action->text() == QStringLiteral("Sans comparaison")) action->trigger();
  ASSERT_TRUE(loadedWith([&](const AnalyticsController& c) {
    return c.comparison() == api::Comparison::none && c.report() && !c.report()->comparison_range && !c.loading();
  }));
  shot(QStringLiteral("custom-no-comparison"), kRoute);

  // With a billing profile, the page opened anew prices the fees.
  auto profile = await<api::BillingProfileState>([&](auto done) {
    // Written straight to the core, not through a screen, so the test reopens the page to see its
    // effect.
    api::calls::update_billing_profile(client(), {api::Specialty::surgeryObstetrics, api::ConventionSector::two,
                                                  api::PracticeOption::optam},
                                       std::move(done));
  });
  ASSERT_TRUE(profile);
  QTest::mouseClick(find<NavItem>(QStringLiteral("shell.nav:/procedures")), Qt::LeftButton);
  // The old page must be gone first, otherwise settled() could be satisfied by it and its unpriced
  // report.
  ASSERT_TRUE(waitFor([&] { return page() == nullptr; }));
  QTest::mouseClick(find<NavItem>(QStringLiteral("shell.nav:") + kRoute), Qt::LeftButton);
  ASSERT_TRUE(settled());
  showTab(AnalyticsSection::finance);
  EXPECT_FALSE(page()->controller().report()->finance.profile_missing);
  EXPECT_NE(kpi(QStringLiteral("Honoraires"))->content().value, QStringLiteral("—"));
  shot(QStringLiteral("finance-priced"), kRoute);
}

}  // namespace
}  // namespace client::procedure_log
