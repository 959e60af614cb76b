/*
 * Stores the proof keys of replaced master keys in the shared document and reads them back, newest
 * first. Recording finds or creates the map of renewals, then the entry for the key's check, and
 * fills in the proof key and time. Reading walks the same two levels, leaves out entries without a
 * usable key, sorts the rest by time and cuts the list to the limit. Both directions pass through
 * hexadecimal text, and these temporary copies are wiped once used.
 */
#include "foundation/devices/key_renewals.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "foundation/crdt/values.h"
#include "foundation/crypto/wipe.h"
#include "hex/hex.h"

namespace foundation::devices {

namespace {

using ::crdt::kRoot;
using ::crdt::ObjId;

void wipe_text(std::string& text) {
  // The wipe must come before clear(), which sets the size to 0 and would leave no bytes in the
  // span.
  crypto::wipe(std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
  text.clear();
}

}  // namespace

crdt::DocumentResult<void> record_replaced_key(crdt::DocumentHandle system,
                                               std::span<const std::uint8_t> replaced_key_check,
                                               const crypto::SecretKey& proof_key, std::int64_t replaced_at_millis) {
  return system.change([&](::crdt::Document& doc) -> crdt::DocumentResult<void> {
    RESULT_TRY(std::optional<ObjId> renewals, crdt::get_map(doc, kRoot, kRenewalsKey));
    if (!renewals) {
      RESULT_TRY(const ObjId made, doc.put_object(kRoot, kRenewalsKey, ::crdt::ObjType::map));
      renewals = made;
    }
    const std::string check = hex::encode(replaced_key_check);
    // The check is the map key, so recording the same key again finds its entry and overwrites it
    // instead of adding a second.
    RESULT_TRY(std::optional<ObjId> entry, crdt::get_map(doc, *renewals, check));
    if (!entry) {
      RESULT_TRY(const ObjId made, doc.put_object(*renewals, check, ::crdt::ObjType::map));
      entry = made;
    }
    std::string key = hex::encode(proof_key.bytes());
    auto written = crdt::set_str(doc, *entry, "proof_key", key);
    // The result is held back until the text is wiped, so that a failed write does not return with
    // the key still in memory.
    wipe_text(key);
    RESULT_TRY_VOID(std::move(written));
    // Written again by a renewal tried anew: the change then moves the document on, so an
    // earlier try's change that failed to persist is persisted with it.
    RESULT_TRY_VOID(crdt::set_timestamp(doc, *entry, "renewed_at", replaced_at_millis));
    return {};
  });
}

crdt::DocumentResult<std::vector<crypto::SecretKey>> replaced_proof_keys(const crdt::DocumentHandle& system) {
  return system.read([](const ::crdt::Document& doc) -> crdt::DocumentResult<std::vector<crypto::SecretKey>> {
    std::vector<std::pair<std::int64_t, crypto::SecretKey>> found;
    RESULT_TRY(const std::optional<ObjId> renewals, crdt::get_map(doc, kRoot, kRenewalsKey));
    if (!renewals) return std::vector<crypto::SecretKey>{};
    RESULT_TRY(const std::vector<std::string> checks, doc.keys(*renewals));
    for (const std::string& check : checks) {
      RESULT_TRY(const std::optional<ObjId> entry, crdt::get_map(doc, *renewals, check));
      if (!entry) continue;
      RESULT_TRY(std::optional<std::string> text, crdt::get_str(doc, *entry, "proof_key"));
      RESULT_TRY(const std::optional<std::int64_t> at, crdt::get_timestamp(doc, *entry, "renewed_at"));
      if (!text) continue;
      // The length is tested first, so text that is too short or too long is never decoded; each
      // key byte takes two digits.
      auto bytes = text->size() == 2 * crypto::SecretKey::kSize ? hex::decode(*text) : std::nullopt;
      wipe_text(*text);
      if (!bytes) continue;
      auto key = crypto::SecretKey::from_bytes(*bytes);
      crypto::wipe(*bytes);
      // An entry without a time counts as replaced at 0, the Unix epoch, so it sorts behind those
      // with a later time and is the first to fall to the limit.
      if (key) found.emplace_back(at.value_or(0), std::move(*key));
    }
    // The last replaced first; equal times in the order of their checks.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<crypto::SecretKey> keys;
    for (auto& [at, key] : found) {
      // The cut comes after the sort, so it drops the keys replaced longest ago: of ten entries,
      // the two oldest.
      if (keys.size() == kMaxReplacedKeys) break;
      keys.push_back(std::move(key));
    }
    return keys;
  });
}

}  // namespace foundation::devices
