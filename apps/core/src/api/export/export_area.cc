// The area `export`: the preview of a period's export (on every edition) and the export
// file itself, an XLSX workbook or the journal as CSV, with every text from the client.
#include "api/dispatch.h"
#include "api/handlers.h"
#include "api/procedure_log/register_call.h"
#include "app/session.h"
#include "interop/analytics/analytics.h"
#include "interop/export/export.h"

namespace core_api::handlers {

Outcome<api::ExportPreview> export_preview(interop::Frame& frame, api::export_preview_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  RESULT_TRY(auto range, interop::analytics::range_from(args.range));
  RESULT_TRY(auto preview, lift(session->procedure_log.exports->preview(range.start, range.end)));
  return interop::exports::preview_to(preview);
}

Outcome<std::vector<std::uint8_t>> export_procedures(interop::Frame& frame, api::export_procedures_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  // The period before any text is looked at.
  RESULT_TRY(auto request, interop::exports::request_from(args.input));
  RESULT_TRY(auto labels, interop::exports::labels_from(args.labels));
  return lift(session->procedure_log.exports->export_file(request, labels));
}

}  // namespace core_api::handlers
