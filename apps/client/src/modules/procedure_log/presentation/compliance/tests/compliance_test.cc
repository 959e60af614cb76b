// "Suivi tarifaire" over the fake core: the rule texts (every obligation, respect level
// and gap), stale and failed loads, the page by profile, the window switch, the two
// dialogs' edge cases and their saves.
#include <gtest/gtest.h>

#include <QtTest/qtest.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qlineedit.h>

#include <functional>
#include <optional>
#include <vector>

#include "client_foundation/formatting/formats.h"
#include "design_system/actions.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/selection.h"
#include "design_system/theme.h"
#include "modules/procedure_log/presentation/compliance/compliance_controller.h"
#include "modules/procedure_log/presentation/accounting/tests/page_host.h"
#include "modules/procedure_log/presentation/billing/billing_dialogs.h"
#include "modules/procedure_log/presentation/compliance/compliance_dialogs.h"
#include "modules/procedure_log/presentation/compliance/compliance_labels.h"
#include "modules/procedure_log/presentation/compliance/compliance_page.h"
#include "modules/procedure_log/presentation/tests/logbook_services.h"
#include "ui_test.h"

namespace client::procedure_log {
namespace {

using api::Fn;
using client::testing::deliver;
using Id = api::ComplianceObligationId;

// ---------------------------------------------------------------- texts

TEST(ComplianceTexts, ObligationsRespectAndGaps) {
  const AppFormats formats = AppFormats::of();
  // Every obligation has a title and a body; three read their value, zero when absent.
  for (int k = 0; k < api::kComplianceObligationIdCount; ++k) {
    // The index is cast straight to the enum, so the loop relies on the ids running from 0 without
    // holes. Date and value are both absent, so the bodies that quote a value must still end as a
    // whole sentence.
    const api::ComplianceObligation o{static_cast<Id>(k), api::ComplianceObligationKind::rule, std::nullopt, std::nullopt};
    EXPECT_FALSE(ObligationLabels::obligationTitle(o.id).isEmpty()) << k;
    EXPECT_TRUE(ObligationLabels::obligationBody(o, formats).endsWith(QLatin1Char('.'))) << k;
  }
  // The expected text is a prefix, so a row pins the part that carries the value and leaves the
  // rest of the sentence free to change.
  struct Body {
    Id id;
    std::optional<std::int64_t> value;
    const char16_t* starts;
  };
  const Body bodies[] = {
      {Id::writtenEstimate, 7000, u"À partir de 70\u00A0€ de dépassement, remettez au patient une information écrite avant l’acte\u202F: description"},
      {Id::writtenEstimate, std::nullopt, u"À partir de 0\u00A0€ de dépassement"},
      // The care-pathway cap is in thousandths.
      {Id::outsideCarePathwayCap, 175, u"Le dépassement d’un acte clinique est plafonné à 17,5\u00A0% du tarif du parcours"},
      {Id::excessivePracticeWatch, 15050, u"L’Assurance Maladie repère"},
      {Id::optamEngagements, std::nullopt, u"Chaque année, respectez deux engagements calculés sur votre pratique de 2022 et 2023\u202F: un taux"},
  };
  for (const Body& b : bodies) {
    const QString body = ObligationLabels::obligationBody({b.id, api::ComplianceObligationKind::rule, std::nullopt, b.value}, formats);
    EXPECT_TRUE(body.startsWith(QString::fromUtf16(b.starts))) << body.toStdString();
  }
  // The value of this body comes after its opening words, out of reach of the prefix check above,
  // so it is looked for inside the text: 15050 / 100 gives 150,5 %.
  EXPECT_TRUE(ObligationLabels::obligationBody({Id::excessivePracticeWatch, api::ComplianceObligationKind::rule, std::nullopt, 15050}, formats)
                  .contains(u"Un taux supérieur à 150,5\u00A0% attire l’attention."_qs));
  EXPECT_EQ(ObligationLabels::obligationTitle(Id::particularRequirementFile), u"Exigence particulière du patient (DE)"_qs);

  struct Gap {
    std::int64_t gap;
    const char16_t* text;
  };
  // Gaps are in hundredths of a point and show one decimal at most, with no ",0": 50 reads 0,5 and
  // 100 reads 1. The plural follows the rounded number and starts at 2, as French wants: 150 stays
  // "1,5 point", while 199 rounds to 2 and takes the "s".
  const Gap gaps[] = {{50, u"0,5 point"}, {150, u"1,5 point"}, {199, u"2 points"}, {250, u"2,5 points"}, {100, u"1 point"}};
  for (const Gap& g : gaps) EXPECT_EQ(TrackingLabels::complianceGap(g.gap, formats), QString::fromUtf16(g.text)) << g.gap;

  struct Respect {
    api::RespectLevel level;
    api::PracticeOption option;
    const char16_t* text;
  };
  // The rows share one position, so the text varies with the level and the option alone. Under
  // optam both the bonus and the shared gains are at stake; under optamAco the sentence must leave
  // the bonus out.
  const Respect respects[] = {
      {api::RespectLevel::respected, api::PracticeOption::optam,
       u"Vos engagements sont respectés. Sur la base actuelle, vous pouvez encore facturer 0\u00A0€ de dépassement."},
      {api::RespectLevel::gap, api::PracticeOption::optam,
       u"Vous dépassez un engagement de 2 points. La prime et le partage des gains diminuent."},
      {api::RespectLevel::gap, api::PracticeOption::optamAco,
       u"Vous dépassez un engagement de 2 points. Le partage des gains diminue."},
      {api::RespectLevel::beyond, api::PracticeOption::optam,
       u"Vous dépassez un engagement de 2 points. La prime et le partage des gains sont perdus."},
      {api::RespectLevel::beyond, api::PracticeOption::optamAco,
       u"Vous dépassez un engagement de 2 points. Le partage des gains est perdu."},
      {api::RespectLevel::termination, api::PracticeOption::optamAco,
       u"Vous dépassez un engagement de 2 points. L’Assurance Maladie peut résilier l’option et récupérer les sommes versées."},
  };
  for (const Respect& r : respects) {
    // The larger gap counts; the allowance below zero reads zero.
    const api::TrackingPosition position{3000, 7000, 199, -40, r.level, -5000};
    // With gaps of 199 and -40, the text quotes 199, rounded to 2 points. The last field, -5000,
    // is the allowance, which the respected row shows as 0 €. Both sides become UTF-8 strings so
    // that a failure prints readable text.
    EXPECT_EQ(TrackingLabels::trackingRespect(position, r.option, formats).toStdString(),
              QString::fromUtf16(r.text).toStdString());
  }
}

// ---------------------------------------------------------------- controller

api::ObligationsState obligations(bool applicable = true) {
  // The flag changes nothing else: the three obligations are returned even when it is false. The
  // third one has a start date, 1 January 2027, which lets the page tests check an obligation
  // still to come beside two that have none.
  return {applicable,
          {{Id::writtenEstimate, api::ComplianceObligationKind::rule, std::nullopt, 7000},
           {Id::optamAccess, api::ComplianceObligationKind::allowed, std::nullopt, std::nullopt},
           {Id::optamModifierT, api::ComplianceObligationKind::rule, api::CalendarDate{2027, 1, 1}, std::nullopt}}};
}

// Builds a window whose counts follow from one number. A count of 0 also zeroes the
// above-reference count and stands for a window without rates, but the two incomplete entries
// stay, and they feed the "2 à compléter" text of the page test. No position is set; a test of the
// engaged mode adds its own.
api::TrackingWindow window(api::TrackingWindowKind kind, std::uint32_t counted, std::int64_t overFeeRate) {
  api::TrackingWindow w;
  w.kind = kind;
  w.start = {2026, 1, 1};
  w.end = {2026, 12, 17};
  w.indicators.counted = counted;
  w.indicators.over_fee_count = counted;
  w.indicators.above_reference_count = counted > 0 ? 1 : 0;
  w.indicators.incomplete_count = 2;
  w.indicators.over_fee_rate_basis_points = overFeeRate;
  w.indicators.opposable_rate_basis_points = 6500;
  return w;
}

// The counts 12, 3 and 0 differ so that a test can tell which window is current from its count
// alone. The order matters too: the page test clicks the third segment for the previous year, and
// the engaged test sets a position on index 0, the rolling window.
api::TrackingReport tracking(api::TrackingMode mode = api::TrackingMode::observedOnly) {
  return {15000, mode,
          {window(api::TrackingWindowKind::rolling12Months, 12, 4200), window(api::TrackingWindowKind::yearToDate, 3, 3100),
           window(api::TrackingWindowKind::previousYear, 0, 0)}};
}

struct ComplianceServices {
  // Declaration order matters: the repository is built from the core's client and the controller
  // from the repository and the two stores, so each must follow what it uses.
  logbook_testing::LogbookServices s;
  ComplianceRepository compliance{s.core.client()};
  // Building the controller already starts a load, which is why tests can answer one without
  // calling reload() first. It is held by pointer so that the destructor can end it ahead of the
  // services it refers to.
  std::unique_ptr<ComplianceController> controller =
      std::make_unique<ComplianceController>(compliance, s.attention, s.profile);

