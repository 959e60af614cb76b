/*
 * Stores and reads back what sync remembers between connections, as small binary records under
 * string keys in the sealed store. Free functions build the keys and convert the values; the class
 * joins them to the store. Records about a document are wrapped with the lineage step they were
 * made in, and reading them through the class requires that same step. The time of the last sync
 * belongs to a peer and no document, so it skips the wrapper.
 */
#include "foundation/sync/progress.h"

#include "record/reader.h"
#include "record/writer.h"

namespace foundation::sync {

// The result is the prefix, the document name, a dot and the peer's id in hex, so each pair of
// document and peer has a record of its own.
std::string peer_setting(std::string_view document, const protocol::DeviceId& peer) {
  // The identifier's text has a fixed length, so a name holding "." still gives one key.
  std::string key(kPeerPrefix);
  key.append(document).append(".").append(peer.to_hex());
  return key;
}

std::string confirmed_setting(std::string_view document) {
  return std::string(kConfirmedPrefix) + std::string(document);
}

std::string synced_setting(const protocol::DeviceId& peer) { return std::string(kSyncedPrefix) + peer.to_hex(); }

std::vector<std::uint8_t> encode_kept(const Step& step, std::span<const std::uint8_t> value) {
  record::Writer writer;
  writer.reserve(value.size() + 20);
  writer.u32(step.counter);
  // Written at its fixed size without a length, which is why decode_kept must ask for exactly 8
  // bytes.
  writer.fixed(step.random);
  writer.bytes(value);
  return writer.take();
}

std::vector<std::uint8_t> encode_heads(const Heads& heads) {
  record::Writer writer;
  // Each hash takes 33 bytes, its 32 and one for the length, and 5 are left for the count: three
  // heads reserve 104.
  writer.reserve(heads.size() * 33 + 5);
  writer.list(heads, [](record::Writer& w, const ::crdt::ChangeHash& hash) { w.bytes(hash); });
  return writer.take();
}

std::vector<std::uint8_t> encode_last_synced(const calendar::UtcDateTime& time) {
  record::Writer writer;
  writer.i64(time.unix_millis());
  return writer.take();
}

// Reads the fields in the order encode_kept wrote them, and gives up at the first one that fails,
// so a partial record is never returned.
std::optional<KeptRecord> decode_kept(std::span<const std::uint8_t> bytes) {
  record::Reader reader(bytes);
  auto counter = reader.u32();
  if (!counter) return std::nullopt;
  auto random = reader.fixed<8>();
  if (!random) return std::nullopt;
  auto value = reader.bytes();
  if (!value) return std::nullopt;
  return KeptRecord{Step{*counter, *random}, std::move(*value)};
}

// An empty list decodes to an empty Heads, which is not the same as none: none means that the
// bytes could not be read.
std::optional<Heads> decode_heads(std::span<const std::uint8_t> bytes) {
  record::Reader reader(bytes);
  // Each string takes at least its length byte, so the count is bounded by the input.
  auto count = reader.count(1);
  if (!count) return std::nullopt;
  Heads heads;
  for (std::size_t i = 0; i < *count; ++i) {
    auto string = reader.bytes();
    if (!string) return std::nullopt;
    // The size check also keeps the copy below within the fixed array. A skipped string does not
    // end the loop, so the hashes after it are still read.
    if (string->size() != std::tuple_size_v<::crdt::ChangeHash>) continue;
    ::crdt::ChangeHash hash{};
    std::copy(string->begin(), string->end(), hash.begin());
    heads.push_back(hash);
  }
  return heads;
}

std::optional<calendar::UtcDateTime> decode_last_synced(std::span<const std::uint8_t> bytes) {
  record::Reader reader(bytes);
  auto millis = reader.i64();
  if (!millis) return std::nullopt;
  return calendar::UtcDateTime::from_unix_millis(*millis);
}

// The step goes into the value and not into the key. A document therefore has one record per key,
// and saving under a new step overwrites the one from the old step.
storage::StorageResult<void> SyncProgress::keep(std::string_view key, const Step& step,
                                                std::span<const std::uint8_t> value) const {
  const std::vector<std::uint8_t> record = encode_kept(step, value);
  return store_.put_setting(key, record);
}

storage::StorageResult<std::optional<std::vector<std::uint8_t>>> SyncProgress::kept(std::string_view key,
                                                                                    const Step& step) const {
  RESULT_TRY(std::optional<crypto::SecretBytes> stored, store_.get_setting(key));
  if (!stored) return std::optional<std::vector<std::uint8_t>>();
  std::optional<KeptRecord> record = decode_kept(std::span<const std::uint8_t>(stored->data(), stored->size()));
  // An absent, a malformed and an outdated record all give the same empty result, so callers
  // simply start over. Only a failure of the store itself comes back as an error.
  if (!record || record->step != step) return std::optional<std::vector<std::uint8_t>>();
  return std::optional<std::vector<std::uint8_t>>(std::move(record->value));
}

storage::StorageResult<::crdt::SyncState> SyncProgress::peer_state(const DocumentKey& document,
                                                                   const protocol::DeviceId& peer) const {
  RESULT_TRY(std::optional<std::vector<std::uint8_t>> value, kept(peer_setting(document.name, peer), document.step));
  // Starting from a fresh state means that nothing is assumed about what the peer already has.
  if (!value) return ::crdt::SyncState();
  return ::crdt::SyncState::decode(*value);
}

// The step comes from the document key, so a state must be saved under the step it was built for;
// peer_state would otherwise give it back for the wrong lineage.
storage::StorageResult<void> SyncProgress::save_peer_state(const DocumentKey& document,
                                                           const protocol::DeviceId& peer,
                                                           const ::crdt::SyncState& state) const {
  return keep(peer_setting(document.name, peer), document.step, state.encode());
}

storage::StorageResult<std::optional<Heads>> SyncProgress::confirmed_heads(const DocumentKey& document) const {
  RESULT_TRY(std::optional<std::vector<std::uint8_t>> value, kept(confirmed_setting(document.name), document.step));
  if (!value) return std::optional<Heads>();
  // Heads that do not decode come out as none, not as a storage error.
  return decode_heads(*value);
}

storage::StorageResult<void> SyncProgress::set_confirmed_heads(const DocumentKey& document, const Heads& heads) const {
  return keep(confirmed_setting(document.name), document.step, encode_heads(heads));
}

storage::StorageResult<std::optional<calendar::UtcDateTime>> SyncProgress::last_synced(
    const protocol::DeviceId& peer) const {
  // Read directly and not through kept(), because this record has no step in front; kept() would
  // take the time's bytes for a counter.
  RESULT_TRY(std::optional<crypto::SecretBytes> stored, store_.get_setting(synced_setting(peer)));
  if (!stored) return std::optional<calendar::UtcDateTime>();
  return decode_last_synced(std::span<const std::uint8_t>(stored->data(), stored->size()));
}

storage::StorageResult<void> SyncProgress::set_last_synced(const protocol::DeviceId& peer,
                                                           const calendar::UtcDateTime& time) const {
  return store_.put_setting(synced_setting(peer), encode_last_synced(time));
}

// Goes by prefix alone, so a new kind of setting is not covered until its prefix is added here. A
// key from synced_setting gives false.
bool SyncProgress::tracks(std::string_view key) {
  return key.starts_with(kPeerPrefix) || key.starts_with(kConfirmedPrefix);
}

}  // namespace foundation::sync
