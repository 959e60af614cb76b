/*
 * Turns a procedure record into the journal's cells: the text, badge and tooltip of a column, and
 * their painting. text gives a column's content as a CellText, with a muted dash for a missing
 * value, and the badge functions choose label, tone and icon. paintCell then picks between tags,
 * badges, the over-fee with its icons, and plain text. All drawn text goes through one ShapedTexts
 * cache, which measures, shortens and keeps it. That cache and the badge used for its colours are
 * statics without locks, so painting must stay on one thread.
 */
#include "modules/procedure_log/presentation/journal/table/journal_cells.h"

#include <QtCore/qhash.h>
#include <QtCore/qstringlist.h>
#include <QtGui/qfontmetrics.h>
#include <QtGui/qstatictext.h>

#include <array>
#include <cmath>
#include <span>

#include "client_foundation/formatting/formats.h"
#include "design_system/display_zoom.h"
#include "design_system/layout.h"
#include "design_system/theme.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/catalogs/catalog_item_dialog.h"
#include "modules/procedure_log/presentation/compliance/compliance_labels.h"
#include "modules/procedure_log/presentation/labels/procedure_log_labels.h"
#include "modules/procedure_log/presentation/common/patient_name.h"
#include "modules/procedure_log/presentation/payments/payment_status_badge.h"

namespace client::procedure_log {

namespace {

using C = JournalTableColumn;

// The card list compares texts with this same dash to leave missing values out, so a change here
// must be made there too.
const QString kDash = QStringLiteral("—");

// The order matters: the values index fonts_.
enum class CellFont : std::uint8_t { dense, strong, small };

// Shaping a text is most of what painting a row costs, and a journal's cells repeat a
// few thousand texts (labels, dates, amounts, badges): each text is shaped once per font
// and width, then drawn from here. A change of theme or zoom empties the cache, and so
// does a full one.
class ShapedTexts {
 public:
  struct Shaped {
    QStaticText text;  // elided at its end when wider than its width
    double advance;    // the width it takes
  };

  static ShapedTexts& instance() {
    static ShapedTexts* cache = new ShapedTexts();  // outlives the widgets that paint with it
    return *cache;
  }

  // Made once per theme: a QFont made afresh looks its font engine up again on each use.
  const QFont& font(CellFont which) {
    if (!fontsMade_) {
      fonts_[0] = fontOf(TextToken::dense);
      fonts_[1] = fontOf(TextToken::denseStrong);
      fonts_[2] = fontOf(TextToken::label);
      // At least 1, since QFont refuses a pixel size of 0 or less.
      fonts_[2].setPixelSize(std::max(1, dp(11.5)));
      fontsMade_ = true;
    }
    return fonts_[static_cast<std::size_t>(which)];
  }

  // `text` in `font` as it fits `width` (no limit when infinite).
  const Shaped& of(CellFont which, const QString& text, double width) {
    // An infinite width becomes the marker -1. A negative one, as when a badge is narrower than
    // its padding, becomes 0 so that it is not taken for that marker.
    const double room = std::isfinite(width) ? std::max(0.0, width) : -1;
    const Key key{text, room, which};
    if (const auto found = texts_.constFind(key); found != texts_.cend()) return *found;
    // Clearing or inserting ends the life of references returned earlier, so a caller must be done
    // with one result before asking for the next.
    if (texts_.size() >= kLimit) texts_.clear();
    const QFont& shapedFont = font(which);
    const QFontMetricsF metrics(shapedFont);
    QString shown = text;
    double advance = metrics.horizontalAdvance(text);
    if (room >= 0 && advance > room) {
      shown = metrics.elidedText(text, Qt::ElideRight, room);
      // Measured again because the shortened text seldom fills the room exactly: 140 cut to fit
      // 100 may take 96, and text aligned to the end is placed by that 96.
      advance = metrics.horizontalAdvance(shown);
    }
    Shaped shaped{QStaticText(shown), advance};
    // Names and labels are typed text; without this QStaticText would guess the format and could
    // read something like <b> as markup.
    shaped.text.setTextFormat(Qt::PlainText);
    shaped.text.setPerformanceHint(QStaticText::AggressiveCaching);
    // Lays the text out now, for an unscaled painter with this font. draw sets the same font, as
    // another one would make Qt lay the text out again.
    shaped.text.prepare(QTransform(), shapedFont);
    return *texts_.insert(key, std::move(shaped));
  }

