// "Rapport d’activité": the PDF of a period's statistics, with its comparison when one was
// asked. Laid out as one flowing column of texts and bordered tables on A4 pages, in the
// two faces of the interface compiled into the application, so that the file looks the
// same whatever fonts the machine has. Every label enters as plain text.
#pragma once

#include <QtCore/qbytearray.h>
#include <QtCore/qdatetime.h>
#include <QtCore/qstring.h>

#include "api/records.h"
#include "modules/procedure_log/presentation/export/export_controller.h"
#include "result/result.h"

namespace client {
class AppFormats;
class AppLocalizations;
}  // namespace client

namespace client::procedure_log {

// The report's two TrueType faces, regular and bold, read from the application's
// resources and registered with the font database once per process.
struct ReportFonts {
  QByteArray regular;
  QByteArray bold;
  // The family the two faces registered under.
  QString family;

  // On the GUI thread. Fails when a face is missing or cannot be registered.
  static result::Result<ReportFonts, ReportFailure> load();
};

// The finished PDF. Reentrant: runs on any thread.
result::Result<QByteArray, ReportFailure> buildAnalyticsReport(const ReportFonts& fonts, const AppFormats& formats,
                                                               const QDateTime& generatedAt,
                                                               const AppLocalizations& messages,
                                                               const api::AnalyticsReport& report);

// What the export tab needs to make reports: the fonts, loaded now.
ReportPreparer analyticsReportPreparer();

}  // namespace client::procedure_log
