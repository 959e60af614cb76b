#include "modules/procedure_log/presentation/export/analytics_report.h"

#include <QtCore/qbuffer.h>
#include <QtCore/qfile.h>
#include <QtGui/qabstracttextdocumentlayout.h>
#include <QtGui/qfontdatabase.h>
#include <QtGui/qpdfwriter.h>
#include <QtGui/qtextcursor.h>
#include <QtGui/qtextdocument.h>
#include <QtGui/qtexttable.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "client_foundation/formatting/formats.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/compliance/alert_rule_labels.h"
#include "modules/procedure_log/presentation/labels/procedure_log_labels.h"

static void initReportFontResources() { Q_INIT_RESOURCE(report_fonts); }

// The resolution the text layout takes its lengths (margins, paddings, borders) in.
Q_GUI_EXPORT int qt_defaultDpiY();

namespace client::procedure_log {

namespace {

const QString kRegularFace = QStringLiteral(":/assets/fonts/NotoSans-Regular.ttf");
const QString kBoldFace = QStringLiteral(":/assets/fonts/NotoSans-Bold.ttf");
const QColor kBorder(60, 60, 60);

std::optional<QByteArray> readFace(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray bytes = file.readAll();
  if (bytes.isEmpty()) return std::nullopt;
  return bytes;
}

// One row of texts; the first cell is the row's label.
using Row = std::vector<QString>;

// Lays the report out, one block after the other, in points.
class Layout {
 public:
  // The sections numbered in `breakBefore` start a page.
  Layout(QTextDocument& document, const QString& family, double unit, const std::set<int>& breakBefore)
      : cursor_(&document), family_(family), unit_(unit), breakBefore_(breakBefore) {}

  // A paragraph of `size` points; `gapBefore` and `gapAfter` in points.
  void text(const QString& words, double size, bool bold, double gapBefore = 0, double gapAfter = 0,
            std::optional<QColor> color = std::nullopt) {
    QTextBlockFormat block;
    block.setTopMargin(gapBefore * unit_);
    block.setBottomMargin(gapAfter * unit_);
    if (first_) {
      cursor_.setBlockFormat(block);
      first_ = false;
    } else {
      cursor_.insertBlock(block);
    }
    QTextCharFormat chars = charFormat(size, bold);
    if (color) chars.setForeground(*color);
    cursor_.insertText(words, chars);
  }

  // A section: the gap, its title, the gap, then its table with a border on every cell,
  // bold header cells, and every column but the first aligned right and centred.
  void section(const QString& title, const Row& header, const std::vector<Row>& rows) {
    text(title, 12, true, 14, 6);
    if (breakBefore_.count(static_cast<int>(sections_.size())) > 0) {
      QTextBlockFormat format = cursor_.blockFormat();
      format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
      cursor_.setBlockFormat(format);
    }
    const int titleAt = cursor_.block().position();
    // The cells draw the grid themselves: each its top and left line, the last column its
    // right one and the last row its bottom one, so each line is drawn once. Collapsed
    // borders weigh every edge against its neighbours' and cost most of the report's time.
    QTextTableFormat format;
    format.setBorder(0);
    format.setCellPadding(3 * unit_);
    format.setCellSpacing(0);
    format.setMargin(0);
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    // Repeated at the top of each page the table runs onto.
    format.setHeaderRowCount(1);
    const int columns = static_cast<int>(header.size());
    const int last = static_cast<int>(rows.size());
    QTextTable* table = cursor_.insertTable(last + 1, columns, format);
    const QTextTableCellFormat edges[2][2] = {{cellFormat(false, false), cellFormat(true, false)},
                                              {cellFormat(false, true), cellFormat(true, true)}};
    const QTextCharFormat headerChars = charFormat(9, true);
    const QTextCharFormat bodyChars = charFormat(kBodySize, false);
    QTextBlockFormat right;
    right.setAlignment(Qt::AlignRight);
    QTextBlockFormat left;
    left.setAlignment(Qt::AlignLeft);
    // The cells are filled in order, each cursor move to the next cell in constant time.
    QTextCursor cell = table->cellAt(0, 0).firstCursorPosition();
    const auto fill = [&](const Row& row, const QTextCharFormat& chars, int r) {
      for (int c = 0; c < columns; ++c) {
        table->cellAt(r, c).setFormat(edges[r == last ? 1 : 0][c == columns - 1 ? 1 : 0]);
        cell.setBlockFormat(c == 0 ? left : right);
        const QString& words = c < static_cast<int>(row.size()) ? row[c] : QString();
        // Plain text: a label holding markup prints as typed.
        if (!words.isEmpty()) cell.insertText(words, chars);
        cell.movePosition(QTextCursor::NextCell);
      }
    };
    fill(header, headerChars, 0);
    for (std::size_t r = 0; r < rows.size(); ++r) fill(rows[r], bodyChars, static_cast<int>(r) + 1);
    cursor_.movePosition(QTextCursor::End);
    sections_.push_back({titleAt, table});
  }

