/*
 * Translates between the maps of a CRDT document and domain values. MapFields reads a map once
 * into a sorted index, from which functions such as surgeries_of and billed_acts_of decode without
 * going back to the document. A list of ids is one text separated by spaces, and the details of
 * each element sit in sibling keys named by its slot, which is the id plus "#2", "#3" and so on
 * for repeats. Setters write the id list, then the element keys, then delete the keys of slots no
 * longer listed, so readers and writers must number slots alike. Values of the wrong type or out
 * of range are dropped or defaulted while reading; errors come from the document's own calls.
 */
#include "modules/procedure_log/infrastructure/documents/schema.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "foundation/crdt/values.h"
#include "foundation/text/label.h"
#include "modules/procedure_log/domain/entry/entry.h"
#include "modules/procedure_log/domain/values/codes.h"

namespace procedure_log::infrastructure::schema {

namespace {

namespace fc = foundation::crdt;
using ::crdt::kRoot;
using ::crdt::ScalarValue;
using ::crdt::Value;
using domain::attention::AttentionKey;
using domain::billing::ActCoding;
using domain::values::LimbSide;

constexpr std::string_view kSurgeryIds = "surgery_type_id";
constexpr std::string_view kActIds = "codification_ids";
constexpr std::string_view kSurgeryPrefix = "surgery:";
constexpr std::string_view kActPrefix = "act:";
constexpr std::string_view kPaymentPrefix = "payment:";
constexpr std::string_view kDismissedPrefix = "dismissed:";
constexpr std::string_view kAttentionPrefix = "attention_dismissed:";
// Inclusive upper bound in cents, that is 1,000,000.00; a payment above it is dropped when read.
constexpr std::int64_t kMaxPaymentCents = 100'000'000;

// Accepts null so that it can wrap MapFields::find directly: a missing key and a key holding an
// object both come out as null.
const ScalarValue* scalar_of(const Value* value) {
  return value == nullptr ? nullptr : std::get_if<ScalarValue>(value);
}

// The UTF-8 sequence at the start of `text` as a scalar value, with its length; an
// ill-formed byte counts as one character that is not white space.
std::pair<char32_t, std::size_t> first_char(std::string_view text) {
  // `text` must not be empty; parse_ids calls this only while its position is before the end.
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 1;
  char32_t c = lead;
  if (lead >= 0xF0 && lead < 0xF5) {
    length = 4;
    c = lead & 0x07;
  } else if (lead >= 0xE0) {
    length = 3;
    c = lead & 0x0F;
  } else if (lead >= 0xC2 && lead < 0xE0) {
    // 0xC0 and 0xC1 could only start overlong forms, so they fall through to the single bad byte
    // below.
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0x80) {
    return {0xFFFD, 1};
  }
  // A sequence cut short by the end of the text, or broken by a byte that is no continuation,
  // counts for one byte only. The caller then resumes at the very next byte, so a space after a
  // stray lead byte still separates two ids.
  if (length > text.size()) return {0xFFFD, 1};
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return {0xFFFD, 1};
    // Each continuation byte adds six bits: E2 80 83 goes from 0x2 to 0x80 to 0x2003.
    c = (c << 6) | (next & 0x3F);
  }
  return {c, length};
}

bool is_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return foundation::text::is_white_space(c);
}

std::string join_ids(std::span<const uuid::Uuid> ids) {
  std::string text;
  // An id takes 36 characters plus one separating space; the total is one more than needed, as the
  // first id has no space before it.
  text.reserve(ids.size() * 37);
  for (const auto& id : ids) {
    if (!text.empty()) text += ' ';
    text += id.to_string();
  }
  return text;
}

// The keys of the map that start with `prefix`, in key order.
CrdtResult<std::vector<std::string>> keys_with_prefix(const ::crdt::Document& doc, ObjId map,
                                                      std::string_view prefix) {
  std::vector<std::string> keys;
  RESULT_TRY_VOID(doc.for_each(map, [&](std::string_view key, const ::crdt::Item&) {
    if (key.starts_with(prefix)) keys.emplace_back(key);
    // Keys come in ascending order, so the walk passes the keys before the prefix, collects those
    // that carry it and stops at the first one beyond. For "act:" it ends at "adverse_event". The
    // keys are copied because callers delete them after the walk.
    return key < prefix || key.starts_with(prefix);
  }));
  return keys;
}

