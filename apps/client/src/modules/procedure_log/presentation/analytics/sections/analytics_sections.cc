// The three tabs: "Activité", "Finances", "Qualité". Each is a row of KPI cards followed by
// grids of chart cards, built anew from the report.
#include <QtWidgets/qboxlayout.h>

#include <numeric>

#include "client_foundation/formatting/formats.h"
#include "design_system/actions.h"
#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/analytics/analytics_controller.h"
#include "modules/procedure_log/presentation/analytics/charts/share_charts.h"
#include "modules/procedure_log/presentation/analytics/charts/time_series_charts.h"
#include "modules/procedure_log/presentation/analytics/sections/section_context.h"
#include "modules/procedure_log/presentation/billing/billing_dialogs.h"
#include "modules/procedure_log/presentation/compliance/alert_rule_labels.h"
#include "modules/procedure_log/presentation/labels/procedure_log_labels.h"
#include "router/navigation.h"

namespace client::procedure_log {

namespace {

// Shown in place of a figure that has no value, such as a rate without cases or fees without a
// billing profile, so that it is not read as zero.
const QString kDash = QStringLiteral("—");
const QString kNotRecorded = QStringLiteral("Non renseigné");
const QString kPeriod = QStringLiteral("Période sélectionnée");
const QString kCompared = QStringLiteral("Période de comparaison");

// The tab's blocks one under the other, 16 px apart.
QWidget* stack(const std::vector<QWidget*>& blocks) {
  // The layout makes the blocks children of the section, which then deletes them; the section
  // itself has no parent yet and belongs to the caller. Null blocks are skipped, which lets
  // financeSection pass its notice whether or not there is one.
  auto* section = new QWidget;
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(dp(16));
  for (QWidget* block : blocks)
    if (block) column->addWidget(block);
  // Takes the spare height, so that the blocks stay together at the top of a tall window.
  column->addStretch(1);
  return section;
}

QColor token(Argb color) { return rgba(color); }

QString money(std::int64_t cents) { return AppFormats::of().money(cents); }

// Navigation from a KPI card.
std::function<void(QWidget*)> goTo(const QString& path) {
  // The path is copied into the function, since it is called long after goTo has returned.
  return [path](QWidget* card) { navigate(card, path); };
}

// Shares of a typed dimension: one per entry, the entry without value muted and filtering
// on the entries where nothing is recorded.
template <class Entry, class Value, class Label>
std::vector<Share> typedShares(const std::vector<Entry>& entries, api::FilterDimension dimension,
                               std::optional<Value> Entry::*field, std::optional<Value> api::CrossFilter::*target,
                               Label label, bool countOnlyWhenAbsent = false) {
  std::vector<Share> out;
  for (const Entry& entry : entries) {
    api::CrossFilter filter;
    filter.dimension = dimension;
    // The optional is copied as it is. An entry without a sex thus gives a filter whose dimension
    // is sex and whose sex is empty, which differs from a filter with no dimension set.
    filter.*target = entry.*field;
    const bool absent = !(entry.*field).has_value();
    // An absent entry is marked count-only when the caller asks for it, as outcomes and
    // satisfaction do. Their totals leave absent entries out, so a share would mislead: 12 absent
    // against 8 recorded would read 150 %.
    out.push_back({.label = label(entry.*field),
                   .count = entry.count,
                   .filter = filter,
                   .muted = absent,
                   .countOnly = countOnlyWhenAbsent && absent});
  }
  return out;
}

template <class Entry, class Value>
std::int64_t recordedCount(const std::vector<Entry>& entries, std::optional<Value> Entry::*field) {
  // Gives the total for cards whose shares concern recorded answers alone: counts of 6 and 2 with
  // a value and 4 without give 8. The result is 0 when the list is empty or nothing is recorded.
  std::int64_t sum = 0;
  for (const Entry& entry : entries)
    if ((entry.*field).has_value()) sum += entry.count;
  return sum;
}

}  // namespace

// ---------------------------------------------------------------- activity

QWidget* activitySection(const SectionContext& context) {
  // The report is only referenced while the tab is built. The charts and callbacks outlive this
  // call, so whatever they need later has to be copied into them.
  const api::AnalyticsReport& report = context.report();
  const AppFormats formats = AppFormats::of();
  const AppLocalizations& messages = AppLocalizations::fr();
  const ProcedureLogLabels labels = ProcedureLogLabels::of();
  const AppPalette& p = pal();

  // Built apart from the other cards because its action is optional. With 3 follow-ups missing the
  // detail turns negative and the card links to the filtered list; with none it stays neutral and
  // has no link. The rate and the detail are tested separately: no rate gives a dash, and no
  // eligible procedure gives its own sentence.
  KpiCard::Content followUp{
      .title = QStringLiteral("Suivi post-opératoire"),
      .value = report.follow_up.rate ? formats.percent(*report.follow_up.rate) : kDash,
      .icon = AppIcon::check,
      .trend = rateTrend(report.follow_up.rate, report.follow_up.comparison_rate),
      .detail = report.follow_up.eligible > 0 ? messages.kpiFollowUpMissing(report.follow_up.missing)
                                              : QStringLiteral("Aucune intervention de plus de 60 jours"),
      .detailTone = report.follow_up.missing >= 1 ? TrendTone::negative : TrendTone::neutral};
  if (report.follow_up.missing > 0) {
    followUp.action = goTo(QStringLiteral("/procedures?filter=missing-follow-up"));
    followUp.actionLabel = QStringLiteral("Voir les suivis manquants");
  }
  const auto& age = report.patients.average_age;
  // Stays empty when there is an average but nothing to compare it with; the card then has no
  // detail line.
  std::optional<QString> ageDetail;
  if (!age.value) {
    ageDetail = QStringLiteral("Aucune date de naissance renseignée");
  } else if (age.comparison) {
    // The message takes an unsigned number, so a negative age is raised to 0 before the cast; -1
    // would otherwise become 18446744073709551615.
    ageDetail = messages.comparedWith(messages.kpiAgeValue(static_cast<std::uint64_t>(std::max<std::int64_t>(0, *age.comparison))));
  }
  // The surgery time depends on the average duration being present, not on its own total: without
  // a recorded duration, a sum of 0 minutes would look like a measured figure. The follow-up card
  // prepared above takes the third place.
  QWidget* kpis = context.kpiRow({
      {.title = QStringLiteral("Interventions"),
       .value = formats.count(report.procedures.value),
       .icon = AppIcon::journal,
       .trend = trendOf(report.procedures)},
      {.title = QStringLiteral("Temps au bloc"),
       .value = report.average_duration.value ? formats.duration(report.surgery_minutes.value) : kDash,
       .icon = AppIcon::calendar,
       .trend = trendOf(report.surgery_minutes),
       .detail = report.average_duration.value
                     ? messages.kpiAverageDurationDetail(formats.duration(*report.average_duration.value))
                     : QStringLiteral("Aucune durée renseignée")},
      followUp,
      {.title = QStringLiteral("Âge moyen"),
       .value = age.value ? messages.kpiAgeValue(static_cast<std::uint64_t>(std::max<std::int64_t>(0, *age.value))) : kDash,
       .icon = AppIcon::face,
       .detail = ageDetail},
  });

  // This one flag decides both the second line of the chart and its legend entry, so the two
  // cannot disagree.
  const bool comparison = report.comparison_range.has_value();
  std::vector<LegendItem> legend{{token(p.primary), kPeriod}};
  // The same palette colour that VolumeChart gives its comparison line; change both together.
  if (comparison) legend.push_back({token(p.textMuted), kCompared, true});
  // With a comparison, the chart is kept even when the period has no procedures, because the
  // earlier line may still have something to show.
  auto* volume = new ChartCard({.title = QStringLiteral("Interventions dans le temps"),
                                .chart = new VolumeChart(report.series, report.granularity, comparison),
                                .empty = report.procedures.value == 0 && !comparison,
                                .emptyLabel = noDataText(),
                                .height = 260,
                                .legend = legend});

  // Average durations: their own ranked bars, filtering by surgery type.
  std::vector<RankedBarItem> durations;
  // The minutes set the length of the bar, while the formatted duration is the text shown. Items
  // keep the order of report.durations, because the callbacks below use the row's index to find
  // the entry.
  for (const auto& entry : report.durations)
    durations.push_back({.label = QString::fromStdString(entry.label),
                         .value = entry.average_minutes,
                         .valueText = formats.duration(entry.average_minutes),
                         .selectable = true});
  AnalyticsController* controller = &context.controller();
  // Copied for the callbacks, which run on later taps, when the report may have been replaced. The
  // controller is held by a plain pointer and must outlive the card.
  const auto entries = report.durations;
  // Made by hand rather than with barsCard because its bars are average minutes, not counts. The
  // tap and the selected state build their filter with the same function, so a row shows as
  // selected exactly when its own filter is active. The last two numbers are the widths of the
  // value and label columns.
  auto* durationCard = new ChartCard(
      {.title = QStringLiteral("Durée moyenne par type d’intervention"),
       .chart = new RankedBars(
           durations, [controller, entries](int i) { controller->toggleFilter(durationFilter(entries[i])); },
           [controller, entries](int i) { return controller->isFiltered(durationFilter(entries[i])); },
           [entries, formats, &messages](int i) {
             return messages.chartDurationShare(formats.duration(entries[i].average_minutes), entries[i].count);
           },
           64, 170),
       .empty = report.durations.empty(),
       .emptyLabel = QStringLiteral("Aucune durée opératoire renseignée sur cette période")});

  // The label functions receive the optional itself and so also name the entry without a value.
  // Capturing the labels by reference is enough, since typedShares calls the function before it
  // returns.
  const auto sexes = typedShares(report.patients.sexes, api::FilterDimension::sex, &api::SexShare::sex,
                                 &api::CrossFilter::sex, [&](std::optional<api::Sex> v) { return labels.optionalSex(v); });
  const auto ages = typedShares(report.patients.age_bands, api::FilterDimension::ageBand, &api::AgeBandShare::band,
                                &api::CrossFilter::age_band, [&](std::optional<api::AgeBand> v) { return labels.ageBand(v); });
  // Cards appear in the order listed. Surgery types, pathologies, tags and laboratories get their
  // shares from categoryShares, while sexes and age bands use the typed shares made above, which
  // carry an entry for patients with no value.
  QWidget* grid = context.chartGrid({
      context.barsCard(QStringLiteral("Interventions les plus fréquentes"),
                       categoryShares(api::FilterDimension::surgeryType, report.surgery_types)),
      durationCard,
      context.barsCard(QStringLiteral("Pathologies les plus fréquentes"),
                       categoryShares(api::FilterDimension::pathology, report.pathologies)),
      context.barsCard(QStringLiteral("Tags les plus utilisés"), categoryShares(api::FilterDimension::tag, report.tags)),
      context.doughnutCard(QStringLiteral("Laboratoires"),
                           categoryShares(api::FilterDimension::laboratory, report.laboratories), {.hint = true}),
      context.doughnutCard(QStringLiteral("Sexe des patients"), sexes),
      context.columnsCard(QStringLiteral("Âge des patients"), ages),
  });
  return stack({kpis, volume, grid});
}

// ---------------------------------------------------------------- finance

namespace {

// The billing profile is missing: say what it unlocks, and open its dialog.
QWidget* profileNotice(const SectionContext& context) {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(dp(12));
  // The notice has stretch 1 and the button 0, so the text takes the free width and the button
  // keeps its own size.
  line->addWidget(new InlineNotice(QStringLiteral("Définissez votre profil de facturation pour calculer le tarif CCAM, "
                                                  "les honoraires nets, le reste à encaisser et l’état des paiements."),
                                   NoticeTone::warning),
                  1);
  auto* button = new AppButton(QStringLiteral("Définir le profil"));
  button->setVariant(AppButtonVariant::secondary);
  button->setDense(true);
  // The store's address is taken now because the context is only lent for this call; the store
  // itself must outlive the button.
  BillingProfileStore* store = &context.controller().profileStore();
  // The button is also the receiver of the connection, so the connection ends when the button is
  // deleted with its tab.
  QObject::connect(button, &QAbstractButton::clicked, button, [button, store] { editBillingProfile(button, *store); });
  line->addWidget(button, 0, Qt::AlignVCenter);
  return row;
}

}  // namespace

QWidget* financeSection(const SectionContext& context) {
  const api::AnalyticsReport& report = context.report();
  const api::FinanceSummary& finance = report.finance;
  // Fees, net fees and the amount outstanding need the billing profile and show a dash without it.
  // Received payments and over-fees do not depend on this flag and are shown either way.
  const bool priced = !finance.profile_missing;
  const AppLocalizations& messages = AppLocalizations::fr();
  const ProcedureLogLabels labels = ProcedureLogLabels::of();
  const AppPalette& p = pal();

  // At most one notice is shown, and the missing profile comes first: unpriced procedures are
  // mentioned only once a profile exists. With neither, this stays null and stack leaves it out.
  QWidget* notice = nullptr;
  if (!priced) {
    notice = profileNotice(context);
  } else if (finance.unpriced > 0) {
    notice = new InlineNotice(messages.accountingUnpriced(finance.unpriced), NoticeTone::warning);
  }

  // With a profile and 3 procedures to collect, the card shows the amount and a negative detail.
  // Without a profile it shows a dash, no detail and a neutral tone.
  KpiCard::Content outstanding{
      .title = QStringLiteral("Reste à encaisser"),
      .value = priced ? money(finance.outstanding.value) : kDash,
      .icon = AppIcon::inbox,
      .detail = priced ? std::optional<QString>(messages.kpiOutstandingDetail(finance.to_collect)) : std::nullopt,
      .detailTone = priced && finance.to_collect >= 1 ? TrendTone::negative : TrendTone::neutral};
  if (finance.to_collect > 0) {
    outstanding.action = goTo(QStringLiteral("/procedures?filter=pending-payment"));
    outstanding.actionLabel = QStringLiteral("Voir les interventions à encaisser");
  }
  const auto& average = report.average_over_fee;
  // Cards that need the profile drop their trend and detail along with their value, so that no
  // comparison stands beside a dash. The average over-fee has a comparison line only when both
  // periods have an average, and its tone is neutral whether it rose or fell.
  QWidget* kpis = context.kpiRow({
      {.title = QStringLiteral("Honoraires"),
       .value = priced ? money(finance.fees.value) : kDash,
       .icon = AppIcon::wallet,
       .trend = priced ? trendOf(finance.fees) : TrendLine{},
       .detail = priced ? std::optional<QString>(messages.kpiRevenueDetail(money(finance.ccam.value))) : std::nullopt},
      {.title = QStringLiteral("Honoraires nets"),
       .value = priced ? money(finance.net_fees.value) : kDash,
       .icon = AppIcon::ledger,
       .trend = priced ? trendOf(finance.net_fees) : TrendLine{},
       .detail = priced ? std::optional<QString>(QStringLiteral("Après redevance de la clinique")) : std::nullopt},
      {.title = QStringLiteral("Encaissé"),
       .value = money(finance.received.value),
       .icon = AppIcon::check,
       .trend = trendOf(finance.received),
       .detail = QStringLiteral("Pour les interventions de la période")},
      outstanding,
      {.title = QStringLiteral("Dépassements"),
       .value = money(report.over_fees.value),
       .icon = AppIcon::chart,
       .trend = trendOf(report.over_fees)},
      {.title = QStringLiteral("Dépassement moyen"),
       .value = average.value ? money(*average.value) : kDash,
       .icon = AppIcon::scale,
       .trend = average.value && average.comparison
                    ? TrendLine{messages.comparedWith(money(*average.comparison)), TrendTone::neutral}
                    : TrendLine{}},
  });

  const bool comparison = report.comparison_range.has_value();
  // One colour is handed to both the chart's lower bars and the legend, so they match; the upper
  // bars use the primary colour in both places.
  const QColor base = token(p.chartSeries[2]);
  // A comparison that is missing counts as 0. Over-fees of 0 now and 5000 cents before are not
  // empty, so the earlier bars can still be seen.
  const bool overFeesEmpty = report.over_fees.value == 0 && report.over_fees.comparison.value_or(0) == 0;
  // Empty only when fees and over-fees are both empty: over-fees can be drawn even if the fees
  // come to 0.
  auto* revenue = new ChartCard({.title = QStringLiteral("Honoraires dans le temps"),
                                 .chart = new RevenueChart(report.series, report.granularity, QStringLiteral("Tarif CCAM"),
                                                           QStringLiteral("Dépassements"), base),
                                 .empty = finance.fees.value == 0 && overFeesEmpty,
                                 .emptyLabel = noDataText(),
                                 .height = 260,
                                 .legend = {{base, QStringLiteral("Tarif CCAM")},
                                            {token(p.primary), QStringLiteral("Dépassements")}}});
  std::vector<LegendItem> legend{{token(p.primary), kPeriod}};
  // This is the colour OverFeeChart gives the earlier bars; it differs from the muted text colour
  // of the volume chart's comparison line.
  if (comparison) legend.push_back({token(p.borderStrong), kCompared});
  auto* overFees = new ChartCard({.title = QStringLiteral("Dépassements dans le temps"),
                                  .chart = new OverFeeChart(report.series, report.granularity, comparison),
                                  .empty = overFeesEmpty,
                                  .emptyLabel = noDataText(),
                                  .height = 260,
                                  .legend = legend});

  // Each bracket filters on itself, and none is muted or reduced to its count.
  std::vector<Share> brackets;
  for (const auto& entry : report.fee_brackets) {
    api::CrossFilter filter;
    filter.dimension = api::FilterDimension::feeBracket;
    filter.fee_bracket = entry.bracket;
    brackets.push_back({.label = labels.feeBracket(entry.bracket), .count = entry.count, .filter = filter});
  }
  // The cards are gathered in a list because the payments card is left out altogether without a
  // billing profile. The order of insertion is the order in the grid: over-fee brackets, payments
  // if priced, then acts.
  std::vector<QWidget*> cards{context.columnsCard(QStringLiteral("Répartition des dépassements"), brackets)};
  if (priced) {
    std::vector<Share> payments;
    for (const auto& entry : finance.payments) {
      api::CrossFilter filter;
      filter.dimension = api::FilterDimension::payment;
      filter.payment = entry.status;
      payments.push_back({.label = labels.paymentStatus(entry.status), .count = entry.count, .filter = filter});
    }
    // The colours are given by position and not by status, so they rely on the order of the
    // entries in finance.payments.
    cards.push_back(context.stackedCard(QStringLiteral("État des paiements"), payments,
                                        {token(p.danger), token(p.warning), token(p.success)}));
  }
  cards.push_back(context.barsCard(QStringLiteral("Actes les plus facturés"),
                                   categoryShares(api::FilterDimension::act, report.acts)));
  // The two charts over time have a grid of their own, so the number of cards below does not
  // affect their places.
  return stack({notice, kpis, context.chartGrid({revenue, overFees}), context.chartGrid(cards)});
}

// ---------------------------------------------------------------- quality

QWidget* qualitySection(const SectionContext& context) {
  // Nothing here depends on the billing profile, so this tab has neither a notice nor hidden
  // cards.
  const api::AnalyticsReport& report = context.report();
  const api::QualitySummary& quality = report.quality;
  const AppFormats formats = AppFormats::of();
  const AppLocalizations& messages = AppLocalizations::fr();
  const ProcedureLogLabels labels = ProcedureLogLabels::of();
  const AppPalette& p = pal();

  const auto& complications = quality.complications;
  const auto& estimates = quality.estimates;
  // Each detail has a sentence for the case with nothing to count. The estimates turn negative as
  // soon as one is lacking: 7 of 9 is negative, while 9 of 9 and 0 of 0 are neutral. Complications
  // and flagged procedures turn negative from the first one.
  QWidget* kpis = context.kpiRow({
      {.title = QStringLiteral("Complications"),
       .value = complications.rate ? formats.percent(*complications.rate) : kDash,
       .icon = AppIcon::warning,
       .trend = rateTrend(complications.rate, complications.comparison_rate, true),
       .detail = complications.total > 0 ? messages.kpiComplicationsDetail(complications.count, complications.total)
                                         : QStringLiteral("Aucune suite opératoire renseignée"),
       .detailTone = complications.count >= 1 ? TrendTone::negative : TrendTone::neutral},
      {.title = QStringLiteral("Interventions à vérifier"),
       .value = formats.count(quality.flagged.value),
       .icon = AppIcon::scale,
       .trend = trendOf(quality.flagged, true),
       .detail = quality.flagged.value > 0 ? QStringLiteral("Dépassements à contrôler")
                                           : QStringLiteral("Aucun point à vérifier"),
       .detailTone = quality.flagged.value >= 1 ? TrendTone::negative : TrendTone::neutral},
      {.title = QStringLiteral("Devis remis"),
       .value = estimates.rate ? formats.percent(*estimates.rate) : kDash,
       .icon = AppIcon::document,
       .trend = rateTrend(estimates.rate, estimates.comparison_rate),
       .detail = estimates.total > 0 ? messages.kpiEstimatesDetail(estimates.count, estimates.total)
                                     : QStringLiteral("Aucun dépassement soumis à devis"),
       .detailTone = estimates.count < estimates.total ? TrendTone::negative : TrendTone::neutral},
  });

  // The closing true makes the unrecorded entry count-only, here and for satisfaction. It goes
  // with the totals passed to their cards below, which leave that entry out; change the two
  // together.
  const auto outcomes =
      typedShares(report.outcomes, api::FilterDimension::outcome, &api::OutcomeShare::outcome, &api::CrossFilter::outcome,
                  [&](std::optional<api::PostOpOutcome> v) { return labels.optionalOutcome(v); }, true);
  const auto satisfaction = typedShares(
      report.satisfaction, api::FilterDimension::satisfaction, &api::SatisfactionShare::satisfaction,
      &api::CrossFilter::satisfaction, [&](std::optional<api::Satisfaction> v) { return labels.satisfaction(v); }, true);
  // The palette's list is converted in its own order and matched to the entries by position, so
  // both must run in the same order.
  std::vector<QColor> satisfactionColors;
  for (Argb color : p.satisfaction()) satisfactionColors.push_back(token(color));

  // Each alert carries its own colour: the danger one for that severity, the warning one for any
  // other. No filter is set on these shares.
  std::vector<Share> alerts;
  for (const auto& entry : quality.alerts)
    alerts.push_back({.label = AlertRuleLabels::alertRule(entry.rule),
                      .count = entry.count,
                      .color = token(entry.severity == api::ComplianceSeverity::danger ? p.danger : p.warning)});
  std::vector<Share> reasons;
  // Unlike the totals for outcomes and satisfaction, this one includes the entries without a
  // reason: counts of 5, 3 and 2 unrecorded give 10, so the muted slice has a real share of 20 %.
  std::int64_t reasonTotal = 0;
  for (const auto& entry : quality.reasons) {
    reasons.push_back({.label = entry.reason ? labels.overFeeReason(*entry.reason) : kNotRecorded,
                       .count = entry.count,
                       .muted = !entry.reason});
    reasonTotal += entry.count;
  }
  // Only a label and a count are set; the colours come by position from the card's list below.
  std::vector<Share> beneficiaries;
  for (const auto& entry : quality.beneficiaries)
    beneficiaries.push_back({.label = labels.beneficiary(entry.beneficiary), .count = entry.count});

  // The first two cards are given the recorded count as their total, and the doughnut the sum of
  // all reasons. The alerts ask for a wider label column than the 170 of the durations card.
  QWidget* grid = context.chartGrid({
      context.stackedCard(QStringLiteral("Suites opératoires"), outcomes,
                          {token(p.success), token(p.danger), token(p.border)},
                          {.of = recordedCount(report.outcomes, &api::OutcomeShare::outcome)}),
      context.stackedCard(QStringLiteral("Satisfaction des patients"), satisfaction, satisfactionColors,
                          {.of = recordedCount(report.satisfaction, &api::SatisfactionShare::satisfaction)}),
      context.barsCard(QStringLiteral("Points à vérifier"), alerts,
                       {.emptyLabel = QStringLiteral("Aucun point à vérifier sur cette période"), .labelWidth = 220}),
      context.doughnutCard(QStringLiteral("Motifs des dépassements"), reasons,
                           {.emptyLabel = QStringLiteral("Aucun dépassement renseigné sur cette période"),
                            .of = reasonTotal}),
      context.stackedCard(QStringLiteral("Couverture des patients"), beneficiaries,
                          {token(p.chartSeries[1]), token(p.chartSeries[3]), token(p.chartSeries[4])}),
  });
  return stack({kpis, grid});
}

}  // namespace client::procedure_log
