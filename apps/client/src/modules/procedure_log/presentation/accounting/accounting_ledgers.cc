/*
 * Turns an accounting report into widgets: totals panels and cards, a hand-painted table, a recap
 * by period and a long list of entries drawn by a delegate. Amount columns and amount figures come
 * from separate functions that keep one order, and the recap and the list both choose a table or
 * cards by comparing their width with the columns' minimum. In the list, a new report first
 * empties the model; a queued arrangement then sets the delegate's layout, fills the model,
 * measures the total height and fixes the view to it. The list and its model keep a pointer to the
 * report, so it must stay alive while shown.
 */
#include "modules/procedure_log/presentation/accounting/accounting_ledgers.h"

#include <QtCore/qhash.h>
#include <QtGui/qevent.h>
#include <QtGui/qpainter.h>
#include <QtGui/qpainterpath.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qlistview.h>
#include <QtWidgets/qtooltip.h>

#include <algorithm>
#include <utility>

#include "client_foundation/formatting/formats.h"
#include "design_system/actions.h"
#include "design_system/data.h"
#include "design_system/density.h"
#include "design_system/display_zoom.h"
#include "design_system/icons.h"
#include "design_system/plain_text.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/labels/procedure_log_labels.h"
#include "modules/procedure_log/presentation/common/patient_name.h"

namespace client::procedure_log {

// The fonts and colours of the ledgers, resolved once per paint of a table and once per
// build of the detail list.
struct LedgerStyles {
  // The members below are initialised in declaration order and build on one another: numericStrong
  // copies numeric, and the colours read palette. Moving a member above its source would read it
  // before it exists. Fonts and colours are values taken at construction, so an instance kept
  // across a theme change goes on showing the old ones until it is rebuilt.
  const AppPalette& palette = pal();
  QFont dense = fontOf(TextToken::dense);
  QFont denseStrong = fontOf(TextToken::denseStrong);
  QFont numeric = sized(fontOf(TextToken::numeric), 13);
  QFont numericStrong = weightedFont(numeric);
  QFont caption = fontOf(TextToken::caption);
  QFont caps = fontOf(TextToken::caps);
  QFont bodyStrong = fontOf(TextToken::bodyStrong);
  QColor text = rgba(palette.text);
  QColor secondary = rgba(palette.textSecondary);
  QColor muted = rgba(palette.textMuted);
  // The cards' few labels, measured once.
  mutable QHash<QString, int> captionWidths;

  // Looks the label up first and measures it on a miss, so a list of many cards measures each
  // distinct label once. The cache is mutable because the styles are handed around as a const
  // reference. It belongs to one caption font and goes away with the styles that hold it.
  int captionWidth(const QString& label) const {
    auto at = captionWidths.constFind(label);
    if (at == captionWidths.cend()) at = captionWidths.insert(label, QFontMetrics(caption).horizontalAdvance(label));
    return *at;
  }

