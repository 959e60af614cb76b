// Helpers of the message table: French plural choice, count texts, the choice
// among biometric sensor kinds.
#pragma once

#include <QtCore/qstring.h>

#include <cstdint>

namespace client::l10n {

enum class Plural : std::uint8_t { zero, one, other };

// 0 takes `for_zero` (the zero form where the message has one, else the form the
// message names for 0); 1 takes the one form; 2 and more the other form.
constexpr Plural plural(std::uint64_t count, Plural for_zero) {
  if (count == 0) return for_zero;
  return count == 1 ? Plural::one : Plural::other;
}

// Plain digits: 12345.
QString plain(std::uint64_t count);
// Digits grouped by three with U+202F: 12 345.
QString grouped(std::uint64_t count);

// The text for "faceId", "touchId" or "fingerprint", else the last one.
QString biometric(const QString& kind, QString face_id, QString touch_id, QString fingerprint, QString other);

}  // namespace client::l10n
