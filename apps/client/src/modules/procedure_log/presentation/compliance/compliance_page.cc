/*
 * Builds the "Suivi tarifaire" page from what the compliance controller and the billing profile
 * store hold at the moment. A `changed` signal from either one leads to refresh(), which throws
 * away the whole content and builds it again, so the cards are snapshots that nothing updates in
 * place. The header is kept apart and replaced when the width crosses a threshold. In the page's
 * layout the header sits at index 0, the content at 1 and a stretch last, and the insertions rely
 * on that order. User actions go back to the controller, directly or through the edit dialogs.
 */
#include "modules/procedure_log/presentation/compliance/compliance_page.h"

#include <QtCore/qpointer.h>
#include <QtGui/qevent.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qscrollarea.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "client_foundation/errors/error_messages.h"
#include "client_foundation/formatting/formats.h"
#include "design_system/actions.h"
#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/layout.h"
#include "design_system/plain_text.h"
#include "design_system/selection.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/billing/billing_dialogs.h"
#include "modules/procedure_log/presentation/billing/billing_profile_store.h"
#include "modules/procedure_log/presentation/compliance/compliance_controller.h"
#include "modules/procedure_log/presentation/compliance/compliance_dialogs.h"
#include "modules/procedure_log/presentation/compliance/compliance_labels.h"
#include "modules/procedure_log/presentation/labels/procedure_log_labels.h"