  // The parameter's name notwithstanding, the size is set in pixels after dp, so 13 means dp(13)
  // pixels and not 13 typographic points.
  static QFont sized(QFont font, int points) {
    font.setPixelSize(dp(points));
    return font;
  }
  static QFont weightedFont(QFont font) {
    font.setWeight(QFont::DemiBold);
    return font;
  }
};

namespace {

// These lengths are unscaled and go through dp where they are used. kStretchedMin counts in
// minWidth alone: cells does not enforce it, so a row narrower than the minimum can squeeze a
// stretched column below 160.
constexpr int kGap = 12;
constexpr int kMargin = 12;
constexpr int kStretchedMin = 160;
constexpr int kHeadHeight = 36;
constexpr int kFlag = 15;

const QString kDash = QStringLiteral("—");
const QString kPendingTip = QStringLiteral("Cotation ou dépassement non renseigné");
const QString kUnpricedTip = QStringLiteral("Tarif CCAM inconnu");

const AppLocalizations& ledgerMessages() { return AppLocalizations::fr(); }

int rowHeight() { return dp(AppDensity::standard().row); }

// Leaves its font and pen set on the painter, except for an empty text, which returns before
// touching either; callers must not rely on the pen they had before. TextDontClip lets the
// tolerated excess show: in a cell 100 px wide, a text of 102 px is drawn whole, while one of 103
// px is elided to 100.
void drawCell(QPainter& painter, const QRect& cell, const QString& text, const QFont& font, const QColor& color,
              bool numeric) {
  if (text.isEmpty()) return;
  painter.setFont(font);
  painter.setPen(color);
  const QFontMetrics metrics(font);
  // A text that fits but for the rounding of its advance is drawn whole.
  const bool fits = metrics.horizontalAdvance(text) <= cell.width() + 2;
  painter.drawText(cell, (numeric ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextDontClip,
                   fits ? text : metrics.elidedText(text, Qt::ElideRight, cell.width()));
}

// Left, right and bottom, 1 px in the border colour.
void drawSideBorders(QPainter& painter, const QRect& box, const AppPalette& palette) {
  painter.setPen(QPen(rgba(palette.border), 1));
  const QRectF r(box);
  painter.drawLine(QPointF(r.left() + 0.5, r.top()), QPointF(r.left() + 0.5, r.bottom() + 1));
  painter.drawLine(QPointF(r.right() + 0.5, r.top()), QPointF(r.right() + 0.5, r.bottom() + 1));
  painter.drawLine(QPointF(r.left(), r.bottom() + 0.5), QPointF(r.right() + 1, r.bottom() + 0.5));
}

// Labels are put in capitals here, at paint time, so the columns keep their labels as declared for
// other readers such as the delegate's texts. The pen is set again by drawCell for each label,
// after the lines have been drawn.
void drawHead(QPainter& painter, const QRect& box, const LedgerColumns& columns, const LedgerStyles& styles) {
  painter.fillRect(box, rgba(styles.palette.surfaceMuted));
  painter.setPen(QPen(rgba(styles.palette.border), 1));
  const QRectF r(box);
  painter.drawLine(QPointF(r.left(), r.top() + 0.5), QPointF(r.right() + 1, r.top() + 0.5));
  painter.drawLine(QPointF(r.left() + 0.5, r.top()), QPointF(r.left() + 0.5, r.bottom() + 1));
  painter.drawLine(QPointF(r.right() + 0.5, r.top()), QPointF(r.right() + 0.5, r.bottom() + 1));
  painter.setPen(QPen(rgba(styles.palette.text), 1.5));
  painter.drawLine(QPointF(r.left(), r.bottom() + 0.25), QPointF(r.right() + 1, r.bottom() + 0.25));
  const std::vector<QRect> cells = columns.cells(box);
  for (std::size_t k = 0; k < cells.size(); ++k)
    drawCell(painter, cells[k], columns.columns[k].label.toUpper(), styles.caps, styles.secondary,
             columns.columns[k].numeric);
}

void drawFlags(QPainter& painter, int x, const QRect& line, bool pending, bool unpriced, const AppPalette& palette,
               double ratio) {
  const QColor color = rgba(palette.warning);
  const int top = line.top() + (line.height() - dp(kFlag)) / 2;
  if (pending) {
    painter.drawPixmap(x, top, AppIcons::pixmap(AppIcon::warning, dpF(kFlag), color, ratio));
    x += dp(kFlag) + dp(4);
  }
  if (unpriced) painter.drawPixmap(x, top, AppIcons::pixmap(AppIcon::info, dpF(kFlag), color, ratio));
}

QString proceduresText(std::uint32_t count) { return ledgerMessages().accountingProcedures(count); }

// Gives an empty text when either bound yields no calendar day; drawCell then leaves the place
// blank instead of showing half a period.
QString periodOf(const api::AccountingGroup& group, api::AccountingGrouping grouping) {
  const auto start = calendarDay(group.start);
  const auto end = calendarDay(group.end);
  return start && end ? AppFormats::of().accountingPeriod(*start, *end, grouping) : QString();
}

QString nameOf(const api::AccountingRow& row) {
  return patientName(QString::fromStdString(row.last_name), QString::fromStdString(row.first_name));
}

}  // namespace

// ---------------------------------------------------------------- kit

int LedgerColumns::minWidth() const {
  // The result is unscaled, and callers compare dp of it with a width in pixels. The recap without
  // rates has six columns: margins 24, widths 160 + 100 + 3 × 108 + 100 = 684 and five gaps of 12
  // make 768. The test for no columns keeps size() - 1 from wrapping round on an unsigned zero.
  int width = 2 * kMargin;
  for (const LedgerColumn& column : columns) width += column.width.value_or(kStretchedMin);
  if (!columns.empty()) width += kGap * static_cast<int>(columns.size() - 1);
  return width;
}

// Gives one rectangle per column, in column order, so callers may index columns and cells alike.
// It works in two passes: the first sums the fixed widths and the flexes, the second places the
// columns from left to right. A flex below 1 counts as 1.
std::vector<QRect> LedgerColumns::cells(const QRect& row) const {
  std::vector<QRect> out;
  out.reserve(columns.size());
  int fixed = 0;
  int flexes = 0;
  for (const LedgerColumn& column : columns) {
    if (column.width)
      fixed += dp(*column.width);
    else
      flexes += std::max(column.flex, 1);
  }
  const int gaps = columns.empty() ? 0 : dp(kGap) * static_cast<int>(columns.size() - 1);
  // Clamped to zero in a row that is too narrow: stretched columns then get no width, while fixed
  // ones keep theirs and may run past the row's right edge.
  const int room = std::max(0, row.width() - 2 * dp(kMargin) - gaps - fixed);
  int x = row.left() + dp(kMargin);
  int given = 0;
  int seen = 0;
  for (const LedgerColumn& column : columns) {
    int width = 0;
    if (column.width) {
      width = dp(*column.width);
    } else {
      // The stretched columns share the room by their flex, the last taking the rounding.
      seen += std::max(column.flex, 1);
      // Each width is the difference of two cumulative ends, so the widths add up to the room
      // exactly. With a room of 101 and three flexes of 1, the ends are 33, 67 and 101 and the
      // widths 33, 34 and 34; dividing for each column alone would give three times 33 and lose 2
      // px.
      const int upTo = flexes == 0 ? 0 : room * seen / flexes;
      width = upTo - given;
      given = upTo;
    }
    out.emplace_back(x, row.top(), width, row.height());
    x += width + dp(kGap);
  }
  return out;
}

// The order is a contract with amountFigures, which fills the same places by position: four
// columns, or seven with the rates. Pass withRates from showsRates for the same report, or the
// figures slide under the wrong headings. The widths are all fixed, which keeps the amounts
// anchored to the right of whatever stretched column comes before them.
LedgerColumns amountColumns(const QString& first, bool withRates) {
  LedgerColumns out;
  out.columns.push_back({first, 108, 1, true});
  out.columns.push_back({QStringLiteral("CCAM"), 108, 1, true});
  out.columns.push_back({QStringLiteral("Total"), 108, 1, true});
  if (withRates) {
    out.columns.push_back({QStringLiteral("Taux"), 76, 1, true});
    out.columns.push_back({QStringLiteral("Redevance"), 108, 1, true});
    out.columns.push_back({QStringLiteral("Net"), 108, 1, true});
  }
  out.columns.push_back({QStringLiteral("À encaisser"), 100, 1, true});
  return out;
}

QString rateText(std::uint16_t low, std::uint16_t high) { return AppFormats::of().rateSpan(low, high); }

// The one test behind the rate columns, their figures and the extra lines of the cards. It looks
// at the whole report and not at a group, so a group without a rate still gets the columns when
// the report's maximum is above zero, and all rows keep the same shape.
bool showsRates(const api::AccountingReport& report) { return report.rate_max > 0; }

// An unknown amount becomes an empty text but keeps its place, since the caller matches figures to
// columns by position. Without a billing profile and without rates the result is the over-fee
// followed by three empty texts. The over-fee depends on its own presence and not on the profile,
// and the rate text is passed through as given.
std::vector<QString> amountFigures(const api::AccountingReport& report, std::optional<std::int64_t> overFee,
                                   std::int64_t ccam, std::int64_t total, const QString& rate, std::int64_t redevance,
                                   std::int64_t net, std::int64_t toCollect) {
  const AppFormats formats = AppFormats::of();
  const bool priced = !report.profile_missing;
  const auto known = [&](std::int64_t cents) { return priced ? formats.exactMoney(cents) : QString(); };
  std::vector<QString> out;
  out.push_back(overFee ? formats.exactMoney(*overFee) : QString());
  out.push_back(known(ccam));
  out.push_back(known(total));
  if (showsRates(report)) {
    out.push_back(rate);
    out.push_back(known(redevance));
    out.push_back(known(net));
  }
  out.push_back(known(toCollect));
  return out;
}

// Totals carry a plain over-fee, so it is present here even at zero and shows as an amount,
// whereas a single row can leave it blank.
std::vector<QString> amountFigures(const api::AccountingReport& report, const api::AccountingTotals& totals,
                                   const QString& rate) {
  return amountFigures(report, totals.over_fee, totals.ccam, totals.total, rate, totals.redevance, totals.net,
                       totals.outstanding);
}

// ---------------------------------------------------------------- totals and cards

TotalsPanel::TotalsPanel(const api::AccountingTotals& totals, bool priced, const QString& rate, bool showRates,
                         QWidget* parent)
    : InsetPanel(QMargins(dp(12), dp(2), dp(12), dp(2)), false, parent) {
  // Unknown amounts show a dash here, not the empty text of the table, because a labelled line
  // with nothing beside it would look broken. Over-fees and receipts do not depend on the profile
  // and skip that test. Exactly one line is strong: the total without rates, the net total with
  // them.
  const AppFormats formats = AppFormats::of();
  const auto known = [&](std::int64_t cents) { return priced ? formats.exactMoney(cents) : kDash; };
  // The line and its label are stored in step; lines() pairs them by index, so a row added to the
  // panel without going through here would not be reported.
  const auto add = [this](const QString& label, const QString& amount, bool strong) {
    auto* line = new AmountLine(label, amount, strong);
    addRow(line);
    lines_.push_back(line);
    labels_.push_back(label);
  };
  add(QStringLiteral("Dépassements"), formats.exactMoney(totals.over_fee), false);
  add(QStringLiteral("Total CCAM"), known(totals.ccam), false);
  add(QStringLiteral("Total"), known(totals.total), !showRates);
  if (showRates) {
    // The deduction carries a real minus sign, U+2212, except at zero, where a sign would make no
    // sense. PeriodRecap::groupFigures strips this very character again, so the two must change
    // together.
    QString redevance = kDash;
    if (priced)
      redevance = totals.redevance == 0 ? formats.exactMoney(0)
                                        : QStringLiteral("\u2212") + formats.exactMoney(totals.redevance);
    add(ledgerMessages().accountingRedevance(rate), redevance, false);
    add(QStringLiteral("Total net"), known(totals.net), true);
  }
  add(QStringLiteral("Encaissé"), formats.exactMoney(totals.received), false);
  add(QStringLiteral("Reste à encaisser"), known(totals.outstanding), false);
}

std::vector<std::pair<QString, QString>> TotalsPanel::lines() const {
  std::vector<std::pair<QString, QString>> out;
  for (std::size_t k = 0; k < lines_.size(); ++k) out.emplace_back(labels_[k], lines_[k]->amount());
  return out;
}

// The card gets the caller's parent, while the contents hang from body, which is handed to the
// card. The click handler owns the callback and is tied to body, so it is disconnected when body
// is destroyed. An empty callback is allowed: calling an empty std::function would throw, hence
// the test inside the handler.
QWidget* accountingStatement(const api::AccountingReport& report, std::function<void()> onEditRedevance,
                             QWidget* parent) {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(dp(12));
  auto* panel = new TotalsPanel(report.totals, !report.profile_missing, rateText(report.rate_min, report.rate_max),
                                showsRates(report), body);
  panel->setObjectName(QStringLiteral("accounting.statement.totals"));
  column->addWidget(panel);
  auto* caption = themedLabel(QStringLiteral("Les montants CCAM sont calculés d’après le tarif en vigueur à la date de "
                                             "chaque intervention, selon votre profil de facturation."),
                              TextToken::caption, true, body);
  caption->setWordWrap(true);
  column->addWidget(caption);
  auto* edit = new AppTextButton(QStringLiteral("Modifier la redevance"), body);
  edit->setObjectName(QStringLiteral("accounting.editRedevance"));
  edit->setIcon(AppIcon::edit);
  QObject::connect(edit, &QAbstractButton::clicked, body, [onEditRedevance = std::move(onEditRedevance)] {
    if (onEditRedevance) onEditRedevance();
  });
  column->addWidget(edit, 0, Qt::AlignRight);
  auto* card = new AppCard(body, {QStringLiteral("Synthèse de la période"), {}, nullptr}, CardDensity::regular,
                           CardTone::neutral, parent);
  card->setObjectName(QStringLiteral("accounting.statement"));
  return card;
}

QWidget* receiptsCard(const api::AccountingReceipts& receipts, QWidget* parent) {
  const AppFormats formats = AppFormats::of();
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(dp(12));
  auto* panel = new InsetPanel(QMargins(dp(12), dp(2), dp(12), dp(2)), false, body);
  panel->setObjectName(QStringLiteral("accounting.receipts.lines"));
  const std::pair<QString, std::int64_t> kinds[] = {{QStringLiteral("Tarif CCAM"), receipts.ccam},
                                                    {QStringLiteral("Dépassement"), receipts.over_fee},
                                                    {QStringLiteral("Autre"), receipts.other},
                                                    {QStringLiteral("Type non précisé"), receipts.unspecified}};
  // Kinds without a positive amount get no line, so a period without payments shows the total line
  // alone. That total is the report's own figure and is not summed from the lines above it.
  for (const auto& [label, amount] : kinds)
    if (amount > 0) panel->addRow(new AmountLine(label, formats.exactMoney(amount)));
  panel->addRow(new AmountLine(QStringLiteral("Total encaissé"), formats.exactMoney(receipts.total), true));
  column->addWidget(panel);
  auto* caption = themedLabel(QStringLiteral("Paiements datés de la période, quelle que soit la date de l’intervention."),
                              TextToken::caption, true, body);
  caption->setWordWrap(true);
  column->addWidget(caption);
  auto* card = new AppCard(body, {QStringLiteral("Encaissements de la période"), ledgerMessages().accountingReceiptsCount(receipts.payments), nullptr},
                           CardDensity::regular, CardTone::neutral, parent);
  card->setObjectName(QStringLiteral("accounting.receipts"));
  return card;
}

// ---------------------------------------------------------------- painted table

LedgerTable::LedgerTable(LedgerColumns columns, std::vector<Line> rows, std::optional<Line> total, QWidget* parent)
    : QWidget(parent), columns_(std::move(columns)), rows_(std::move(rows)), total_(std::move(total)) {
  // The height comes entirely from sizeHint, so the layout must neither stretch nor squeeze it;
  // any other height would leave blank space or cut off the last lines.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  followTheme(this);
}

QSize LedgerTable::sizeHint() const {
  // Follows the same sequence as paintEvent: the head, the rows, then the total if there is one.
  // Twelve rows with a total give the head plus 13 row heights. A line added to the painting must
  // be counted here too.
  const int lines = static_cast<int>(rows_.size()) + (total_ ? 1 : 0);
  return {dp(columns_.minWidth()), dp(kHeadHeight) + lines * rowHeight()};
}

void LedgerTable::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const LedgerStyles styles;
  // Clipped to 4 px corners.
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), dpF(4), dpF(4));
  painter.setClipPath(clip);
  QRect line(0, 0, width(), dp(kHeadHeight));
  drawHead(painter, line, columns_, styles);
  // The order matters: the rectangle moves down by the head's height before it takes the height of
  // a row. The other way round, the first row would start at the wrong place. From here on the
  // rectangle steps down by its own height, so after the loop it already lies where the total
  // goes.
  line.translate(0, line.height());
  line.setHeight(rowHeight());
  for (const Line& row : rows_) {
    painter.fillRect(line, rgba(styles.palette.surface));
    drawSideBorders(painter, line, styles.palette);
    const std::vector<QRect> cells = columns_.cells(line);
    // Bounded by both sizes: a row with fewer cells than columns leaves the last ones blank, and
    // surplus cells are ignored.
    for (std::size_t k = 0; k < cells.size() && k < row.cells.size(); ++k) {
      const bool numeric = columns_.columns[k].numeric;
      drawCell(painter, cells[k], row.cells[k], numeric ? styles.numeric : styles.dense, styles.text, numeric);
    }
    line.translate(0, line.height());
  }
  if (!total_) return;
  painter.fillRect(line, rgba(styles.palette.surfaceMuted));
  drawSideBorders(painter, line, styles.palette);
  painter.setPen(QPen(rgba(styles.palette.text), 1.5));
  // A pen of 1.5 px centred 0.75 px down covers the first 1.5 px of the total's own row. It is
  // drawn after the fill, which would otherwise cover it.
  painter.drawLine(QPointF(line.left(), line.top() + 0.75), QPointF(line.right() + 1, line.top() + 0.75));
  const std::vector<QRect> cells = columns_.cells(line);
  for (std::size_t k = 0; k < cells.size() && k < total_->cells.size(); ++k) {
    const bool numeric = columns_.columns[k].numeric;
    drawCell(painter, cells[k], total_->cells[k], numeric ? styles.numericStrong : styles.denseStrong, styles.text,
             numeric);
  }
}

