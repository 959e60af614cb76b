/*
 * Implements the pieces that edit and show payments: a draft value, its form, a stored payment's
 * line, suggestion chips and the totals. An edit goes round in a loop: a field signals, the form
 * wraps the change as a function over a draft and hands it to its owner, and the owner returns the
 * new draft through setDraft, after which showDraft aligns the fields. A counter passed along with
 * the draft tells whether the amount's text must be replaced. Rows and chips report clicks by
 * signals and change no payment themselves.
 */
#include "modules/procedure_log/presentation/payments/payment_components.h"

#include <QtGui/qevent.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qgridlayout.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qlineedit.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "client_foundation/formatting/formats.h"
#include "design_system/data.h"
#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/selection.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/labels/procedure_log_labels.h"

namespace client::procedure_log {

// ---------------------------------------------------------------- Draft

namespace {

// Works on its own copy of the draft, so the caller's stays as it was. T is deduced from both the
// field and the value, and the two must agree.
template <class T>
PaymentDraft replaced(PaymentDraft draft, T PaymentDraft::*field, T value) {
  draft.*field = std::move(value);
  return draft;
}

}  // namespace

PaymentDraft PaymentDraft::withDate(std::optional<QDate> value) const {
  return replaced(*this, &PaymentDraft::date, value);
}
PaymentDraft PaymentDraft::withCents(std::optional<std::int64_t> value) const {
  return replaced(*this, &PaymentDraft::amountCents, value);
}
PaymentDraft PaymentDraft::withReference(const QString& value) const {
  return replaced(*this, &PaymentDraft::reference, value);
}
PaymentDraft PaymentDraft::withKind(std::optional<api::PaymentKind> value) const {
  return replaced(*this, &PaymentDraft::kind, value);
}

PaymentDraft PaymentDraft::withSuggestion(const api::PaymentSuggestion& suggestion) const {
  PaymentDraft d = *this;
  d.amountCents = suggestion.amount_cents;
  d.kind = suggestion.kind;
  return d;
}

PaymentDraft PaymentDraft::of(const api::PaymentInput& payment) {
  PaymentDraft d;
  d.id = payment.id.str();
  const QDate day(payment.date.year, static_cast<int>(payment.date.month),
                  static_cast<int>(payment.date.day));
  // A date that does not exist, such as 31 February, leaves the draft without one, so ready()
  // stays false until a date is chosen.
  if (day.isValid()) d.date = day;
  d.amountCents = payment.amount_cents;
  d.reference = QString::fromStdString(payment.reference);
  d.kind = payment.kind;
  return d;
}

api::PaymentInput PaymentDraft::toInput(const std::string& newId) const {
  api::PaymentInput input;
  // A stored payment keeps its id; newId counts only when there is none, so it may be empty for an
  // edit.
  input.id = id.value_or(newId);
  if (date)
    input.date = {date->year(), static_cast<std::uint32_t>(date->month()),
                  static_cast<std::uint32_t>(date->day())};
  // Trimmed only here: spaces at either end stay in the draft while the user is still typing.
  input.reference = reference.trimmed().toStdString();
  // The 0 covers a missing amount, which ready() has already ruled out for a draft that may be
  // stored.
  input.amount_cents = amountCents.value_or(0);
  input.kind = kind;
  return input;
}

// Walks the UTF-16 units, counting a surrogate pair as one scalar. A letter, an emoji made of a
// pair and another letter are 4 units; with a limit of 2 the walk stops at unit 3 and returns the
// first letter and the whole emoji.
QString cutToScalars(const QString& text, int limit) {
  int scalars = 0;
  qsizetype at = 0;
  while (at < text.size()) {
    // Tested before the next scalar is taken: a text of exactly `limit` scalars leaves the loop
    // and comes back whole.
    if (scalars == limit) return text.left(at);
    // A surrogate without its partner counts as one scalar of one unit, so the walk still
    // advances.
    const bool pair =
        text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate();
    at += pair ? 2 : 1;
    ++scalars;
  }
  return text;
}

// ---------------------------------------------------------------- Composer

namespace {

// No kind becomes an invalid QVariant; the handler of the choice's changes turns it back into an
// empty optional through isValid().
QVariant kindValue(const std::optional<api::PaymentKind>& kind) {
  return kind ? QVariant(static_cast<int>(*kind)) : QVariant();
}

}  // namespace

// Fills the fields from the draft before connecting them, so the starting values are not reported
// as edits.
PaymentComposer::PaymentComposer(const PaymentDraft& draft, int amountRevision, Actions actions,
                                 QWidget* parent)
    : QWidget(parent), draft_(draft), revision_(amountRevision), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("payments.composer"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(dp(12), dp(12), dp(12), dp(12));
  column->setSpacing(dp(12));

  date_ = new DateInput(draft_.date);
  date_->setObjectName(QStringLiteral("payments.date"));
  date_->setHintText(QStringLiteral("JJ/MM/AAAA"));
  amount_ = new MoneyInput(draft_.amountCents);
  amount_->setObjectName(QStringLiteral("payments.amount"));
  amount_->setSuffix(QStringLiteral("€"));
  auto* pair = new QWidget(this);
  auto* fields = new FieldRow(pair);
  fields->addWidget(new LabeledField(QStringLiteral("Date de réception"), date_));
  fields->addWidget(new LabeledField(QStringLiteral("Montant reçu"), amount_));
  column->addWidget(pair);

  reference_ = new BoundTextField(draft_.reference);
  reference_->setObjectName(QStringLiteral("payments.reference"));
  reference_->setHintText(QStringLiteral("N° de chèque, libellé du virement…"));
  reference_->setCapitalization(Capitalization::sentences);
  // Cuts the proposed text as a whole: what exceeds 80 scalars falls off its end, even when the
  // insertion was in the middle.
  reference_->setInputFilters(
      {[](const QString&, const QString& proposed) { return cutToScalars(proposed, kMaxReferenceLength); }});
  column->addWidget(new LabeledField(QStringLiteral("Référence"), reference_));

  kind_ = new SegmentedChoice(QStringLiteral("Type"));
  kind_->setObjectName(QStringLiteral("payments.kind"));
  const ProcedureLogLabels labels = ProcedureLogLabels::of();
  std::vector<SegmentOption> options;
  // The enum's number serves as the option's value; kindValue and the change handler rely on the
  // same cast.
  for (const api::PaymentKind k :
       {api::PaymentKind::ccam, api::PaymentKind::overFee, api::PaymentKind::other})
    options.push_back({static_cast<int>(k), labels.paymentKind(k)});
  kind_->setOptions(options);
  kind_->setValue(kindValue(draft_.kind));
  // Maximum keeps the choice from growing past its size hint when the form is wide.
  kind_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  column->addWidget(new LabeledField(QStringLiteral("Type"), kind_));

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(dp(8));
  buttons->addStretch(1);
  cancel_ = new AppButton(QStringLiteral("Annuler"));
  cancel_->setObjectName(QStringLiteral("payments.cancel"));
  cancel_->setVariant(AppButtonVariant::ghost);
  submit_ = new AppButton;
  submit_->setObjectName(QStringLiteral("payments.submit"));
  buttons->addWidget(cancel_);
  buttons->addWidget(submit_);
  column->addLayout(buttons);

  // An edit travels as a function, not as a finished draft: the owner applies it to its own
  // current draft, so a change of date cannot bring back an older amount. Each callback is tested
  // before use and may be empty.
  const auto change = [this](Update update) {
    if (actions_.onChanged) actions_.onChanged(update);
  };
  connect(date_, &DateInput::changed, this,
          [change](std::optional<QDate> d) { change([d](const PaymentDraft& p) { return p.withDate(d); }); });
  connect(amount_, &MoneyInput::changed, this, [change](std::optional<std::int64_t> c) {
    change([c](const PaymentDraft& p) { return p.withCents(c); });
  });
  connect(amount_, &MoneyInput::submitted, this, &PaymentComposer::submit);
  connect(reference_, &BoundTextField::textEdited, this, [change](const QString& text) {
    change([text](const PaymentDraft& p) { return p.withReference(text); });
  });
  connect(reference_, &BoundTextField::submitted, this, &PaymentComposer::submit);
  connect(kind_, &SegmentedChoice::changed, this, [change](const QVariant& value) {
    std::optional<api::PaymentKind> kind;
    if (value.isValid()) kind = static_cast<api::PaymentKind>(value.toInt());
    change([kind](const PaymentDraft& p) { return p.withKind(kind); });
  });
  connect(cancel_, &QAbstractButton::clicked, this, [this] {
    if (actions_.onCancel) actions_.onCancel();
  });
  connect(submit_, &QAbstractButton::clicked, this, &PaymentComposer::submit);
  followTheme(this);
  showDraft();

  // Once shown, the amount takes the focus.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Runs from the event loop, once the owner has had the chance to place and show the form;
        // a form hidden again by then must not take the focus. With `this` as context, Qt drops
        // the call if the form is destroyed first.
        if (isVisible()) amount_->editor()->setFocus(Qt::OtherFocusReason);
      },
      Qt::QueuedConnection);
}