// Both bounds are inclusive, and a missing value stays missing, so a wrong type and a number out
// of range look the same to the caller.
std::optional<std::int64_t> in_range(std::optional<std::int64_t> value, std::int64_t low, std::int64_t high) {
  if (!value || *value < low || *value > high) return std::nullopt;
  return value;
}

}  // namespace

std::optional<calendar::UtcDateTime> from_millis(std::int64_t millis) {
  return calendar::UtcDateTime::from_unix_millis(millis);
}

std::int64_t to_millis(const calendar::UtcDateTime& time) { return time.unix_millis(); }

std::optional<uuid::Uuid> parse_key(std::string_view text) {
  // Stricter than Uuid::parse: the length is fixed and upper-case hex is refused, so an id has one
  // accepted spelling as a key. Another spelling would not be found again by the functions that
  // look a map up under id.to_string().
  if (text.size() != 36) return std::nullopt;
  for (const char c : text) {
    if (c >= 'A' && c <= 'F') return std::nullopt;
  }
  return uuid::Uuid::parse(text);
}

std::vector<uuid::Uuid> parse_ids(std::string_view text) {
  std::vector<uuid::Uuid> ids;
  std::size_t start = 0;
  std::size_t at = 0;
  const auto take = [&](std::size_t end) {
    // Empty pieces from leading, trailing or doubled white space are skipped, and a piece that is
    // no UUID is dropped, so the result may be shorter than the stored list.
    if (end > start) {
      if (auto id = uuid::Uuid::parse(text.substr(start, end - start))) ids.push_back(*id);
    }
  };
  while (at < text.size()) {
    const auto [c, length] = first_char(text.substr(at));
    if (is_space(c)) {
      // For two ids with a space between them, the space at 36 cuts [0, 36) and moves `start` to
      // 37. Adding the character's full length keeps the bytes of a wider space out of the next
      // id.
      take(at);
      start = at + length;
    }
    at += length;
  }
  // The last id has no separator after it, so it is cut here; in the example above that is [37,
  // 73).
  take(text.size());
  return ids;
}

CrdtResult<MapFields> MapFields::read(const ::crdt::Document& doc, ObjId map) {
  MapFields fields;
  RESULT_TRY_VOID(fields.refill(doc, map));
  return fields;
}

CrdtResult<void> MapFields::refill(const ::crdt::Document& doc, ObjId map) {
  // Clearing first lets one object be refilled for map after map. Pointers handed out by find() or
  // str() for the previous map must not be used after this.
  keys_.clear();
  fields_.clear();
  RESULT_TRY_VOID(doc.for_each(map, [&](std::string_view key, const ::crdt::Item& item) {
    // A field keeps the offset and length of its key inside `keys_`, not a view, since appending
    // may move the buffer. Keys "act" and "side" would get offsets 0 and 3.
    fields_.push_back(Field{static_cast<std::uint32_t>(keys_.size()), static_cast<std::uint32_t>(key.size()),
                            item.value});
    keys_.append(key);
    return true;
  }));
  // Lookups bisect; the library lists keys in ascending byte order, checked all the same.
  const auto less = [&](const Field& a, const Field& b) { return key_of(a) < key_of(b); };
  if (!std::is_sorted(fields_.begin(), fields_.end(), less)) std::sort(fields_.begin(), fields_.end(), less);
  return {};
}

// The index of the first key not less than `key`, or the number of fields when every key is
// smaller.
std::size_t MapFields::lower_bound(std::string_view key) const {
  const auto at = std::lower_bound(fields_.begin(), fields_.end(), key,
                                   [&](const Field& field, std::string_view k) { return key_of(field) < k; });
  return static_cast<std::size_t>(at - fields_.begin());
}

const Value* MapFields::find(std::string_view key) const {
  const std::size_t at = lower_bound(key);
  // The bisection gives only the place where the key would stand, so the end and the key itself
  // must both be checked.
  if (at == fields_.size() || key_of(fields_[at]) != key) return nullptr;
  return &fields_[at].value;
}

const std::string* MapFields::str(std::string_view key) const {
  const ScalarValue* value = scalar_of(find(key));
  return value == nullptr ? nullptr : value->as_str();
}

std::optional<std::int64_t> MapFields::i64(std::string_view key) const {
  const ScalarValue* value = scalar_of(find(key));
  return value == nullptr ? std::nullopt : value->as_i64();
}

