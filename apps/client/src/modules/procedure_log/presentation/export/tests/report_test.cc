// The activity report from fixed statistics, read back with poppler's tools (each run with
// a time limit): its titles, headers and rows priced or not and compared or not, the
// sections left out keeping the others' order, outcome shares over the recorded total,
// long series running onto further pages, labels printed as typed, the document's
// information and its only two fonts, embedded. Its pages are written as pictures.
#include <gtest/gtest.h>

#include <QtCore/qdir.h>
#include <QtCore/qfile.h>
#include <QtCore/qprocess.h>
#include <QtCore/qregularexpression.h>
#include <QtCore/qtemporarydir.h>

#include <optional>
#include <string>
#include <vector>

#include "client_foundation/formatting/formats.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/export/analytics_report.h"

namespace client::procedure_log {
namespace {

api::CalendarDate date(int year, unsigned month, unsigned d) { return api::CalendarDate{year, month, d}; }

api::Kpi kpi(std::int64_t value, std::optional<std::int64_t> previous = std::nullopt) {
  api::Kpi k;
  k.value = value;
  k.comparison = previous;
  if (previous && *previous != 0) k.change = static_cast<double>(value - *previous) / static_cast<double>(*previous);
  return k;
}

api::CategoryShare category(const std::string& label, std::uint32_t count) {
  return api::CategoryShare{api::CategoryKind::value, "id-" + label, label, count};
}

// A year of twelve monthly points: 40 interventions, priced and compared on request.
api::AnalyticsReport fixedReport(bool priced, bool compared, int points = 12) {
  api::AnalyticsReport r;
  r.range = {date(2026, 1, 1), date(2026, 12, 31)};
  if (compared) r.comparison_range = api::DateRange{date(2025, 1, 1), date(2025, 12, 31)};
  r.granularity = api::Granularity::month;
  const auto previous = [&](std::int64_t v) { return compared ? std::optional<std::int64_t>(v) : std::nullopt; };
  r.procedures = kpi(40, previous(32));
  r.over_fees = kpi(1234550, previous(1000000));
  r.average_over_fee = {30864, previous(31250)};
  r.follow_up = {30, 24, 6, 0.8, compared ? std::optional<double>(0.75) : std::nullopt};
  r.surgery_minutes = kpi(2400, previous(2000));
  r.average_duration = {60, previous(62)};
  r.surgery_types = {category("Cholécystectomie", 25), category("Hernie inguinale", 10),
                     api::CategoryShare{api::CategoryKind::others, {}, {}, 3},
                     api::CategoryShare{api::CategoryKind::unspecified, {}, {}, 2}};
  r.pathologies = {category("Lithiase", 30)};
  r.laboratories = {category("Labo Sud", 12)};
  r.acts = {category("HMFC004", 25)};
  r.durations = {api::DurationShare{"s1", "Cholécystectomie", 75, 20}};
  r.outcomes = {{api::PostOpOutcome::uneventful, 3}, {api::PostOpOutcome::complications, 1}, {std::nullopt, 4}};
  r.satisfaction = {{api::Satisfaction::satisfied, 10}, {std::nullopt, 30}};
  r.fee_brackets = {{api::FeeBracket::under50, 20}, {api::FeeBracket::notRecorded, 20}};
  r.finance.profile_missing = !priced;
  r.finance.fees = kpi(3000000, previous(2500000));
  r.finance.ccam = kpi(1700000, previous(1500000));
  r.finance.net_fees = kpi(2700000, previous(2200000));
  r.finance.received = kpi(2000000, previous(1800000));
  r.finance.outstanding = kpi(1000000, previous(700000));
  r.finance.payments = {{api::PaymentStatus::unpaid, 10}, {api::PaymentStatus::paid, 30}};
  r.patients.average_age = {54, previous(1)};
  r.quality.complications = {4, 1, 0.25, compared ? std::optional<double>(0.1) : std::nullopt};
  r.quality.alerts = {{api::ComplianceRule::writtenEstimate, api::ComplianceSeverity::warning, 2}};
  for (int i = 0; i < points; ++i) {
    api::SeriesPoint p;
    p.start = points <= 12 ? date(2026, static_cast<unsigned>(i + 1), 1)
                           : date(1900 + i / 4, static_cast<unsigned>(1 + 3 * (i % 4)), 1);
    p.procedures = 3 + i % 5;
    p.over_fees = 100000 + i;
    p.ccam = 50000;
    if (compared) {
      p.comparison_procedures = 2;
      p.comparison_over_fees = 90000;
    }
    r.series.push_back(p);
  }
  if (points > 12) r.granularity = api::Granularity::quarter;
  return r;
}

QByteArray build(const api::AnalyticsReport& report) {
  auto fonts = ReportFonts::load();
  EXPECT_TRUE(fonts);
  if (!fonts) return {};
  auto bytes = buildAnalyticsReport(*fonts, AppFormats::of(), QDateTime(QDate(2026, 12, 15), QTime(14, 5)),
                                    AppLocalizations::fr(), report);
  EXPECT_TRUE(bytes);
  return bytes ? *bytes : QByteArray();
}

// A poppler tool's output; a tool that does not end within 30 s is killed and fails the test.
QString run(const QString& tool, const QStringList& arguments) {
  QProcess process;
  process.start(tool, arguments);
  if (!process.waitForStarted(10000)) {
    ADD_FAILURE() << tool.toStdString() << " did not start (poppler-utils is installed by scripts/setup)";
    return {};
  }
  // QProcess drains both pipes while it waits.
  if (!process.waitForFinished(30000)) {
    process.kill();
    process.waitForFinished(5000);
    ADD_FAILURE() << tool.toStdString() << " did not finish";
    return {};
  }
  EXPECT_EQ(process.exitCode(), 0) << tool.toStdString() << ": " << process.readAllStandardError().toStdString();
  return QString::fromUtf8(process.readAllStandardOutput());
}

struct Pdf {
  QTemporaryDir dir;
  QString path;
  explicit Pdf(const QByteArray& bytes) : path(dir.filePath(QStringLiteral("report.pdf"))) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  // Its text, no-break spaces read as spaces and the "fi" ligature as its letters.
  QString text() const {
    return run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")})
        .replace(QChar(0x202F), QLatin1Char(' '))
        .replace(QChar(0x00A0), QLatin1Char(' '))
        .replace(QChar(0xFB01), QStringLiteral("fi"));
  }
  QString info() const { return run(QStringLiteral("pdfinfo"), {path}); }
};

// The cells of the line that starts with `label`, split where the layout leaves two spaces
// or more, each without its spaces (the text tool may keep or drop a narrow one).
QStringList cellsOf(const QString& text, const QString& label) {
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    const QString trimmed = line.trimmed();
    if (!trimmed.startsWith(label + QStringLiteral("  ")) && trimmed != label) continue;
    QStringList cells = trimmed.split(QRegularExpression(QStringLiteral("\\s{2,}")), Qt::SkipEmptyParts);
    for (QString& cell : cells) cell.remove(QLatin1Char(' '));
    return cells;
  }
  return {};
}

const QStringList kSections = {
    QStringLiteral("Analyses"),
    QStringLiteral("Interventions les plus fréquentes"),
    QStringLiteral("Durée moyenne par type d’intervention"),
    QStringLiteral("Pathologies les plus fréquentes"),
    QStringLiteral("Laboratoires"),
    QStringLiteral("Répartition des dépassements"),
    QStringLiteral("Suites opératoires"),
    QStringLiteral("État des paiements"),
    QStringLiteral("Actes les plus facturés"),
    QStringLiteral("Points à vérifier"),
    QStringLiteral("Satisfaction des patients"),
    QStringLiteral("Détail par période"),
};

TEST(AnalyticsReport, SectionsRowsAndColumnsPricedOrNotComparedOrNot) {
  struct Case {
    bool priced, compared;
    int summaryRows, summaryCells, seriesCells;
  };
  for (const Case c : {Case{true, true, 12, 4, 6}, Case{true, false, 12, 2, 4}, Case{false, true, 9, 4, 5},
                       Case{false, false, 9, 2, 3}}) {
    SCOPED_TRACE(::testing::Message() << "priced " << c.priced << ", compared " << c.compared);
    Pdf pdf(build(fixedReport(c.priced, c.compared)));
    const QString text = pdf.text();
    EXPECT_TRUE(text.contains(u"Rapport d’activité"_qs));
    EXPECT_TRUE(text.contains(u"Période : 1 janv. 2026 – 31 déc. 2026"_qs)) << text.left(400).toStdString();
    EXPECT_EQ(text.contains(u"Comparaison : 1 janv. 2025 – 31 déc. 2025"_qs), c.compared);
    EXPECT_TRUE(text.contains(u"Généré le 15 déc. 2026 14:05"_qs));
    EXPECT_EQ(text.contains(u"Période de comparaison"_qs), c.compared);

    // The summary's rows, each with its cells.
    const QStringList always = {u"Interventions"_qs, u"Dépassements"_qs, u"Dépassement moyen"_qs,
                                u"Suivi post-opératoire"_qs, u"Temps au bloc"_qs, u"Durée moyenne"_qs,
                                u"Encaissé"_qs, u"Âge moyen"_qs, u"Complications"_qs};
    const QStringList pricedOnly = {u"Honoraires"_qs, u"Honoraires nets"_qs, u"Reste à encaisser"_qs};
    int rows = 0;
    for (const QString& label : always + pricedOnly) {
      const QStringList cells = cellsOf(text, label);
      if (cells.isEmpty()) continue;
      ++rows;
      // A row's comparison cells may be empty: never more cells than the header has.
      EXPECT_LE(cells.size(), c.summaryCells) << label.toStdString();
      EXPECT_GE(cells.size(), 2) << label.toStdString();
    }
    EXPECT_EQ(rows, c.summaryRows);
    const QStringList interventions = cellsOf(text, u"Interventions"_qs);
    EXPECT_EQ(interventions.value(1), u"40"_qs);
    if (c.compared) {
      EXPECT_EQ(interventions, (QStringList{u"Interventions"_qs, u"40"_qs, u"32"_qs, u"+25%"_qs}));
      EXPECT_EQ(cellsOf(text, u"Âge moyen"_qs), (QStringList{u"Âgemoyen"_qs, u"54ans"_qs, u"1an"_qs}));
    }
    EXPECT_EQ(cellsOf(text, u"Dépassements"_qs).value(1), u"12345,50€"_qs);

    // Sections in order, "État des paiements" only when priced.
    qsizetype at = -1;
    for (const QString& title : kSections) {
      const qsizetype found = text.indexOf(QRegularExpression(QStringLiteral("^\\s*") +
                                                              QRegularExpression::escape(title) +
                                                              QStringLiteral("\\s*$"),
                                                              QRegularExpression::MultilineOption));
      if (title == u"État des paiements"_qs && !c.priced) {
        EXPECT_EQ(found, -1);
        continue;
      }
      EXPECT_GT(found, at) << title.toStdString();
      at = found;
    }
    EXPECT_EQ(text.contains(u"Tarif CCAM"_qs), c.priced);
    EXPECT_EQ(cellsOf(text, u"janv. 2026"_qs).size(), c.seriesCells);
  }
}

TEST(AnalyticsReport, SharesOverTheirTotalsAndAbsentSectionsKeepTheOrder) {
  auto report = fixedReport(true, false);
  report.durations.clear();
  report.quality.alerts.clear();
  const QString text = Pdf(build(report)).text();
  EXPECT_FALSE(text.contains(u"Durée moyenne par type d’intervention"_qs));
  EXPECT_FALSE(text.contains(u"Points à vérifier"_qs));
  EXPECT_LT(text.indexOf(u"Interventions les plus fréquentes"_qs), text.indexOf(u"Pathologies les plus fréquentes"_qs));
  EXPECT_LT(text.indexOf(u"Actes les plus facturés"_qs), text.indexOf(u"Satisfaction des patients"_qs));
  // Outcomes over the 4 recorded; the unrecorded row has a count and no share.
  EXPECT_EQ(cellsOf(text, u"OK"_qs), (QStringList{u"OK"_qs, u"3"_qs, u"75%"_qs}));
  EXPECT_EQ(cellsOf(text, u"Avec complications"_qs), (QStringList{u"Aveccomplications"_qs, u"1"_qs, u"25%"_qs}));
  // Satisfaction over every answer; categories over the period's interventions.
  EXPECT_EQ(cellsOf(text, u"Satisfait"_qs), (QStringList{u"Satisfait"_qs, u"10"_qs, u"25%"_qs}));
  EXPECT_EQ(cellsOf(text, u"Non renseignée"_qs), (QStringList{u"Nonrenseignée"_qs, u"30"_qs, u"75%"_qs}));
  EXPECT_EQ(cellsOf(text, u"Autres"_qs), (QStringList{u"Autres"_qs, u"3"_qs, u"8%"_qs}));
  EXPECT_EQ(cellsOf(text, u"Moins de 50 €"_qs).value(2), u"50%"_qs);

  // A period without interventions: every share of it is empty.
  report = fixedReport(true, true);
  report.procedures = kpi(0, 32);
  const QString empty = Pdf(build(report)).text();
  EXPECT_EQ(cellsOf(empty, u"Cholécystectomie"_qs).size(), 2);
  EXPECT_EQ(cellsOf(empty, u"Interventions"_qs), (QStringList{u"Interventions"_qs, u"0"_qs, u"32"_qs, u"−100%"_qs}));
}

TEST(AnalyticsReport, LabelsPrintAsTypedAndLongSeriesRunOntoFurtherPages) {
  auto report = fixedReport(true, true, 200);
  report.surgery_types[0].label = "<b>x</b> <img src=\"/etc/hostname\">";
  Pdf pdf(build(report));
  const QString text = pdf.text();
  EXPECT_TRUE(text.contains(u"<b>x</b> <img src=\"/etc/hostname\">"_qs));
  // 200 quarters from 1900: the last one is there, pages further on.
  EXPECT_TRUE(text.contains(u"T4 1949"_qs));
  const QString info = pdf.info();
  const auto pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info).captured(1).toInt();
  EXPECT_GE(pages, 4);
  // The header row is repeated on each page the table runs onto.
  EXPECT_GE(text.count(u"Tarif CCAM"_qs), 3);
}

