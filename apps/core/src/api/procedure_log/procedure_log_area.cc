// The area `procedure_log`: entries read, listed, saved, deleted and restored, the
// journal's facets, drafts, templates and the period presets. Gates first, then the
// arguments, then one call of the register's service on the session's reference.
#include "api/dispatch.h"
#include "api/handlers.h"
#include "api/procedure_log/listed_record.h"
#include "api/procedure_log/register_call.h"
#include "app/session.h"
#include "interop/procedure_log/procedure_log.h"

namespace core_api::handlers {

namespace {

namespace convert = interop::procedure_log;
using ::procedure_log::application::service::ProcedureLogService;

// The listed form of an entry needs the current list items and today's date.
Outcome<api::ProcedureRecord> record_of(const ProcedureLogService& service,
                                        const ::procedure_log::application::query::EntryView& view) {
  // The index is fetched on each call, so a handler that has just written gets its record labelled
  // from the lists as they are after the write.
  RESULT_TRY(auto index, lift(service.catalog_index()));
  return convert::record(view, index, service.today());
}

// A draft made from the entry or template that `text` names.
using DraftFrom =
    ::procedure_log::application::ProcedureLogResult<::procedure_log::domain::entry::ProcedureContent> (
        ProcedureLogService::*)(const uuid::Uuid&) const;
// Shared by duplicate_procedure and procedure_from_template, which differ only in the service
// method they pass. That method has to match DraftFrom exactly: const, taking one id and returning
// procedure content.
Outcome<api::ProcedureInput> draft_of(interop::Frame& frame, const std::string& text, DraftFrom make) {
  // The shared reference stays in this scope until the return, so the session object and its
  // service outlive the call even if the App drops its own reference meanwhile.
  RESULT_TRY(auto session, with_session(frame));
  RESULT_TRY(auto id, convert::parse_id(text));
  // A smart pointer has no ->* operator, hence the raw pointer from get(). The inner parentheses
  // are needed too, since a call binds tighter than ->*.
  RESULT_TRY(auto draft, lift((session->procedure_log.service.get()->*make)(id)));
  return convert::input_from(draft);
}

}  // namespace

Outcome<std::optional<api::ProcedureRecord>> get_procedure(interop::Frame& frame,
                                                           api::get_procedure_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  RESULT_TRY(auto id, convert::parse_id(args.id));
  const auto& service = *session->procedure_log.service;
  RESULT_TRY(auto view, lift(service.get(id)));
  // Two layers are unwrapped: a failed read has already returned as an error above, while an id
  // without an entry is a success holding an empty optional.
  if (!view) return std::optional<api::ProcedureRecord>();
  RESULT_TRY(auto record, record_of(service, *view));
  return std::optional<api::ProcedureRecord>(std::move(record));
}

// The listing is encoded record by record into the reply, each record built from its row
// (or its bytes kept from the last listing) and dropped once written: no list of 10,000
// records is held, moved and freed, and the blocks one record takes are reused by the next.
Outcome<void> list_procedures(interop::Frame& frame, api::list_procedures_args& args, api::Writer& reply) {
  // This handler writes its own success frame, so each step that can return an error comes before
  // the first byte goes into reply.
  RESULT_TRY(auto session, with_session(frame));
  RESULT_TRY(auto query, convert::entry_query(args.query));
  const auto& service = *session->procedure_log.service;
  // The records are built from the stored entries, labelled with the index they were sorted by.
  RESULT_TRY(auto scoped, lift(service.list_scoped(query)));
  // The rows and the date are references into scoped, which therefore has to live until the last
  // record is written.
  const auto& index = scoped.lists->index();
  const auto& today = scoped.today;
  const auto& rows = scoped.listing.rows;
  // May be null, in which case put_listed_record encodes each record and keeps nothing.
  const auto kept = scoped.lists->kept_bytes(scoped.entries, today);
  const api::QuickFilterCounts counts = convert::counts_to(scoped.listing.counts);
  // With 10,000 rows, the eight samples are rows 0, 1250, 2500 and so on up to 8750. If they
  // average 400 bytes, the block gets 500 per row, so 5,000,005 bytes plus the counts. With no
  // rows the lambda is never called and only the five leading bytes and the counts are reserved.
  reserve_list(reply, rows.size(), api::wire_size(counts),
               [&](std::size_t i) { return convert::record(rows[i], index, today); });
  answer_empty(reply);
  // The count goes ahead of the records, so the loop below has to write exactly one record per
  // row, skipping none.
  reply.count(rows.size());
  // Kept bytes are found by the entry's position in the stored entries, not by its place in the
  // listing. The third stored entry uses slot 2 even when sorting puts it first, so another filter
  // or order still finds the right bytes. The subtraction is valid only while row.entry points
  // into the scoped.entries array.
  for (const auto& row : rows)
    put_listed_record(reply, kept.get(), static_cast<std::size_t>(row.entry - scoped.entries->data()),
                      [&] { return convert::record(row, index, today); });
  api::put(reply, counts);
  return {};
}

Outcome<std::vector<api::ColumnFacet>> list_procedure_facets(interop::Frame& frame,
                                                             api::list_procedure_facets_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  RESULT_TRY(auto query, convert::entry_query(args.query));
  RESULT_TRY(auto facets,
             lift(session->procedure_log.service->facets(query, convert::column_from(args.column))));
  // The facets keep the order in which the service returned them.
  std::vector<api::ColumnFacet> out;
  out.reserve(facets.size());
  for (const auto& facet : facets) out.push_back(convert::facet_to(facet));
  return out;
}

Outcome<api::ProcedureRecord> save_procedure(interop::Frame& frame, api::save_procedure_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  // Both the id and the content are converted before the service is called, so malformed input
  // returns before anything is stored.
  RESULT_TRY(auto id, convert::parse_id(args.id));
  RESULT_TRY(auto content, convert::content_from(args.input));
  auto& service = *session->procedure_log.service;
  RESULT_TRY(auto view, lift(service.save(id, std::move(content))));
  // Built from the view that save returned, without reading the entry a second time.
  return record_of(service, view);
}

Outcome<void> delete_procedure(interop::Frame& frame, api::delete_procedure_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  RESULT_TRY(auto id, convert::parse_id(args.id));
  // The service's result carries no value, so lift alone gives the whole answer: empty success or
  // the converted error.
  return lift(session->procedure_log.service->remove(id));
}

Outcome<api::ProcedureRecord> restore_procedure(interop::Frame& frame, api::restore_procedure_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  RESULT_TRY(auto id, convert::parse_id(args.id));
  auto& service = *session->procedure_log.service;
  RESULT_TRY(auto view, lift(service.restore(id)));
  return record_of(service, view);
}

Outcome<api::ProcedureInput> blank_procedure(interop::Frame& frame, api::blank_procedure_args&) {
  RESULT_TRY(auto session, with_session(frame));
  // No lift here: blank_draft hands back the draft itself rather than a result that could hold an
  // error.
  return convert::input_from(session->procedure_log.service->blank_draft());
}

Outcome<api::ProcedureInput> duplicate_procedure(interop::Frame& frame, api::duplicate_procedure_args& args) {
  return draft_of(frame, args.id, &ProcedureLogService::draft_from_entry);
}

Outcome<std::optional<api::ProcedureInput>> duplicate_last_procedure(interop::Frame& frame,
                                                                     api::duplicate_last_procedure_args&) {
  RESULT_TRY(auto session, with_session(frame));
  RESULT_TRY(auto draft, lift(session->procedure_log.service->draft_from_last()));
  // Having no last entry to copy is not an error: the client gets a success with an empty
  // optional.
  if (!draft) return std::optional<api::ProcedureInput>();
  return std::optional<api::ProcedureInput>(convert::input_from(*draft));
}

Outcome<api::ProcedureInput> procedure_from_template(interop::Frame& frame,
                                                     api::procedure_from_template_args& args) {
  return draft_of(frame, args.id, &ProcedureLogService::draft_from_template);
}

Outcome<std::vector<api::ProcedureTemplate>> list_templates(interop::Frame& frame,
                                                            api::list_templates_args&) {
  RESULT_TRY(auto session, with_session(frame));
  RESULT_TRY(auto templates, lift(session->procedure_log.service->templates()));
  std::vector<api::ProcedureTemplate> out;
  out.reserve(templates.size());
  // Just the id and the name are sent. A template's content reaches the client as a draft, through
  // procedure_from_template.
  for (const auto& t : templates) out.push_back(api::ProcedureTemplate{t.id.to_string(), t.name});
  return out;
}

Outcome<api::ProcedureTemplate> save_template_from_procedure(interop::Frame& frame,
                                                             api::save_template_from_procedure_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  // The input passes through the same conversion as in save_procedure, so input that it refuses
  // there cannot become a template either.
  RESULT_TRY(auto content, convert::content_from(args.input));
  const auto kept = ::procedure_log::domain::templates::TemplateContent::from_procedure(content);
  // No id is passed in, so the one answered below is taken from the saved template.
  RESULT_TRY(auto saved, lift(session->procedure_log.service->save_template(std::nullopt, args.name, kept)));
  return api::ProcedureTemplate{saved.id.to_string(), saved.name};
}

Outcome<void> delete_template(interop::Frame& frame, api::delete_template_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  RESULT_TRY(auto id, convert::parse_id(args.id));
  return lift(session->procedure_log.service->delete_template(id));
}

Outcome<api::DateRange> resolve_timeframe(interop::Frame& frame, api::resolve_timeframe_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  // The preset crosses by number through int, so both enumerations must list their presets in the
  // same order. The range comes back directly, without a lift, which leaves the session gate as
  // the only source of an error.
  const auto range = session->procedure_log.service->resolve_timeframe(
      static_cast<::procedure_log::application::analytics::TimeframePreset>(static_cast<int>(args.preset)));
  return api::DateRange{convert::date_to(range.start), convert::date_to(range.end)};
}

}  // namespace core_api::handlers