  // Draws `text` centred vertically in `box`, at its start or end.
  void draw(QPainter& painter, const QRectF& box, CellFont which, const QString& text, bool alignEnd) {
    // This reference stays valid through the call to font below, which does not touch texts_.
    const Shaped& shaped = of(which, text, box.width());
    const QFont& drawn = font(which);
    painter.setFont(drawn);
    const QFontMetricsF metrics(drawn);
    const double x = alignEnd ? box.right() - shaped.advance : box.left();
    // drawStaticText takes the top left corner, not the baseline: in a box 23 high with ascent 12
    // and descent 4, the text starts 3.5 below the top.
    const double y = box.top() + (box.height() - (metrics.ascent() + metrics.descent())) / 2;
    painter.drawStaticText(QPointF(x, y), shaped.text);
  }

 private:
  static constexpr qsizetype kLimit = 8192;

  // The room is part of the key, so one label shown in two column widths has two entries, and
  // dragging a column adds one for each width it passes. kLimit bounds that growth.
  struct Key {
    QString text;
    double room;  // -1 for no limit
    CellFont font;
    bool operator==(const Key& other) const {
      return room == other.room && font == other.font && text == other.text;
    }
  };
  friend size_t qHash(const Key& key, size_t seed) {
    return qHashMulti(seed, key.text, key.room, static_cast<int>(key.font));
  }

  ShapedTexts() {
    // Fonts and texts go together, since the kept texts were shaped with the old fonts. The fonts
    // are made again at the next use. Capturing this is sound because the single instance is never
    // deleted.
    QObject::connect(&Theme::instance(), &Theme::changed, &Theme::instance(), [this] {
      fontsMade_ = false;
      texts_.clear();
    });
  }

