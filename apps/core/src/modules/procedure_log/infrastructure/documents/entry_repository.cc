/*
 * Stores procedure entries as CRDT maps, one per entry, and reads them back as domain values. The
 * whole list comes from the cache, a single entry straight from the document. Saves and deletions
 * both pass through write_patching, which edits the document, reads the touched entries back and
 * merges them into the cached list. Because entries carry patient texts, the lists and entries
 * built on the way are zeroed when they are given up.
 */
#include "modules/procedure_log/infrastructure/documents/entry_repository.h"

#include <algorithm>

#include "foundation/crdt/values.h"
#include "modules/procedure_log/domain/repository/wipe.h"
#include "modules/procedure_log/infrastructure/documents/errors.h"
#include "modules/procedure_log/infrastructure/documents/schema.h"

namespace procedure_log::infrastructure {

namespace {

namespace fc = foundation::crdt;
namespace values = domain::values;
using ::crdt::ObjId;
using domain::entry::ProcedureEntry;
using domain::repository::EntryList;
using domain::repository::RepositoryResult;
using schema::CrdtResult;
using schema::MapFields;
using schema::code_of;
using schema::code_text;

// Lets an empty string be passed as no value; the reader then leaves the field at its empty
// default. The view points into the caller's string, which must outlive its use.
std::optional<std::string_view> text_or_none(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// Returns an owned string, so a caller that needs a view must first keep the result in a local, as
// write_fields does with the birth date.
std::optional<std::string> date_text(const std::optional<calendar::CalendarDate>& date) {
  if (!date) return std::nullopt;
  return date->to_string();
}

// Sets the fields one after another and stops at the first error, with the earlier fields already
// set in the map. The caller has to return that error out of its change callback.
CrdtResult<void> write_fields(::crdt::Document& doc, ObjId map, const ProcedureEntry& entry) {
  const domain::entry::ProcedureContent& content = entry.content;
  const std::string surgery_date = content.surgery_date.to_string();
  RESULT_TRY_VOID(fc::set_str(doc, map, "surgery_date", surgery_date));
  RESULT_TRY_VOID(fc::set_str(doc, map, "patient_last_name", text_or_none(content.patient_last_name)));
  RESULT_TRY_VOID(fc::set_str(doc, map, "patient_first_name", text_or_none(content.patient_first_name)));
  const auto birth_date = date_text(content.patient_birth_date);
  RESULT_TRY_VOID(fc::set_str(doc, map, "patient_birth_date",
                              birth_date ? std::optional<std::string_view>(*birth_date) : std::nullopt));
  RESULT_TRY_VOID(fc::set_str(doc, map, "patient_sex", code_text(content.patient_sex)));
  RESULT_TRY_VOID(schema::set_ids(doc, map, "tag_ids", content.tag_ids));
  RESULT_TRY_VOID(schema::set_ids(doc, map, "pathology_id", content.clinical.pathology_ids));
  RESULT_TRY_VOID(fc::set_str(doc, map, "laterality", code_text(content.clinical.laterality)));
  RESULT_TRY_VOID(schema::set_surgeries(doc, map, content.clinical.surgeries));
  RESULT_TRY_VOID(schema::set_id(doc, map, "laboratory_id", content.clinical.laboratory_id));
  RESULT_TRY_VOID(fc::set_i64(doc, map, "duration_minutes",
                              content.clinical.duration
                                  ? std::optional<std::int64_t>(content.clinical.duration->minutes())
                                  : std::nullopt));
  RESULT_TRY_VOID(fc::set_text(doc, map, "notes", content.clinical.notes));
  const domain::entry::BillingDetails& billing = content.billing;
  RESULT_TRY_VOID(schema::set_billed_acts(doc, map, billing.acts));
  RESULT_TRY_VOID(fc::set_i64(
      doc, map, "over_fee_cents", billing.over_fee ? std::optional(billing.over_fee->cents()) : std::nullopt));
  // The standard beneficiary is passed as no value rather than as its code.
  RESULT_TRY_VOID(fc::set_str(doc, map, "beneficiary",
                              billing.beneficiary == domain::fees::Beneficiary::standard
                                  ? std::nullopt
                                  : std::optional(domain::code(billing.beneficiary))));
  RESULT_TRY_VOID(schema::set_flag(doc, map, "emergency", billing.emergency));
  RESULT_TRY_VOID(fc::set_str(doc, map, "over_fee_reason", code_text(billing.over_fee_reason)));
  RESULT_TRY_VOID(schema::set_flag(doc, map, "estimate_given", billing.estimate_given));
  RESULT_TRY_VOID(schema::set_dismissed_suggestions(doc, map, billing.dismissed_suggestions));

  std::vector<std::string> payment_slots;
  payment_slots.reserve(content.payment.payments.size());
  std::string key;
  // Payments have no map of their own: each is spread over keys in the entry's map that carry its
  // id, such as "payment:<id>:date" and "payment:<id>:amount_cents". Two payments thus never share
  // a key unless they share an id.
  for (const auto& payment : content.payment.payments) {
    payment_slots.push_back(payment.id.to_string());
    // The name is built in one shared buffer, so the returned reference holds only until the next
    // call. Use one call per setter, and never keep two results at once.
    const auto field = [&](std::string_view name) -> const std::string& {
      key.assign("payment:").append(payment_slots.back()).append(":").append(name);
      return key;
    };
    const std::string date = payment.date.to_string();
    RESULT_TRY_VOID(fc::set_str(doc, map, field("date"), date));
    RESULT_TRY_VOID(fc::set_str(doc, map, field("reference"), text_or_none(payment.reference)));
    RESULT_TRY_VOID(fc::set_i64(doc, map, field("amount_cents"), payment.amount_cents));
    RESULT_TRY_VOID(fc::set_str(doc, map, field("kind"), code_text(payment.kind)));
  }
  // Must follow the loop, which fills the list of ids to keep. It also runs when the entry has no
  // payments, with an empty list.
  RESULT_TRY_VOID(schema::forget_unlisted(doc, map, "payment:", payment_slots));
  RESULT_TRY_VOID(schema::set_flag(doc, map, "payments_settled", content.payment.settled));

  const domain::adverse_event::AdverseEvent& event = content.adverse_event;
  RESULT_TRY_VOID(schema::set_flag(doc, map, "adverse_event", event.occurred));
  RESULT_TRY_VOID(schema::set_id(doc, map, "adverse_event_type_id", event.type_id));
  RESULT_TRY_VOID(fc::set_str(doc, map, "adverse_event_severity", code_text(event.severity)));
  // An empty description makes no key, but empties one that is there.
  bool write_description = !event.description.empty();
  if (!write_description) {
    RESULT_TRY(const auto stored, fc::get_text(doc, map, "adverse_event_description"));
    write_description = stored.has_value();
  }
  if (write_description) RESULT_TRY_VOID(fc::set_text(doc, map, "adverse_event_description", event.description));

  const domain::entry::FollowUpDetails& follow_up = content.follow_up;
  RESULT_TRY_VOID(fc::set_str(doc, map, "post_op_outcome", code_text(follow_up.post_op_outcome)));
  RESULT_TRY_VOID(fc::set_text(doc, map, "follow_up_notes", follow_up.follow_up_notes));
  RESULT_TRY_VOID(fc::set_str(doc, map, "satisfaction", code_text(follow_up.satisfaction)));
  RESULT_TRY_VOID(schema::set_dismissed_attention(doc, map, content.dismissed_attention));

  // The creation time is written only if none is stored, so saving an entry again keeps the first
  // one; updated_at is replaced on every save.
  RESULT_TRY(const auto created, fc::get_timestamp(doc, map, "created_at"));
  if (!created) RESULT_TRY_VOID(fc::set_timestamp(doc, map, "created_at", schema::to_millis(entry.created_at)));
  RESULT_TRY_VOID(fc::set_timestamp(doc, map, "updated_at", schema::to_millis(entry.updated_at)));
  return fc::set_timestamp(doc, map, "deleted_at",
                           entry.deleted_at ? std::optional(schema::to_millis(*entry.deleted_at)) : std::nullopt);
}

}  // namespace

// Decodes one map into an entry. The surgery date is the one field it cannot do without: if that
// is missing or unreadable, the result is an empty optional, not an error. Errors come only from
// loading the fields or resolving a text. The caller supplies the field buffer so that a list read
// can reuse it from map to map.
CrdtResult<std::optional<ProcedureEntry>> read_entry_map(const ::crdt::Document& doc, const uuid::Uuid& id,
                                                         ObjId map, MapFields& fields) {
  RESULT_TRY_VOID(fields.refill(doc, map));
  const auto surgery_date = fields.date("surgery_date");
  if (!surgery_date) return std::optional<ProcedureEntry>{};

  ProcedureEntry entry;
  // Zeroes the local entry on every way out, including an error from a later text read, when the
  // patient's names are already copied. It is declared after the entry so that it runs before the
  // entry is destroyed; on success the returned value has been moved out by then.
  const domain::WipedOnExit<ProcedureEntry> wiped(entry);
  entry.id = id;
  const auto created = fields.timestamp("created_at");
  entry.created_at = (created ? schema::from_millis(*created) : std::nullopt).value_or(calendar::UtcDateTime());

  domain::entry::ProcedureContent& content = entry.content;
  content.surgery_date = *surgery_date;
  if (const std::string* last = fields.str("patient_last_name")) content.patient_last_name = *last;
  if (const std::string* first = fields.str("patient_first_name")) content.patient_first_name = *first;
  content.patient_birth_date = fields.date("patient_birth_date");
  content.patient_sex = code_of<values::Sex>(fields.str("patient_sex"));
  content.tag_ids = fields.ids("tag_ids");

  domain::entry::ClinicalDetails& clinical = content.clinical;
  clinical.pathology_ids = fields.ids("pathology_id");
  clinical.laterality = code_of<values::Laterality>(fields.str("laterality"));
  clinical.surgeries = schema::surgeries_of(fields);
  clinical.laboratory_id = fields.id("laboratory_id");
  // A stored number that from_minutes refuses leaves the duration unset and the rest of the entry
  // readable. The over-fee below is treated the same way.
  if (const auto minutes = fields.i64("duration_minutes")) {
    if (auto duration = values::SurgeryDuration::from_minutes(*minutes)) clinical.duration = *duration;
  }
  RESULT_TRY(clinical.notes, schema::text_of(doc, fields.text("notes")));

  domain::entry::BillingDetails& billing = content.billing;
  billing.acts = schema::billed_acts_of(fields);
  if (const auto cents = fields.i64("over_fee_cents")) {
    if (auto money = values::Money::from_cents(*cents)) billing.over_fee = *money;
  }
  const schema::Circumstances circumstances = schema::circumstances_of(fields);
  billing.beneficiary = circumstances.beneficiary;
  billing.emergency = circumstances.emergency;
  billing.over_fee_reason = circumstances.over_fee_reason;
  billing.estimate_given = circumstances.estimate_given;
  billing.dismissed_suggestions = schema::dismissed_suggestions_of(fields);

  content.payment = schema::payments_of(fields);

  domain::adverse_event::AdverseEvent& event = content.adverse_event;
  event.occurred = fields.flag("adverse_event");
  event.type_id = fields.id("adverse_event_type_id");
  event.severity = code_of<domain::adverse_event::AdverseEventSeverity>(fields.str("adverse_event_severity"));
  RESULT_TRY(event.description, schema::text_of(doc, fields.text("adverse_event_description")));

  content.follow_up.post_op_outcome = code_of<values::PostOpOutcome>(fields.str("post_op_outcome"));
  RESULT_TRY(content.follow_up.follow_up_notes, schema::text_of(doc, fields.text("follow_up_notes")));
  content.follow_up.satisfaction = code_of<values::Satisfaction>(fields.str("satisfaction"));
  content.dismissed_attention = schema::dismissed_attention_of(fields);

  const auto updated = fields.timestamp("updated_at");
  // Falls back to the creation time, so created_at must be settled first. An entry with a creation
  // time and no stored update reads as last updated when it was created.
  entry.updated_at = (updated ? schema::from_millis(*updated) : std::nullopt).value_or(entry.created_at);
  // An entry with a deletion time is still returned, with deleted_at set; neither the list nor the
  // single read filters it out.
  if (const auto deleted = fields.timestamp("deleted_at")) entry.deleted_at = schema::from_millis(*deleted);
  return std::optional<ProcedureEntry>(std::move(entry));
}

// Gives an empty optional, without an error, in three cases: the key is not an id, the root has no
// map under it, or the map does not read as an entry. The read-back after a deletion depends on
// this to tell a removed entry from a failed read.
CrdtResult<std::optional<ProcedureEntry>> read_entry(const ::crdt::Document& doc, std::string_view key) {
  const auto id = schema::parse_key(key);
  if (!id) return std::optional<ProcedureEntry>{};
  RESULT_TRY(const std::optional<ObjId> map, fc::get_map(doc, ::crdt::kRoot, key));
  if (!map) return std::optional<ProcedureEntry>{};
  MapFields fields;
  return read_entry_map(doc, *id, *map, fields);
}

CrdtResult<std::vector<ProcedureEntry>> read_entries(const ::crdt::Document& doc) {
  RESULT_TRY(const auto maps, schema::root_maps(doc));
  std::vector<ProcedureEntry> entries;
  // If a later map fails, the entries decoded so far are zeroed before the vector frees them.
  const domain::WipedOnExit<std::vector<ProcedureEntry>> wiped(entries);
  // There is at most one entry per map, so the vector never grows during the loop and never leaves
  // old copies of texts in freed storage.
  entries.reserve(maps.size());
  MapFields fields;
  for (const auto& [id, map] : maps) {
    RESULT_TRY(std::optional<ProcedureEntry> entry, read_entry_map(doc, id, map, fields));
    if (entry) entries.push_back(std::move(*entry));
  }
  return entries;
}

CrdtResult<void> write_entry(::crdt::Document& doc, const ProcedureEntry& entry) {
  RESULT_TRY(const ObjId map, schema::ensure_root_map(doc, entry.id));
  return write_fields(doc, map, entry);
}

RepositoryResult<EntryList> DocumentProcedureRepository::all() const {
  return cache_.get(handle_, [](const ::crdt::Document& doc) { return read_entries(doc); });
}

// Reads the document directly and decodes one map, neither using nor filling the cached list.
RepositoryResult<std::optional<ProcedureEntry>> DocumentProcedureRepository::get(const uuid::Uuid& id) const {
  const std::string key = id.to_string();
  return read_document(handle_, [&](const ::crdt::Document& doc) { return read_entry(doc, key); });
}

RepositoryResult<void> DocumentProcedureRepository::save(const ProcedureEntry& entry) {
  return save_all(std::span(&entry, 1));
}

// The ids are gathered first because write_patching needs to know which entries to read back. If
// an id occurs twice, both are written in order and the later one sets the final fields; the
// read-back then takes that id once.
RepositoryResult<void> DocumentProcedureRepository::save_all(std::span<const ProcedureEntry> entries) {
  std::vector<uuid::Uuid> ids;
  ids.reserve(entries.size());
  for (const ProcedureEntry& entry : entries) ids.push_back(entry.id);
  return write_patching(ids, [&](::crdt::Document& doc) -> CrdtResult<void> {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      RESULT_TRY_VOID(write_entry(doc, entries[i]));
      if (fault_) {
        // The hook runs after the entry at that index is written, so a fault at 0 still leaves one
        // entry set in the document being edited.
        if (auto fault = fault_(i)) return result::unexpected(std::move(*fault));
      }
    }
    return {};
  });
}

// An id whose map is gone reads back as no entry, and the merge then leaves it out of the cached
// list.
RepositoryResult<void> DocumentProcedureRepository::delete_all(std::span<const uuid::Uuid> ids) {
  return write_patching(ids, [&](::crdt::Document& doc) { return schema::delete_objects(doc, ids); });
}

namespace {

// An entry as a change left it; none when it no longer reads as an entry.
using Written = std::pair<uuid::Uuid, std::optional<ProcedureEntry>>;

// `old` (in key order, as `read_entries` gives it: the ids' byte order) with the written
// entries (in id order, each id once) moved in, in their place. A list left half made (out
// of memory), and an entry whose copy it cut short, are zeroed before they go.
std::vector<ProcedureEntry> patched(const std::vector<ProcedureEntry>& old, std::vector<Written>& written) {
  // Declared outside the try block so that the handler can still reach it and zero what it holds.
  std::vector<ProcedureEntry> out;
  try {
    // Room for all first: an entry moved in is never moved again.
    out.reserve(old.size() + written.size());
    auto next = written.begin();
    auto take = [&out](Written& w) {
      // A written id without an entry adds nothing, which is how a deleted entry leaves the list.
      if (w.second) out.push_back(std::move(*w.second));
    };
    auto at = old.begin();
    // Merges two sorted runs. With old entries A, C, D and written B (new), C (deleted), E (new):
    // A is copied, B goes in before C, C is matched and adds nothing, D is copied, and E is left
    // for the last loop. The result is A, B, D, E.
    for (; at != old.end() && next != written.end(); ++at) {
      for (; next != written.end() && next->first < at->id; ++next) take(*next);
      if (next != written.end() && next->first == at->id) {
        take(*next++);
        continue;
      }
      // The old list is const, so its untouched entries are copied; only the written ones may be
      // moved.
      out.push_back(domain::wiping_copy(*at));
    }
    // The merge stops when either run is used up, so at most one of these two loops has anything
    // to do.
    for (; at != old.end(); ++at) out.push_back(domain::wiping_copy(*at));
    for (; next != written.end(); ++next) take(*next);
  } catch (...) {
    domain::wipe_texts(out);
    // Passed on to write_patching, which catches it and leaves the cache on its old heads.
    throw;
  }
  return out;
}

// Runs `f` however the scope is left.
template <class F>
class Finally {
 public:
  explicit Finally(F f) : f_(std::move(f)) {}
  // With copying deleted and no move declared, the callable cannot end up in two guards and run
  // twice.
  Finally(const Finally&) = delete;
  Finally& operator=(const Finally&) = delete;
  // A destructor is noexcept by default, so an exception from the callable would end the program;
  // pass only callables that do not throw.
  ~Finally() { f_(); }

