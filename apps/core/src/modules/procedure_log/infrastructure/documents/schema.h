// The value layouts that the register documents share: id lists, single ids, repeat slots,
// the surgery and act lists, payments, dismissals, the clean-up of key families and the
// removal of root maps. Every function runs inside a read or a change that already holds
// the document's lock; only the CRDT library's own failures are errors, and content that
// is missing, of another kind or unreadable reads as absent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/date.h"
#include "calendar/date_time.h"
#include "crdt/document.h"
#include "modules/procedure_log/domain/attention/keys.h"
#include "modules/procedure_log/domain/entry/adverse_event.h"
#include "modules/procedure_log/domain/entry/surgery.h"
#include "modules/procedure_log/domain/fees/billing.h"
#include "modules/procedure_log/domain/fees/fees.h"
#include "modules/procedure_log/domain/payment/payment.h"
#include "modules/procedure_log/domain/values/codes.h"
#include "uuid/uuid.h"

namespace procedure_log::infrastructure::schema {

template <class T>
using CrdtResult = ::crdt::Result<T>;
using ::crdt::ObjId;

// A UTC date-time from milliseconds since the epoch (floor division); none outside the
// calendar's range.
std::optional<calendar::UtcDateTime> from_millis(std::int64_t millis);
// Whole milliseconds since the epoch; finer parts dropped.
std::int64_t to_millis(const calendar::UtcDateTime& time);

// A root key or payment slot: only the hyphenated lower-case form that every writer
// writes, so that one id cannot sit under two keys.
std::optional<uuid::Uuid> parse_key(std::string_view text);
// The pieces of an id list at runs of Unicode white space; pieces that are not UUIDs (in
// any accepted form) are skipped, order and repeats kept.
std::vector<uuid::Uuid> parse_ids(std::string_view text);

// Reads a stored code; an absent or unknown text reads as no value.
template <class E>
std::optional<E> code_of(const std::string* text) {
  if (text == nullptr) return std::nullopt;
  return domain::from_code<E>(*text);
}

// Writes a code's text, or nothing for no value.
template <class E>
std::optional<std::string_view> code_text(const std::optional<E>& value) {
  if (!value) return std::nullopt;
  return domain::code(*value);
}

// The visible values of one map gathered in a single pass, in ascending key order, for
// the readers that need most of a map's keys.
class MapFields {
 public:
  [[nodiscard]] static CrdtResult<MapFields> read(const ::crdt::Document& doc, ObjId map);
  // Reads another map into this one, reusing its storage: for readers of many maps.
  [[nodiscard]] CrdtResult<void> refill(const ::crdt::Document& doc, ObjId map);

  const ::crdt::Value* find(std::string_view key) const;
  // Calls `f(rest, value)` for every key that starts with `prefix`, in key order.
  template <class F>
  void with_prefix(std::string_view prefix, F&& f) const {
    for (std::size_t at = lower_bound(prefix); at < fields_.size(); ++at) {
      const std::string_view key = key_of(fields_[at]);
      if (!key.starts_with(prefix)) break;
      f(key.substr(prefix.size()), fields_[at].value);
    }
  }

  const std::string* str(std::string_view key) const;
  std::optional<std::int64_t> i64(std::string_view key) const;
  std::optional<std::int64_t> timestamp(std::string_view key) const;
  // An integer other than 0.
  bool flag(std::string_view key) const;
  std::optional<calendar::CalendarDate> date(std::string_view key) const;
  std::vector<uuid::Uuid> ids(std::string_view key) const;
  std::optional<uuid::Uuid> id(std::string_view key) const;
  // The text object's id when the key holds one.
  std::optional<ObjId> text(std::string_view key) const;

 private:
  struct Field {
    std::uint32_t offset;
    std::uint32_t length;
    ::crdt::Value value;
  };
  std::string_view key_of(const Field& field) const { return {keys_.data() + field.offset, field.length}; }
  // The index of the first key not below `key`.
  std::size_t lower_bound(std::string_view key) const;