void PaymentComposer::setDraft(const PaymentDraft& draft, int amountRevision) {
  // Compared before revision_ is overwritten. Going from revision 3 to 4 replaces the amount's
  // text; a further call with 4 leaves the amount to showDraft, which sets it only if the value
  // differs.
  const bool newAmount = amountRevision != revision_;
  draft_ = draft;
  revision_ = amountRevision;
  if (newAmount) {
    // An amount set from outside wins over what was typed.
    const QSignalBlocker quiet(amount_);
    // The text is rewritten even when the value is the same, a case showDraft would skip, and an
    // error shown for the earlier text goes with it.
    amount_->replaceText(MoneyInput::format(draft_.amountCents));
    amount_->setValue(draft_.amountCents);
    amount_->setErrorText({});
  }
  showDraft();
}

void PaymentComposer::showDraft() {
  {
    // Blocked so that setting the field does not reach the owner as an edit, which would call
    // setDraft again from within this one.
    const QSignalBlocker quiet(date_);
    if (date_->value() != draft_.date) date_->setValue(draft_.date);
  }
  {
    const QSignalBlocker quiet(amount_);
    // Written only on a difference: after an edit the owner returns what the field already holds,
    // and the text being typed must stay as it is.
    if (amount_->value() != draft_.amountCents) amount_->setValue(draft_.amountCents);
  }
  reference_->setValue(draft_.reference);
  {
    const QSignalBlocker quiet(kind_);
    if (kind_->value() != kindValue(draft_.kind)) kind_->setValue(kindValue(draft_.kind));
  }
  // An id means the payment is already stored, so the button saves instead of adding.
  submit_->setLabel(draft_.id ? QStringLiteral("Enregistrer") : QStringLiteral("Ajouter"));
  submit_->setEnabled(draft_.ready());
}