 private:
  F f_;
};

}  // namespace

// Runs the edit as one change, then brings the cached list up to date from the entries it touched.
// The ids must name every entry the edit alters or removes: one left out would keep its old state
// in a list now filed under the new heads.
template <class Edit>
RepositoryResult<void> DocumentProcedureRepository::write_patching(std::span<const uuid::Uuid> ids, Edit&& edit) {
  // The journal lists again after each save: the entries a small change wrote are read back
  // under its lock and put in the cached list in place of their old state, rather than every
  // entry decoded again. A large one (an import) leaves the next list to decode.
  // The patch only saves time: once the change is stored, nothing it does (out of memory
  // reading back or copying the list) may fail the save or keep its notice from being sent;
  // the cache then still holds the list of the old heads, and the next list decodes whole.
  constexpr std::size_t kMostPatched = 256;
  std::vector<::crdt::ChangeHash> before;
  // Stays empty unless every touched entry was read back, and that emptiness is the sign below not
  // to patch.
  std::vector<::crdt::ChangeHash> after;
  std::vector<Written> written;
  // What was read back and not kept, and what moving it left behind, is zeroed like a list.
  const Finally wipe_written([&written]() noexcept {
    for (auto& [id, entry] : written) {
      if (entry) domain::wipe_texts(*entry);
    }
  });
  auto done = write_change(
      handle_,
      [&](::crdt::Document& doc) {
        // Taken before the edit, which moves the heads on; the cached list can be patched only if
        // it belongs to exactly this state.
        before = doc.heads();
        return edit(doc);
      },
      [&](const ::crdt::Document& doc) noexcept {
        // The limit counts the ids as given, repeats included: 256 are patched, 257 are not.
        // Without a cached list of the old state there is nothing to merge into, so reading back
        // would be wasted.
        if (ids.size() > kMostPatched || !cache_.holds(before)) return;
        try {
          // Read in id order, each once: the entries are then never moved onto one another,
          // which would free a text unzeroed.
          std::vector<uuid::Uuid> order(ids.begin(), ids.end());
          // Besides dropping repeats, this gives the id order that the merge relies on: ids B, A,
          // B become A, B.
          std::sort(order.begin(), order.end());
          order.erase(std::unique(order.begin(), order.end()), order.end());
          written.reserve(order.size());
          for (const uuid::Uuid& id : order) {
            // The hook gets the number of entries read so far, which is also the index of this id.
            // It is called inside the try block, so an exception from it only gives up the patch.
            if (read_back_fault_) read_back_fault_(written.size());
            auto entry = read_entry(doc, id.to_string());
            // Leaves with the new heads still empty, so a partly filled set is never merged; the
            // guard above zeroes what was read.
            if (!entry) return;
            written.emplace_back(id, std::move(*entry));
          }
          // Set last, once all the ids have been read.
          after = doc.heads();
        } catch (...) {
          // The callback is noexcept, so nothing may escape it; the exception ends here and the
          // patch is dropped.
          after.clear();
        }
      });
  // Both conditions are needed: the change itself must have succeeded, and the read-back must be
  // complete.
  if (done && !after.empty()) {
    try {
      // The merge moves the entries out of the written set, so it can serve for one list only.
      cache_.advance(before, std::move(after),
                     [&](const std::vector<ProcedureEntry>& old) { return patched(old, written); });
    } catch (...) {
      // The cache is left as it was, on the old heads.
    }
  }
  return done;
}

}  // namespace procedure_log::infrastructure