  std::string keys_;  // every key, run together
  std::vector<Field> fields_;
};

// The content of a text object; empty for none.
[[nodiscard]] CrdtResult<std::string> text_of(const ::crdt::Document& doc, std::optional<ObjId> text);

[[nodiscard]] CrdtResult<std::vector<uuid::Uuid>> get_ids(const ::crdt::Document& doc, ObjId map,
                                                          std::string_view key);
// The hyphenated lower-case texts joined by single spaces; an empty list deletes the key.
[[nodiscard]] CrdtResult<void> set_ids(::crdt::Document& doc, ObjId map, std::string_view key,
                                       std::span<const uuid::Uuid> ids);
[[nodiscard]] CrdtResult<std::optional<uuid::Uuid>> get_id(const ::crdt::Document& doc, ObjId map,
                                                           std::string_view key);
[[nodiscard]] CrdtResult<void> set_id(::crdt::Document& doc, ObjId map, std::string_view key,
                                      const std::optional<uuid::Uuid>& id);

// One slot per element: the id's text for its first occurrence, then the text, "#" and
// k for its k-th.
std::vector<std::string> slots(std::span<const uuid::Uuid> ids);
// The occurrence number of each element (1 for a first occurrence): the k of its slot.
std::vector<std::uint32_t> occurrences(std::span<const uuid::Uuid> ids);
// Appends the slot of an element: the id's hyphenated lower-case text, then "#" and k
// from the second occurrence on.
void append_slot(std::string& out, const uuid::Uuid& id, std::uint32_t k);

using domain::billing::BilledAct;
using domain::surgery::PerformedSurgery;

std::vector<PerformedSurgery> surgeries_of(const MapFields& fields);
std::vector<BilledAct> billed_acts_of(const MapFields& fields);
domain::payment::PaymentDetails payments_of(const MapFields& fields);
std::vector<std::string> dismissed_suggestions_of(const MapFields& fields);
std::vector<domain::attention::AttentionKey> dismissed_attention_of(const MapFields& fields);

[[nodiscard]] CrdtResult<std::vector<PerformedSurgery>> get_surgeries(const ::crdt::Document& doc, ObjId map);
[[nodiscard]] CrdtResult<void> set_surgeries(::crdt::Document& doc, ObjId map,
                                             std::span<const PerformedSurgery> surgeries);
[[nodiscard]] CrdtResult<std::vector<BilledAct>> get_billed_acts(const ::crdt::Document& doc, ObjId map);
[[nodiscard]] CrdtResult<void> set_billed_acts(::crdt::Document& doc, ObjId map, std::span<const BilledAct> acts);

// Payments with a date and 1 to 100,000,000 cents, by (date, id); and the settled flag.
[[nodiscard]] CrdtResult<domain::payment::PaymentDetails> get_payments(const ::crdt::Document& doc, ObjId map);
[[nodiscard]] CrdtResult<domain::adverse_event::AdverseEvent> get_adverse_event(const ::crdt::Document& doc,
                                                                                ObjId map);

struct Circumstances {
  bool emergency = false;
  bool estimate_given = false;
  domain::fees::Beneficiary beneficiary = domain::fees::Beneficiary::standard;
  std::optional<domain::fees::OverFeeReason> over_fee_reason;
  bool operator==(const Circumstances&) const = default;
};
Circumstances circumstances_of(const MapFields& fields);
[[nodiscard]] CrdtResult<Circumstances> get_circumstances(const ::crdt::Document& doc, ObjId map);

// Act codes, ascending, each once.
[[nodiscard]] CrdtResult<std::vector<std::string>> get_dismissed_suggestions(const ::crdt::Document& doc,
                                                                            ObjId map);
[[nodiscard]] CrdtResult<void> set_dismissed_suggestions(::crdt::Document& doc, ObjId map,
                                                         std::span<const std::string> codes);
// The keys a user may dismiss, ascending by code, each once.
[[nodiscard]] CrdtResult<std::vector<domain::attention::AttentionKey>> get_dismissed_attention(
    const ::crdt::Document& doc, ObjId map);
[[nodiscard]] CrdtResult<void> set_dismissed_attention(::crdt::Document& doc, ObjId map,
                                                       std::span<const domain::attention::AttentionKey> keys);

// Deletes every key "prefix" + slot + ":" + ... whose slot is not listed; keys without a
// ":" after the prefix stay.
[[nodiscard]] CrdtResult<void> forget_unlisted(::crdt::Document& doc, ObjId map, std::string_view prefix,
                                               std::span<const std::string> slots);
// Removes the root map of each id; an id whose key holds no map is passed over.
[[nodiscard]] CrdtResult<void> delete_objects(::crdt::Document& doc, std::span<const uuid::Uuid> ids);

// A flag: the integer 1, or no integer.
[[nodiscard]] CrdtResult<void> set_flag(::crdt::Document& doc, ObjId map, std::string_view key, bool value);
// The root map under the id's key, made (replacing any other value) when there is none.
[[nodiscard]] CrdtResult<ObjId> ensure_root_map(::crdt::Document& doc, const uuid::Uuid& id);
// The root keys that are ids in the writers' form and hold maps, in key order.
[[nodiscard]] CrdtResult<std::vector<std::pair<uuid::Uuid, ObjId>>> root_maps(const ::crdt::Document& doc);

}  // namespace procedure_log::infrastructure::schema