namespace client::procedure_log {

namespace {

const AppLocalizations& complianceMessages() { return AppLocalizations::fr(); }

// The box has no parent yet: the caller has to put it in a layout or a card, or set its parent.
// Its margins are zero so that nested columns line up, and `spacing` is given unscaled because
// dp() is applied here.
std::pair<QWidget*, QVBoxLayout*> pageColumn(int spacing) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(dp(spacing));
  return {box, layout};
}

// Wrapping matters because the page's scroll area has no horizontal scroll bar: a long French
// sentence on one line would be cut off. An empty `name` leaves the object name unset.
QLabel* textOf(const QString& text, TextToken token, bool muted, QWidget* parent, const QString& name = {}) {
  QLabel* label = themedLabel(text, token, muted, parent);
  label->setWordWrap(true);
  if (!name.isEmpty()) label->setObjectName(name);
  return label;
}

QString dayText(const api::CalendarDate& date) { return shownDate(AppFormats::of(), date); }

// A rate's label and value over its bar, with its caption below.
QWidget* rateGauge(const QString& label, std::optional<std::int64_t> rate, const std::optional<QString>& caption,
                   bool warning, const QString& name) {
  auto [box, column] = pageColumn(4);
  box->setObjectName(name);
  auto* head = new QHBoxLayout;
  head->setSpacing(dp(12));
  // The stretch gives the label the spare width, so it wraps while the value stays whole at the
  // right edge.
  head->addWidget(textOf(label, TextToken::body, false, box), 1);
  // An unknown rate shows a dash, which keeps it apart from a real rate of zero; the bar below is
  // empty in both cases.
  auto* value = themedLabel(rate ? AppFormats::of().basisPoints(*rate) : QStringLiteral("—"), TextToken::bodyStrong,
                            false, box);
  value->setObjectName(name + QStringLiteral(".value"));
  head->addWidget(value, 0, Qt::AlignRight);
  column->addLayout(head);
  auto* bar = new AppProgressBar(box);
  bar->setObjectName(name + QStringLiteral(".bar"));
  bar->setLabel(label);
  // Converts basis points to a fraction: 2500 gives 0.25. A rate above 100 % fills the bar without
  // overflowing it, so 12500 gives 1.25 and is clamped to 1.0, while the text above still shows
  // the real figure.
  bar->setValue(std::clamp(static_cast<double>(rate.value_or(0)) / 10000.0, 0.0, 1.0));
  // No caption means there is no engagement to compare with, so the bar takes the neutral tone and
  // `warning` is ignored. With a caption it is either warning or success.
  const ProgressTone tone = !caption ? ProgressTone::primary : warning ? ProgressTone::warning : ProgressTone::success;
  bar->setTone(tone);
  // Repeats the tone as a dynamic property, which can be read from any QObject pointer by name.
  bar->setProperty("tone", static_cast<int>(tone));
  column->addWidget(bar);
  if (caption) column->addWidget(textOf(*caption, TextToken::caption, true, box, name + QStringLiteral(".caption")));
  return box;
}

// `beyond` and `termination` share the danger tone; the sentence in the notice is what tells them
// apart.
NoticeTone respectTone(api::RespectLevel level) {
  switch (level) {
    case api::RespectLevel::respected: return NoticeTone::success;
    case api::RespectLevel::gap: return NoticeTone::warning;
    case api::RespectLevel::beyond:
    case api::RespectLevel::termination: return NoticeTone::danger;
  }
  return NoticeTone::info;
}

// One obligation: its title with, when it starts later, its badge; its body below.
QWidget* obligationRow(const api::ComplianceObligation& obligation) {
  auto [box, column] = pageColumn(4);
  auto* head = new QHBoxLayout;
  head->setSpacing(dp(8));
  head->addWidget(textOf(ObligationLabels::obligationTitle(obligation.id), TextToken::bodyStrong, false, box));
  // The same `since` sends the obligation to the "À venir" card in refresh(), so the badge appears
  // on the rows of that card.
  if (obligation.since) {
    auto* badge = new AppBadge(complianceMessages().complianceObligationFrom(dayText(*obligation.since)),
                               BadgeTone::warning, box);
    head->addWidget(badge, 0, Qt::AlignVCenter);
  }
  // Takes up the width left over, which keeps the badge next to the title instead of at the far
  // edge.
  head->addStretch(1);
  column->addLayout(head);
  column->addWidget(textOf(ObligationLabels::obligationBody(obligation, AppFormats::of()), TextToken::dense, false, box));
  return box;
}

// The pointers are followed during this call alone: the rows take their texts from the
// obligations, and no widget made here keeps a pointer.
QWidget* obligationsCard(const QString& title, const std::vector<const api::ComplianceObligation*>& obligations,
                         const QString& name) {
  auto [body, column] = pageColumn(12);
  for (std::size_t k = 0; k < obligations.size(); ++k) {
    // Dividers go between rows, not before the first: three obligations get two dividers.
    if (k > 0) column->addWidget(new AppDivider(false, false, false, body));
    column->addWidget(obligationRow(*obligations[k]));
  }
  auto* card = new AppCard(body, {title, {}, nullptr});
  card->setObjectName(name);
  return card;
}

}  // namespace