  // A test may have disposed the controller itself, hence the check. The controller goes before
  // the last deliver(), which still runs with the core alive because members are destroyed after
  // this body.
  ~ComplianceServices() {
    if (!controller->disposed()) controller->dispose();
    controller.reset();
    deliver();
  }
  // The four answers of the oldest load, in the order given.
  void answer(const api::ObligationsState& o, const api::EngagementState& e, const api::TrackingReport& t,
              const api::PaymentDelayState& d) {
    // A load is four separate calls, and the controller applies nothing until the four are
    // answered. Each take needs a call of its kind still waiting, so one answer() uses up exactly
    // one load.
    s.core.take<Fn::compliance_obligations>()->answer(o);
    s.core.take<Fn::optam_engagement>()->answer(e);
    s.core.take<Fn::compliance_tracking>()->answer(t);
    s.core.take<Fn::attention_payment_delay>()->answer(d);
    deliver();
  }
  // The same for every load waiting, the latest included.
  void answerAll(const api::ObligationsState& o, const api::EngagementState& e, const api::TrackingReport& t,
                 const api::PaymentDelayState& d) {
    while (s.core.waiting(Fn::compliance_obligations)) answer(o, e, t, d);
  }
  // Answers one load, the oldest: with two waiting, the first call serves the stale one and the
  // second the latest. By default there are no engagement steps, a limit of 24 steps, and a delay
  // of 30 days out of 365 at most.
  void answerDefault(const api::EngagementState& e = {{}, 24}) { answer(obligations(), e, tracking(), {30, 365}); }
  // The profile store's first load.
  void profile(std::optional<api::BillingProfile> value) {
    // The store makes two calls and both are answered here. The controller tests skip this, since
    // the controller's load does not wait for the profile.
    s.core.take<Fn::billing_profile>()->answer(api::BillingProfileState{value, std::nullopt});
    s.core.take<Fn::billing_redevance>()->answer(api::RedevanceState{{1000, {}}, 1000, 24});
    deliver();
  }
};

TEST(ComplianceController, LoadsApplyTogetherAndOnlyTheLatest) {
  {
    // A newer load began: the older one's answers change nothing, the spinner included.
    ComplianceServices r;
    // The load started by the constructor is still unanswered, so two are now waiting.
    r.controller->reload();
    int notified = 0;
    // Connected after reload(), so the counter holds just the signals caused by the answers.
    QObject::connect(r.controller.get(), &ComplianceController::changed, [&] { ++notified; });
    r.answerDefault();
    EXPECT_EQ(notified, 0);
    EXPECT_TRUE(r.controller->loading());
    EXPECT_FALSE(r.controller->obligations());
    r.answerDefault();
    // Four answers give one signal: a listener does not see a half-applied load.
    EXPECT_EQ(notified, 1);
    EXPECT_FALSE(r.controller->loading());
    EXPECT_EQ(r.controller->paymentDelay()->days, 30);
  }
  {
    // After disposal nothing applies.
    ComplianceServices r;
    // Disposed with its first load still in flight, so the four answers arrive afterwards and must
    // be dropped.
    r.controller->dispose();
    r.answerDefault();
    EXPECT_FALSE(r.controller->obligations());
  }
  {
    // One failure keeps every value of the last load and shows the error.
    ComplianceServices r;
    r.answerDefault();
    r.controller->reload();
    // The three calls that succeed carry values unlike those of the first load (not applicable,
    // one step, 10 days). Had any of them been applied despite the failed tracking call, one of
    // the checks below would see it.
    r.s.core.take<Fn::compliance_obligations>()->answer(obligations(false));
    r.s.core.take<Fn::optam_engagement>()->answer(api::EngagementState{{{{2025, 1, 1}, 3000, 6000}}, 24});
    r.s.core.take<Fn::compliance_tracking>()->fail(api::CoreErrorCode::storage);
    r.s.core.take<Fn::attention_payment_delay>()->answer(api::PaymentDelayState{10, 365});
    deliver();
    EXPECT_TRUE(r.controller->obligations()->applicable);
    EXPECT_TRUE(r.controller->engagement()->steps.empty());
    EXPECT_EQ(r.controller->paymentDelay()->days, 30);
    EXPECT_TRUE(r.controller->error());
  }
}

TEST(ComplianceController, WindowsAndSaves) {
  ComplianceServices r;
  r.answerDefault();
  // The rolling window, with its count of 12, is current before any choice is made.
  EXPECT_EQ(r.controller->currentWindow()->indicators.counted, 12u);
  r.controller->selectWindow(api::TrackingWindowKind::yearToDate);
  EXPECT_EQ(r.controller->currentWindow()->indicators.counted, 3u);
  EXPECT_FALSE(r.s.core.waiting(Fn::compliance_tracking)) << "switching asks the core nothing";

  // The delay the core kept replaces the delay only.
  std::optional<bool> saved;
  // The callback gets the result of the call, and the flag starts empty, so the check on it also
  // proves that the callback ran.
  r.controller->savePaymentDelay(0, [&](api::CallResult<api::PaymentDelayState> s) { saved = s.has_value(); });
  auto delay = r.s.core.take<Fn::update_attention_payment_delay>();
  // Zero is a real delay, the day of the procedure itself, and must reach the core as it is rather
  // than be taken for a missing value.
  EXPECT_EQ(delay->args().days, 0);
  delay->answer(api::PaymentDelayState{0, 365});
  deliver();
  EXPECT_EQ(saved, true);
  EXPECT_EQ(r.controller->paymentDelay()->days, 0);
  // A saved delay starts no reload, unlike a saved engagement below.
  EXPECT_FALSE(r.s.core.waiting(Fn::compliance_obligations));

  // The engagement kept shows, then everything reloads.
  r.controller->saveEngagement({{{2025, 1, 1}, 3000, 6000}}, {});
  r.s.core.take<Fn::update_optam_engagement>()->answer(api::EngagementState{{{{2025, 1, 1}, 3000, 6000}}, 24});
  deliver();
  // The step comes from the answer to the save: the reload that follows is still unanswered, as
  // the next line shows.
  EXPECT_EQ(r.controller->engagement()->steps.size(), 1u);
  EXPECT_TRUE(r.s.core.waiting(Fn::compliance_obligations));
}

// ---------------------------------------------------------------- page

struct CompliancePageRig : ::testing::Test, ComplianceServices, finance_testing::PageHost {
  // The page is shown before any call is answered, so each test starts from the loading state and
  // must answer the profile and the loads itself.
  void SetUp() override { show(new CompliancePage(*controller, s.profile), 1000, 1400); }
  void TearDown() override {
    // The page keeps references to the controller and the profile store, so it must go before the
    // services base destroys them. Clearing the pointer keeps the host from holding a deleted
    // page.
    delete page;
    page = nullptr;
  }
};

TEST_F(CompliancePageRig, WithoutProfile) {
  EXPECT_TRUE(shown(QStringLiteral("compliance.loading")));
  profile(std::nullopt);
  // The tracking and the delay are answered in full, so the sections missing below are hidden by
  // the page's own choice and not for want of data. answerAll spares the test from knowing how
  // many loads are waiting once the profile has arrived.
  answerAll(obligations(false), {{}, 24}, tracking(), {30, 365});
  EXPECT_TRUE(shown<EmptyState>(QStringLiteral("compliance.noProfile")));
  EXPECT_TRUE(page->findChild<BillingProfileCard*>());
  for (const char* name : {"compliance.tracking", "compliance.engagement", "compliance.delay"})
    EXPECT_FALSE(shown(QString::fromLatin1(name))) << name;
}

TEST_F(CompliancePageRig, OptamWithoutStepsThenTheWindows) {
  profile(api::BillingProfile{api::Specialty::surgeryObstetrics, api::ConventionSector::two, api::PracticeOption::optam});
  answerAll(obligations(), {{}, 24}, tracking(), {30, 365});
  auto* edit = shown<AppButton>(QStringLiteral("compliance.engagement.edit"));
  ASSERT_TRUE(edit);
  // The edit button depends on the steps: with none it invites the user to enter the rates and is
  // the primary action; with one it reads "Modifier les taux", as the engaged test checks.
  EXPECT_EQ(edit->label(), u"Renseigner mes taux"_qs);
  EXPECT_EQ(edit->variant(), AppButtonVariant::primary);
  EXPECT_TRUE(shown(QStringLiteral("compliance.engagement.none")));
  auto* bar = shown<AppProgressBar>(QStringLiteral("compliance.overFeeRate.bar"));
  ASSERT_TRUE(bar);
  // The tone is read back from a dynamic property as an int, hence the cast. Without an engagement
  // there is nothing to judge the rate against, so the bar must keep its neutral tone.
  EXPECT_EQ(bar->property("tone").toInt(), static_cast<int>(ProgressTone::primary)) << "no engagement, no caption";
  EXPECT_FALSE(shown(QStringLiteral("compliance.overFeeRate.caption")));
  EXPECT_EQ(shown<QLabel>(QStringLiteral("compliance.delay.value"))->text(), u"30 jours après l’intervention"_qs);
  // The 2 is the incomplete count set by the window() helper; the 0 is a count that helper leaves
  // at its default.
  EXPECT_EQ(shown<QLabel>(QStringLiteral("compliance.excluded"))->text(),
            u"Non comptées\u202F: 2 à compléter, 0 sans tarif connu."_qs);
  // The future obligation is listed to come, with its badge, and not among the rules.
  auto* coming = shown(QStringLiteral("compliance.coming"));
  ASSERT_TRUE(coming);
  EXPECT_TRUE(coming->findChild<AppBadge*>());
  EXPECT_EQ(shown(QStringLiteral("compliance.rules"))->findChildren<AppBadge*>().size(), 0);
  pictures(QStringLiteral("compliance_optam"));

  // Another window: its range and gauges, without asking the core.
  auto* windows = shown<SegmentedChoice>(QStringLiteral("compliance.windows"));
  ASSERT_TRUE(windows);
  // At 125 % in a narrow window the segments go on two lines, whole, rather than wrap their
  // labels ("Depuis janvier").
  Theme::instance().setZoom(1.25);
  // Inside the rig, "window" is the host's widget, which hides the free function window() used to
  // build the reports.
  window.resize(440, 1400);
  // Pending events run first so that the new size has reached the layout. A segment then has to be
  // at least as wide as its hint, exactly as tall as at that width (a wrapped label would make it
  // taller), and wholly inside the control, which fails if the second line is cut off.
  const auto oneLineEach = [&] {
    QCoreApplication::processEvents();
    for (Segment* segment : windows->segments()) {
      EXPECT_GE(segment->width(), segment->sizeHint().width()) << segment->accessibleName().toStdString();
      EXPECT_EQ(segment->height(), segment->heightForWidth(segment->sizeHint().width()));
      EXPECT_TRUE(windows->rect().contains(segment->geometry())) << "a line of segments is cut";
    }
  };
  oneLineEach();
  pictures(QStringLiteral("compliance_narrow_zoomed"), oneLineEach);
  // The theme is a single shared instance, so the zoom must be put back or the tests that follow
  // would run at 125 %.
  Theme::instance().setZoom(1.0);
  window.resize(1000, 1400);
  QCoreApplication::processEvents();
  // The third segment is the previous year, whose count is 0, so the page swaps the gauges for the
  // "no rates" notice.
  QTest::mouseClick(windows->segments()[2], Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_EQ(controller->windowKind(), api::TrackingWindowKind::previousYear);
  EXPECT_TRUE(shown(QStringLiteral("compliance.noRates")));
  EXPECT_FALSE(s.core.waiting(Fn::compliance_tracking));
}

TEST_F(CompliancePageRig, EngagedPosition) {
  profile(api::BillingProfile{api::Specialty::surgeryObstetrics, api::ConventionSector::two, api::PracticeOption::optamAco});
  api::TrackingReport report = tracking(api::TrackingMode::engaged);
  // The position agrees with the rates of the rolling window: 4200 - 3000 is 1200 over the fee
  // engagement, and 6000 - 6500 is -500, so the opposable rate is 5 points better than asked. The
  // notice therefore speaks of 12 points, and the first bar warns while the second shows success.
  report.windows[0].position = api::TrackingPosition{3000, 6000, 1200, -500, api::RespectLevel::beyond, 0};
  answerAll(obligations(), {{{{2025, 1, 1}, 3000, 6000}}, 24}, report, {0, 365});
  EXPECT_EQ(shown<InlineNotice>(QStringLiteral("compliance.respect"))->message(),
            u"Vous dépassez un engagement de 12 points. Le partage des gains est perdu."_qs);
  EXPECT_EQ(shown<QLabel>(QStringLiteral("compliance.overFeeRate.caption"))->text(), u"Engagement\u202F: 30\u00A0% au plus"_qs);
  EXPECT_EQ(shown<AppProgressBar>(QStringLiteral("compliance.overFeeRate.bar"))->property("tone").toInt(), static_cast<int>(ProgressTone::warning));
  EXPECT_EQ(shown<AppProgressBar>(QStringLiteral("compliance.opposableRate.bar"))->property("tone").toInt(), static_cast<int>(ProgressTone::success));
  // A delay of 0 has its own wording instead of "0 jours".
  EXPECT_EQ(shown<QLabel>(QStringLiteral("compliance.delay.value"))->text(), u"Dès le jour de l’intervention"_qs);
  EXPECT_EQ(shown<AppButton>(QStringLiteral("compliance.engagement.edit"))->label(), u"Modifier les taux"_qs);
  pictures(QStringLiteral("compliance_engaged"));
}

// ---------------------------------------------------------------- dialogs

TEST(ComplianceDialogs, Engagement) {
  QWidget host;
  host.resize(900, 900);
  host.show();
  const auto date = [](int y, int m, int d) { return std::optional<QDate>(QDate(y, m, d)); };
  // Each case opens a fresh dialog on a state, edits it, and gives the number of steps that
  // result() should hold. Zero and none differ: zero is a valid save that clears the engagement,
  // none means that the rows cannot be saved.
  struct Case {
    const char* name;
    api::EngagementState state;
    std::function<void(EngagementDialog&)> edit;
    std::optional<std::size_t> saved;  // none: "Enregistrer" disabled
  };
  const api::EngagementState none{{}, 24};
  const Case cases[] = {
      {"one empty row at first", none, [](EngagementDialog& d) { EXPECT_EQ(d.steps().size(), 1u); }, std::nullopt},
      {"a date without its rates", none, [&](EngagementDialog& d) { d.setDate(d.steps()[0].id, date(2025, 1, 1)); },
       std::nullopt},
      {"every row removed clears", {{{{2025, 1, 1}, 3000, 6000}}, 24},
       [](EngagementDialog& d) { d.remove(d.steps()[0].id); }, 0u},
      {"two rows of one date", {{{{2025, 1, 1}, 3000, 6000}}, 24},
       [&](EngagementDialog& d) {
         // Rows are addressed by id, not by position, so the id of the new row is read once it has
         // been added.
         d.add();
         const int id = d.steps()[1].id;
         d.setDate(id, date(2025, 1, 1));
         d.setOverFee(id, 3100);
         d.setOpposable(id, 6100);
         // isVisibleTo asks whether the notice would show along with the dialog, so the check
         // holds even if the dialog is not on screen.
         EXPECT_TRUE(d.duplicateNotice()->isVisibleTo(&d));
       },
       std::nullopt},
      {"a changed date enables it again", {{{{2025, 1, 1}, 3000, 6000}, {{2026, 1, 1}, 3100, 6100}}, 24},
       [&](EngagementDialog& d) {
         // Moving the second row onto the first row's date blocks the save. The next date is free
         // again, and it lies before the first row's, so the order of entry does not matter.
         d.setDate(d.steps()[1].id, date(2025, 1, 1));
         EXPECT_FALSE(d.result());
         d.setDate(d.steps()[1].id, date(2024, 6, 1));
       },
       2u},
      {"at the limit", {std::vector<api::EngagementStep>(23, {{2025, 1, 1}, 1, 1}), 24},
       [](EngagementDialog& d) {
         // 23 steps plus this row make 24, the limit, so the button is disabled. The second add()
         // bypasses the button to prove that the dialog itself refuses a 25th row. Nothing can be
         // saved here, as the 23 steps share one date and the last row is empty.
         d.add();
         EXPECT_FALSE(d.addButton()->isEnabled());
         EXPECT_EQ(d.limitNotice()->message(), u"Vous avez atteint le nombre maximal de lignes (24)."_qs);
         d.add();
         EXPECT_EQ(d.steps().size(), 24u);
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngagementDialog dialog(&host, c.state);
    c.edit(dialog);
    const auto result = dialog.result();
    // Presence is compared first; the sizes are compared only when both sides have a value.
    EXPECT_EQ(result.has_value(), c.saved.has_value());
    if (result && c.saved) {
      EXPECT_EQ(result->size(), *c.saved);
    }
  }
  // Rows entered out of order are saved by date.
  EngagementDialog dialog(&host, none);
  const int first = dialog.steps()[0].id;
  dialog.row(first)->date->lineEdit()->setFocus();
  // Dates are typed as eight digits, day, month, then year, without separators. This goes through
  // the real fields, where the cases above used the setters.
  QTest::keyClicks(dialog.row(first)->date->lineEdit(), QStringLiteral("01012026"));
  QTest::keyClicks(dialog.row(first)->overFee->lineEdit(), QStringLiteral("30"));
  QTest::keyClicks(dialog.row(first)->opposable->lineEdit(), QStringLiteral("60"));
  dialog.add();
  const int second = dialog.steps()[1].id;
  QTest::keyClicks(dialog.row(second)->date->lineEdit(), QStringLiteral("01012025"));
  // The decimal comma is accepted, and 35,5 % becomes 3550 basis points.
  QTest::keyClicks(dialog.row(second)->overFee->lineEdit(), QStringLiteral("35,5"));
  QTest::keyClicks(dialog.row(second)->opposable->lineEdit(), QStringLiteral("55"));
  const auto result = dialog.result();
  ASSERT_TRUE(result);
  ASSERT_EQ(result->size(), 2u);
  // The second row typed has the earlier date, so it comes out first; index 1 is then the first
  // row, whose 60 % is 6000.
  EXPECT_EQ((*result)[0].start_date, (api::CalendarDate{2025, 1, 1}));
  EXPECT_EQ((*result)[0].over_fee_rate_basis_points, 3550);
  EXPECT_EQ((*result)[1].opposable_rate_basis_points, 6000);
}

TEST(ComplianceDialogs, PaymentDelay) {
  QWidget host;
  host.resize(900, 700);
  host.show();
  struct Case {
    const char* typed;
    std::optional<std::uint16_t> days;
    bool error;
    const char16_t* unit;
  };
  // Above the maximum of 365 there is no value and an error; an empty field has no value either
  // but shows no error. The unit is singular for 0 and 1, plural for the rest, the empty field
  // included.
  const Case cases[] = {
      {"400", std::nullopt, true, u"jours"}, {"", std::nullopt, false, u"jours"}, {"0", 0, false, u"jour"},
      {"1", 1, false, u"jour"},             {"45", 45, false, u"jours"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    PaymentDelayDialog dialog(&host, {30, 365});
    QLineEdit* edit = dialog.field()->lineEdit();
    // The field opens with 30 in it. It has to be cleared explicitly, because typing the empty
    // string of the second case sends no key at all.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, QString::fromLatin1(c.typed));
    EXPECT_EQ(dialog.days(), c.days);
    EXPECT_EQ(dialog.field()->errorText().isEmpty(), !c.error);
    if (c.error) {
      EXPECT_EQ(dialog.field()->errorText(), u"Saisissez un nombre de jours entre 0 et 365."_qs);
    }
    EXPECT_EQ(dialog.field()->suffix(), QString::fromUtf16(c.unit));
  }
}

TEST_F(CompliancePageRig, EditingTheDelayStoresOnlyAChange) {
  profile(std::nullopt);
  // There is no billing profile here either, yet the delay section shows: what differs from the
  // test without a profile is that the obligations are applicable.
  answerAll(obligations(), {{}, 24}, tracking(), {30, 365});
  auto* edit = shown<AppButton>(QStringLiteral("compliance.delay.edit"));
  ASSERT_TRUE(edit);
  QTest::mouseClick(edit, Qt::LeftButton);
  auto* dialog = window.findChild<PaymentDelayDialog*>();
  ASSERT_TRUE(dialog);
  // Return confirms the dialog with the 30 it opened with.
  QTest::keyClick(dialog->field()->lineEdit(), Qt::Key_Return);
  QCoreApplication::processEvents();
  EXPECT_FALSE(s.core.waiting(Fn::update_attention_payment_delay)) << "the same delay stores nothing";

  QTest::mouseClick(shown<AppButton>(QStringLiteral("compliance.delay.edit")), Qt::LeftButton);
  dialog = nullptr;
  // The closed dialog may still be a child of the window, so findChild could return the old one;
  // the visible one is the one just opened.
  for (auto* d : window.findChildren<PaymentDelayDialog*>())
    if (d->isVisible()) dialog = d;
  ASSERT_TRUE(dialog);
  // Selecting the text first makes 45 replace the 30 instead of being typed next to it.
  dialog->field()->lineEdit()->selectAll();
  QTest::keyClicks(dialog->field()->lineEdit(), QStringLiteral("45"));
  QTest::keyClick(dialog->field()->lineEdit(), Qt::Key_Return);
  auto save = s.core.take<Fn::update_attention_payment_delay>();
  ASSERT_TRUE(save);
  EXPECT_EQ(save->args().days, 45);
  save->answer(api::PaymentDelayState{45, 365});
  deliver();
  // The label is looked up again because the page rebuilds its content when the controller
  // changes.
  EXPECT_EQ(shown<QLabel>(QStringLiteral("compliance.delay.value"))->text(), u"45 jours après l’intervention"_qs);
}

}  // namespace
}  // namespace client::procedure_log
