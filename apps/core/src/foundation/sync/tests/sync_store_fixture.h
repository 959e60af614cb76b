// Test helpers: a device with its own database in a temporary folder, opened documents and
// an exchange, and a conversation between two exchanges by direct calls.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "crdt/sync.h"
#include "foundation/crdt/document_handle.h"
#include "foundation/crdt/values.h"
#include "foundation/storage/database.h"
#include "foundation/storage/sealed_store.h"
#include "foundation/sync/exchange.h"
#include "foundation/sync/progress.h"
#include "testing/result_matchers.h"

namespace foundation::sync::testing {

inline protocol::DeviceId peer_of(std::uint8_t fill) {
  protocol::DeviceId::Bytes bytes;
  bytes.fill(fill);
  return protocol::DeviceId(bytes);
}

inline crypto::SecretKey store_key() {
  crypto::SecretKey::Bytes key;
  key.fill(9);
  return crypto::SecretKey(key);
}

// One device: a data folder, a sealed store, the opened documents and an exchange.
struct Device {
  Device(std::uint8_t fill, const std::vector<std::string>& names) : id(peer_of(fill)) {
    std::string pattern = (std::filesystem::temp_directory_path() / "veldrin-sync-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
    auto opened = storage::Storage::open(dir / "veldrin.db", {storage::Synchronous::off});
    EXPECT_THAT(opened, IsOk());
    if (!opened) std::abort();
    storage = *opened;
    store = std::make_shared<storage::SealedStore>(storage, store_key());
    auto set = crdt::Documents::open(names, store, ::crdt::ActorId(16, fill));
    EXPECT_THAT(set, IsOk());
    if (!set) std::abort();
    documents = std::make_shared<const crdt::Documents>(std::move(*set));
    restart_exchange();
  }
  ~Device() {
    exchange.reset();
    documents.reset();
    store.reset();
    storage.reset();
    std::filesystem::remove_all(dir);
  }

  SyncProgress progress() const { return SyncProgress(*store); }
  // A new exchange over the same store, as a new engine session would make.
  void restart_exchange() { exchange = std::make_unique<Exchange>(documents, progress()); }

  crdt::DocumentHandle doc(const std::string& name) const { return documents->expect(name); }

  void edit(const std::string& name, const std::string& key, std::int64_t value) const {
    auto done = doc(name).change([&](::crdt::Document& live) -> crdt::DocumentResult<void> {
      RESULT_TRY_VOID(crdt::set_i64(live, ::crdt::kRoot, key, value));
      return {};
    });
    ASSERT_THAT(done, IsOk());
  }

  std::optional<std::int64_t> number(const std::string& name, const std::string& key) const {
    return doc(name).read([&](const ::crdt::Document& live) { return crdt::get_i64(live, ::crdt::kRoot, key).value(); });
  }

  protocol::DeviceId id;
  std::filesystem::path dir;
  std::shared_ptr<storage::Storage> storage;
  std::shared_ptr<storage::SealedStore> store;
  std::shared_ptr<const crdt::Documents> documents;
  std::unique_ptr<Exchange> exchange;
};

// What a conversation carried.
struct Traffic {
  std::size_t messages = 0;
  std::size_t changes = 0;  // change encodings inside the messages, and changes in whole saves
  std::size_t saves = 0;
};

// Delivers the payloads, and every reply they draw, until neither side answers.
inline Traffic converse(Device& a, Device& b, std::vector<link::SyncPayload> from_a,
                        std::vector<link::SyncPayload> from_b) {
  struct InFlight {
    bool to_b;
    link::SyncPayload payload;
  };
  std::deque<InFlight> queue;
  for (auto& p : from_a) queue.push_back({true, std::move(p)});
  for (auto& p : from_b) queue.push_back({false, std::move(p)});
  Traffic traffic;
  while (!queue.empty() && traffic.messages < 10'000) {
    InFlight next = std::move(queue.front());
    queue.pop_front();
    ++traffic.messages;
    if (auto message = ::crdt::SyncMessage::decode(next.payload.message)) {
      traffic.changes += message->changes.size();
      if (!message->save.empty()) {
        ++traffic.saves;
        if (auto whole = ::crdt::Document::load(message->save)) traffic.changes += whole->change_count();
      }
    }
    Device& to = next.to_b ? b : a;
    const Device& from = next.to_b ? a : b;
    if (auto reply = to.exchange->receive(from.id, next.payload)) queue.push_back({!next.to_b, std::move(*reply)});
  }
  return traffic;
}

// Both sides greet each other, as when a link comes up.
inline Traffic link_up(Device& a, Device& b) {
  auto from_a = a.exchange->greet(b.id);
  auto from_b = b.exchange->greet(a.id);
  return converse(a, b, std::move(from_a), std::move(from_b));
}

inline std::vector<std::string> names_of(const Device& device) {
  std::vector<std::string> names;
  for (const auto& handle : device.documents->all()) names.push_back(handle.name());
  return names;
}

}  // namespace foundation::sync::testing