std::optional<std::int64_t> MapFields::timestamp(std::string_view key) const {
  const ScalarValue* value = scalar_of(find(key));
  return value == nullptr ? std::nullopt : value->as_timestamp();
}

bool MapFields::flag(std::string_view key) const {
  // Any integer but zero counts as set; a missing key or another type counts as not set, which
  // matches set_flag storing false as an absent key.
  const auto value = i64(key);
  return value && *value != 0;
}

std::optional<calendar::CalendarDate> MapFields::date(std::string_view key) const {
  const std::string* text = str(key);
  return text == nullptr ? std::nullopt : calendar::CalendarDate::parse(*text);
}

std::vector<uuid::Uuid> MapFields::ids(std::string_view key) const {
  const std::string* text = str(key);
  return text == nullptr ? std::vector<uuid::Uuid>{} : parse_ids(*text);
}

std::optional<uuid::Uuid> MapFields::id(std::string_view key) const {
  const std::string* text = str(key);
  return text == nullptr ? std::nullopt : uuid::Uuid::parse(*text);
}

std::optional<ObjId> MapFields::text(std::string_view key) const {
  const Value* value = find(key);
  const auto* object = value == nullptr ? nullptr : std::get_if<::crdt::ObjectValue>(value);
  // Only a text object qualifies. A plain string under the same key is a scalar, gives none here
  // and so reads as an empty text through text_of.
  if (object == nullptr || object->type != ::crdt::ObjType::text) return std::nullopt;
  return object->id;
}

CrdtResult<std::string> text_of(const ::crdt::Document& doc, std::optional<ObjId> text) {
  if (!text) return std::string();
  return doc.text(*text);
}

CrdtResult<std::vector<uuid::Uuid>> get_ids(const ::crdt::Document& doc, ObjId map, std::string_view key) {
  RESULT_TRY(const std::optional<std::string> text, fc::get_str(doc, map, key));
  if (!text) return std::vector<uuid::Uuid>{};
  return parse_ids(*text);
}

CrdtResult<void> set_ids(::crdt::Document& doc, ObjId map, std::string_view key,
                         std::span<const uuid::Uuid> ids) {
  // An empty list is stored as no key at all, which get_ids reads back as an empty list.
  if (ids.empty()) return fc::set_str(doc, map, key, std::nullopt);
  return fc::set_str(doc, map, key, join_ids(ids));
}

CrdtResult<std::optional<uuid::Uuid>> get_id(const ::crdt::Document& doc, ObjId map, std::string_view key) {
  RESULT_TRY(const std::optional<std::string> text, fc::get_str(doc, map, key));
  if (!text) return std::optional<uuid::Uuid>{};
  // Text that is no UUID gives none, the same answer as an absent key.
  return uuid::Uuid::parse(*text);
}

CrdtResult<void> set_id(::crdt::Document& doc, ObjId map, std::string_view key,
                        const std::optional<uuid::Uuid>& id) {
  if (!id) return fc::set_str(doc, map, key, std::nullopt);
  return fc::set_str(doc, map, key, id->to_string());
}

std::vector<std::uint32_t> occurrences(std::span<const uuid::Uuid> ids) {
  // Each element starts as its own first occurrence and gains one for every equal id before it:
  // [A, B, A] gives [1, 1, 2].
  std::vector<std::uint32_t> out(ids.size(), 1);
  // Lists are short; a long one (a peer may send anything) is counted in a map.
  if (ids.size() <= 16) {
    // At this size the pairwise scan makes at most 120 comparisons and needs no map.
    for (std::size_t i = 0; i < ids.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) out[i] += ids[j] == ids[i] ? 1 : 0;
    }
    return out;
  }
  domain::billing::CountMap seen;
  // Gives the same numbers as the scan above, which relies on a new entry of the map counting from
  // zero.
  for (std::size_t i = 0; i < ids.size(); ++i) out[i] = ++seen[ids[i]];
  return out;
}

void append_slot(std::string& out, const uuid::Uuid& id, std::uint32_t k) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto& bytes = id.bytes();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give the usual groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0x0F];
  }
  // The first occurrence carries no suffix, so an id listed once has the bare id as its slot; the
  // second becomes "#2". Changing this form would cut stored details off from their elements.
  if (k > 1) out.append("#").append(std::to_string(k));
}

std::vector<std::string> slots(std::span<const uuid::Uuid> ids) {
  const std::vector<std::uint32_t> ks = occurrences(ids);
  std::vector<std::string> out(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) append_slot(out[i], ids[i], ks[i]);
  return out;
}

