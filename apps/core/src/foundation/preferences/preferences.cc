/*
 * Reads and writes user interface settings as short texts in the storage's preference rows. The
 * three choices share a pair of templates that translate between an enumerator and its text
 * through a table, while the journal column layout is stored as given, within a size limit.
 * Reading falls back to a default on a missing or unknown value, but passes a storage failure on
 * to the caller.
 */
#include "foundation/preferences/preferences.h"

#include <array>
#include <ostream>
#include <span>

#include "record/utf8.h"

namespace foundation::preferences {

namespace {

// These names find the rows already stored: under a changed name the old row would no longer be
// read and the getter would give its default.
constexpr std::string_view kAutoLockKey = "security.auto_lock";
constexpr std::string_view kZoomKey = "appearance.zoom";
constexpr std::string_view kThemeKey = "appearance.theme";
constexpr std::string_view kJournalColumnsKey = "journal.columns";

// The stored text of each choice, in the order of the enumeration.
constexpr std::array<std::string_view, 8> kAutoLockValues = {"30", "60", "120", "300", "600", "900", "1800", "never"};
constexpr std::array<std::string_view, 4> kZoomValues = {"80", "90", "100", "110"};
constexpr std::array<std::string_view, 3> kThemeValues = {"system", "light", "dark"};

// A type other than the first two gets the theme table, so a new enumeration needs its own branch
// here.
template <class E>
constexpr auto& values_of() {
  if constexpr (std::is_same_v<E, AutoLockPreference>) return kAutoLockValues;
  else if constexpr (std::is_same_v<E, ZoomPreference>) return kZoomValues;
  else return kThemeValues;
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Only a view of the bytes, valid as long as the vector lives and is not changed.
std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::string PreferenceError::message() const {
  if (kind_ == Kind::TooLarge) return "the value is too large";
  if (kind_ == Kind::InvalidValue) return "invalid preference value";
  return storage_ ? storage_->message() : std::string();
}

std::ostream& operator<<(std::ostream& out, const PreferenceError& e) { return out << e.message(); }

// The position in the table is the enumerator's number: "300" stands at index 3 and so reads as
// minutes5. Reordering either the table or the enumeration alone would change what stored values
// mean.
template <class E>
Preferences::Result<E> Preferences::read_choice(std::string_view key, E fallback) const {
  RESULT_TRY(const auto stored, storage_->read_preference(key));
  if (!stored) return fallback;
  const auto& values = values_of<E>();
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (as_text(*stored) == values[i]) return static_cast<E>(i);
  }
  return fallback;
}

template <class E>
result::Result<void, PreferenceError> Preferences::write_choice(std::string_view key, E value) const {
  const auto& values = values_of<E>();
  const auto index = static_cast<std::size_t>(value);
  // Must come before the table is indexed: the auto-lock table has eight texts, so 7 (never) is
  // the last number accepted and 8 is refused.
  if (index >= values.size()) return result::unexpected(PreferenceError::InvalidValue());
  auto written = storage_->write_preference(key, as_bytes(values[index]));
  if (!written) return result::unexpected(PreferenceError::Storage(std::move(written).error()));
  return {};
}

Preferences::Result<AutoLockPreference> Preferences::auto_lock() const {
  return read_choice(kAutoLockKey, AutoLockPreference::minutes5);
}
result::Result<void, PreferenceError> Preferences::set_auto_lock(AutoLockPreference value) const {
  return write_choice(kAutoLockKey, value);
}
Preferences::Result<ZoomPreference> Preferences::zoom() const {
  return read_choice(kZoomKey, ZoomPreference::percent100);
}
result::Result<void, PreferenceError> Preferences::set_zoom(ZoomPreference value) const { return write_choice(kZoomKey, value); }
Preferences::Result<ThemePreference> Preferences::theme() const {
  return read_choice(kThemeKey, ThemePreference::system);
}
result::Result<void, PreferenceError> Preferences::set_theme(ThemePreference value) const {
  return write_choice(kThemeKey, value);
}

Preferences::Result<std::optional<std::string>> Preferences::journal_columns() const {
  RESULT_TRY(const auto stored, storage_->read_preference(kJournalColumnsKey));
  // A layout of exactly 4096 bytes is still returned; a longer one counts as absent, not as an
  // error.
  if (!stored || stored->size() > kJournalColumnsMaxBytes) return std::optional<std::string>();
  const std::string_view text = as_text(*stored);
  if (!record::valid_utf8(text)) return std::optional<std::string>();
  // Copies the text, since the view points into stored, which ends with this call.
  return std::optional<std::string>(text);
}

result::Result<void, PreferenceError> Preferences::set_journal_columns(std::string_view layout) const {
  // Checked before the write, so a refused layout leaves the stored one as it was.
  if (layout.size() > kJournalColumnsMaxBytes) return result::unexpected(PreferenceError::TooLarge());
  auto written = storage_->write_preference(kJournalColumnsKey, as_bytes(layout));
  if (!written) return result::unexpected(PreferenceError::Storage(std::move(written).error()));
  return {};
}

}  // namespace foundation::preferences
