// SealedStore: the only road to the sealed tables "settings", "documents" and
// "document_chunks". Every value is sealed under the storage key with associated data naming
// its row, so a value moved to another key, document or chunk number no longer opens. A
// store refuses to write once the storage was wiped, reset or sealed again after it was made.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/crypto/secret_key.h"
#include "foundation/crypto/wipe.h"
#include "foundation/storage/database.h"

namespace foundation::storage {

// The associated data of each kind of sealed row.
std::string setting_aad(std::string_view key);
std::string snapshot_aad(std::string_view name);
std::string chunk_aad(std::string_view name, std::uint64_t sequence);

// What `load_document` opened: the snapshot, if any, and the chunks in sequence order.
struct StoredDocument {
  std::optional<crypto::SecretBytes> snapshot;
  std::vector<crypto::SecretBytes> chunks;
};

// A document, and its setting, that `restart_document` removes in the same transaction.
struct RetiredDocument {
  std::string name;
  std::string setting_key;
};

// Decides which settings rows `reseal` carries over to the new key.
using SettingKeep = std::function<bool(std::string_view key)>;

class SealedStore {
 public:
  // A store current at the storage's present seal epoch.
  SealedStore(std::shared_ptr<Storage> storage, crypto::SecretKey key);

  // A raw write transaction, refused with `Resealed` when the store is stale.
  [[nodiscard]] StorageResult<WriteTransaction> begin_write(Durability durability = Durability::immediate) const;

  [[nodiscard]] StorageResult<std::optional<crypto::SecretBytes>> get_setting(std::string_view key) const;
  [[nodiscard]] StorageResult<void> put_setting(std::string_view key, ByteView value) const;
  // An absent key is no error.
  [[nodiscard]] StorageResult<void> delete_setting(std::string_view key) const;

  // The snapshot and the chunks come from one committed state.
  [[nodiscard]] StorageResult<StoredDocument> load_document(std::string_view name) const;
  // Stores the chunk under the next number (0 for the first) and returns how many chunks the
  // document holds now. An error means that nothing was stored.
  [[nodiscard]] StorageResult<std::uint64_t> append_document_chunk(std::string_view name, ByteView chunk) const;
  // The same, telling the document's chunks after it: their count, and the new chunk's
  // number as the last.
  [[nodiscard]] StorageResult<ChunkTail> append_document_chunk_at_tail(std::string_view name, ByteView chunk) const;
  // Stores the snapshot and drops the document's chunks numbered up to `through` (every one
  // by default), whose changes it holds; chunks stored after those stay. Its commit is
  // deferred: the snapshot only folds chunks that are durable already, and a power cut that
  // loses it leaves the earlier snapshot and those chunks.
  [[nodiscard]] StorageResult<void> replace_document_snapshot(
      std::string_view name, ByteView snapshot,
      std::uint64_t through = std::numeric_limits<std::uint64_t>::max()) const;
  // Stores the snapshot like replace_document_snapshot, but in pieces cut by their content, so
  // that only the pieces the stored snapshot lacks are written: each in a short transaction
  // of its own, then the switch to the new piece list with the chunks dropped in one more,
  // then the removal of the pieces no longer used, one by one. Other writers get in between.
  // Every commit is deferred. A failure or power cut before the switch leaves the earlier
  // snapshot and its chunks (and unused pieces, which the next such write removes). One such
  // write at a time per document, and no other snapshot write of it meanwhile.
  [[nodiscard]] StorageResult<void> write_document_snapshot(std::string_view name, ByteView snapshot,
                                                            std::uint64_t through) const;
  // Stores the snapshot (dropping the chunks) and a setting together, and removes the retired
  // document's snapshot, chunks and setting, all in one transaction.
  [[nodiscard]] StorageResult<void> restart_document(std::string_view name, ByteView snapshot,
                                                     std::string_view setting_key, ByteView setting_value,
                                                     const std::optional<RetiredDocument>& retire = std::nullopt) const;

  // Seals every row again under `new_key` (dropping the settings `keep` refuses) and stores
  // the new vault record, in one transaction. Afterwards this store and all its copies are
  // stale; the returned store is current.
  [[nodiscard]] StorageResult<SealedStore> reseal(crypto::SecretKey new_key, ByteView vault_record,
                                                  const SettingKeep& keep) const;
  // Opens `sealed` under this store's key and seals it under `other`'s, with the same
  // associated data.
  [[nodiscard]] StorageResult<Bytes> pass_on(const SealedStore& other, ByteView sealed,
                                             std::string_view associated_data) const;

  void compact() const { storage_->compact(); }

  const std::shared_ptr<Storage>& storage() const { return storage_; }
  std::uint64_t seal_epoch() const { return seal_epoch_; }

 private:
  SealedStore(std::shared_ptr<Storage> storage, crypto::SecretKey key, std::uint64_t seal_epoch);

  [[nodiscard]] StorageResult<Bytes> seal(ByteView plaintext, std::string_view associated_data) const;
  // The snapshot that the listed pieces of `name` make up.
  [[nodiscard]] StorageResult<crypto::SecretBytes> read_pieces(ReadTransaction& read, std::string_view name,
                                                               const std::vector<std::array<std::uint8_t, 16>>& list) const;
  [[nodiscard]] StorageResult<crypto::SecretBytes> open(ByteView sealed, std::string_view associated_data) const;

  std::shared_ptr<Storage> storage_;
  crypto::SecretKey key_;
  std::uint64_t seal_epoch_;
};

}  // namespace foundation::storage