std::vector<PerformedSurgery> surgeries_of(const MapFields& fields) {
  // The id list alone decides which surgeries exist and in what order. A listed id without a side
  // key stays in the result with no side, and a side key whose slot is not listed is ignored. For
  // [A, B, A] the slots read are A, B and A#2.
  const std::vector<uuid::Uuid> ids = fields.ids(kSurgeryIds);
  const std::vector<std::uint32_t> ks = occurrences(ids);
  std::vector<PerformedSurgery> surgeries;
  surgeries.reserve(ids.size());
  std::string key;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    key.assign(kSurgeryPrefix);
    append_slot(key, ids[i], ks[i]);
    key.append(":side");
    surgeries.push_back({ids[i], code_of<LimbSide>(fields.str(key))});
  }
  return surgeries;
}

std::vector<BilledAct> billed_acts_of(const MapFields& fields) {
  const std::vector<uuid::Uuid> ids = fields.ids(kActIds);
  const std::vector<std::uint32_t> ks = occurrences(ids);
  std::vector<BilledAct> acts;
  acts.reserve(ids.size());
  std::string prefix;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    prefix.assign(kActPrefix);
    append_slot(prefix, ids[i], ks[i]);
    // The closing colon keeps the slots of one id apart: "act:A:" does not match the keys of
    // "act:A#2:".
    prefix += ':';
    // The element's keys sit together: one pass over them reads its whole coding.
    ActCoding coding;
    fields.with_prefix(prefix, [&](std::string_view field, const Value& value) {
      const ScalarValue* scalar = scalar_of(&value);
      if (scalar == nullptr) return;
      if (field == "activity") {
        // The range is checked before the cast to eight bits, where 257 would otherwise turn into
        // 1, and before value() is called on the result of create.
        if (const auto activity = in_range(scalar->as_i64(), 1, 9)) {
          coding.activity = domain::billing::ActivityCode::create(static_cast<std::uint8_t>(*activity)).value();
        }
      } else if (field == "phase") {
        if (const auto phase = in_range(scalar->as_i64(), 0, 9)) coding.phase = static_cast<std::uint8_t>(*phase);
      } else if (field == "modifiers") {
        if (const std::string* text = scalar->as_str()) {
          // Modifiers are taken as a whole or not at all: if parse_all refuses the text, the
          // coding keeps its empty list.
          if (auto parsed = domain::billing::ModifierCode::parse_all(*text)) coding.modifiers = std::move(*parsed);
        }
      } else if (field == "association") {
        if (const auto association = in_range(scalar->as_i64(), 1, 5)) {
          coding.association = domain::billing::AssociationCode::from_value(static_cast<std::uint8_t>(*association));
        }
      } else if (field == "side") {
        coding.side = code_of<LimbSide>(scalar->as_str());
      }
    });
    acts.push_back({ids[i], std::move(coding).normalized()});
  }
  return acts;
}

domain::payment::PaymentDetails payments_of(const MapFields& fields) {
  struct Found {
    uuid::Uuid id;
    // These point into `fields`, which must stay as it is until the payments are built below.
    const Value* date = nullptr;
    const Value* reference = nullptr;
    const Value* amount = nullptr;
    const Value* kind = nullptr;
  };
  // Keys come sorted, so the keys of one payment follow each other.
  std::vector<Found> found;
  fields.with_prefix(kPaymentPrefix, [&](std::string_view rest, const Value& value) {
    const auto colon = rest.find(':');
    if (colon == std::string_view::npos) return;
    // A key has the form "payment:", id, colon, field name. One without the colon or with an id
    // not in the writers' form is skipped.
    const auto id = parse_key(rest.substr(0, colon));
    if (!id) return;
    // Comparing with the last payment is enough because the keys of one id are neighbours; a new
    // id opens a new record.
    if (found.empty() || found.back().id != *id) found.push_back(Found{*id});
    const std::string_view name = rest.substr(colon + 1);
    if (name == "date") found.back().date = &value;
    else if (name == "reference") found.back().reference = &value;
    else if (name == "amount_cents") found.back().amount = &value;
    else if (name == "kind") found.back().kind = &value;
  });
  domain::payment::PaymentDetails details;
  for (const Found& payment : found) {
    const ScalarValue* date_value = scalar_of(payment.date);
    const std::string* date_text = date_value == nullptr ? nullptr : date_value->as_str();
    const auto date = date_text == nullptr ? std::nullopt : calendar::CalendarDate::parse(*date_text);
    const ScalarValue* amount_value = scalar_of(payment.amount);
    const auto amount = in_range(amount_value == nullptr ? std::nullopt : amount_value->as_i64(), 1,
                                 kMaxPaymentCents);
    // Date and amount are required, and an amount must be at least 1 cent. A payment with only
    // some of its keys is left out, while a missing reference becomes an empty text.
    if (!date || !amount) continue;
    const ScalarValue* reference = scalar_of(payment.reference);
    const ScalarValue* kind = scalar_of(payment.kind);
    details.payments.push_back(domain::payment::Payment{
        payment.id, *date,
        reference != nullptr && reference->as_str() != nullptr ? *reference->as_str() : std::string(), *amount,
        code_of<domain::payment::PaymentKind>(kind == nullptr ? nullptr : kind->as_str())});
  }
  // Ordering by date and then by id makes the result depend on the stored data alone, even for
  // payments of the same day.
  std::stable_sort(details.payments.begin(), details.payments.end(),
                   [](const auto& a, const auto& b) { return std::tie(a.date, a.id) < std::tie(b.date, b.id); });
  // Read from its own key, so it can be set even when no payment was readable.
  details.settled = fields.flag("payments_settled");
  return details;
}

