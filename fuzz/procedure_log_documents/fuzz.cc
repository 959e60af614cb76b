// Reads a register document as a peer could send it: the input is loaded as a saved
// document, or else turned into root maps holding values of every kind (under the keys
// the register uses and others) through the CRDT library. Every reader of the register's
// documents must take it without failing; every entry, template and item read must write
// into a fresh document and read back equal.
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crdt/document.h"
#include "foundation/crdt/values.h"
#include "modules/procedure_log/domain/fees/engagement.h"
#include "modules/procedure_log/domain/fees/profile.h"
#include "modules/procedure_log/domain/fees/redevance.h"
#include "modules/procedure_log/infrastructure/documents/catalog_repository.h"
#include "modules/procedure_log/infrastructure/documents/entry_repository.h"
#include "modules/procedure_log/infrastructure/documents/favorite_repository.h"
#include "modules/procedure_log/infrastructure/documents/template_repository.h"

namespace infra = procedure_log::infrastructure;
namespace fc = foundation::crdt;

namespace {

// Two ids in plain lowercase, one in capitals and one in braces, so the readers also meet
// spellings they would not write themselves.
constexpr const char* kIds[] = {"ab000000-0000-4000-8000-000000000001", "ab000000-0000-4000-8000-000000000002",
                                "AB000000-0000-4000-8000-000000000003", "{ab000000-0000-4000-8000-000000000004}"};
// The second slot is the first with a "#2" suffix, and the last two differ only in letter case, so
// one map can hold keys that name nearly the same slot.
constexpr const char* kSlots[] = {"ab000000-0000-4000-8000-000000000001",
                                  "ab000000-0000-4000-8000-000000000001#2",
                                  "ab000000-0000-4000-8000-000000000002", "AB000000-0000-4000-8000-000000000002"};

// Keys of every register document, the families' fields, and a few strays.
const std::vector<std::string>& keys() {
  // Built once, then shared by reference. Inputs choose a key by its position here, so inserting
  // or moving one changes what existing inputs mean.
  static const std::vector<std::string> made = [] {
    std::vector<std::string> k = {
        "surgery_date", "patient_last_name", "patient_first_name", "patient_birth_date", "patient_sex", "tag_ids",
        "pathology_id", "laterality", "surgery_type_id", "laboratory_id", "duration_minutes", "notes",
        "codification_ids", "over_fee_cents", "beneficiary", "emergency", "over_fee_reason", "estimate_given",
        "payments_settled", "adverse_event", "adverse_event_type_id", "adverse_event_severity",
        "adverse_event_description", "post_op_outcome", "follow_up_notes", "satisfaction", "created_at",
        "updated_at", "deleted_at", "name", "kind", "label", "code", "act_ids", "color", "archived",
        "billing_profile", "redevance", "optam_engagement", "payment_delay_days", "chapter:7", "chapter:+12",
        "chapter:007", "chapter:4294967296", "dismissed: abcd123 ", "dismissed:", "attention_dismissed:coding",
        "attention_dismissed:payment", "attention_dismissed:rule:written_estimate", "surgery:x", "payment:"};
    // Each slot adds ten keys (one surgery, five act, four payment). With the 51 above that makes
    // 91, so in pick() bytes 0 to 90 name a known key and 91 to 255 lead to raw bytes.
    for (const char* slot : kSlots) {
      k.push_back(std::string("surgery:") + slot + ":side");
      for (const char* field : {"activity", "phase", "modifiers", "association", "side"}) {
        k.push_back(std::string("act:") + slot + ":" + field);
      }
      for (const char* field : {"date", "reference", "amount_cents", "kind"}) {
        k.push_back(std::string("payment:") + slot + ":" + field);
      }
    }
    return k;
  }();
  return made;
}

const std::vector<std::string>& texts() {
  // Valid values sit beside near misses, such as month 13, "Left" for "left", and an id list with
  // a junk word and a no-break space in it.
  static const std::vector<std::string> made = {
      "2025-03-14", "2025-13-01", "1899-12-31", "left", "right", "bilateral", "Left", "male", "female", "c2s",
      "ame", "standard", "free_fees", "minor", "critical", "complications", "very_satisfied", "ccam", "over_fee",
      "tag", "Tag", "surgery_type", "codification", "red", "AF", "f a", "!", "", "surgery_obstetrics sector_2 optam",
      "1000 2025-01-01:1200", "2024-01-01:2500/6000",
      std::string(kIds[0]) + " " + kIds[1] + " junk " + kIds[2] + "\u00a0" + kIds[3], kIds[0], kIds[2], kIds[3]};
  return made;
}

// A cursor over the fuzz bytes that never fails: past the end byte() gives 0, so a value cut short
// is filled with zeros. It only views the bytes, which must outlive it.
class Input {
 public:
  explicit Input(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool empty() const { return at_ >= bytes_.size(); }
  std::uint8_t byte() { return empty() ? 0 : bytes_[at_++]; }
  std::uint64_t u64() {
    std::uint64_t v = 0;
    // Big-endian: 0 0 0 0 0 0 1 2 gives 258. If a single byte 1 is left, the zeros after it make 1
    // << 56.
    for (int i = 0; i < 8; ++i) v = (v << 8) | byte();
    return v;
  }
  std::string raw() {
    const std::size_t wanted = byte();
    // The length byte is cut to what remains: 200 with four bytes left takes those four. So at_
    // never passes the end and the subtraction cannot wrap.
    const std::size_t length = std::min(wanted, bytes_.size() - std::min(at_, bytes_.size()));
    std::string s(reinterpret_cast<const char*>(bytes_.data() + at_), length);
    at_ += length;
    return s;
  }
  // A known key or text for small bytes, raw bytes otherwise.
  std::string pick(const std::vector<std::string>& known) {
    const std::uint8_t b = byte();
    // On exhausted input the byte is 0, which picks the first known string. A raw string reads its
    // own length byte after this one.
    return b < known.size() ? known[b] : raw();
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

::crdt::ScalarValue scalar(Input& in) {
  switch (in.byte() % 9) {
    case 0: return in.pick(texts());
    case 1: return static_cast<std::int64_t>(in.u64());
    case 2: return in.u64();
    // Converted from an unsigned integer, so this double is never negative, infinite or NaN, and
    // large values are rounded.
    case 3: return static_cast<double>(in.u64());
    case 4: return static_cast<bool>(in.byte() & 1);
    case 5: return ::crdt::Null{};
    case 6: return ::crdt::Counter{static_cast<std::int64_t>(in.u64())};
    case 7: return ::crdt::Timestamp{static_cast<std::int64_t>(in.u64())};
    default: {
      const std::string s = in.raw();
      return ::crdt::Bytes(s.begin(), s.end());
    }
  }
}

// Root maps under chosen keys, filled with chosen values; the first library refusal ends
// the building (the reading still runs on what was built).
::crdt::Document build(Input& in) {
  ::crdt::Document doc(::crdt::ActorId(16, 1));
  ::crdt::ObjId map = ::crdt::kRoot;
  // Every step uses up at least the op byte, so the loop ends with the input. The cap bounds the
  // size of the document for long inputs.
  for (int steps = 0; !in.empty() && steps < 512; ++steps) {
    const std::uint8_t op = in.byte() % 6;
    bool ok = true;
    if (op == 0) {
      // Bytes 0 to 3 choose one of kIds. Any other byte is dropped and the key is read raw.
      const std::uint8_t b = in.byte();
      const std::string key = b < std::size(kIds) ? kIds[b] : in.raw();
      auto made = doc.put_object(::crdt::kRoot, key, ::crdt::ObjType::map);
      ok = made.has_value();
      // Later steps write into this newest map and nothing leads back to the root. Root-level
      // settings such as "billing_profile" can therefore only be set before the first successful
      // op 0.
      if (ok) map = *made;
    } else if (op == 1 || op == 2) {
      const std::string key = in.pick(keys());
      ok = doc.put(map, key, scalar(in)).has_value();
    } else if (op == 3) {
      const std::string key = in.pick(keys());
      const std::string text = in.pick(texts());
      // The same strings that op 1 and op 2 can store as scalars are stored here as a text object,
      // so readers meet both forms.
      auto made = doc.put_object(map, key, ::crdt::ObjType::text);
      ok = made && doc.splice_text(*made, 0, 0, text).has_value();
    } else if (op == 4) {
      // Read in its own statement, because the order in which call arguments are evaluated is
      // unspecified and the key also consumes input. In one call the two could swap between
      // compilers.
      const auto type = static_cast<::crdt::ObjType>(in.byte() % 4);
      ok = doc.put_object(map, in.pick(keys()), type).has_value();
    } else {
      ok = doc.delete_key(map, in.pick(keys())).has_value();
    }
    if (!ok) break;
  }
  doc.commit();
  return doc;
}

// Writes each item alone into a fresh document, so that reading must give exactly one item equal
// to it. A field lost or altered by the writer or the reader shows up as a difference. An empty
// list checks nothing.
template <class T, class Read, class Write>
void round_trip(const std::vector<T>& items, Read&& read, Write&& write) {
  for (const T& item : items) {
    ::crdt::Document fresh(::crdt::ActorId(16, 2));
    if (!write(fresh, item)) std::abort();
    fresh.commit();
    auto again = read(fresh);
    if (!again || again->size() != 1 || !((*again)[0] == item)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Covers the whole input, first byte included. If a load is tried and fails, build() still
  // starts at the leading 0, which is then op 0 and makes a root map.
  Input in({data, size});
  std::optional<::crdt::Document> loaded;
  // A first byte of 0 asks for the rest to be loaded as a saved document. Any other input, or
  // bytes that do not load, goes to build(), and an empty input gives an empty document.
  if (size > 0 && data[0] == 0) {
    if (auto doc = ::crdt::Document::load({data + 1, size - 1})) loaded.emplace(std::move(*doc));
  }
  if (!loaded) loaded.emplace(build(in));
  const ::crdt::Document& doc = *loaded;

  // A document the library holds reads without error, whatever it contains.
  auto entries = infra::read_entries(doc);
  auto templates = infra::read_templates(doc);
  auto items = infra::read_items(doc);
  if (!entries || !templates || !items) std::abort();
  auto root = doc.keys(::crdt::kRoot);
  if (!root) std::abort();
  for (const auto& key : *root) {
    // Called for every root key, including settings and strays that are no entry: finding no entry
    // is fine, an error is not.
    if (!infra::read_entry(doc, key)) std::abort();
    // 8 is the length of "chapter:", so "chapter:007" passes "007" and a bare "chapter:" passes an
    // empty text. The result is dropped, since only a crash counts here.
    if (key.starts_with("chapter:")) (void)infra::parse_chapter(std::string_view(key).substr(8));
  }
  namespace domain = procedure_log::domain;
  // The outer test is for a read without error, the inner one for a value being present. Decoding
  // may refuse the text, so its result is ignored.
  if (auto text = fc::get_str(doc, ::crdt::kRoot, "billing_profile"); text && *text) {
    (void)domain::profile::BillingProfile::decode(**text);
  }
  if (auto text = fc::get_str(doc, ::crdt::kRoot, "redevance"); text && *text) {
    (void)domain::redevance::RedevanceSchedule::decode(**text);
  }
  if (auto text = fc::get_str(doc, ::crdt::kRoot, "optam_engagement"); text && *text) {
    (void)domain::engagement::OptamEngagement::decode(**text);
  }
  // A missing or wrongly typed value must come back as a successful read, not as an error.
  if (!fc::get_i64(doc, ::crdt::kRoot, "payment_delay_days")) std::abort();

  // The lists can be dereferenced here because a failed read has already aborted above.
  round_trip(
      *entries, [](const ::crdt::Document& d) { return infra::read_entries(d); },
      [](::crdt::Document& d, const auto& e) { return infra::write_entry(d, e).has_value(); });
  round_trip(
      *templates, [](const ::crdt::Document& d) { return infra::read_templates(d); },
      [](::crdt::Document& d, const auto& t) { return infra::write_template(d, t).has_value(); });
  round_trip(
      *items, [](const ::crdt::Document& d) { return infra::read_items(d); },
      [](::crdt::Document& d, const auto& i) { return infra::write_item(d, i).has_value(); });
  return 0;
}
