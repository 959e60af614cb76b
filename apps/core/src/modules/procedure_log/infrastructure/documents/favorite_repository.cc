/*
 * Keeps a set of chapter numbers as root keys of a CRDT document, where the presence of a key is
 * the mark. Reads walk the root keys, parse the number after the prefix and return a sorted list
 * without repeats; each write runs as one change through write_change. New keys take the spelling
 * of std::to_string, while the parser also takes leading zeros and a plus, so reading and
 * unmarking go through the same walk instead of looking up one key.
 */
#include "modules/procedure_log/infrastructure/documents/favorite_repository.h"

#include <algorithm>
#include <limits>
#include <string>

#include "foundation/crdt/values.h"
#include "modules/procedure_log/infrastructure/documents/heads_cache.h"

namespace procedure_log::infrastructure {

namespace {

namespace fc = foundation::crdt;
using ::crdt::kRoot;
using domain::repository::RepositoryResult;

constexpr std::string_view kPrefix = "chapter:";

std::string key_of(std::uint32_t chapter) { return std::string(kPrefix) + std::to_string(chapter); }

// Calls `f(number, key)` for each favourite key, in key order.
template <class F>
::crdt::Result<void> each_chapter(const ::crdt::Document& doc, F&& f) {
  return doc.for_each(kRoot, [&](std::string_view key, const ::crdt::Item&) {
    if (key.starts_with(kPrefix)) {
      // A key whose rest is no number is passed over without an error, and the walk goes on.
      if (const auto number = parse_chapter(key.substr(kPrefix.size()))) f(*number, key);
    }
    return true;
  });
}

}  // namespace

std::optional<std::uint32_t> parse_chapter(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so `value` is at most 4,294,967,295 before the next multiplication
    // and cannot overflow 64 bits; "4294967296" is refused at its last digit.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

RepositoryResult<std::vector<std::uint32_t>> DocumentFavoriteRepository::chapters() const {
  RESULT_TRY(std::vector<std::uint32_t> numbers,
             read_document(handle_, [](const ::crdt::Document& doc) -> ::crdt::Result<std::vector<std::uint32_t>> {
               std::vector<std::uint32_t> found;
               RESULT_TRY_VOID(each_chapter(doc, [&](std::uint32_t number, std::string_view) {
                 found.push_back(number);
               }));
               return found;
             }));
  // Key order is byte order, which puts "chapter:10" before "chapter:9", and std::unique drops
  // only neighbours. With "chapter:007" and "chapter:7" both stored, 7 comes out once.
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

RepositoryResult<void> DocumentFavoriteRepository::set_chapter(std::uint32_t chapter, bool favorite) {
  return write_change(handle_, [&](::crdt::Document& doc) -> ::crdt::Result<void> {
    if (favorite) return fc::set_i64(doc, kRoot, key_of(chapter), 1);
    // "chapter:7" and "chapter:007" name one chapter: unmarking it removes both, and a key
    // a peer filled with another kind of value goes too, since the value is never read.
    std::vector<std::string> keys;
    RESULT_TRY_VOID(each_chapter(doc, [&](std::uint32_t number, std::string_view key) {
      if (number == chapter) keys.emplace_back(key);
    }));
    // Deletion waits until the walk is over, on copies of the keys, so the document does not
    // change under its own iteration.
    for (const auto& key : keys) RESULT_TRY_VOID(doc.delete_key(kRoot, key));
    return {};
  });
}

RepositoryResult<void> DocumentFavoriteRepository::add_chapters(std::span<const std::uint32_t> chapters) {
  return write_change(handle_, [&](::crdt::Document& doc) -> ::crdt::Result<void> {
    for (const std::uint32_t chapter : chapters) RESULT_TRY_VOID(fc::set_i64(doc, kRoot, key_of(chapter), 1));
    return {};
  });
}

}  // namespace procedure_log::infrastructure