// Also reached from the amount and reference fields, which bypass the button and its disabled
// state; the draft is therefore checked again.
void PaymentComposer::submit() {
  if (!draft_.ready()) return;
  if (actions_.onSubmit) actions_.onSubmit();
}

// PaymentsCard inserts these among its own stops, where the form stands. The date counts for two:
// its text and its calendar button.
std::vector<QWidget*> PaymentComposer::tabStops() const {
  return {date_->editor(), date_->calendarButton(), amount_->editor(), reference_->editor(), kind_, cancel_,
          submit_};
}

bool PaymentComposer::event(QEvent* event) {
  // Escape anywhere in the form closes it, before any shortcut of the window sees it.
  if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
      // Accepting the ShortcutOverride claims the key, so Qt delivers it as a KeyPress instead of
      // firing a shortcut. onCancel waits for that KeyPress, so it does not run for both events.
      // Escape with a modifier is passed on.
      event->accept();
      if (event->type() == QEvent::KeyPress && actions_.onCancel) actions_.onCancel();
      return true;
    }
  }
  return QWidget::event(event);
}

// Draws a border only; the transparent fill leaves what lies behind visible.
void PaymentComposer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  roundedBox(painter, QRectF(rect()), Qt::transparent, rgba(pal().border), 1, dpF(8));
}

// ---------------------------------------------------------------- Row