// ---------------------------------------------------------------- recap

PeriodRecap::PeriodRecap(const api::AccountingReport& report, QWidget* parent) : QWidget(parent), report_(report) {
  // The columns are fixed here for the life of the widget, from the report's rates. The table is
  // built first because no width is known yet; the first resize changes it to cards if the room is
  // too small.
  setObjectName(QStringLiteral("accounting.recap"));
  columns_.columns.push_back({QStringLiteral("Période"), std::nullopt, 3, false});
  columns_.columns.push_back({QStringLiteral("Interventions"), 100, 1, true});
  const LedgerColumns amounts = amountColumns(QStringLiteral("Dépassements"), showsRates(report_));
  columns_.columns.insert(columns_.columns.end(), amounts.columns.begin(), amounts.columns.end());
  box_ = new QVBoxLayout(this);
  box_->setContentsMargins(0, 0, 0, 0);
  build(true);
}

// Rebuilds only when the form changes, so resizes within one form cost nothing. Deleting the
// content destroys the table or the cards under it, which is why table_ and cards_ are cleared at
// once: groupFigures reads both and would otherwise follow dangling pointers.
void PeriodRecap::build(bool table) {
  if (content_ != nullptr && table == tableForm()) return;
  delete content_;
  table_ = nullptr;
  cards_.clear();
  const AppFormats formats = AppFormats::of();
  if (table) {
    std::vector<LedgerTable::Line> rows;
    // The cells follow the order of columns_: the period, the number of procedures, then the
    // amounts.
    for (const api::AccountingGroup& group : report_.groups) {
      LedgerTable::Line line;
      line.cells.push_back(periodOf(group, report_.grouping));
      line.cells.push_back(formats.count(group.totals.procedures));
      for (QString& figure : amountFigures(report_, group.totals, rateText(group.rate_min, group.rate_max)))
        line.cells.push_back(std::move(figure));
      rows.push_back(std::move(line));
    }
    // Taken from the report's own totals and rate span, not added up from the groups. The card
    // form has no counterpart to this line: it shows one card per group and nothing more.
    LedgerTable::Line total{{QStringLiteral("Total"), formats.count(report_.totals.procedures)}, true};
    for (QString& figure : amountFigures(report_, report_.totals, rateText(report_.rate_min, report_.rate_max)))
      total.cells.push_back(std::move(figure));
    table_ = new LedgerTable(columns_, std::move(rows), std::move(total), this);
    table_->setObjectName(QStringLiteral("accounting.recap.table"));
    content_ = table_;
  } else {
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("accounting.recap.cards"));
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(dp(12));
    for (const api::AccountingGroup& group : report_.groups) {
      auto* panel = new TotalsPanel(group.totals, !report_.profile_missing, rateText(group.rate_min, group.rate_max),
                                    showsRates(report_));
      cards_.push_back(panel);
      column->addWidget(new AppCard(panel,
                                    {periodOf(group, report_.grouping),
                                     proceduresText(group.totals.procedures), nullptr},
                                    CardDensity::dense, CardTone::neutral, content_));
    }
  }
  box_->addWidget(content_);
  // A child created under a parent that is already visible starts hidden, as happens when a resize
  // changes the form, so it is shown explicitly.
  content_->show();
}