  // Once the document has its pages: the first section, not yet starting a page, whose
  // title is on another page than its table's first row, or none.
  std::optional<int> firstTitleApart(QTextDocument& document) const {
    const double page = document.pageSize().height();
    if (!(page > 0)) return std::nullopt;
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    // The layout is made lazily: finished before its positions are read.
    (void)layout->documentSize();
    const auto pageOf = [&](const QTextBlock& block) {
      return static_cast<int>(std::floor(layout->blockBoundingRect(block).top() / page));
    };
    for (int i = 0; i < static_cast<int>(sections_.size()); ++i) {
      if (breakBefore_.count(i) > 0) continue;
      const auto& [titleAt, table] = sections_[static_cast<std::size_t>(i)];
      if (pageOf(document.findBlock(titleAt)) != pageOf(table->cellAt(0, 0).firstCursorPosition().block())) return i;
    }
    return std::nullopt;
  }

  static constexpr double kBodySize = 9;

 private:
  // Centred vertically, with its top and left lines, and its right or bottom one on request.
  QTextTableCellFormat cellFormat(bool rightLine, bool bottomLine) const {
    const double width = 0.5 * unit_;
    const QBrush brush(kBorder);
    const auto solid = QTextFrameFormat::BorderStyle_Solid;
    QTextTableCellFormat cell;
    cell.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    cell.setTopBorder(width);
    cell.setTopBorderStyle(solid);
    cell.setTopBorderBrush(brush);
    cell.setLeftBorder(width);
    cell.setLeftBorderStyle(solid);
    cell.setLeftBorderBrush(brush);
    if (rightLine) {
      cell.setRightBorder(width);
      cell.setRightBorderStyle(solid);
      cell.setRightBorderBrush(brush);
    }
    if (bottomLine) {
      cell.setBottomBorder(width);
      cell.setBottomBorderStyle(solid);
      cell.setBottomBorderBrush(brush);
    }
    return cell;
  }

  QTextCharFormat charFormat(double size, bool bold) const {
    QTextCharFormat chars;
    QFont font(family_);
    font.setPointSizeF(size);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    chars.setFont(font);
    return chars;
  }

  QTextCursor cursor_;
  QString family_;
  double unit_;
  bool first_ = true;
  const std::set<int>& breakBefore_;
  // Each section's title (its block's position) and table.
  std::vector<std::pair<int, QTextTable*>> sections_;
};

// The figures and texts of the report.
class Figures {
 public:
  Figures(const AppFormats& formats, const AppLocalizations& messages, const api::AnalyticsReport& report)
      : formats_(formats), messages_(messages), labels_(messages), report_(report) {}

  bool comparing() const { return report_.comparison_range.has_value(); }
  bool priced() const { return !report_.finance.profile_missing; }

  // Counts grouped by thousands, as everywhere: "12 345".
  QString counted(std::int64_t count) const { return formats_.count(count); }
  // The share of `count` in `total`; empty over nothing.
  QString share(std::uint64_t count, std::uint64_t total) const {
    if (total == 0) return {};
    return formats_.percent(static_cast<double>(count) / static_cast<double>(total));
  }
  QString trend(const api::Kpi& kpi) const { return kpi.change ? formats_.signedPercent(*kpi.change) : QString(); }
  QString age(std::int64_t years) const { return messages_.kpiAgeValue(static_cast<std::uint64_t>(std::max<std::int64_t>(years, 0))); }
  QString category(const api::CategoryShare& share) const {
    switch (share.kind) {
      case api::CategoryKind::value: return share.label ? QString::fromStdString(*share.label) : QString();
      case api::CategoryKind::unspecified: return QStringLiteral("Non renseigné");
      case api::CategoryKind::others: return QStringLiteral("Autres");
    }
    return {};
  }