std::vector<std::string> dismissed_suggestions_of(const MapFields& fields) {
  std::vector<std::string> texts;
  // The code is the rest of the key itself; the value is not looked at, so whatever it holds the
  // suggestion counts as dismissed.
  fields.with_prefix(kDismissedPrefix, [&](std::string_view rest, const Value&) { texts.emplace_back(rest); });
  if (texts.empty()) return texts;
  return domain::entry::act_codes(texts);
}

std::vector<AttentionKey> dismissed_attention_of(const MapFields& fields) {
  std::vector<AttentionKey> keys;
  fields.with_prefix(kAttentionPrefix, [&](std::string_view rest, const Value&) {
    // A rest that is no known code is left out of the result but not removed;
    // set_dismissed_attention leaves it stored as well.
    if (auto key = AttentionKey::from_code(rest)) keys.push_back(*key);
  });
  if (keys.empty()) return keys;
  return domain::attention::ignorable_keys(std::move(keys));
}

Circumstances circumstances_of(const MapFields& fields) {
  Circumstances out;
  const auto beneficiary = code_of<domain::fees::Beneficiary>(fields.str("beneficiary"));
  // The beneficiary falls back to standard when absent or unknown, whereas the over-fee reason
  // below stays empty.
  out.beneficiary = beneficiary.value_or(domain::fees::Beneficiary::standard);
  out.emergency = fields.flag("emergency");
  out.over_fee_reason = code_of<domain::fees::OverFeeReason>(fields.str("over_fee_reason"));
  out.estimate_given = fields.flag("estimate_given");
  return out;
}

CrdtResult<std::vector<PerformedSurgery>> get_surgeries(const ::crdt::Document& doc, ObjId map) {
  RESULT_TRY(const MapFields fields, MapFields::read(doc, map));
  return surgeries_of(fields);
}

CrdtResult<void> set_surgeries(::crdt::Document& doc, ObjId map, std::span<const PerformedSurgery> surgeries) {
  std::vector<uuid::Uuid> ids;
  ids.reserve(surgeries.size());
  for (const auto& surgery : surgeries) ids.push_back(surgery.surgery_type_id);
  // The list goes first, then a side for every slot, then the clean-up. Slots follow position and
  // not identity: dropping the first of [A left, A right] writes "right" under slot A and deletes
  // the key of A#2.
  RESULT_TRY_VOID(set_ids(doc, map, kSurgeryIds, ids));
  const std::vector<std::string> names = slots(ids);
  std::string key;
  for (std::size_t i = 0; i < surgeries.size(); ++i) {
    key.assign(kSurgeryPrefix).append(names[i]).append(":side");
    RESULT_TRY_VOID(fc::set_str(doc, map, key, code_text(surgeries[i].side)));
  }
  return forget_unlisted(doc, map, kSurgeryPrefix, names);
}

CrdtResult<std::vector<BilledAct>> get_billed_acts(const ::crdt::Document& doc, ObjId map) {
  RESULT_TRY(const MapFields fields, MapFields::read(doc, map));
  return billed_acts_of(fields);
}