void PeriodRecap::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The choice depends on the width alone, so the different height of the new form cannot flip it
  // back. Without rates the table needs dp(768), with them dp(1096).
  build(event->size().width() >= dp(columns_.minWidth()));
}

// Reads the amounts back from what is displayed, so that both forms give the same list for a
// group. In the table, the first two cells are skipped and texts without a euro sign, such as
// rates and blanks, are dropped. In the cards, the receipts line is left out because the table has
// no such column, dashes are dropped for want of the sign, and the minus before the deduction is
// removed.
std::vector<std::vector<QString>> PeriodRecap::groupFigures() const {
  std::vector<std::vector<QString>> out;
  if (table_ != nullptr) {
    for (const LedgerTable::Line& line : table_->rows()) {
      std::vector<QString> figures;
      for (std::size_t k = 2; k < line.cells.size(); ++k)
        if (line.cells[k].contains(QStringLiteral("€"))) figures.push_back(line.cells[k]);
      out.push_back(std::move(figures));
    }
    return out;
  }
  for (const TotalsPanel* panel : cards_) {
    std::vector<QString> figures;
    for (const auto& [label, amount] : panel->lines())
      if (label != QStringLiteral("Encaissé") && amount.contains(QStringLiteral("€")))
        figures.push_back(amount.startsWith(QStringLiteral("\u2212")) ? amount.mid(1) : amount);
    out.push_back(std::move(figures));
  }
  return out;
}