PaymentRow::PaymentRow(const api::PaymentInput& payment, QWidget* parent)
    : Pressable(parent), payment_(payment) {
  // The texts are set once, from the payment given here: a changed payment needs a new row, which
  // is what PaymentsCard builds.
  setObjectName(QStringLiteral("payments.row"));
  const AppFormats formats = AppFormats::of();
  const QString day = shownDate(formats, payment_.date);
  const QString money = formats.money(payment_.amount_cents);
  setAccessibleName(AppLocalizations::fr().paymentRowLabel(day, money));

  date_ = new QLabel(day, this);
  date_->setTextFormat(Qt::PlainText);
  referenceArea_ = new QWidget(this);
  auto* lines = new QVBoxLayout(referenceArea_);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(0);
  reference_ = new QLabel(referenceArea_);
  // Plain text, because QLabel would otherwise detect markup and render a typed reference as rich
  // text.
  reference_->setTextFormat(Qt::PlainText);
  kind_ = new QLabel(referenceArea_);
  kind_->setTextFormat(Qt::PlainText);
  lines->addWidget(reference_);
  lines->addWidget(kind_);
  const QString reference = QString::fromStdString(payment_.reference);
  const QString kind = payment_.kind ? ProcedureLogLabels::of().paymentKind(*payment_.kind) : QString();
  // The first line is never left empty: with a reference the kind goes below it, without one the
  // kind moves up, and with neither a dash is shown.
  if (!reference.isEmpty()) {
    reference_->setText(reference);
    kind_->setText(kind);
  } else {
    reference_->setText(kind.isEmpty() ? QStringLiteral("—") : kind);
  }
  // A hidden label takes no room in the layout, so a lone first line has no blank line under it.
  kind_->setVisible(!kind_->text().isEmpty());
  // Takes the stored reference, not the label's text: a kind or a dash on the first line gives no
  // tooltip.
  reference_->setToolTip(reference);

  amount_ = new AmountText(money, this);
  buttons_ = new QWidget(this);
  auto* pair = new QHBoxLayout(buttons_);
  pair->setContentsMargins(0, 0, 0, 0);
  pair->setSpacing(0);
  edit_ = new AppIconButton(AppIcon::edit, QStringLiteral("Modifier ce paiement"), buttons_);
  remove_ = new AppIconButton(AppIcon::remove, QStringLiteral("Supprimer ce paiement"), buttons_);
  for (AppIconButton* b : {edit_, remove_}) {
    b->setSide(28);
    pair->addWidget(b);
  }
  grid_ = new QGridLayout(this);
  grid_->setContentsMargins(dp(8), dp(6), dp(4), dp(6));
  grid_->setHorizontalSpacing(0);
  grid_->setVerticalSpacing(dp(2));
  // Agrees with the initial value of oneLine_. Without this call a wide row would see no change in
  // resizeEvent and its grid would stay empty.
  arrange(true);

  connect(this, &QAbstractButton::clicked, this, &PaymentRow::editRequested);
  connect(edit_, &QAbstractButton::clicked, this, &PaymentRow::editRequested);
  connect(remove_, &QAbstractButton::clicked, this, &PaymentRow::removeRequested);
  connect(&Theme::instance(), &Theme::changed, this, &PaymentRow::restyle);
  restyle();
}

QString PaymentRow::referenceText() const { return reference_->text(); }
QString PaymentRow::kindText() const { return kind_->text(); }

void PaymentRow::restyle() {
  // 13 logical pixels, like every size of the kit (13 points would be a third larger and
  // overrun the date's column).
  QFont numeric = fontOf(TextToken::numeric);
  numeric.setPixelSize(std::max(1, dp(13)));
  date_->setFont(numeric);
  // Read from the payment, not from the label: the dash is muted, but a kind standing on the first
  // line is not.
  const bool none = payment_.reference.empty() && !payment_.kind;
  styleLabel(reference_, TextToken::body, none ? std::optional(pal().textMuted) : std::nullopt);
  styleLabel(kind_, TextToken::caption, pal().textMuted);
  update();
}

