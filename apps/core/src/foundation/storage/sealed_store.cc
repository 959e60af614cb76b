/*
 * Seals values before they reach the database and opens them on the way back, binding each to a
 * text built from its row's place. A write passes through one gate that takes the writer's place
 * and compares seal epochs; an early return on error drops the transaction, which abandons its
 * changes. A document is one row under its name plus numbered chunks. That row holds either the
 * whole snapshot or a list of pieces, which lie in the same table under keys made from the name,
 * so readers handle both forms and writers clear away pieces that the new row no longer refers to.
 */
#include "foundation/storage/sealed_store.h"

#include <set>

#include "blake3/blake3.h"
#include "foundation/crypto/aead.h"
#include "foundation/crypto/contexts.h"
#include "foundation/crypto/wipe.h"
#include "foundation/storage/snapshot_shards.h"

namespace foundation::storage {
namespace {

constexpr std::string_view kVaultRecordKey = "record";

// A view without a copy: it is valid only as long as the text it was made from.
ByteView text_bytes(std::string_view text) {
  return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace

// The table prefix keeps a setting and a document of the same name apart. Changing any of these
// three formats makes rows already stored impossible to open.
std::string setting_aad(std::string_view key) { return "settings/" + std::string(key); }

std::string snapshot_aad(std::string_view name) { return "documents/" + std::string(name); }

// For example, chunk 7 of "notes" gives "document_chunks/notes/7". The number holds no slash, so
// the last slash always ends the name and two different chunks cannot share a text, even when
// names contain slashes.
std::string chunk_aad(std::string_view name, std::uint64_t sequence) {
  return "document_chunks/" + std::string(name) + "/" + std::to_string(sequence);
}

// The epoch is read through the member because the parameter has been moved from by then. This
// relies on storage_ being declared before seal_epoch_ in the class.
SealedStore::SealedStore(std::shared_ptr<Storage> storage, crypto::SecretKey key)
    : storage_(std::move(storage)), key_(std::move(key)), seal_epoch_(storage_->seal_epoch()) {}

// Lets reseal prepare a store for an epoch that the storage has not reached yet.
SealedStore::SealedStore(std::shared_ptr<Storage> storage, crypto::SecretKey key, std::uint64_t seal_epoch)
    : storage_(std::move(storage)), key_(std::move(key)), seal_epoch_(seal_epoch) {}

StorageResult<Bytes> SealedStore::seal(ByteView plaintext, std::string_view associated_data) const {
  auto sealed = crypto::aead::seal(key_, plaintext, text_bytes(associated_data));
  if (!sealed) return result::unexpected(StorageError::crypto(sealed.error()));
  return std::move(sealed).value();
}

// Every failure to open becomes the same undecryptable error, whether the key, the associated data
// or the bytes do not match.
StorageResult<crypto::SecretBytes> SealedStore::open(ByteView sealed, std::string_view associated_data) const {
  auto opened = crypto::aead::open(key_, sealed, text_bytes(associated_data));
  if (!opened) return result::unexpected(StorageError::undecryptable());
  return std::move(opened).value();
}

// On a mismatch the early return drops the transaction, which gives the writer's place back.
StorageResult<WriteTransaction> SealedStore::begin_write(Durability durability) const {
  RESULT_TRY(WriteTransaction transaction, storage_->begin_write(durability));
  // Checked once the write transaction holds the writer's place: a wipe, reset or reseal is
  // then either committed (its epoch advance is visible) or not yet begun.
  if (storage_->seal_epoch() != seal_epoch_) return result::unexpected(StorageError::resealed());
  return transaction;
}

// An absent row gives an empty optional, while a row that does not open gives an error, so callers
// can tell the two apart.
StorageResult<std::optional<crypto::SecretBytes>> SealedStore::get_setting(std::string_view key) const {
  RESULT_TRY(ReadTransaction read, storage_->begin_read());
  RESULT_TRY(std::optional<Bytes> stored, read.get(Table::settings, key));
  if (!stored) return std::optional<crypto::SecretBytes>();
  RESULT_TRY(crypto::SecretBytes opened, open(*stored, setting_aad(key)));
  return std::optional<crypto::SecretBytes>(std::move(opened));
}

StorageResult<void> SealedStore::put_setting(std::string_view key, ByteView value) const {
  // Sealed before the writer's place is taken, so that other writers do not wait for the
  // encryption.
  RESULT_TRY(const Bytes sealed, seal(value, setting_aad(key)));
  RESULT_TRY(WriteTransaction write, begin_write());
  RESULT_TRY_VOID(write.insert(Table::settings, key, sealed));
  return write.commit();
}

StorageResult<void> SealedStore::delete_setting(std::string_view key) const {
  RESULT_TRY(WriteTransaction write, begin_write());
  RESULT_TRY_VOID(write.remove(Table::settings, key));
  return write.commit();
}

StorageResult<StoredDocument> SealedStore::load_document(std::string_view name) const {
  RESULT_TRY(ReadTransaction read, storage_->begin_read());
  StoredDocument document;
  RESULT_TRY(std::optional<Bytes> snapshot, read.get(Table::documents, name));
  if (snapshot) {
    RESULT_TRY(crypto::SecretBytes opened, open(*snapshot, snapshot_aad(name)));
    // An empty result means that the row is not a piece list: the opened bytes are then the
    // snapshot itself and are kept as they are.
    RESULT_TRY(const std::optional<std::vector<pieces::PieceId>> list, pieces::decode_list(opened.span()));
    if (list) {
      // Uses the same read transaction as the list, so a concurrent snapshot write cannot remove a
      // piece between the two reads.
      RESULT_TRY(opened, read_pieces(read, name, *list));
    }
    document.snapshot = std::move(opened);
  }
  RESULT_TRY(std::vector<ChunkRow> chunks, read.chunks(name));
  document.chunks.reserve(chunks.size());
  for (const ChunkRow& chunk : chunks) {
    RESULT_TRY(crypto::SecretBytes opened, open(chunk.value, chunk_aad(name, chunk.sequence)));
    document.chunks.push_back(std::move(opened));
  }
  return document;
}

StorageResult<std::uint64_t> SealedStore::append_document_chunk(std::string_view name, ByteView chunk) const {
  RESULT_TRY(const ChunkTail tail, append_document_chunk_at_tail(name, chunk));
  return tail.count;
}

StorageResult<ChunkTail> SealedStore::append_document_chunk_at_tail(std::string_view name, ByteView chunk) const {
  RESULT_TRY(WriteTransaction write, begin_write());
  // Read inside the write transaction, so no other writer can take the same number before this one
  // commits.
  RESULT_TRY(const ChunkTail tail, write.chunk_tail(name));
  // Counts from the highest number, not from the count, because early chunks may have been
  // dropped. With chunks 3 and 4 left, the tail is count 2 and last 4, so the new chunk gets 5 and
  // the result is count 3, last 5.
  const std::uint64_t next = tail.last ? *tail.last + 1 : 0;
  // Sealing has to wait until here, since the associated data contains the number just chosen.
  RESULT_TRY(const Bytes sealed, seal(chunk, chunk_aad(name, next)));
  RESULT_TRY_VOID(write.insert_chunk(name, next, sealed));
  RESULT_TRY_VOID(write.commit());
  return ChunkTail{tail.count + 1, next};
}

StorageResult<void> SealedStore::replace_document_snapshot(std::string_view name, ByteView snapshot,
                                                           std::uint64_t through) const {
  RESULT_TRY(const Bytes sealed, seal(snapshot, snapshot_aad(name)));
  RESULT_TRY(WriteTransaction write, begin_write(Durability::deferred));
  RESULT_TRY_VOID(write.insert(Table::documents, name, sealed));
  // The whole snapshot replaces any piece list, so all pieces of the document go in the same
  // commit. The row stored just above survives because piece keys form a range that excludes the
  // name itself.
  RESULT_TRY_VOID(write.remove_range(Table::documents, pieces::first_key(name), pieces::end_key(name)));
  RESULT_TRY_VOID(write.remove_chunks(name, through));
  return write.commit();
}

// Joins the pieces in list order. An id that occurs twice in the list is read and copied twice, as
// repeated content is stored only once.
StorageResult<crypto::SecretBytes> SealedStore::read_pieces(ReadTransaction& read, std::string_view name,
                                                        const std::vector<pieces::PieceId>& list) const {
  std::vector<crypto::SecretBytes> opened;
  opened.reserve(list.size());
  std::size_t total = 0;
  for (const pieces::PieceId& id : list) {
    const std::string key = pieces::key(name, id);
    RESULT_TRY(const std::optional<Bytes> sealed, read.get(Table::documents, key));
    if (!sealed) return result::unexpected(StorageError::database("a snapshot piece is missing"));
    RESULT_TRY(crypto::SecretBytes piece, open(*sealed, snapshot_aad(key)));
    total += piece.size();
    opened.push_back(std::move(piece));
  }
  // The total is known by now, so the secret buffer is allocated once at its final size. Pieces of
  // 3 and 5 bytes give 8 bytes, copied to offsets 0 and 3.
  crypto::SecretBytes whole(total);
  std::size_t at = 0;
  for (const crypto::SecretBytes& piece : opened) {
    std::copy(piece.data(), piece.data() + piece.size(), whole.data() + at);
    at += piece.size();
  }
  return whole;
}

StorageResult<void> SealedStore::write_document_snapshot(std::string_view name, ByteView snapshot,
                                                         std::uint64_t through) const {
  // The pieces that the stored snapshot uses are there already.
  std::set<pieces::PieceId> stored;
  {
    RESULT_TRY(ReadTransaction read, storage_->begin_read());
    RESULT_TRY(const std::optional<Bytes> row, read.get(Table::documents, name));
    if (row) {
      RESULT_TRY(const crypto::SecretBytes opened, open(*row, snapshot_aad(name)));
      RESULT_TRY(const std::optional<std::vector<pieces::PieceId>> list, pieces::decode_list(opened.span()));
      // Only pieces named by the current list count as stored. Leftovers of an interrupted write
      // are not in this set and are simply written again; a snapshot stored whole leaves the set
      // empty.
      if (list) stored.insert(list->begin(), list->end());
    }
  }

  // Names are keyed hashes, so that the file does not tell which pieces hold what.
  const std::vector<std::size_t> ends = pieces::cut(snapshot);
  std::vector<pieces::PieceId> list;
  list.reserve(ends.size());
  {
    blake3::Key naming = key_.fingerprint(crypto::contexts::kSnapshotPieceId);
    std::size_t start = 0;
    for (const std::size_t end : ends) {
      // Each entry of `ends` is where a piece stops and the next begins: ends 4 and 10 give bytes
      // 0 to 3 and 4 to 9. Equal content gives an equal id, which is how unchanged pieces are
      // recognised.
      const blake3::Hash hash = blake3::keyed_hash(naming, snapshot.subspan(start, end - start));
      start = end;
      pieces::PieceId& id = list.emplace_back();
      // The id keeps only the first 16 bytes of the hash.
      std::copy_n(hash.begin(), id.size(), id.begin());
    }
    crypto::wipe(naming);
  }

  std::set<std::string> used;
  std::size_t start = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const ByteView piece = snapshot.subspan(start, ends[i] - start);
    start = ends[i];
    const std::string key = pieces::key(name, list[i]);
    // The insert must come first in this test: it records every piece of the new snapshot,
    // including those already stored, and the removal below spares only recorded keys. It also
    // skips a piece that repeats within the snapshot.
    if (!used.insert(key).second || stored.contains(list[i])) continue;
    RESULT_TRY(const Bytes sealed, seal(piece, snapshot_aad(key)));
    // Each short transaction checks the epoch again, so a wipe or reseal between two pieces stops
    // the write here.
    RESULT_TRY(WriteTransaction write, begin_write(Durability::deferred));
    RESULT_TRY_VOID(write.insert(Table::documents, key, sealed));
    RESULT_TRY_VOID(write.commit());
  }

  RESULT_TRY(const Bytes sealed_list, seal(pieces::encode_list(list), snapshot_aad(name)));
  {
    // The switch comes after every piece is committed, so no reader finds a list that names an
    // absent piece.
    RESULT_TRY(WriteTransaction write, begin_write(Durability::deferred));
    RESULT_TRY_VOID(write.insert(Table::documents, name, sealed_list));
    RESULT_TRY_VOID(write.remove_chunks(name, through));
    RESULT_TRY_VOID(write.commit());
  }

  // Pieces of earlier snapshots, and any left by a write that never switched.
  std::vector<std::string> present;
  {
    RESULT_TRY(ReadTransaction read, storage_->begin_read());
    RESULT_TRY(present, read.keys(Table::documents, pieces::first_key(name), pieces::end_key(name)));
  }
  // A read begun before the switch still sees the old pieces, because it keeps its own committed
  // state. An error in this loop is returned although the new snapshot is already in place.
  for (const std::string& key : present) {
    if (used.contains(key)) continue;
    RESULT_TRY(WriteTransaction write, begin_write(Durability::deferred));
    RESULT_TRY_VOID(write.remove(Table::documents, key));
    RESULT_TRY_VOID(write.commit());
  }
  return {};
}

StorageResult<void> SealedStore::restart_document(std::string_view name, ByteView snapshot,
                                                  std::string_view setting_key, ByteView setting_value,
                                                  const std::optional<RetiredDocument>& retire) const {
  RESULT_TRY(const Bytes sealed_snapshot, seal(snapshot, snapshot_aad(name)));
  RESULT_TRY(const Bytes sealed_setting, seal(setting_value, setting_aad(setting_key)));
  // Takes the default immediate durability, unlike the snapshot writes above, because the setting
  // is new content that no earlier row holds.
  RESULT_TRY(WriteTransaction write, begin_write());
  RESULT_TRY_VOID(write.insert(Table::documents, name, sealed_snapshot));
  RESULT_TRY_VOID(write.remove_range(Table::documents, pieces::first_key(name), pieces::end_key(name)));
  RESULT_TRY_VOID(write.remove_chunks(name));
  RESULT_TRY_VOID(write.insert(Table::settings, setting_key, sealed_setting));
  // These removals run after the inserts, so the retired name and setting key must differ from the
  // new ones, or the rows just written would go too.
  if (retire) {
    RESULT_TRY_VOID(write.remove(Table::documents, retire->name));
    RESULT_TRY_VOID(
        write.remove_range(Table::documents, pieces::first_key(retire->name), pieces::end_key(retire->name)));
    RESULT_TRY_VOID(write.remove_chunks(retire->name));
    RESULT_TRY_VOID(write.remove(Table::settings, retire->setting_key));
  }
  return write.commit();
}

StorageResult<Bytes> SealedStore::pass_on(const SealedStore& other, ByteView sealed,
                                          std::string_view associated_data) const {
  RESULT_TRY(const crypto::SecretBytes plaintext, open(sealed, associated_data));
  return other.seal(plaintext.span(), associated_data);
}

StorageResult<SealedStore> SealedStore::reseal(crypto::SecretKey new_key, ByteView vault_record,
                                               const SettingKeep& keep) const {
  // Made for the next epoch: if this store is at 7, begin_write confirms that the storage is at 7
  // too, and the advance before the commit brings it to 8, which the renewed store expects.
  SealedStore renewed(storage_, std::move(new_key), seal_epoch_ + 1);
  RESULT_TRY(WriteTransaction write, begin_write());

  // The rows are copied out in full before the loop, so replacing and removing them does not
  // disturb the walk.
  RESULT_TRY(const std::vector<Row> settings, write.rows(Table::settings));
  for (const Row& row : settings) {
    if (!keep(row.key)) {
      RESULT_TRY_VOID(write.remove(Table::settings, row.key));
      continue;
    }
    RESULT_TRY(const Bytes sealed, pass_on(renewed, row.value, setting_aad(row.key)));
    RESULT_TRY_VOID(write.insert(Table::settings, row.key, sealed));
  }
  // Piece rows come along here as well, since their associated data is built from their own key in
  // the same way. Keys stay unchanged, so the resealed lists still find their pieces.
  RESULT_TRY(const std::vector<Row> documents, write.rows(Table::documents));
  for (const Row& row : documents) {
    RESULT_TRY(const Bytes sealed, pass_on(renewed, row.value, snapshot_aad(row.key)));
    RESULT_TRY_VOID(write.insert(Table::documents, row.key, sealed));
  }
  RESULT_TRY(const std::vector<ChunkRow> chunks, write.all_chunks());
  for (const ChunkRow& chunk : chunks) {
    RESULT_TRY(const Bytes sealed, pass_on(renewed, chunk.value, chunk_aad(chunk.name, chunk.sequence)));
    RESULT_TRY_VOID(write.insert_chunk(chunk.name, chunk.sequence, sealed));
  }
  // The vault record lands with the rows: the stored record always belongs to the key the
  // rows are sealed under.
  RESULT_TRY_VOID(write.insert(Table::vault, kVaultRecordKey, vault_record));
  // Advanced while the writer's place is still held, so no older store can pass the epoch check
  // between the commit and the advance.
  storage_->advance_seal_epoch();
  RESULT_TRY_VOID(write.commit());
  // Rows sealed under the old key and the old record leave the log too.
  storage_->truncate_log();
  return renewed;
}

}  // namespace foundation::storage
