/*
 * Maps each kind of export file to its label, extension, MIME type and icon, with one switch per
 * property. The return after each switch is reached only by a value outside the enum and gives an
 * empty string or no icon. The switches have no default, so compiler warnings about unhandled enum
 * values can point out what a new kind still needs.
 */
#include "modules/procedure_log/presentation/export/export_kind.h"

namespace client::procedure_log {

QString ExportKinds::label(ExportKind kind) {
  switch (kind) {
    case ExportKind::excel: return QStringLiteral("Excel");
    case ExportKind::csv: return QStringLiteral("CSV");
    case ExportKind::pdf: return QStringLiteral("PDF");
  }
  return {};
}

QString ExportKinds::extension(ExportKind kind) {
  switch (kind) {
    case ExportKind::excel: return QStringLiteral("xlsx");
    case ExportKind::csv: return QStringLiteral("csv");
    case ExportKind::pdf: return QStringLiteral("pdf");
  }
  return {};
}

QString ExportKinds::mimeType(ExportKind kind) {
  switch (kind) {
    case ExportKind::excel: return QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    case ExportKind::csv: return QStringLiteral("text/csv");
    case ExportKind::pdf: return QStringLiteral("application/pdf");
  }
  return {};
}

AppIcon ExportKinds::icon(ExportKind kind) {
  switch (kind) {
    case ExportKind::excel: return AppIcon::document;
    case ExportKind::csv: return AppIcon::menu;
    case ExportKind::pdf: return AppIcon::document;
  }
  return AppIcon::none;
}

}  // namespace client::procedure_log