// Works without an engagement position: the bars then have no caption and a neutral tone, and the
// respect notice is left out. `reference` is in basis points and appears only in the notice on
// procedures above it.
QWidget* trackingRates(const api::TrackingWindow& window, api::PracticeOption option, std::int64_t reference,
                       QWidget* parent) {
  const AppLocalizations& m = complianceMessages();
  const AppFormats formats = AppFormats::of();
  auto [box, column] = pageColumn(12);
  // pageColumn() returns a box without parent, so it is attached here; the widgets created on the
  // box then belong to the same tree.
  box->setParent(parent);
  box->setObjectName(QStringLiteral("compliance.rates"));
  const auto& position = window.position;
  const api::TrackingIndicators& figures = window.indicators;
  // The engagement is a ceiling for this rate and a floor for the next one, yet both gaps read the
  // same way: above zero warns. A gap of 0 is still success and a gap of 1 basis point already
  // turns the bar to warning. The notice below goes by `respect` instead, which is not derived
  // from these two tests.
  column->addWidget(rateGauge(
      QStringLiteral("Taux de dépassement"), figures.over_fee_rate_basis_points,
      position ? std::optional(m.complianceRateEngagementMax(formats.basisPoints(position->engaged_over_fee_rate_basis_points)))
               : std::nullopt,
      position && position->over_fee_gap_basis_points > 0, QStringLiteral("compliance.overFeeRate")));
  column->addWidget(rateGauge(
      QStringLiteral("Activité à tarif opposable"), figures.opposable_rate_basis_points,
      position ? std::optional(m.complianceRateEngagementMin(formats.basisPoints(position->engaged_opposable_rate_basis_points)))
               : std::nullopt,
      position && position->opposable_gap_basis_points > 0, QStringLiteral("compliance.opposableRate")));
  column->addWidget(textOf(m.complianceTrackingFrequency(figures.over_fee_count, figures.counted), TextToken::dense, false,
                           box, QStringLiteral("compliance.frequency")));
  if (position) {
    auto* notice = new InlineNotice(TrackingLabels::trackingRespect(*position, option, formats),
                                    respectTone(position->respect), box);
    notice->setObjectName(QStringLiteral("compliance.respect"));
    column->addWidget(notice);
  }
  // Shown with or without an engagement, since it compares with the reference and not with the
  // practitioner's own rates.
  if (figures.above_reference_count > 0) {
    auto* notice = new InlineNotice(
        m.complianceTrackingAboveReference(figures.above_reference_count, formats.basisPoints(reference)),
        NoticeTone::info, box);
    notice->setObjectName(QStringLiteral("compliance.aboveReference"));
    column->addWidget(notice);
  }
  return box;
}

// The controller and the store are used in every refresh and not owned here, so both must outlive
// the page. The connections name the page as receiver and end when it is destroyed.
CompliancePage::CompliancePage(ComplianceController& controller, BillingProfileStore& profile, QWidget* parent)
    : QWidget(parent), controller_(controller), profile_(profile) {
  setObjectName(QStringLiteral("procedures.compliance"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("compliance.scroll"));
  // The column follows the width of the viewport, which is what makes the wrapped texts reflow
  // when the window narrows.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* column = new QWidget;
  rows_ = new QVBoxLayout(column);
  rows_->setSpacing(dp(16));
  // Stays last, because the header and the content are inserted before it. It absorbs the spare
  // height so that a short page keeps to the top.
  rows_->addStretch(1);
  scroll->setWidget(column);
  outer->addWidget(scroll);
  connect(&controller_, &ComplianceController::changed, this, &CompliancePage::refresh);
  connect(&profile_, &BillingProfileStore::changed, this, &CompliancePage::refresh);
  // The signals report later changes, so the present state has to be drawn once here. The width is
  // not final yet; the first resize event corrects the header.
  refresh();
}

void CompliancePage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The margins are set nowhere else. Qt delivers a resize event before a widget is first shown,
  // so they are in place from the start. A width of exactly dp(700) already gets the wide margin.
  const int margin = width() >= dp(700) ? dp(24) : dp(16);
  rows_->setContentsMargins(margin, dp(20), margin, dp(24));
  rebuildHeader();
}

void CompliancePage::rebuildHeader() {
  const bool compact = width() < dp(900);
  // Resizing fires many events, and the header is replaced only when the width passes dp(900) in
  // one direction or the other. Going from dp(950) to dp(920) keeps it, going on to dp(880) builds
  // the compact one.
  if (header_ != nullptr && headerCompact_ == compact) return;
  headerCompact_ = compact;
  if (header_ != nullptr) {
    rows_->removeWidget(header_);
    // Deleted at once, unlike the content: no control connected here lives in the header, so no
    // press inside it can be under way.
    delete header_;
  }
  header_ = new PageHeader(QStringLiteral("Suivi tarifaire"), {}, {}, nullptr, compact);
  header_->setObjectName(QStringLiteral("compliance.header"));
  rows_->insertWidget(0, header_);
  // Qt does not show a child added to an already visible parent by itself, hence the explicit
  // show().
  header_->show();
}