// ---------------------------------------------------------------- detail model

void AccountingEntriesModel::setReport(const api::AccountingReport* report, bool tableForm) {
  // Flattens the report into one list of items holding indexes and no data. In table form, two
  // groups of 3 and 1 rows give 7 items: the head at 0, the first group at 1 with its rows at 2 to
  // 4, the second group at 5 and its row at 6. A null report leaves the list empty. The reset
  // tells the view to drop its old indexes before the items change meaning.
  beginResetModel();
  report_ = report;
  table_ = tableForm;
  items_.clear();
  if (report_ != nullptr) {
    std::size_t count = report_->groups.size() + 1;
    for (const api::AccountingGroup& group : report_->groups) count += group.rows.size();
    items_.reserve(count);
    if (table_) items_.push_back({Kind::head, 0, 0});
    for (std::uint32_t g = 0; g < report_->groups.size(); ++g) {
      items_.push_back({Kind::group, g, 0});
      for (std::uint32_t r = 0; r < report_->groups[g].rows.size(); ++r) items_.push_back({Kind::row, g, r});
    }
  }
  endResetModel();
}

int AccountingEntriesModel::rowCount(const QModelIndex& parent) const {
  // The list is flat, so a valid parent has no children, as Qt expects of a list model.
  return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

// Nothing is offered through roles: the delegate takes the item by its row number and reads the
// report itself, which avoids building a QVariant for each text.
QVariant AccountingEntriesModel::data(const QModelIndex&, int) const { return {}; }

// The pointer leads into items_ and holds only until the next setReport, which clears and refills
// them.
const AccountingEntriesModel::Item* AccountingEntriesModel::item(int row) const {
  if (row < 0 || row >= static_cast<int>(items_.size())) return nullptr;
  return &items_[static_cast<std::size_t>(row)];
}

// ---------------------------------------------------------------- detail delegate

namespace {

// The card form's label–value pairs of a row.
std::vector<std::pair<QString, QString>> cardPairs(const api::AccountingReport& report, const api::AccountingRow& row) {
  // Both the measuring and the painting of a card take their pairs from here, so height and
  // drawing agree. The total is missing on purpose of layout: it stands on the card's first line,
  // beside the date.
  const AppFormats formats = AppFormats::of();
  const bool priced = !report.profile_missing;
  const auto known = [&](std::int64_t cents) { return priced ? formats.exactMoney(cents) : kDash; };
  std::vector<std::pair<QString, QString>> out;
  out.emplace_back(QStringLiteral("Dépassement"), row.over_fee ? formats.exactMoney(*row.over_fee) : kDash);
  out.emplace_back(QStringLiteral("CCAM"), known(row.ccam));
  if (showsRates(report)) {
    out.emplace_back(QStringLiteral("Redevance"), known(row.redevance));
    out.emplace_back(QStringLiteral("Net"), known(row.net));
  }
  out.emplace_back(QStringLiteral("Encaissé"), formats.exactMoney(row.received));
  out.emplace_back(QStringLiteral("À encaisser"), known(row.outstanding));
  return out;
}

// Where each pair goes in the wrap of a card `width` wide: its top-left, and the wrap's height.
struct PairPlacement {
  std::vector<QPoint> at;
  int height = 0;
};

// A figure's width from its characters' advances: digits, spaces, signs and "€" need no
// shaping, and a year of cards is measured at once.
int figureWidth(const QFontMetricsF& metrics, const QString& figure) {
  // Advances are summed as fractions and rounded once. Five characters of 7.4 px make 37, whereas
  // rounding each one first would give 35 and cut the figure short.
  double width = 0;
  for (const QChar c : figure) width += metrics.horizontalAdvance(c);
  return qRound(width);
}

// Fills a line from the left and wraps a pair that would pass the width. With scale left aside, a
// width of 300 and three pairs of 120: the first sits at 0, the second at 132 and ends at 252, the
// third would end at 384 and starts a new line. The gap after a pair does not count towards the
// fit.
PairPlacement placePairs(const std::vector<std::pair<QString, QString>>& pairs, int width, const LedgerStyles& styles) {
  const QFontMetrics label(styles.caption);
  const QFontMetrics value(styles.numeric);
  const int lineHeight = std::max(label.height(), value.height());
  const QFontMetricsF figures(styles.numeric);
  PairPlacement out;
  int x = 0;
  int y = 0;
  for (const auto& [l, v] : pairs) {
    const int w = styles.captionWidth(l) + dp(4) + figureWidth(figures, v);
    // A pair wider than the whole card stays on a line of its own: without the test on x it would
    // push itself down and leave an empty line above.
    if (x > 0 && x + w > width) {
      x = 0;
      y += lineHeight + dp(4);
    }
    out.at.emplace_back(x, y);
    x += w + dp(12);
  }
  out.height = pairs.empty() ? 0 : y + lineHeight;
  return out;
}

bool pending(const api::AccountingRow& row) { return !row.complete; }
// Without a billing profile no CCAM amount is shown for any row, so a flag about one row's tariff
// is held back.
bool unpricedShown(const api::AccountingReport& report, const api::AccountingRow& row) {
  return !report.profile_missing && !row.priced;
}

}  // namespace

AccountingEntriesDelegate::AccountingEntriesDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// Defined here because LedgerStyles is complete in this file, which the smart pointer needs in
// order to destroy it.
AccountingEntriesDelegate::~AccountingEntriesDelegate() = default;

// Drops the fonts, colours and card heights, all of which depend on the theme or the width. The
// view is not told: the caller must still call totalHeight and have the items laid out again, as
// AccountingEntries::arrange does.
void AccountingEntriesDelegate::setLayout(const AccountingEntriesModel* model, LedgerColumns columns,
                                          LedgerColumns groupColumns, int width) {
  model_ = model;
  width_ = width;
  columns_ = std::move(columns);
  groupColumns_ = std::move(groupColumns);
  styles_.reset();
  cardHeights_.clear();
}

// Built on first use after setLayout and then shared by measuring and painting. The reference
// holds until the next setLayout.
const LedgerStyles& AccountingEntriesDelegate::styles() const {
  if (!styles_) styles_ = std::make_unique<LedgerStyles>();
  return *styles_;
}

int AccountingEntriesDelegate::heightOf(const AccountingEntriesModel::Item& item, int width) const {
  if (model_ == nullptr || model_->report() == nullptr) return 0;
  if (model_->tableForm()) return item.kind == AccountingEntriesModel::Kind::head ? dp(kHeadHeight) : rowHeight();
  const LedgerStyles& styles = this->styles();
  if (item.kind == AccountingEntriesModel::Kind::group)
    return dp(16) + std::max(QFontMetrics(styles.bodyStrong).height(), QFontMetrics(styles.caption).height()) + dp(8);
  const api::AccountingReport& report = *model_->report();
  const api::AccountingRow& row = report.groups[item.group].rows[item.row];
  const int inner = width - 2 * dp(12);
  const int first = std::max({QFontMetrics(styles.caption).height(), dp(kFlag), QFontMetrics(styles.numericStrong).height()});
  const int second = QFontMetrics(styles.bodyStrong).height();
  const int third = placePairs(cardPairs(report, row), inner, styles).height;
  // These paddings and gaps are repeated in paint and must change there too, or the text leaves
  // its card. Unscaled, the fixed part is 42, so lines of 18, 20 and 36 give a card item of 116.
  // The last 8 is the space below the card, which paint cuts off the box.
  return dp(12) + first + dp(4) + second + dp(6) + third + dp(12) + dp(8);
}

// In card form this must run after setLayout, whose width it uses, and it fills the cache that
// sizeHint reads. In table form it counts on the head being the first item: 7 items make one head
// and 6 rows.
int AccountingEntriesDelegate::totalHeight() const {
  if (model_ == nullptr) return 0;
  const int items = model_->rowCount();
  // A table's lines are all one height but its head's.
  if (model_->tableForm()) return items == 0 ? 0 : dp(kHeadHeight) + (items - 1) * rowHeight();
  // Kept for the list's own layout, which asks each card's height again.
  cardHeights_.resize(static_cast<std::size_t>(items));
  int height = 0;
  for (int row = 0; row < items; ++row)
    height += cardHeights_[static_cast<std::size_t>(row)] = heightOf(*model_->item(row), width_);
  return height;
}

QSize AccountingEntriesDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  const AccountingEntriesModel::Item* item = model_ ? model_->item(index.row()) : nullptr;
  if (item == nullptr) return {width_, 0};
  const auto row = static_cast<std::size_t>(index.row());
  // Until totalHeight has run the cache is empty, and the height is worked out afresh below. The
  // bound also covers a model that has more rows than the cache.
  if (!model_->tableForm() && row < cardHeights_.size()) return {width_, cardHeights_[row]};
  return {width_, heightOf(*item, width_)};
}

