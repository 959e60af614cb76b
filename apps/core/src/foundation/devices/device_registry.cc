/*
 * Keeps one map per device at the root of a shared CRDT document, under the device's identifier in
 * lower-case hexadecimal, and a dated marker under a prefixed key for a removed device. Writers
 * run inside system_.change and readers inside system_.read, so an operation works on the document
 * handed to its closure. Registration creates or refreshes an entry, renaming replaces its name,
 * and removal deletes it and leaves the marker. The listing hides an entry whose marker exists, so
 * a removed device that registers again stays out of it.
 */
#include "foundation/devices/device_registry.h"

#include <algorithm>

#include "foundation/crdt/values.h"
#include "foundation/text/label.h"
#include "record/utf8.h"

namespace foundation::devices {

namespace {

using crdt::DocumentResult;
using ::crdt::kRoot;
using ::crdt::ObjId;

std::string removed_key(std::string_view hex) { return std::string(kRemovedPrefix) + std::string(hex); }

// Only the lower-case form written by to_hex() names a device: any other spelling
// of the same bytes is a key that remove() would never find.
std::optional<protocol::DeviceId> canonical_id(std::string_view hex) {
  std::optional<protocol::DeviceId> id = protocol::DeviceId::from_hex(hex);
  // The round trip detects other spellings: 32 digits 'A' parse to bytes 0xAA, but to_hex() writes
  // them as 'a', so that key is refused.
  if (id && id->to_hex() != hex) return std::nullopt;
  return id;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// The scalar value of a valid UTF-8 sequence of `length` bytes.
char32_t decode(std::string_view bytes) {
  const auto lead = static_cast<std::uint8_t>(bytes[0]);
  if (bytes.size() == 1) return lead;
  // The shift leaves only the payload bits of the lead byte. For é, bytes C3 A9, the mask is 0x7F
  // >> 2 = 0x1F and C3 gives 3; the loop then makes 3 << 6 | 0x29 = 0xE9.
  char32_t c = lead & (0x7F >> bytes.size());
  for (std::size_t i = 1; i < bytes.size(); ++i) c = (c << 6) | (static_cast<std::uint8_t>(bytes[i]) & 0x3F);
  return c;
}

// A stamp that from_unix_millis() cannot convert gives no time, just as a missing one does, so
// callers treat both alike.
std::optional<calendar::UtcDateTime> time_of(const std::optional<std::int64_t>& millis) {
  if (!millis) return std::nullopt;
  return calendar::UtcDateTime::from_unix_millis(*millis);
}

// A missing field becomes empty text or no value, so an incomplete entry can still be listed; an
// error from a getter is passed on instead.
DocumentResult<DeviceRecord> read_record(const ::crdt::Document& doc, const protocol::DeviceId& id,
                                         ObjId entry) {
  DeviceRecord record;
  record.id = id;
  RESULT_TRY(const std::optional<std::string> name, crdt::get_str(doc, entry, "name"));
  RESULT_TRY(const std::optional<std::string> platform, crdt::get_str(doc, entry, "platform"));
  RESULT_TRY(const std::optional<std::string> key, crdt::get_str(doc, entry, "key"));
  RESULT_TRY(const std::optional<std::int64_t> registered, crdt::get_timestamp(doc, entry, "registered_at"));
  RESULT_TRY(const std::optional<std::int64_t> seen, crdt::get_timestamp(doc, entry, "last_seen_at"));
  record.name = name.value_or("");
  record.platform = platform.value_or("");
  if (key) record.key = protocol::DeviceKey::from_hex(*key);
  record.registered_at = time_of(registered);
  record.last_seen_at = time_of(seen);
  return record;
}

}  // namespace

std::string sanitize_name(std::string_view name) {
  const std::string cleaned = text::clean_label(name).value_or("");
  std::string out;
  std::size_t kept = 0;
  std::string_view rest = cleaned;
  // The limit counts scalar values, not bytes: 60 times "é" takes 120 bytes and fits whole.
  while (!rest.empty() && kept < kMaxNameLength) {
    const std::size_t length = record::utf8_first_length(rest);
    if (length == 0) {
      // Only the one bad byte is dropped, so the text after it is still read: "ok", 0xFF, "!"
      // gives "ok!".
      rest.remove_prefix(1);
      continue;
    }
    const std::string_view sequence = rest.substr(0, length);
    rest.remove_prefix(length);
    // Skipped before the count goes up, so a control character takes no room from the 60.
    if (is_control(decode(sequence))) continue;
    out.append(sequence);
    ++kept;
  }
  return out;
}

DocumentResult<void> DeviceRegistry::register_device(const protocol::DeviceId& id,
                                                     const protocol::DeviceKey& key, std::string_view name,
                                                     std::string_view platform) {
  // Read once, so that a new entry gets the same instant as its registration and last-seen time.
  const calendar::UtcDateTime now = clock_->now();
  const std::int64_t now_millis = now.unix_millis();
  return system_.change([&](::crdt::Document& doc) -> DocumentResult<void> {
    const std::string hex = id.to_hex();
    RESULT_TRY(std::optional<ObjId> entry, crdt::get_map(doc, kRoot, hex));
    if (!entry) {
      RESULT_TRY(const ObjId made, doc.put_object(kRoot, hex, ::crdt::ObjType::map));
      entry = made;
    }
    RESULT_TRY(const std::optional<std::string> stored_name, crdt::get_str(doc, *entry, "name"));
    // A stored name is the sign of an earlier registration. The name and registration time are
    // written together only without one, which is why a name given by rename() outlives later
    // registrations.
    if (!stored_name) {
      RESULT_TRY_VOID(crdt::set_str(doc, *entry, "name", sanitize_name(name)));
      RESULT_TRY_VOID(crdt::set_timestamp(doc, *entry, "registered_at", now_millis));
    }
    RESULT_TRY_VOID(crdt::set_str(doc, *entry, "key", key.to_hex()));
    RESULT_TRY_VOID(crdt::set_str(doc, *entry, "platform", platform));
    RESULT_TRY(const std::optional<std::int64_t> seen, crdt::get_timestamp(doc, *entry, "last_seen_at"));
    const std::optional<calendar::UtcDateTime> seen_at = time_of(seen);
    // Compares UTC dates, not elapsed time: seen at 23:00, a registration at 23:30 writes nothing
    // here, one at 00:30 does. A stamp that gives no time is replaced as well.
    if (!seen_at || seen_at->date() != now.date()) {
      RESULT_TRY_VOID(crdt::set_timestamp(doc, *entry, "last_seen_at", now_millis));
    }
    return {};
  });
}

DocumentResult<std::vector<DeviceRecord>> DeviceRegistry::list() const {
  return system_.read([](const ::crdt::Document& doc) -> DocumentResult<std::vector<DeviceRecord>> {
    std::vector<DeviceRecord> records;
    RESULT_TRY(const std::vector<std::string> keys, doc.keys(kRoot));
    for (const std::string& key : keys) {
      const std::optional<protocol::DeviceId> id = canonical_id(key);
      if (!id) continue;
      RESULT_TRY(const std::optional<ObjId> entry, crdt::get_map(doc, kRoot, key));
      if (!entry) continue;
      // An entry can stand beside its marker, after a merge or a new registration, so its presence
      // alone does not prove that the device is still in use.
      RESULT_TRY(const std::optional<std::int64_t> removed_at,
                 crdt::get_timestamp(doc, kRoot, removed_key(key)));
      if (removed_at) continue;
      RESULT_TRY(DeviceRecord record, read_record(doc, *id, *entry));
      records.push_back(std::move(record));
    }
    // The sort must stay stable: devices registered at the same instant keep the order in which
    // doc.keys() gave them.
    std::stable_sort(records.begin(), records.end(), [](const DeviceRecord& a, const DeviceRecord& b) {
      return a.registered_at < b.registered_at;  // absent sorts first
    });
    return records;
  });
}

DocumentResult<void> DeviceRegistry::rename(const protocol::DeviceId& id, std::string_view name) {
  return system_.change([&](::crdt::Document& doc) -> DocumentResult<void> {
    RESULT_TRY(const std::optional<ObjId> entry, crdt::get_map(doc, kRoot, id.to_hex()));
    // Creating an entry here would list a device that has a name but no key or times.
    if (!entry) return {};
    RESULT_TRY_VOID(crdt::set_str(doc, *entry, "name", sanitize_name(name)));
    return {};
  });
}

DocumentResult<void> DeviceRegistry::remove(const protocol::DeviceId& id) {
  const std::int64_t now_millis = clock_->now().unix_millis();
  return system_.change([&](::crdt::Document& doc) -> DocumentResult<void> {
    const std::string hex = id.to_hex();
    RESULT_TRY(const std::optional<ObjId> entry, crdt::get_map(doc, kRoot, hex));
    if (entry) RESULT_TRY_VOID(doc.delete_key(kRoot, hex));
    const std::string marker = removed_key(hex);
    RESULT_TRY(const std::optional<std::int64_t> removed_at, crdt::get_timestamp(doc, kRoot, marker));
    // The marker is written even when there was no entry, so one that arrives later by a merge is
    // hidden too.
    if (!removed_at) RESULT_TRY_VOID(crdt::set_timestamp(doc, kRoot, marker, now_millis));
    return {};
  });
}

std::vector<protocol::DeviceId> DeviceRegistry::removed() const {
  return system_.read([](const ::crdt::Document& doc) {
    std::vector<protocol::DeviceId> ids;
    auto keys = doc.keys(kRoot);
    if (!keys) return ids;  // the root map always exists
    for (const std::string& key : *keys) {
      if (!key.starts_with(kRemovedPrefix)) continue;
      if (auto id = canonical_id(std::string_view(key).substr(kRemovedPrefix.size()))) {
        ids.push_back(*id);
      }
    }
    return ids;
  });
}

}  // namespace foundation::devices