// May be called at any time and any number of times. The states are tested in order: loading hides
// everything else, then missing obligations show the error, then an obligation set that does not
// apply asks for the profile, and the full page comes last.
void CompliancePage::refresh() {
  // Has to come first: the content is inserted at index 1, which on the first call exists only
  // once the header is in the layout.
  rebuildHeader();
  if (content_ != nullptr) {
    // Later: the press that led here may come from inside the old content.
    rows_->removeWidget(content_);
    // The old content is hidden and detached right away, so it is neither seen nor found by object
    // name beside the new one while its deletion waits for the event loop.
    content_->hide();
    content_->setParent(nullptr);
    content_->deleteLater();
  }
  auto [content, column] = pageColumn(12);
  content_ = content;
  content_->setObjectName(QStringLiteral("compliance.content"));
  const auto& obligations = controller_.obligations();
  if (controller_.loading()) {
    auto* spinner = new ProgressSpinner(32, content_);
    spinner->setObjectName(QStringLiteral("compliance.loading"));
    column->addSpacing(dp(48));
    column->addWidget(spinner, 0, Qt::AlignHCenter);
  } else if (!obligations) {
    // Obligations can be missing without a recorded error; the generic message then stands in, so
    // the page is not left blank.
    auto* empty = new EmptyState(AppIcon::warning, controller_.error()
                                                       ? errorMessage(*controller_.error(), complianceMessages())
                                                       : genericErrorMessage(complianceMessages()));
    empty->setObjectName(QStringLiteral("compliance.error"));
    column->addWidget(empty);
  } else if (!obligations->applicable) {
    // The profile card is offered here too, since filling in the profile is the way out of this
    // state: the store's `changed` signal then leads back to refresh().
    column->addWidget(new BillingProfileCard(profile_, content_));
    auto* empty = new EmptyState(AppIcon::scale, QStringLiteral("Profil de facturation non défini"),
                                 QStringLiteral("Indiquez votre spécialité, votre secteur et votre option pour voir les "
                                                "règles qui s’appliquent à vous."));
    empty->setObjectName(QStringLiteral("compliance.noProfile"));
    column->addWidget(empty);
  } else {
    column->addWidget(new BillingProfileCard(profile_, content_));
    column->addWidget(textOf(QStringLiteral("Repères établis d’après la convention médicale et la loi à ce jour. Ils ne "
                                            "remplacent pas les textes."),
                             TextToken::caption, true, content_));
    const auto& tracking = controller_.tracking();
    // buildTracking() dereferences the report, so this test must stay in front of it. The tracking
    // card depends on the controller's report, whereas the engagement card below depends on the
    // option in the profile store.
    if (tracking && tracking->mode != api::TrackingMode::notApplicable) column->addWidget(buildTracking());
    const auto profile = profile_.profile();
    if (profile && profile->option != api::PracticeOption::none) column->addWidget(buildEngagement());
    if (controller_.paymentDelay()) column->addWidget(buildDelay());
    // These point into the controller's own list, so they must not be kept beyond this call. Each
    // group keeps the order in which the obligations came.
    std::vector<const api::ComplianceObligation*> coming, rules, allowed;
    for (const api::ComplianceObligation& o : obligations->obligations) {
      // The start date is tested before the kind, so an obligation lands in one group: a rule with
      // a `since` goes to "À venir" and not to "À respecter". A group that stays empty gets no
      // card.
      if (o.since)
        coming.push_back(&o);
      else if (o.kind == api::ComplianceObligationKind::rule)
        rules.push_back(&o);
      else
        allowed.push_back(&o);
    }
    if (!coming.empty()) column->addWidget(obligationsCard(QStringLiteral("À venir"), coming, QStringLiteral("compliance.coming")));
    if (!rules.empty()) column->addWidget(obligationsCard(QStringLiteral("À respecter"), rules, QStringLiteral("compliance.rules")));
    if (!allowed.empty())
      column->addWidget(obligationsCard(QStringLiteral("Possibilités"), allowed, QStringLiteral("compliance.allowed")));
  }
  rows_->insertWidget(1, content_);
  content_->show();
}