  // The first cells, then the comparison's two when comparing.
  Row row(const QString& label, const QString& selected, const QString& previous, const QString& change) const {
    Row cells{label, selected};
    if (comparing()) {
      cells.push_back(previous);
      cells.push_back(change);
    }
    return cells;
  }
  // A total always shown, its previous value 0 when absent.
  Row total(const QString& label, const api::Kpi& kpi, QString (AppFormats::*show)(std::int64_t) const) const {
    return row(label, (formats_.*show)(kpi.value), (formats_.*show)(kpi.comparison.value_or(0)), trend(kpi));
  }
  // An amount whose previous value is left empty when absent.
  Row amount(const QString& label, const api::Kpi& kpi) const {
    return row(label, formats_.money(kpi.value), kpi.comparison ? formats_.money(*kpi.comparison) : QString(),
               trend(kpi));
  }
  template <class Show>
  Row average(const QString& label, const std::optional<std::int64_t>& value,
              const std::optional<std::int64_t>& previous, Show show) const {
    return row(label, value ? show(*value) : QStringLiteral("-"), previous ? show(*previous) : QString(), {});
  }
  Row rate(const QString& label, const std::optional<double>& value, const std::optional<double>& previous) const {
    return row(label, value ? formats_.percent(*value) : QStringLiteral("-"),
               previous ? formats_.percent(*previous) : QString(), {});
  }

  std::vector<Row> summary() const {
    const auto money = [this](std::int64_t cents) { return formats_.money(cents); };
    const auto duration = [this](std::int64_t minutes) { return formats_.duration(minutes); };
    const auto years = [this](std::int64_t value) { return age(value); };
    const auto& finance = report_.finance;
    std::vector<Row> rows;
    rows.push_back(total(QStringLiteral("Interventions"), report_.procedures, &AppFormats::count));
    rows.push_back(total(QStringLiteral("Dépassements"), report_.over_fees, &AppFormats::money));
    rows.push_back(average(QStringLiteral("Dépassement moyen"), report_.average_over_fee.value,
                           report_.average_over_fee.comparison, money));
    rows.push_back(
        rate(QStringLiteral("Suivi post-opératoire"), report_.follow_up.rate, report_.follow_up.comparison_rate));
    rows.push_back(total(QStringLiteral("Temps au bloc"), report_.surgery_minutes, &AppFormats::duration));
    rows.push_back(average(QStringLiteral("Durée moyenne"), report_.average_duration.value,
                           report_.average_duration.comparison, duration));
    if (priced()) {
      rows.push_back(amount(QStringLiteral("Honoraires"), finance.fees));
      rows.push_back(amount(QStringLiteral("Honoraires nets"), finance.net_fees));
    }
    rows.push_back(amount(QStringLiteral("Encaissé"), finance.received));
    if (priced()) rows.push_back(amount(QStringLiteral("Reste à encaisser"), finance.outstanding));
    rows.push_back(average(QStringLiteral("Âge moyen"), report_.patients.average_age.value,
                           report_.patients.average_age.comparison, years));
    rows.push_back(rate(QStringLiteral("Complications"), report_.quality.complications.rate,
                        report_.quality.complications.comparison_rate));
    return rows;
  }
  Row summaryHeader() const {
    return row({}, QStringLiteral("Période sélectionnée"), QStringLiteral("Période de comparaison"),
               QStringLiteral("%"));
  }

  std::vector<Row> categories(const std::vector<api::CategoryShare>& shares) const {
    std::vector<Row> rows;
    rows.reserve(shares.size());
    const auto total = static_cast<std::uint64_t>(std::max<std::int64_t>(report_.procedures.value, 0));
    for (const auto& s : shares) rows.push_back({category(s), counted(s.count), share(s.count, total)});
    return rows;
  }
  // Rows of labelled counts over the period's interventions.
  template <class Share, class Label>
  std::vector<Row> overProcedures(const std::vector<Share>& shares, Label label) const {
    std::vector<Row> rows;
    const auto total = static_cast<std::uint64_t>(std::max<std::int64_t>(report_.procedures.value, 0));
    for (const auto& s : shares) rows.push_back({label(s), counted(s.count), share(s.count, total)});
    return rows;
  }
  std::vector<Row> durations() const {
    std::vector<Row> rows;
    for (const auto& s : report_.durations)
      rows.push_back({QString::fromStdString(s.label), formats_.duration(s.average_minutes), counted(s.count)});
    return rows;
  }
  // Over the outcomes recorded: the unrecorded row has no share.
  std::vector<Row> outcomes() const {
    std::uint64_t recorded = 0;
    for (const auto& s : report_.outcomes)
      if (s.outcome) recorded += s.count;
    std::vector<Row> rows;
    for (const auto& s : report_.outcomes)
      rows.push_back({s.outcome ? labels_.postOpOutcome(*s.outcome) : QStringLiteral("Non renseigné"), counted(s.count),
                      s.outcome ? (recorded > 0 ? share(s.count, recorded) : formats_.percent(0)) : QString()});
    return rows;
  }
  // Over every answer, the unrecorded one included.
  std::vector<Row> satisfaction() const {
    std::uint64_t all = 0;
    for (const auto& s : report_.satisfaction) all += s.count;
    std::vector<Row> rows;
    for (const auto& s : report_.satisfaction)
      rows.push_back({labels_.satisfaction(s.satisfaction), counted(s.count), share(s.count, all)});
    return rows;
  }