// paint reads this list by position, so the order is fixed. A group gives its period, its count,
// then in table form its amounts. A row gives its date and name, then either the amounts in column
// order or, for a card, the total followed by labels and values in turn.
QStringList AccountingEntriesDelegate::texts(const AccountingEntriesModel::Item& item) const {
  QStringList out;
  if (model_ == nullptr || model_->report() == nullptr) return out;
  const api::AccountingReport& report = *model_->report();
  const AppFormats formats = AppFormats::of();
  if (item.kind == AccountingEntriesModel::Kind::head) {
    for (const LedgerColumn& column : columns_.columns) out << column.label;
    return out;
  }
  const api::AccountingGroup& group = report.groups[item.group];
  if (item.kind == AccountingEntriesModel::Kind::group) {
    out << periodOf(group, report.grouping) << proceduresText(group.totals.procedures);
    if (model_->tableForm())
      for (const QString& figure : amountFigures(report, group.totals, rateText(group.rate_min, group.rate_max)))
        out << figure;
    return out;
  }
  const api::AccountingRow& row = group.rows[item.row];
  out << shownDate(formats, row.surgery_date) << nameOf(row);
  if (model_->tableForm()) {
    for (const QString& figure : amountFigures(report, row.over_fee, row.ccam, row.total,
                                               formats.basisPoints(row.redevance_rate), row.redevance, row.net,
                                               row.outstanding))
      out << figure;
    return out;
  }
  out << (report.profile_missing ? kDash : formats.exactMoney(row.total));
  for (const auto& [label, value] : cardPairs(report, row)) out << label << value;
  return out;
}

void AccountingEntriesDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
  const AccountingEntriesModel::Item* item = model_ ? model_->item(index.row()) : nullptr;
  if (item == nullptr || model_->report() == nullptr) return;
  const api::AccountingReport& report = *model_->report();
  const LedgerStyles& styles = this->styles();
  const QRect box = option.rect;
  const double ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
  // Follows the early returns above, so that each way out below needs just one matching restore.
  painter->save();
  const QStringList shown = texts(*item);
  if (model_->tableForm()) {
    if (item->kind == AccountingEntriesModel::Kind::head) {
      drawHead(*painter, box, columns_, styles);
    } else if (item->kind == AccountingEntriesModel::Kind::group) {
      painter->fillRect(box, rgba(styles.palette.surfaceMuted));
      drawSideBorders(*painter, box, styles.palette);
      // The group's first cell holds two texts, the period and the count, so the amount of cell k
      // is found at k + 1 in the list; a row's texts match its cells one to one.
      const std::vector<QRect> cells = groupColumns_.cells(box);
      // The period, 8 px, then its number of procedures.
      const QString& period = shown[0];
      const QFontMetrics strong(styles.denseStrong);
      const int periodWidth = std::min(strong.horizontalAdvance(period) + dp(2), cells[0].width());
      drawCell(*painter, QRect(cells[0].left(), box.top(), periodWidth, box.height()), period, styles.denseStrong,
               styles.text, false);
      const int countLeft = cells[0].left() + periodWidth + dp(8);
      drawCell(*painter, QRect(countLeft, box.top(), std::max(0, cells[0].right() + 1 - countLeft), box.height()),
               shown[1], styles.caption, styles.muted, false);
      for (std::size_t k = 1; k < cells.size() && k + 1 < static_cast<std::size_t>(shown.size()); ++k)
        drawCell(*painter, cells[k], shown[static_cast<int>(k) + 1], styles.numericStrong, styles.text, true);
    } else {
      const api::AccountingRow& row = report.groups[item->group].rows[item->row];
      painter->fillRect(box, rgba(styles.palette.surface));
      drawSideBorders(*painter, box, styles.palette);
      const std::vector<QRect> cells = columns_.cells(box);
      drawCell(*painter, cells[0], shown[0], styles.numeric, styles.text, false);
      const bool flagPending = pending(row);
      const bool flagUnpriced = unpricedShown(report, row);
      const int flags = (flagPending ? 1 : 0) + (flagUnpriced ? 1 : 0);
      // Unscaled, one flag takes 15 + 6 = 21 and two take 2 × 15 + 4 + 6 = 40. This room is kept
      // back before the name is measured, so a long name is elided and the flags stay visible.
      const int flagsWidth = flags == 0 ? 0 : flags * dp(kFlag) + (flags - 1) * dp(4) + dp(6);
      const QFontMetrics dense(styles.dense);
      const int nameWidth = std::min(dense.horizontalAdvance(shown[1]) + dp(2), std::max(0, cells[1].width() - flagsWidth));
      drawCell(*painter, QRect(cells[1].left(), box.top(), nameWidth, box.height()), shown[1], styles.dense,
               styles.text, false);
      if (flags > 0)
        drawFlags(*painter, cells[1].left() + nameWidth + dp(6), box, flagPending, flagUnpriced, styles.palette, ratio);
      for (std::size_t k = 2; k < cells.size() && k < static_cast<std::size_t>(shown.size()); ++k)
        drawCell(*painter, cells[k], shown[static_cast<int>(k)], styles.numeric, styles.text, true);
    }
    painter->restore();
    return;
  }

  // Card form.
  if (item->kind == AccountingEntriesModel::Kind::group) {
    const QFontMetrics strong(styles.bodyStrong);
    const QFontMetrics caption(styles.caption);
    // One baseline, set by the taller ascent, makes the two fonts stand on the same line. The 16
    // above it is the one heightOf allows for.
    const int baseline = box.top() + dp(16) + std::max(strong.ascent(), caption.ascent());
    // The period may take three quarters of the width, for example 300 of 400 px, which leaves the
    // rest to the number of procedures.
    const QString period = strong.elidedText(shown[0], Qt::ElideRight, box.width() / 2 + box.width() / 4);
    painter->setFont(styles.bodyStrong);
    painter->setPen(styles.text);
    painter->drawText(box.left(), baseline, period);
    painter->setFont(styles.caption);
    painter->setPen(styles.muted);
    painter->drawText(box.left() + strong.horizontalAdvance(period) + dp(8), baseline, shown[1]);
    painter->restore();
    return;
  }
  const api::AccountingRow& row = report.groups[item->group].rows[item->row];
  const QRect card = box.adjusted(0, 0, 0, -dp(8));
  roundedBox(*painter, QRectF(card), rgba(styles.palette.surface), rgba(styles.palette.border), 1, dpF(2));
  const QRect inner = card.adjusted(dp(12), dp(12), -dp(12), -dp(12));
  const int first = std::max({QFontMetrics(styles.caption).height(), dp(kFlag), QFontMetrics(styles.numericStrong).height()});
  // The date, the flags and the total share this one rectangle: the date is aligned left, the
  // total right, and the flags follow the date's measured width.
  QRect line(inner.left(), inner.top(), inner.width(), first);
  const QFontMetrics caption(styles.caption);
  drawCell(*painter, line, shown[0], styles.caption, styles.muted, false);
  drawFlags(*painter, inner.left() + caption.horizontalAdvance(shown[0]) + dp(8), line, pending(row),
            unpricedShown(report, row), styles.palette, ratio);
  drawCell(*painter, line, shown[2], styles.numericStrong, styles.text, true);
  // QRect::bottom is the last row inside the rectangle, hence the + 1: a line from 0 with a height
  // of 18 has its bottom at 17, and the next one starts at 18 plus the gap.
  line = QRect(inner.left(), line.bottom() + 1 + dp(4), inner.width(), QFontMetrics(styles.bodyStrong).height());
  drawCell(*painter, line, shown[1], styles.bodyStrong, styles.text, false);
  const std::vector<std::pair<QString, QString>> pairs = cardPairs(report, row);
  const PairPlacement placed = placePairs(pairs, inner.width(), styles);
  const int top = line.bottom() + 1 + dp(6);
  const QFontMetrics label(styles.caption);
  const QFontMetrics value(styles.numeric);
  const QFontMetricsF figures(styles.numeric);
  const int lineHeight = std::max(label.height(), value.height());
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const QPoint at = placed.at[k] + QPoint(inner.left(), top);
    const QRect l(at.x(), at.y(), styles.captionWidth(pairs[k].first), lineHeight);
    drawCell(*painter, l, pairs[k].first, styles.caption, styles.muted, false);
    // Starts where placePairs assumed it would, 4 after the label. The extra pixel, added to the 2
    // px that drawCell tolerates, absorbs the difference between the summed advances and the text
    // as measured whole, so a figure is not elided over a rounding.
    const QRect v(l.right() + 1 + dp(4), at.y(), figureWidth(figures, pairs[k].second) + 1, lineHeight);
    drawCell(*painter, v, pairs[k].second, styles.numeric, styles.text, false);
  }
  painter->restore();
}