// No section's title is left alone at the foot of a page, its table starting on the next:
// the title goes over with it. With these counts of further pathologies, a title came last
// on a page ("Répartition des dépassements", "Laboratoires", "Détail par période").
TEST(AnalyticsReport, ASectionTitleStaysWithItsTable) {
  for (const int extra : {2, 5, 14}) {
    auto report = fixedReport(true, true, 12);
    for (int i = 0; i < extra; ++i)
      report.pathologies.push_back(category("Pathologie " + std::to_string(i), 20 - i % 7));
    const QStringList pages = Pdf(build(report)).text().split(QLatin1Char('\f'));
    for (int page = 0; page + 1 < pages.size(); ++page) {
      QStringList lines = pages[page].split(QLatin1Char('\n'), Qt::SkipEmptyParts);
      while (!lines.isEmpty() && lines.back().trimmed().isEmpty()) lines.removeLast();
      if (lines.isEmpty()) continue;
      EXPECT_FALSE(kSections.contains(lines.back().trimmed()))
          << "with " << extra << " more pathologies, page " << page + 1 << " ends with the title \""
          << lines.back().trimmed().toStdString() << "\"";
    }
  }
}

TEST(AnalyticsReport, DocumentInformationFontsAndPages) {
  Pdf pdf(build(fixedReport(true, true)));
  const QString info = pdf.info();
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Creator:\\s+Veldrin\\n")))) << info.toStdString();
  EXPECT_TRUE(info.contains(QRegularExpression(u"Title:\\s+Rapport d’activité\\n"_qs))) << info.toStdString();
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+595 x 842 pts \\(A4\\)"))));

  // Only the two faces, each embedded (a subset), never a fallback.
  const QStringList lines = run(QStringLiteral("pdffonts"), {pdf.path}).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_GE(lines.size(), 2);
  QStringList faces;
  for (const QString& line : lines.mid(2)) {
    const QStringList fields = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    ASSERT_GE(fields.size(), 5) << line.toStdString();
    faces.append(fields[0].section(QLatin1Char('+'), -1));
    EXPECT_TRUE(line.contains(QRegularExpression(QStringLiteral("\\byes\\s+(yes|no)\\s+(yes|no)\\s+\\d+\\s+\\d+\\s*$"))))
        << "embedded subset: " << line.toStdString();
  }
  faces.removeDuplicates();
  faces.sort();
  EXPECT_EQ(faces, (QStringList{u"NotoSans-Bold"_qs, u"NotoSans-Regular"_qs})) << lines.join(u'\n').toStdString();

  // The pages as pictures, for review.
  const QString pictures = QDir(QStringLiteral(VELDRIN_UI_PICTURES_DIR)).filePath(QStringLiteral("report"));
  QDir().mkpath(pictures);
  run(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"), pdf.path,
                                   QDir(pictures).filePath(QStringLiteral("report_page"))});
  EXPECT_TRUE(QFile::exists(QDir(pictures).filePath(QStringLiteral("report_page-1.png"))));
  QFile::remove(QDir(pictures).filePath(QStringLiteral("report.pdf")));
  QFile::copy(pdf.path, QDir(pictures).filePath(QStringLiteral("report.pdf")));
}

}  // namespace
}  // namespace client::procedure_log