CrdtResult<void> set_billed_acts(::crdt::Document& doc, ObjId map, std::span<const BilledAct> acts) {
  std::vector<uuid::Uuid> ids;
  ids.reserve(acts.size());
  for (const auto& act : acts) ids.push_back(act.catalog_id);
  RESULT_TRY_VOID(set_ids(doc, map, kActIds, ids));
  const std::vector<std::string> names = slots(ids);
  std::string key;
  // Returns a reference to the shared `key`, which the next call overwrites, so each result must
  // be used up before field() is called again.
  const auto field = [&](std::size_t i, std::string_view name) -> const std::string& {
    key.assign(kActPrefix).append(names[i]).append(":").append(name);
    return key;
  };
  for (std::size_t i = 0; i < acts.size(); ++i) {
    const ActCoding& coding = acts[i].coding;
    const auto number = [](auto value) -> std::optional<std::int64_t> {
      if (!value) return std::nullopt;
      return static_cast<std::int64_t>(*value);
    };
    // Each of the five fields is written for each act, an empty one as none, so that a value left
    // from an earlier coding in the same slot does not survive.
    RESULT_TRY_VOID(fc::set_i64(doc, map, field(i, "activity"),
                                coding.activity ? number(std::optional(coding.activity->value())) : std::nullopt));
    RESULT_TRY_VOID(fc::set_i64(doc, map, field(i, "phase"), number(coding.phase)));
    const std::string modifiers = domain::billing::ModifierCode::join(coding.modifiers);
    RESULT_TRY_VOID(fc::set_str(doc, map, field(i, "modifiers"),
                                modifiers.empty() ? std::nullopt : std::optional<std::string_view>(modifiers)));
    RESULT_TRY_VOID(fc::set_i64(doc, map, field(i, "association"),
                                coding.association ? number(std::optional(coding.association->value()))
                                                   : std::nullopt));
    RESULT_TRY_VOID(fc::set_str(doc, map, field(i, "side"), code_text(coding.side)));
  }
  // Takes away whole slots: after [A, A] shrinks to [A], all keys under "act:A#2:" go.
  return forget_unlisted(doc, map, kActPrefix, names);
}

CrdtResult<domain::payment::PaymentDetails> get_payments(const ::crdt::Document& doc, ObjId map) {
  RESULT_TRY(const MapFields fields, MapFields::read(doc, map));
  return payments_of(fields);
}

CrdtResult<domain::adverse_event::AdverseEvent> get_adverse_event(const ::crdt::Document& doc, ObjId map) {
  RESULT_TRY(const MapFields fields, MapFields::read(doc, map));
  domain::adverse_event::AdverseEvent event;
  event.occurred = fields.flag("adverse_event");
  // Type, severity and description are returned even when the event flag is not set; nothing here
  // ties them to it.
  event.type_id = fields.id("adverse_event_type_id");
  event.severity = code_of<domain::adverse_event::AdverseEventSeverity>(fields.str("adverse_event_severity"));
  // The description is a text object, so the index holds only its id and the characters must be
  // fetched from the document.
  RESULT_TRY(event.description, text_of(doc, fields.text("adverse_event_description")));
  return event;
}

CrdtResult<Circumstances> get_circumstances(const ::crdt::Document& doc, ObjId map) {
  RESULT_TRY(const MapFields fields, MapFields::read(doc, map));
  return circumstances_of(fields);
}

CrdtResult<std::vector<std::string>> get_dismissed_suggestions(const ::crdt::Document& doc, ObjId map) {
  RESULT_TRY(const MapFields fields, MapFields::read(doc, map));
  return dismissed_suggestions_of(fields);
}

CrdtResult<void> set_dismissed_suggestions(::crdt::Document& doc, ObjId map, std::span<const std::string> codes) {
  std::string key;
  for (const auto& code : codes) {
    key.assign(kDismissedPrefix).append(code);
    RESULT_TRY_VOID(fc::set_i64(doc, map, key, 1));
  }
  // Listed after the writes, so it includes the keys just set; those match `codes` and stay, and
  // only the others are deleted. An empty `codes` therefore removes every dismissal.
  RESULT_TRY(const std::vector<std::string> stored, keys_with_prefix(doc, map, kDismissedPrefix));
  for (const auto& stored_key : stored) {
    const std::string_view rest = std::string_view(stored_key).substr(kDismissedPrefix.size());
    if (std::find(codes.begin(), codes.end(), rest) == codes.end()) {
      RESULT_TRY_VOID(doc.delete_key(map, stored_key));
    }
  }
  return {};
}