  Row seriesHeader() const {
    Row header{QStringLiteral("Période"), QStringLiteral("Interventions"), QStringLiteral("Dépassements")};
    if (priced()) header.push_back(QStringLiteral("Tarif CCAM"));
    if (comparing()) {
      header.push_back(QStringLiteral("Interventions (Période de comparaison)"));
      header.push_back(QStringLiteral("Dépassements (Période de comparaison)"));
    }
    return header;
  }
  std::vector<Row> series() const {
    std::vector<Row> rows;
    rows.reserve(report_.series.size());
    for (const auto& point : report_.series) {
      const auto first = calendarDay(point.start);
      Row cells{first ? formats_.bucket(*first, report_.granularity) : QString(), counted(point.procedures),
                formats_.money(point.over_fees)};
      if (priced()) cells.push_back(formats_.money(point.ccam));
      if (comparing()) {
        cells.push_back(counted(point.comparison_procedures.value_or(0)));
        cells.push_back(formats_.money(point.comparison_over_fees.value_or(0)));
      }
      rows.push_back(std::move(cells));
    }
    return rows;
  }

  const AppFormats& formats() const { return formats_; }
  const AppLocalizations& messages() const { return messages_; }
  const ProcedureLogLabels& labels() const { return labels_; }
  const api::AnalyticsReport& report() const { return report_; }

