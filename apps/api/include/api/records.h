// Records and enumerations of the Core API, the one vocabulary that crosses between
// the core library and the client. Declaration order is wire order: an enumeration
// travels as the index of its value, a record as its fields in the order below.
// Only the types the client uses so far are declared; the rest join as they are built.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "calendar/date.h"

namespace api {

// What went wrong in a fallible call; 41 codes, indexes 0 to 40.
enum class CoreErrorCode : std::int32_t {
  notInitialized,
  vaultMissing,
  vaultAlreadyExists,
  locked,
  invalidPinFormat,
  wrongPin,
  lockedOut,
  deviceSecretInvalid,
  biometricKeyRejected,
  invalidRecoveryCode,
  recoveryCodeMismatch,
  notFound,
  invalidInput,
  invalidDate,
  invalidAmount,
  invalidDuration,
  templateNameRequired,
  catalogLabelRequired,
  catalogCodeRequired,
  catalogValueTooLong,
  catalogDuplicate,
  catalogItemInUse,
  catalogMergeInvalid,
  erasedElsewhere,
  invalidReferenceFile,
  incompleteReferenceFile,
  referenceFileTooLarge,
  outdatedReferenceFile,
  invalidActCoding,
  unsupportedBillingProfile,
  invalidRelayUrl,
  insecureRelayUrl,
  invalidBackupFile,
  unsupportedBackupVersion,
  wrongBackupPassword,
  backupPasswordTooShort,
  desktopOnly,
  devicesAway,
  eraseUnconfirmed,
  storage,
  internal,
};

inline constexpr std::int32_t kCoreErrorCodeCount = 41;

// The error of every fallible call. The detail is the English text of the cause, for
// diagnostics only: the interface never shows it.
struct CoreError {
  CoreErrorCode code = CoreErrorCode::internal;
  // With wrongPin: failed attempts still allowed before a lock-out.
  std::optional<std::uint32_t> attempts_left;
  // With lockedOut: seconds until the next attempt is allowed.
  std::optional<std::uint32_t> retry_after_seconds;
  std::optional<std::string> detail;

  friend bool operator==(const CoreError&, const CoreError&) = default;
};

// A day without time zone; the boundary refuses one that names no calendar day.
using CalendarDate = calendar::CalendarDate;

// A period, both days included; the end is never before the start.
struct DateRange {
  CalendarDate start;
  CalendarDate end;

  friend bool operator==(const DateRange&, const DateRange&) = default;
};

// The colour of a tag list item, in the order of the register's palette.
enum class TagColor : std::int32_t { blue, teal, green, amber, orange, red, pink, purple, gray };

// Bucket size of an analytics series.
enum class Granularity : std::int32_t { day, week, month, quarter };

// How an accounting report groups its rows.
enum class AccountingGrouping : std::int32_t { week, month, year };

}  // namespace api
