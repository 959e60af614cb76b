// The area `catalog`, its half that serves the user's lists: items read, found or
// created, renamed, merged, deleted, archived, coloured and linked to acts. Every item
// answered is described afresh, so its usage and reference data are current.
#include "api/dispatch.h"
#include "api/handlers.h"
#include "api/procedure_log/register_call.h"
#include "app/session.h"
#include "interop/catalog/catalog.h"
#include "interop/procedure_log/procedure_log.h"

namespace core_api::handlers {

namespace {

namespace convert = interop::procedure_log;
using ::procedure_log::application::catalog_service::CatalogService;
using ::procedure_log::domain::catalog::CatalogItem;
using ::procedure_log::domain::catalog::CatalogKind;

// Shared ending of the calls that answer one item. It takes the service's result unopened, so a
// caller can pass the change itself as the argument; the change has therefore already run when
// this body starts. A failed change is answered with its own error and describe is skipped. When
// describe fails, the caller gets an error although the change before it succeeded.
Outcome<api::CatalogItem> described(const CatalogService& catalogs,
                                    ::procedure_log::application::ProcedureLogResult<CatalogItem> item) {
  RESULT_TRY(auto found, lift(std::move(item)));
  RESULT_TRY(auto entry, lift(catalogs.describe(found)));
  return interop::catalog::item_to(entry);
}

// Converts by number, not by name: the wire's value 1 becomes the domain's value 1. Both enums
// must therefore keep the same numbering, and a kind added or moved in one has to be added or
// moved in the other. No range check is made here.
CatalogKind kind_of(api::CatalogKind kind) { return static_cast<CatalogKind>(static_cast<int>(kind)); }

// Keeps a missing text apart from an empty one: no text gives nullopt, an empty text gives a view
// of length 0. The view points into the caller's string, so that string must outlive its use; the
// handlers pass fields of their arguments, which last for the whole call.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

}  // namespace

// The context identifiers are parsed before the lists are read, so a parse error ends the call
// without a listing. The answer keeps the order in which the service returns the entries.
Outcome<std::vector<api::CatalogItem>> list_catalog(interop::Frame& frame, api::list_catalog_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  RESULT_TRY(auto context, convert::parse_ids(args.context_ids));
  RESULT_TRY(auto entries,
             lift(session->procedure_log.catalogs->list(kind_of(args.kind), args.include_archived, context)));
  std::vector<api::CatalogItem> out;
  out.reserve(entries.size());
  for (const auto& entry : entries) out.push_back(interop::catalog::item_to(entry));
  return out;
}

Outcome<api::CatalogItem> ensure_catalog_item(interop::Frame& frame, api::ensure_catalog_item_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  auto& catalogs = *session->procedure_log.catalogs;
  // The service call is evaluated first, as an argument, and its result, good or bad, goes
  // straight into described. A code left out reaches the service as nullopt.
  return described(catalogs, catalogs.ensure(kind_of(args.kind), args.label, view_of(args.code)));
}

// The label and the code are handed over together on each call; a code left out is passed as
// nullopt, not as an empty text.
Outcome<api::CatalogItem> update_catalog_item(interop::Frame& frame, api::update_catalog_item_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  RESULT_TRY(auto id, convert::parse_id(args.id));
  auto& catalogs = *session->procedure_log.catalogs;
  return described(catalogs, catalogs.update(id, args.label, view_of(args.code)));
}

// Both identifiers are parsed before the merge starts, so a malformed target cannot leave the
// source half treated. When both are malformed, the source's error is the one answered.
Outcome<std::uint32_t> merge_catalog_items(interop::Frame& frame, api::merge_catalog_items_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  RESULT_TRY(auto source, convert::parse_id(args.source_id));
  RESULT_TRY(auto target, convert::parse_id(args.target_id));
  RESULT_TRY(auto rewritten, lift(session->procedure_log.catalogs->merge(source, target)));
  // The service's count is brought to the 32-bit number of the wire by the shared converter.
  return convert::count_to(rewritten);
}

// Success carries no value, since there is no item left to describe.
Outcome<void> delete_catalog_item(interop::Frame& frame, api::delete_catalog_item_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  RESULT_TRY(auto id, convert::parse_id(args.id));
  return lift(session->procedure_log.catalogs->remove(id));
}

Outcome<api::CatalogItem> set_catalog_item_acts(interop::Frame& frame,
                                                api::set_catalog_item_acts_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  RESULT_TRY(auto id, convert::parse_id(args.id));
  RESULT_TRY(auto acts, convert::parse_ids(args.act_ids));
  auto& catalogs = *session->procedure_log.catalogs;
  // The parsed list is moved into the service and must not be used after this line.
  return described(catalogs, catalogs.set_acts(id, std::move(acts)));
}

Outcome<api::CatalogItem> set_catalog_item_archived(interop::Frame& frame,
                                                    api::set_catalog_item_archived_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  RESULT_TRY(auto id, convert::parse_id(args.id));
  auto& catalogs = *session->procedure_log.catalogs;
  // One call serves both directions: the flag says whether the item is to be archived or not.
  return described(catalogs, catalogs.set_archived(id, args.archived));
}

// The colour crosses by its number, as the kind does in kind_of, so the wire's and the domain's
// TagColor must keep the same numbering. The identifier is parsed first, so a malformed one ends
// the call before any colour is set.
Outcome<api::CatalogItem> set_catalog_item_color(interop::Frame& frame,
                                                 api::set_catalog_item_color_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  RESULT_TRY(auto id, convert::parse_id(args.id));
  auto& catalogs = *session->procedure_log.catalogs;
  return described(catalogs, catalogs.set_color(id, static_cast<::procedure_log::domain::catalog::TagColor>(
                                                        static_cast<int>(args.color))));
}

// Casts in the opposite direction to set_catalog_item_color and rests on the same shared
// numbering, so a colour answered here can be sent back there unchanged.
Outcome<api::TagColor> next_tag_color(interop::Frame& frame, api::next_tag_color_args&) {
  RESULT_TRY(auto session, with_session(frame));
  RESULT_TRY(auto color, lift(session->procedure_log.catalogs->next_tag_color()));
  return static_cast<api::TagColor>(static_cast<int>(color));
}

// The code goes to the service as it came, with no check here; a refusal comes back through
// described as the error of the call.
Outcome<api::CatalogItem> add_reference_act(interop::Frame& frame, api::add_reference_act_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  auto& catalogs = *session->procedure_log.catalogs;
  return described(catalogs, catalogs.add_reference_act(args.code));
}

}  // namespace core_api::handlers
