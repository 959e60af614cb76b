// The device preferences: four settings of the user interface that belong to the
// device, stored as plain text outside the sealed store so that they can be read
// and written while the vault is locked. They are not synchronised.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/storage/database.h"
#include "result/result.h"

namespace foundation::preferences {

enum class AutoLockPreference : std::uint8_t {
  seconds30,
  minutes1,
  minutes2,
  minutes5,
  minutes10,
  minutes15,
  minutes30,
  never,
};

enum class ZoomPreference : std::uint8_t { percent80, percent90, percent100, percent110 };

enum class ThemePreference : std::uint8_t { system, light, dark };

// The longest journal column layout stored, in bytes.
inline constexpr std::size_t kJournalColumnsMaxBytes = 4096;

class PreferenceError {
 public:
  enum class Kind : std::uint8_t { TooLarge, Storage, InvalidValue };

  static PreferenceError TooLarge() { return PreferenceError(Kind::TooLarge, std::nullopt); }
  // A choice outside its enumeration, as a caller converting from a number may pass.
  static PreferenceError InvalidValue() { return PreferenceError(Kind::InvalidValue, std::nullopt); }
  static PreferenceError Storage(storage::StorageError e) { return PreferenceError(Kind::Storage, std::move(e)); }

  Kind kind() const { return kind_; }
  const std::optional<storage::StorageError>& storage_error() const { return storage_; }
  std::string message() const;
  bool operator==(const PreferenceError&) const = default;

 private:
  PreferenceError(Kind kind, std::optional<storage::StorageError> e) : kind_(kind), storage_(std::move(e)) {}
  Kind kind_;
  std::optional<storage::StorageError> storage_;
};

std::ostream& operator<<(std::ostream& out, const PreferenceError& e);

class Preferences {
 public:
  template <class T>
  using Result = result::Result<T, storage::StorageError>;

  explicit Preferences(std::shared_ptr<storage::Storage> storage) : storage_(std::move(storage)) {}

  // Getters give the default for a missing row or for any value outside the list,
  // compared byte for byte; such a row stays as it is until the next write.
  [[nodiscard]] Result<AutoLockPreference> auto_lock() const;
  // Setters refuse a value outside the enumeration with InvalidValue and write nothing.
  [[nodiscard]] result::Result<void, PreferenceError> set_auto_lock(AutoLockPreference value) const;
  [[nodiscard]] Result<ZoomPreference> zoom() const;
  [[nodiscard]] result::Result<void, PreferenceError> set_zoom(ZoomPreference value) const;
  [[nodiscard]] Result<ThemePreference> theme() const;
  [[nodiscard]] result::Result<void, PreferenceError> set_theme(ThemePreference value) const;

  // The UI's column layout, unchanged; none when absent, longer than the limit or
  // not UTF-8.
  [[nodiscard]] Result<std::optional<std::string>> journal_columns() const;
  [[nodiscard]] result::Result<void, PreferenceError> set_journal_columns(std::string_view layout) const;

 private:
  template <class E>
  Result<E> read_choice(std::string_view key, E fallback) const;
  template <class E>
  result::Result<void, PreferenceError> write_choice(std::string_view key, E value) const;

  std::shared_ptr<storage::Storage> storage_;
};

}  // namespace foundation::preferences