void PaymentRow::arrange(bool oneLine) {
  oneLine_ = oneLine;
  // The widgets leave their old cells before they are placed again; removeWidget neither deletes
  // nor reparents them.
  for (QWidget* w : {static_cast<QWidget*>(date_), referenceArea_, static_cast<QWidget*>(amount_), buttons_})
    grid_->removeWidget(w);
  // Minimum widths and stretches belong to the grid and outlast its items: without this reset the
  // 96 of column 3 would carry over to the two-line form.
  for (int c = 0; c < 6; ++c) {
    grid_->setColumnMinimumWidth(c, 0);
    grid_->setColumnStretch(c, 0);
  }
  if (oneLine) {
    // Date 88 | reference | 8 | amount 96 | 4 | buttons.
    // The date's column keeps its width: the reference starts after it whatever the date's text.
    grid_->addWidget(date_, 0, 0);
    // At the threshold of 380, the side margins (12), the date (88), the gaps (8 and 4) and the
    // amount (96) leave 172 for the reference and the buttons.
    date_->setFixedWidth(dp(88));
    grid_->addWidget(referenceArea_, 0, 1);
    grid_->setColumnStretch(1, 1);
    grid_->setColumnMinimumWidth(2, dp(8));
    grid_->addWidget(amount_, 0, 3, Qt::AlignRight | Qt::AlignVCenter);
    grid_->setColumnMinimumWidth(3, dp(96));
    grid_->setColumnMinimumWidth(4, dp(4));
    grid_->addWidget(buttons_, 0, 5);
  } else {
    // Undoes setFixedWidth, which had set both the minimum and the maximum.
    date_->setMinimumWidth(0);
    date_->setMaximumWidth(QWIDGETSIZE_MAX);
    grid_->addWidget(date_, 0, 0, 1, 2);
    grid_->setColumnStretch(1, 1);
    grid_->addWidget(amount_, 0, 3, Qt::AlignRight | Qt::AlignVCenter);
    grid_->setColumnMinimumWidth(4, dp(4));
    grid_->addWidget(buttons_, 0, 5);
    // Spans all six columns, so the reference has the whole width of the second line.
    grid_->addWidget(referenceArea_, 1, 0, 1, 6);
  }
}

// Rearranges only when the width crosses the threshold, as from 379 to 380 at normal zoom; other
// resizes leave the grid alone.
void PaymentRow::resizeEvent(QResizeEvent* event) {
  const bool oneLine = event->size().width() >= dp(kOneLineFrom);
  if (oneLine != oneLine_) arrange(oneLine);
  Pressable::resizeEvent(event);
}

// Paints nothing at rest. During the fade the hover colour's own alpha is scaled, so a hover
// amount of 0.5 gives half its opacity.
void PaymentRow::paintEvent(QPaintEvent*) {
  if (hoverAmount() <= 0) return;
  QPainter painter(this);
  QColor fill = rgba(pal().hover);
  fill.setAlphaF(fill.alphaF() * hoverAmount());
  roundedBox(painter, QRectF(rect()), fill, Qt::transparent, 0, dpF(6));
}

// ---------------------------------------------------------------- Suggestions

PaymentSuggestionChips::PaymentSuggestionChips(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("payments.suggestions"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  wrap_ = new QWidget;
  // Constructed on wrap_ and found again through wrap_->layout() when the chips are added.
  new WrapLayout(wrap_, dp(6), dp(6));
  column->addWidget(new LabeledField(QStringLiteral("Proposés"), wrap_, true));
}

void PaymentSuggestionChips::setSuggestions(const std::vector<api::PaymentSuggestion>& suggestions) {
  // PaymentsCard calls this on refresh, including the one set off by a chip's click: an equal list
  // keeps its chips, and the clicked one outlives its signal.
  if (suggestions == suggestions_ && chips_.size() == suggestions.size()) return;
  suggestions_ = suggestions;
  for (AppChip* chip : chips_) delete chip;
  chips_.clear();
  const ProcedureLogLabels labels = ProcedureLogLabels::of();
  const AppFormats formats = AppFormats::of();
  for (const api::PaymentSuggestion& s : suggestions_) {
    ChipContent content;
    content.label = labels.paymentSuggestion(s, formats);
    content.icon = AppIcon::add;
    // Chips stay out of keyboard focus, in line with PaymentsCard::tabStops, which does not list
    // them.
    content.focusable = false;
    auto* chip = new AppChip(content, wrap_);
    wrap_->layout()->addWidget(chip);
    // Captures a copy of the suggestion, since suggestions_ is replaced by the next different
    // list.
    connect(chip, &QAbstractButton::clicked, this, [this, s] { emit selected(s); });
    chips_.push_back(chip);
  }
}

// ---------------------------------------------------------------- Summary

namespace {

// A label of at most two lines above an amount.
QWidget* figure(const QString& label, QLabel** labelOut, AmountText** amountOut, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(dp(2));
  auto* title = new QLabel(label, box);
  title->setWordWrap(true);
  styleLabel(title, TextToken::caption, pal().textSecondary);
  // Measured after styling, because the height of two lines depends on the font.
  title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2);
  auto* amount = new AmountText(QString(), box);
  column->addWidget(title);
  // Under its label: an amount paints at the right of its width, which here would put it
  // under the next figure's label.
  column->addWidget(amount, 0, Qt::AlignLeft);
  column->addStretch(1);
  // The label is handed out only on request; amountOut is written without a test and must not be
  // null.
  if (labelOut != nullptr) *labelOut = title;
  *amountOut = amount;
  // The title is the connection's context, so the handler ends with it.
  QObject::connect(&Theme::instance(), &Theme::changed, title,
                   [title] { styleLabel(title, TextToken::caption, pal().textSecondary); });
  return box;
}

}  // namespace