// Requires a loaded report, which refresh() checks. The window may still be missing.
QWidget* CompliancePage::buildTracking() {
  const api::TrackingReport& report = *controller_.tracking();
  const api::TrackingWindow* window = controller_.currentWindow();
  auto [body, column] = pageColumn(12);
  auto* card = new AppCard(body,
                           {QStringLiteral("Taux estimés"),
                            QStringLiteral("Calculés sur vos actes chirurgicaux enregistrés, au tarif du secteur 1. "
                                           "L’Assurance Maladie publie le chiffre officiel vers juillet de l’année "
                                           "suivante."),
                            nullptr});
  card->setObjectName(QStringLiteral("compliance.tracking"));
  if (window == nullptr) {
    // The caller adds the result to its layout without a test, so a report without a current
    // window gives an empty hidden card instead of a null pointer.
    card->hide();
    return card;
  }
  auto* windows = new SegmentedChoice(QStringLiteral("Taux estimés"), body);
  windows->setObjectName(QStringLiteral("compliance.windows"));
  windows->setOptions({{static_cast<int>(api::TrackingWindowKind::rolling12Months), QStringLiteral("12 derniers mois")},
                       {static_cast<int>(api::TrackingWindowKind::yearToDate), QStringLiteral("Depuis janvier")},
                       {static_cast<int>(api::TrackingWindowKind::previousYear), QStringLiteral("Année précédente")}});
  // Set before the connection below, so showing the current choice does not itself call
  // selectWindow() in the middle of a build.
  windows->setValue(static_cast<int>(controller_.windowKind()));
  connect(windows, &SegmentedChoice::changed, this, [this, windows](const QVariant& value) {
    // An invalid value means that no option is selected; the control is put back on the
    // controller's window, so one stays chosen.
    if (!value.isValid()) return windows->setValue(static_cast<int>(controller_.windowKind()));
    // The option values are the enum's own integers, so the cast simply reverses the one in
    // setOptions(). If the controller then emits `changed`, this very card is replaced while its
    // handler runs, which the deferred deletion in refresh() allows.
    controller_.selectWindow(static_cast<api::TrackingWindowKind>(value.toInt()));
  });
  column->addWidget(windows, 0, Qt::AlignLeft);
  column->addWidget(textOf(complianceMessages().complianceTrackingRange(dayText(window->start), dayText(window->end)),
                           TextToken::caption, true, body, QStringLiteral("compliance.range")));
  const auto profile = profile_.profile();
  // With nothing counted there is no basis for a rate, so a sentence replaces the gauges and the
  // notices.
  if (window->indicators.counted > 0) {
    // A missing profile falls back to `none`, which gives the wording that is not specific to
    // OPTAM-ACO.
    column->addWidget(trackingRates(*window, profile ? profile->option : api::PracticeOption::none,
                                    report.above_reference_basis_points, body));
  } else {
    column->addWidget(textOf(QStringLiteral("Aucune intervention cotée avec son dépassement sur cette période."),
                             TextToken::body, false, body, QStringLiteral("compliance.noRates")));
  }
  const api::TrackingIndicators& figures = window->indicators;
  // Independent of the test above, so a period without rates can still explain what was left out.
  // One nonzero count is enough, and the sentence then receives both: 0 incomplete and 2 without
  // tariff are passed together.
  if (figures.incomplete_count > 0 || figures.no_tariff_count > 0)
    column->addWidget(textOf(complianceMessages().complianceTrackingExcluded(figures.incomplete_count, figures.no_tariff_count),
                             TextToken::caption, true, body, QStringLiteral("compliance.excluded")));
  return card;
}