CrdtResult<std::vector<AttentionKey>> get_dismissed_attention(const ::crdt::Document& doc, ObjId map) {
  RESULT_TRY(const MapFields fields, MapFields::read(doc, map));
  return dismissed_attention_of(fields);
}

CrdtResult<void> set_dismissed_attention(::crdt::Document& doc, ObjId map, std::span<const AttentionKey> keys) {
  std::string key;
  for (const auto& attention : keys) {
    key.assign(kAttentionPrefix).append(attention.code());
    RESULT_TRY_VOID(fc::set_i64(doc, map, key, 1));
  }
  RESULT_TRY(const std::vector<std::string> stored, keys_with_prefix(doc, map, kAttentionPrefix));
  for (const auto& stored_key : stored) {
    // A text that is no attention code may be a newer version's: it stays.
    const auto parsed = AttentionKey::from_code(std::string_view(stored_key).substr(kAttentionPrefix.size()));
    // Compares the parsed keys, not their texts, and deletes only a dismissal that is understood
    // and no longer wanted.
    if (parsed && std::find(keys.begin(), keys.end(), *parsed) == keys.end()) {
      RESULT_TRY_VOID(doc.delete_key(map, stored_key));
    }
  }
  return {};
}

CrdtResult<void> forget_unlisted(::crdt::Document& doc, ObjId map, std::string_view prefix,
                                 std::span<const std::string> slots) {
  RESULT_TRY(const std::vector<std::string> stored, keys_with_prefix(doc, map, prefix));
  for (const auto& stored_key : stored) {
    const std::string_view rest = std::string_view(stored_key).substr(prefix.size());
    const auto colon = rest.find(':');
    // Without a colon after the prefix the key is no element's field, so it is left alone.
    if (colon == std::string_view::npos) continue;
    const std::string_view slot = rest.substr(0, colon);
    // The slot is compared whole: from "act:A#2:phase" it is "A#2", which a listed "A" does not
    // cover.
    if (std::find(slots.begin(), slots.end(), slot) == slots.end()) {
      RESULT_TRY_VOID(doc.delete_key(map, stored_key));
    }
  }
  return {};
}

CrdtResult<void> delete_objects(::crdt::Document& doc, std::span<const uuid::Uuid> ids) {
  for (const auto& id : ids) {
    const std::string key = id.to_string();
    RESULT_TRY(const std::optional<ObjId> map, fc::get_map(doc, kRoot, key));
    // An id without a map is passed over, so deleting an entry that is already gone succeeds.
    if (map) RESULT_TRY_VOID(doc.delete_key(kRoot, key));
  }
  return {};
}

CrdtResult<void> set_flag(::crdt::Document& doc, ObjId map, std::string_view key, bool value) {
  return fc::set_i64(doc, map, key, value ? std::optional<std::int64_t>(1) : std::nullopt);
}

CrdtResult<ObjId> ensure_root_map(::crdt::Document& doc, const uuid::Uuid& id) {
  const std::string key = id.to_string();
  RESULT_TRY(const std::optional<ObjId> map, fc::get_map(doc, kRoot, key));
  // A stored map is reused, since putting a new object under the key would replace it with an
  // empty one and lose its fields.
  if (map) return *map;
  return doc.put_object(kRoot, key, ::crdt::ObjType::map);
}

CrdtResult<std::vector<std::pair<uuid::Uuid, ObjId>>> root_maps(const ::crdt::Document& doc) {
  std::vector<std::pair<uuid::Uuid, ObjId>> maps;
  RESULT_TRY_VOID(doc.for_each(kRoot, [&](std::string_view key, const ::crdt::Item& item) {
    const auto* object = std::get_if<::crdt::ObjectValue>(&item.value);
    // Returning true here skips the item but keeps the walk going; false would end it and drop the
    // maps that follow.
    if (object == nullptr || object->type != ::crdt::ObjType::map) return true;
    // The strict key form keeps the returned id and its root key interchangeable: another spelling
    // of an id cannot show up as a second map for it.
    if (const auto id = parse_key(key)) maps.emplace_back(*id, object->id);
    return true;
  }));
  return maps;
}

}  // namespace procedure_log::infrastructure::schema