  std::array<QFont, 3> fonts_;
  bool fontsMade_ = false;
  QHash<Key, Shaped> texts_;
};

QString q(const std::string& text) { return QString::fromStdString(text); }

// An empty value turns into the muted dash but keeps the column's numeric and alignment settings,
// so callers pass an empty string for anything missing.
CellText plain(const QString& value, bool numeric = false, bool end = false) {
  CellText cell;
  cell.text = value;
  cell.numeric = numeric;
  cell.endAligned = end;
  if (value.isEmpty()) {
    cell.text = kDash;
    cell.muted = true;
  }
  return cell;
}

// No amount and an amount of zero differ: the first is a dash whose tooltip asks for the billing
// profile, the second is a formatted zero, muted.
CellText amount(std::optional<std::int64_t> cents) {
  CellText cell;
  cell.numeric = true;
  cell.endAligned = true;
  if (!cents) {
    cell.text = kDash;
    cell.muted = true;
    cell.tooltip = QStringLiteral("Définissez votre profil de facturation pour calculer le tarif.");
    return cell;
  }
  cell.text = AppFormats::of().exactMoney(*cents);
  cell.muted = *cents == 0;
  return cell;
}

QString joined(std::span<const std::string> parts) {
  QStringList list;
  for (const auto& part : parts) list << q(part);
  return list.join(QStringLiteral(", "));
}

QString tagLabels(const api::ProcedureRecord& record) {
  QStringList list;
  for (const auto& tag : record.labels.tags) list << q(tag.label);
  return list.join(QStringLiteral(", "));
}

QString surgeryLabels(const api::ProcedureRecord& record) {
  const ProcedureLogLabels labels = ProcedureLogLabels::of();
  QStringList list;
  for (const auto& surgery : record.labels.surgeries) list << labels.surgeryLabel(surgery);
  return list.join(QStringLiteral(", "));
}

}  // namespace

QString JournalCells::patient(const api::ProcedureRecord& record) {
  return patientName(q(record.input.patient_last_name), q(record.input.patient_first_name));
}

// Returns whether a finding needs attention. `danger` may be null; otherwise it is always written,
// and is true only when one of those findings has the danger severity, so one such finding
// outweighs the warnings beside it.
bool JournalCells::flagged(const api::ProcedureRecord& record, bool* danger) {
  const auto shown = ComplianceFindings::needingAttention(record.findings);
  if (danger) {
    *danger = false;
    for (const auto& f : shown) *danger = *danger || f.severity == api::ComplianceSeverity::danger;
  }
  return !shown.empty();
}

// A status other than completed or overdue keeps the neutral tone, with no icon or tooltip.
BadgeSpec JournalCells::followUpBadge(api::FollowUpStatus status) {
  BadgeSpec badge{ProcedureLogLabels::of().followUp(status), BadgeTone::neutral, AppIcon::none, {}};
  if (status == api::FollowUpStatus::completed) badge.tone = BadgeTone::success;
  if (status == api::FollowUpStatus::overdue) {
    badge.tone = BadgeTone::warning;
    badge.icon = AppIcon::warning;
    badge.tooltip = QStringLiteral("Aucun suivi saisi plus de 60 jours après l’intervention");
  }
  return badge;
}

BadgeSpec JournalCells::paymentBadge(api::PaymentStatus status) {
  return {PaymentStatusBadge::labelOf(status), PaymentStatusBadge::toneOf(status), PaymentStatusBadge::iconOf(status),
          {}};
}

// None when the entry reports no adverse event. The compact form shortens the label for the cards.
// An event without a severity still gets a badge, in the warning tone, and the event's type, when
// known, goes to the tooltip in either case.
std::optional<BadgeSpec> JournalCells::adverseEventBadge(const api::ProcedureRecord& record, bool compact) {
  if (!record.input.adverse_event) return std::nullopt;
  BadgeSpec badge;
  const auto& severity = record.input.adverse_event_severity;
  if (!severity) {
    badge.label = compact ? QStringLiteral("EI") : QStringLiteral("Signalé");
    badge.tone = BadgeTone::warning;
  } else {
    const QString label = ProcedureLogLabels::of().adverseEventSeverity(*severity);
    badge.label = compact ? AppLocalizations::fr().adverseEventShortWithSeverity(label) : label;
    switch (*severity) {
      case api::AdverseEventSeverity::minor: badge.tone = BadgeTone::neutral; break;
      case api::AdverseEventSeverity::moderate: badge.tone = BadgeTone::warning; break;
      case api::AdverseEventSeverity::major: badge.tone = BadgeTone::danger; break;
      // Major and critical share the danger tone; the icon is what tells them apart.
      case api::AdverseEventSeverity::critical:
        badge.tone = BadgeTone::danger;
        badge.icon = AppIcon::danger;
        break;
    }
  }
  if (record.labels.adverse_event_type) badge.tooltip = q(*record.labels.adverse_event_type);
  return badge;
}

CellText JournalCells::text(const api::ProcedureRecord& record, JournalTableColumn column) {
  const AppFormats formats = AppFormats::of();
  const ProcedureLogLabels labels = ProcedureLogLabels::of();
  const api::ProcedureInput& in = record.input;
  const api::PaymentSummary& pay = record.payment_summary;
  switch (column) {
    case C::date: return plain(shownDate(formats, in.surgery_date), true);
    case C::patient: {
      CellText cell = plain(patient(record));
      // Names made only of spaces count as missing. Whatever text patientName then gives is muted
      // instead of strong.
      const bool unnamed = QString::fromStdString(in.patient_last_name).trimmed().isEmpty() &&
                           QString::fromStdString(in.patient_first_name).trimmed().isEmpty();
      cell.strong = !unnamed;
      cell.muted = unnamed;
      return cell;
    }
    case C::birthDate: return plain(in.patient_birth_date ? shownDate(formats, *in.patient_birth_date) : QString(), true);
    case C::age:
      return plain(record.patient_age ? AppLocalizations::fr().ageYears(*record.patient_age) : QString(), true);
    case C::sex: return plain(in.patient_sex ? labels.sex(*in.patient_sex) : QString());
    case C::tags: return plain(tagLabels(record));
    case C::pathology: return plain(joined(record.labels.pathologies));
    case C::side: return plain(in.laterality ? labels.laterality(*in.laterality) : QString());
    case C::surgery: return plain(surgeryLabels(record));
    case C::laboratory: return plain(record.labels.laboratory ? q(*record.labels.laboratory) : QString());
    case C::duration: return plain(in.duration_minutes ? formats.duration(*in.duration_minutes) : QString(), true);
    case C::codification: return plain(joined(record.labels.codifications));
    case C::ccamTotal: return amount(pay.ccam_expected_cents);
    case C::overFee: {
      CellText cell = plain(in.over_fee_cents ? formats.money(*in.over_fee_cents) : QString(), true, true);
      // Set on the cell whether or not it has a fee, since the billing can be pending in both
      // cases. tooltip builds its own fuller text for this column.
      if (record.billing_status == api::BillingStatus::pending) {
        cell.tooltip = QStringLiteral("Cotation ou dépassement non renseigné");
      }
      return cell;
    }
    case C::total: return amount(pay.expected_cents);
    case C::payment: {
      CellText cell = plain(paymentBadge(pay.status).label);
      // Nothing is said once the entry is paid in full, or if the balance is negative.
      if (pay.outstanding_cents >= 1) {
        cell.tooltip = AppLocalizations::fr().paymentOutstandingTooltip(formats.money(pay.outstanding_cents));
      }
      return cell;
    }
    case C::received: return amount(pay.received_cents);
    case C::outstanding:
      // The outstanding sum is a plain number, so it cannot say that it is unknown. Without an
      // expected amount it would show a misleading figure, hence the dash.
      return amount(pay.expected_cents ? std::optional<std::int64_t>(pay.outstanding_cents) : std::nullopt);
    case C::followUp: {
      const BadgeSpec badge = followUpBadge(record.follow_up_status);
      CellText cell = plain(badge.label);
      cell.tooltip = badge.tooltip;
      return cell;
    }
    case C::adverseEvent: {
      const auto badge = adverseEventBadge(record, false);
      CellText cell = plain(badge ? badge->label : QString());
      if (badge) cell.tooltip = badge->tooltip;
      return cell;
    }
  }
  // Reached by a column value without a case above, which then reads as a dash.
  return plain({});
}

// The tags' tooltip lists every label in full, as the painted ones may be cut short. The
// over-fee's has a line for each reason behind its icons: the pending billing first, then each
// finding that needs attention. Other columns use the tooltip that text gave them.
QString JournalCells::tooltip(const api::ProcedureRecord& record, JournalTableColumn column) {
  if (column == C::tags) return tagLabels(record);
  if (column == C::overFee) {
    QStringList lines;
    if (record.billing_status == api::BillingStatus::pending) {
      lines << QStringLiteral("Cotation ou dépassement non renseigné");
    }
    const AppFormats formats = AppFormats::of();
    for (const auto& f : ComplianceFindings::needingAttention(record.findings)) {
      lines << ComplianceLabels::complianceFinding(f, formats);
    }
    return lines.join('\n');
  }
  return text(record, column).tooltip;
}

// ---------------------------------------------------------------- painting

double JournalCells::badgeWidth(const BadgeSpec& badge) {
  // Padding of 6 and a border of 1 on each side: a label of 50 makes 50 + 12 + 2 = 64 at zoom 1,
  // and 81 with an icon and its gap. paintBadge takes off the same insets, so a change to one
  // alone would cut labels short or leave them loose. Rounding up keeps the label's full width.
  double width = ShapedTexts::instance().of(CellFont::small, badge.label, qInf()).advance + 2 * dpF(6) + 2;
  if (badge.icon != AppIcon::none) width += dpF(13 + 4);
  return std::ceil(width);
}

// Draws the badge centred vertically in `box` and returns the width it took, which lets a caller
// place another beside it. In a box too narrow the badge shrinks to it and its label is cut short.
double JournalCells::paintBadge(QPainter& painter, const QRectF& box, const BadgeSpec& badge, bool alignEnd) {
  static AppBadge* stamp = new AppBadge();  // only for the tone's colours
  // The badge is shared by all calls, so the tone must be set before each look is read.
  stamp->setTone(badge.tone);
  const AppBadge::Look look = stamp->look();
  ShapedTexts& shaped = ShapedTexts::instance();
  const QFontMetricsF metrics(shaped.font(CellFont::small));
  const double width = std::min(badgeWidth(badge), box.width());
  // The taller of text and icon, plus padding and border: a text height of 14 gives 14 + 2 + 2 =
  // 18 at zoom 1.
  const double height = std::ceil(std::max(metrics.height(), badge.icon != AppIcon::none ? dpF(13) : 0.0) + 2 * dpF(1) + 2);
  const QRectF shape(alignEnd ? box.right() - width : box.left(), box.center().y() - height / 2, width, height);
  painter.save();
  roundedBox(painter, shape, look.fill, look.border, 1, dpF(2));
  double x = shape.left() + dpF(6) + 1;
  const double right = shape.right() - dpF(6) - 1;
  if (badge.icon != AppIcon::none) {
    const double size = dpF(13);
    AppIcons::paint(painter, badge.icon, QRectF(x, shape.center().y() - size / 2, size, size), size, look.ink);
    x += size + dpF(4);
  }
  // draw sets the font but not the colour: it uses the pen it finds.
  painter.setPen(look.ink);
  shaped.draw(painter, QRectF(x, shape.top(), right - x, shape.height()), CellFont::small, badge.label, false);
  painter.restore();
  return width;
}

// Draws each tag as a tinted box in its own colour, from left to right, or the dash when there are
// none.
void JournalCells::paintTags(QPainter& painter, const QRectF& box, const api::ProcedureRecord& record) {
  const auto& tags = record.labels.tags;
  if (tags.empty()) return paintText(painter, box, plain({}));
  ShapedTexts& shaped = ShapedTexts::instance();
  const QFontMetricsF metrics(shaped.font(CellFont::small));
  const double gap = dpF(4);
  const double inset = dpF(6);
  std::vector<double> widths;
  for (const auto& tag : tags) widths.push_back(shaped.of(CellFont::small, q(tag.label), qInf()).advance + 2 * inset);
  // The widest tags narrow to one common width so that the row fits.
  const double room = box.width() - gap * static_cast<double>(tags.size() - 1);
  const auto cap = ShrinkingRow::cap(widths, room);
  const double height = std::ceil(metrics.height() + 2 * dpF(2));
  double x = box.left();
  painter.save();
  for (std::size_t i = 0; i < tags.size() && x < box.right(); ++i) {
    // Without a cap a tag keeps its own width. In either case it ends at the box's edge at the
    // latest, and the loop stops once no room is left.
    const double w = std::min({cap ? std::min(widths[i], *cap) : widths[i], box.right() - x});
    const QRectF shape(x, box.center().y() - height / 2, w, height);
    const QColor hue = TagColorPalette::tagColor(pal(), tags[i].color);
    QColor tint = hue;
    tint.setAlphaF(0.12);
    roundedBox(painter, shape, tint, QColor(0, 0, 0, 0), 0, dpF(2));
    painter.setPen(hue);
    shaped.draw(painter, shape.adjusted(inset, 0, -inset, 0), CellFont::small, q(tags[i].label), false);
    x += w + gap;
  }
  painter.restore();
}

// Leaves its pen and font set on the painter; a caller that needs the old ones must save and
// restore them.
void JournalCells::paintText(QPainter& painter, const QRectF& box, const CellText& cell) {
  painter.setPen(rgba(cell.muted ? pal().textMuted : pal().text));
  ShapedTexts::instance().draw(painter, box, cell.strong ? CellFont::strong : CellFont::dense, cell.text,
                               cell.endAligned);
}

// Columns with a form of their own are painted here; the others, and an entry without an adverse
// event, end in the plain text below.
void JournalCells::paintCell(QPainter& painter, const QRectF& box, const api::ProcedureRecord& record,
                             JournalTableColumn column) {
  switch (column) {
    case C::tags: return paintTags(painter, box, record);
    case C::payment: paintBadge(painter, box, paymentBadge(record.payment_summary.status)); return;
    case C::followUp: paintBadge(painter, box, followUpBadge(record.follow_up_status)); return;
    case C::adverseEvent: {
      if (const auto badge = adverseEventBadge(record, false)) {
        paintBadge(painter, box, *badge);
        return;
      }
      break;
    }
    case C::overFee: {
      const CellText cell = text(record, column);
      // The text's natural width, with 1 to spare, tells where the icons may start, as the text
      // itself is aligned to the end.
      const double textWidth =
          std::min(ShapedTexts::instance().of(CellFont::dense, cell.text, qInf()).advance + 1, box.width());
      double right = box.right() - textWidth;
      const double icon = dpF(15);
      bool danger = false;
      if (flagged(record, &danger)) {
        // Icons go leftwards from the text: in a box ending at 300 with a text of 60, the text
        // starts at 239, the findings' icon at 218 and the pending billing's at 197. Without
        // findings, the pending icon takes the place at 218.
        right -= dpF(6) + icon;
        painter.drawPixmap(QPointF(right, box.center().y() - icon / 2),
                           AppIcons::pixmap(danger ? AppIcon::danger : AppIcon::warning, 15,
                                            rgba(danger ? pal().danger : pal().warning), painter.device()->devicePixelRatioF()));
      }
      if (record.billing_status == api::BillingStatus::pending) {
        right -= dpF(6) + icon;
        painter.drawPixmap(QPointF(right, box.center().y() - icon / 2),
                           AppIcons::pixmap(AppIcon::warning, 15, rgba(pal().warning),
                                            painter.device()->devicePixelRatioF()));
      }
      return paintText(painter, box, cell);
    }
    default: break;
  }
  paintText(painter, box, text(record, column));
}

}  // namespace client::procedure_log