bool AccountingEntriesDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                          const QStyleOptionViewItem& option, const QModelIndex& index) {
  const AccountingEntriesModel::Item* item = model_ ? model_->item(index.row()) : nullptr;
  if (item == nullptr || item->kind != AccountingEntriesModel::Kind::row || model_->report() == nullptr)
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  const api::AccountingReport& report = *model_->report();
  const api::AccountingRow& row = report.groups[item->group].rows[item->row];
  QStringList tips;
  // The pointer's position within the row is not tested, so the tip appears over the whole row and
  // not just over the icons. Both reasons can apply, each on its own line.
  if (pending(row)) tips << kPendingTip;
  if (unpricedShown(report, row)) tips << kUnpricedTip;
  if (tips.isEmpty()) {
    // Removes a tip left over from another row; returning true then marks the event as handled.
    QToolTip::hideText();
    return true;
  }
  QToolTip::showText(event->globalPos(), plainToolTip(tips.join('\n')), view);
  return true;
}

// ---------------------------------------------------------------- detail view

AccountingEntries::AccountingEntries(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("accounting.entries"));
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  model_ = new AccountingEntriesModel(this);
  delegate_ = new AccountingEntriesDelegate(this);
  view_ = new QListView(this);
  view_->setObjectName(QStringLiteral("accounting.entries.view"));
  view_->setModel(model_);
  view_->setItemDelegate(delegate_);
  view_->setFrameShape(QFrame::NoFrame);
  // arrange gives the view the full height of its items, so there is nothing for it to scroll, and
  // bars would only take width away from the columns.
  view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view_->setSelectionMode(QAbstractItemView::NoSelection);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setFocusPolicy(Qt::NoFocus);
  view_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  view_->viewport()->setAutoFillBackground(false);
  QPalette clear = view_->palette();
  clear.setColor(QPalette::Base, Qt::transparent);
  view_->setPalette(clear);
  box->addWidget(view_);
  connect(&Theme::instance(), &Theme::changed, this, [this] {
    // Clearing the width makes arrange run although the size has not changed, and its call to
    // setLayout discards the fonts and colours of the old theme. While the widget is hidden
    // arrange returns early, and the cleared width leaves the work to the next show.
    laidOutWidth_ = -1;
    arrange();
  });
}

void AccountingEntries::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // arrange does nothing while hidden, so a report or a resize that came in the meantime is dealt
  // with now.
  arrangeSoon();
}

void AccountingEntries::setReport(const api::AccountingReport& report) {
  // Keeps the address and makes no copy: the report must live until another one is set or the
  // widget goes.
  report_ = &report;
  const bool rates = showsRates(report);
  columns_ = {};
  columns_.columns.push_back({QStringLiteral("Date"), 92, 1, false});
  columns_.columns.push_back({QStringLiteral("Patient"), std::nullopt, 3, false});
  const LedgerColumns amounts = amountColumns(QStringLiteral("Dépassement"), rates);
  columns_.columns.insert(columns_.columns.end(), amounts.columns.begin(), amounts.columns.end());
  // One stretched column replaces the date and the patient, yet the amounts still line up with
  // those of the rows. Unscaled, in a width of 1000 without rates, the first amount of a row
  // starts at 12 + 92 + 12 + 400 + 12 = 528, and that of a group at 12 + 504 + 12 = 528.
  groupColumns_ = {};
  groupColumns_.columns.push_back({QString(), std::nullopt, 1, false});
  groupColumns_.columns.insert(groupColumns_.columns.end(), amounts.columns.begin(), amounts.columns.end());
  laidOutWidth_ = -1;
  // Emptied at once so that nothing is painted from the former report while the arrangement is
  // queued. The null report also tells arrange to fill the model again, even if the new report has
  // the same address and form.
  model_->setReport(nullptr, true);
  arrangeSoon();
}

void AccountingEntries::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrangeSoon();
}

// Once the events already posted (the layouts' among them) have run: a new page passes
// its widgets through provisional widths, and the cards' heights of 10,000 rows at each
// would stall the window.
void AccountingEntries::arrangeSoon() {
  // Several requests in a row lead to a single arrangement, at the width reached last. The flag is
  // cleared before arrange runs, so a resize caused by the arrangement itself can ask for another.
  // With this object as context, a queued call is dropped if the widget is destroyed first.
  if (arrangePending_) return;
  arrangePending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        arrangePending_ = false;
        arrange();
      },
      Qt::QueuedConnection);
}

void AccountingEntries::arrange() {
  if (report_ == nullptr || !isVisible()) return;
  const int available = width();
  if (available == laidOutWidth_) return;
  const bool table = available >= dp(columns_.minWidth());
  // The items must be rebuilt when the width crosses the table's minimum, dp(760) without rates
  // and dp(1088) with them, or when setReport has just emptied the model. In other cases the items
  // stay and just their sizes are renewed.
  const bool reform = table != model_->tableForm() || model_->report() == nullptr;
  // Card heights follow the width; table rows do not.
  if (!reform && table && laidOutWidth_ >= 0) {
    laidOutWidth_ = available;
    return;
  }
  laidOutWidth_ = available;
  // Comes before the model is filled: the heights kept by the delegate are indexed by row, and old
  // ones would otherwise be applied to new items during the reset. totalHeight also needs the new
  // width and the filled model, so it follows both.
  delegate_->setLayout(model_, columns_, groupColumns_, available);
  if (reform) model_->setReport(report_, table);
  view_->setUniformItemSizes(false);
  view_->setFixedHeight(delegate_->totalHeight());
  // When the items have not been rebuilt the model sends no signal, so the view has to be told to
  // ask for the new sizes.
  view_->doItemsLayout();
}

}  // namespace client::procedure_log