QWidget* CompliancePage::buildEngagement() {
  auto [body, column] = pageColumn(12);
  const auto& engagement = controller_.engagement();
  // An engagement that is absent and one without steps are treated alike. This flag decides the
  // text, the button's label and its emphasis together, so the three cannot disagree.
  const bool none = !engagement || engagement->steps.empty();
  if (none) {
    column->addWidget(textOf(QStringLiteral("Renseignez les taux de votre contrat pour suivre votre position."),
                             TextToken::body, false, body, QStringLiteral("compliance.engagement.none")));
  } else {
    const AppFormats formats = AppFormats::of();
    // The steps are listed in the order the controller holds them; no sorting happens here.
    for (std::size_t k = 0; k < engagement->steps.size(); ++k) {
      const api::EngagementStep& step = engagement->steps[k];
      if (k > 0) column->addWidget(new AppDivider(false, false, false, body));
      auto [group, lines] = pageColumn(4);
      // The groups share one object name, so a lookup by name has to expect several matches.
      group->setObjectName(QStringLiteral("compliance.engagement.step"));
      lines->addWidget(textOf(complianceMessages().complianceObligationFrom(dayText(step.start_date)),
                              TextToken::bodyStrong, false, group));
      lines->addWidget(textOf(QStringLiteral("Taux de dépassement\u202F: %1 au plus")
                                  .arg(formats.basisPoints(step.over_fee_rate_basis_points)),
                              TextToken::dense, false, group));
      lines->addWidget(textOf(QStringLiteral("Activité à tarif opposable\u202F: %1 au moins")
                                  .arg(formats.basisPoints(step.opposable_rate_basis_points)),
                              TextToken::dense, false, group));
      column->addWidget(group);
    }
  }
  auto* edit = new AppButton(none ? QStringLiteral("Renseigner mes taux") : QStringLiteral("Modifier les taux"), body);
  edit->setObjectName(QStringLiteral("compliance.engagement.edit"));
  // Entering the rates is the main action while there are none; once they exist, changing them is
  // secondary.
  edit->setVariant(none ? AppButtonVariant::primary : AppButtonVariant::secondary);
  edit->setDense(true);
  QPointer<CompliancePage> self(this);
  connect(edit, &QAbstractButton::clicked, this, [self] {
    // The page is given as context, not the button: the button goes away with the content at the
    // next refresh, which can happen while the dialog is open, whereas the page remains. The
    // QPointer becomes null if the page itself is destroyed.
    if (self) editEngagement(self, self->controller_);
  });
  column->addWidget(edit, 0, Qt::AlignRight);
  auto* card = new AppCard(body, {QStringLiteral("Taux d’engagement"),
                                  QStringLiteral("Repris de votre contrat OPTAM, ils servent de repère à votre suivi."),
                                  nullptr});
  card->setObjectName(QStringLiteral("compliance.engagement"));
  return card;
}

// Requires the payment delay to be loaded, since it is dereferenced below; refresh() tests it
// first. The label shows the value of that moment, and a new one appears through the next rebuild.
QWidget* CompliancePage::buildDelay() {
  auto* body = new QWidget;
  auto* wrap = new WrapLayout(body, dp(12), dp(12));
  auto* value = themedLabel(complianceMessages().compliancePaymentDelayValue(controller_.paymentDelay()->days),
                            TextToken::bodyStrong, false, body);
  value->setObjectName(QStringLiteral("compliance.delay.value"));
  wrap->addWidget(value);
  auto* edit = new AppButton(QStringLiteral("Modifier le délai"), body);
  edit->setObjectName(QStringLiteral("compliance.delay.edit"));
  edit->setVariant(AppButtonVariant::secondary);
  edit->setDense(true);
  QPointer<CompliancePage> self(this);
  connect(edit, &QAbstractButton::clicked, this, [self] {
    // Same arrangement as for the engagement rates: the dialog hangs on the page, which survives
    // the replacement of this card.
    if (self) editPaymentDelay(self, self->controller_);
  });
  wrap->addWidget(edit);
  auto* card = new AppCard(body, {QStringLiteral("Délai d’encaissement"),
                                  QStringLiteral("Passé ce délai, une intervention qui n’est pas entièrement payée "
                                                 "apparaît dans «\u00A0À traiter\u00A0»."),
                                  nullptr});
  card->setObjectName(QStringLiteral("compliance.delay"));
  return card;
}

}  // namespace client::procedure_log