 private:
  const AppFormats& formats_;
  const AppLocalizations& messages_;
  ProcedureLogLabels labels_;
  const api::AnalyticsReport& report_;
};

Row shareHeader(const QString& first) { return {first, QStringLiteral("Interventions"), QStringLiteral("%")}; }

void layOut(Layout& out, const Figures& f, const QDateTime& generatedAt) {
  const api::AnalyticsReport& report = f.report();
  const AppFormats& formats = f.formats();
  out.text(QStringLiteral("Rapport d’activité"), 20, true, 0, 6);
  out.text(f.messages().reportPeriod(formats.range(report.range)), 10, false);
  if (report.comparison_range) out.text(f.messages().comparedWith(formats.range(*report.comparison_range)), 10, false);
  out.text(f.messages().reportGeneratedOn(formats.dateTime(generatedAt)), 9, false, 0, 0, QColor(97, 97, 97));

  out.section(QStringLiteral("Analyses"), f.summaryHeader(), f.summary());
  out.section(QStringLiteral("Interventions les plus fréquentes"), shareHeader(QStringLiteral("Intervention")),
              f.categories(report.surgery_types));
  if (!report.durations.empty())
    out.section(QStringLiteral("Durée moyenne par type d’intervention"),
                {QStringLiteral("Intervention"), QStringLiteral("Durée moyenne"),
                 QStringLiteral("Interventions avec durée renseignée")},
                f.durations());
  out.section(QStringLiteral("Pathologies les plus fréquentes"), shareHeader(QStringLiteral("Pathologie")),
              f.categories(report.pathologies));
  out.section(QStringLiteral("Laboratoires"), shareHeader(QStringLiteral("Laboratoire")),
              f.categories(report.laboratories));
  out.section(QStringLiteral("Répartition des dépassements"), shareHeader(QStringLiteral("Dépassement")),
              f.overProcedures(report.fee_brackets,
                               [&](const api::BracketShare& s) { return f.labels().feeBracket(s.bracket); }));
  out.section(QStringLiteral("Suites opératoires"), shareHeader(QStringLiteral("Suites opératoires")), f.outcomes());
  if (f.priced())
    out.section(QStringLiteral("État des paiements"), shareHeader(QStringLiteral("Paiement")),
                f.overProcedures(report.finance.payments,
                                 [&](const api::PaymentShare& s) { return f.labels().paymentStatus(s.status); }));
  out.section(QStringLiteral("Actes les plus facturés"), shareHeader(QStringLiteral("Acte")), f.categories(report.acts));
  if (!report.quality.alerts.empty())
    out.section(QStringLiteral("Points à vérifier"), shareHeader(QStringLiteral("Points à vérifier")),
                f.overProcedures(report.quality.alerts,
                                 [](const api::AlertShare& s) { return AlertRuleLabels::alertRule(s.rule); }));
  out.section(QStringLiteral("Satisfaction des patients"), shareHeader(QStringLiteral("Satisfaction")),
              f.satisfaction());
  out.section(QStringLiteral("Détail par période"), f.seriesHeader(), f.series());
}

}  // namespace

result::Result<ReportFonts, ReportFailure> ReportFonts::load() {
  initReportFontResources();
  ReportFonts fonts;
  const auto regular = readFace(kRegularFace);
  const auto bold = readFace(kBoldFace);
  if (!regular || !bold) return result::unexpected(ReportFailure{QStringLiteral("the report's fonts are missing")});
  fonts.regular = *regular;
  fonts.bold = *bold;
  // Once per process: the database keeps the faces for the application's lifetime.
  static std::once_flag registered;
  static QString family;
  std::call_once(registered, [&] {
    const int regularId = QFontDatabase::addApplicationFontFromData(fonts.regular);
    const int boldId = QFontDatabase::addApplicationFontFromData(fonts.bold);
    if (regularId < 0 || boldId < 0) return;
    const QStringList families = QFontDatabase::applicationFontFamilies(regularId);
    if (!families.isEmpty()) family = families.first();
  });
  if (family.isEmpty()) return result::unexpected(ReportFailure{QStringLiteral("the report's fonts cannot be used")});
  fonts.family = family;
  return fonts;
}

result::Result<QByteArray, ReportFailure> buildAnalyticsReport(const ReportFonts& fonts, const AppFormats& formats,
                                                               const QDateTime& generatedAt,
                                                               const AppLocalizations& messages,
                                                               const api::AnalyticsReport& report) {
  QByteArray bytes;
  {
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
      return result::unexpected(ReportFailure{QStringLiteral("the report cannot be written")});
    QPdfWriter writer(&buffer);
    writer.setCreator(QStringLiteral("Veldrin"));
    writer.setTitle(QStringLiteral("Rapport d’activité"));
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(36, 36, 36, 36),
                                     QPageLayout::Point));
    // The layout reads margins, paddings and borders as pixels of the default resolution
    // and scales them to the writer's: a point is that many of them.
    const double unit = qt_defaultDpiY() / 72.0;

    // A section's title is not left alone at the foot of a page: when its table starts on
    // the next page, the report is laid out again with that title starting the page, and so
    // on for the titles after it.
    std::set<int> breakBefore;
    for (;;) {
      QTextDocument document;
      document.setUndoRedoEnabled(false);
      document.setUseDesignMetrics(true);
      QFont base(fonts.family);
      base.setPointSizeF(Layout::kBodySize);
      document.setDefaultFont(base);
      document.setDocumentMargin(0);
      // Filled before the document has its layout: laid out once, not after every cell.
      Layout out(document, fonts.family, unit, breakBefore);
      layOut(out, Figures(formats, messages, report), generatedAt);
      // Without a page the layout, made now, waits for the writer's page: laid out once, at
      // the writer's resolution.
      document.setPageSize(QSizeF(0, 0));
      document.documentLayout()->setPaintDevice(&writer);
      // A page size of its own: printing then keeps these pages as they are, adding neither
      // margins nor page numbers.
      document.setPageSize(QSizeF(writer.width(), writer.height()));
      if (const std::optional<int> apart = out.firstTitleApart(document)) {
        breakBefore.insert(*apart);
        continue;
      }
      document.print(&writer);
      break;
    }
  }
  if (bytes.isEmpty()) return result::unexpected(ReportFailure{QStringLiteral("the report cannot be written")});
  return bytes;
}

ReportPreparer analyticsReportPreparer() {
  return [](const AppFormats& formats) -> result::Result<ReportRenderer, ReportFailure> {
    auto fonts = ReportFonts::load();
    if (!fonts) return result::unexpected(std::move(fonts).error());
    return ReportRenderer([fonts = std::move(*fonts), formats](const api::AnalyticsReport& report,
                                                               const QDateTime& generatedAt) {
      return buildAnalyticsReport(fonts, formats, generatedAt, AppLocalizations::fr(), report);
    });
  };
}

}  // namespace client::procedure_log