PaymentSummaryPanel::PaymentSummaryPanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("payments.summary"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* inset = new InsetPanel(QMargins(dp(12), dp(10), dp(12), dp(12)));
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(dp(12));
  auto* figures = new QHBoxLayout;
  figures->setSpacing(dp(12));
  figures->addWidget(figure(QStringLiteral("Dû"), nullptr, &due_, content), 1);
  figures->addWidget(figure(QStringLiteral("Reçu"), nullptr, &received_, content), 1);
  figures->addWidget(figure(QStringLiteral("Reste à encaisser"), &restLabel_, &rest_, content), 1);
  column->addLayout(figures);
  bar_ = new AppProgressBar(content);
  bar_->setLabel(QStringLiteral("Reçu"));
  column->addWidget(bar_);
  inset->addRow(content);
  outer->addWidget(inset);
}

// With 5000 due, 2000 received gives 0.4 and 6000 gives 1.2. Both sides become double before the
// division, which in integers would yield 0 for the first case. A due amount that is missing or
// below one cent is not divided by.
double PaymentSummaryPanel::fractionOf(const api::PaymentSummary& summary) {
  if (summary.expected_cents.value_or(0) >= 1)
    return static_cast<double>(summary.received_cents) / static_cast<double>(*summary.expected_cents);
  return summary.received_cents >= 1 ? 1.0 : 0.0;
}

void PaymentSummaryPanel::setSummary(const api::PaymentSummary& summary) {
  const AppFormats formats = AppFormats::of();
  // An unknown due amount leaves its figure blank instead of showing zero.
  due_->setText(summary.expected_cents ? formats.money(*summary.expected_cents) : QString());
  received_->setText(formats.money(summary.received_cents));
  // A negative balance means too much was received: -500 is labelled as an excess and shown as 500
  // cents, the label standing for the sign. A missing balance counts as no excess.
  const bool excess = summary.balance_cents.value_or(0) < 0;
  restLabel_->setText(excess ? QStringLiteral("Excédent") : QStringLiteral("Reste à encaisser"));
  QString rest;
  if (summary.balance_cents) {
    // The magnitude of an int64 minimum does not fit: it shows as the maximum.
    const std::int64_t b = *summary.balance_cents;
    rest =
        formats.money(b == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max()
                                                                    : std::abs(b));
  }
  rest_->setText(rest);
  rest_->setStrong(!excess && summary.outstanding_cents > 0);
  bar_->setValue(fractionOf(summary));
  // Each state sets its tone, since the panel is reused and the bar would otherwise keep the
  // previous one.
  switch (summary.status) {
    case api::PaymentStatus::paid: bar_->setTone(ProgressTone::success); break;
    case api::PaymentStatus::partial: bar_->setTone(ProgressTone::warning); break;
    case api::PaymentStatus::unpaid: bar_->setTone(ProgressTone::primary); break;
  }
}

}  // namespace client::procedure_log
