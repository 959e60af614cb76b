/*
 * Folds the core's error types into the single CoreError through overloads of to_core, each of
 * which picks a code and decides whether a text goes with it. Errors that wrap another one hand it
 * on: an AppError can hold a ProcedureLogError, which can hold a domain or a reference error, and
 * the innermost overload then chooses the code. In the switches, a kind that matches no case ends
 * as internal with the error's message.
 */
#include "interop/errors/errors.h"

#include <iterator>
#include <limits>
#include <string_view>

namespace interop {

using api::CoreErrorCode;

// Leaves the three optional fields empty; the two vault cases that carry a number set theirs
// afterwards.
api::CoreError bare(CoreErrorCode code) {
  return api::CoreError{code, std::nullopt, std::nullopt, std::nullopt};
}

// Takes the text by value and moves it in, so a temporary message is handed over without a further
// copy.
api::CoreError with_detail(CoreErrorCode code, std::string detail) {
  return api::CoreError{code, std::nullopt, std::nullopt, std::move(detail)};
}

api::CoreError to_core(const foundation::storage::StorageError& e) {
  return with_detail(CoreErrorCode::storage, e.message());
}

api::CoreError to_core(foundation::crypto::CryptoError e) {
  return with_detail(CoreErrorCode::internal, foundation::crypto::message(e));
}

api::CoreError to_core(const foundation::crdt::DocumentError& e) {
  return with_detail(CoreErrorCode::storage, e.message());
}

api::CoreError to_core(const foundation::preferences::PreferenceError& e) {
  using Kind = foundation::preferences::PreferenceError::Kind;
  // The two kinds that concern the value itself count as bad input and carry no text; the others
  // count as storage trouble and keep theirs.
  if (e.kind() == Kind::TooLarge || e.kind() == Kind::InvalidValue) return bare(CoreErrorCode::invalidInput);
  return with_detail(CoreErrorCode::storage, e.message());
}

// Insecure alone has its own code. Any other error of this type, including one added later, reads
// as an invalid URL.
api::CoreError to_core(foundation::sync::RelayUrlError e) {
  return bare(e == foundation::sync::RelayUrlError::Insecure ? CoreErrorCode::insecureRelayUrl
                                                             : CoreErrorCode::invalidRelayUrl);
}

api::CoreError to_core(::procedure_log::domain::DomainError e) {
  using ::procedure_log::domain::DomainError;
  // Indexed by the domain error's number; domain errors never carry a detail.
  static constexpr CoreErrorCode codes[] = {
      CoreErrorCode::invalidAmount,        CoreErrorCode::invalidDuration,
      CoreErrorCode::invalidDate,          CoreErrorCode::templateNameRequired,
      CoreErrorCode::catalogLabelRequired, CoreErrorCode::catalogValueTooLong,
      CoreErrorCode::catalogCodeRequired,  CoreErrorCode::catalogValueTooLong,
      CoreErrorCode::invalidInput,         CoreErrorCode::invalidInput,
      CoreErrorCode::invalidActCoding,     CoreErrorCode::unsupportedBillingProfile,
      CoreErrorCode::invalidInput,         CoreErrorCode::invalidInput,
      CoreErrorCode::invalidInput,         CoreErrorCode::invalidInput,
      CoreErrorCode::invalidInput,
  };
  // Ties the table to the enumeration: with 17 entries, InvalidPaymentDelay must be number 16. A
  // value inserted before it stops the build until the table gets its entry. A value appended
  // after it does not, and takes the fallback below.
  static_assert(std::size(codes) == static_cast<std::size_t>(DomainError::InvalidPaymentDelay) + 1);
  const auto i = static_cast<std::size_t>(e);
  // Number 2 gives invalidDate. A number of 17 or more would read past the end of the table, so it
  // is answered with invalidInput instead.
  return bare(i < std::size(codes) ? codes[i] : CoreErrorCode::invalidInput);
}

api::CoreError to_core(const ::procedure_log::domain::reference::ReferenceError& e) {
  using Kind = ::procedure_log::domain::reference::ReferenceError::Kind;
  switch (e.kind()) {
    case Kind::Unreadable: return bare(CoreErrorCode::invalidReferenceFile);
    case Kind::MissingTables: {
      std::string names;
      // Tables a and b give "a, b": the separator is added only once names holds something, so
      // none leads or trails.
      for (const auto& table : e.tables()) names += (names.empty() ? "" : ", ") + table;
      return with_detail(CoreErrorCode::incompleteReferenceFile, std::move(names));
    }
    case Kind::TooLarge: return bare(CoreErrorCode::referenceFileTooLarge);
    case Kind::Outdated: return bare(CoreErrorCode::outdatedReferenceFile);
    case Kind::Storage: return with_detail(CoreErrorCode::storage, e.storage_text());
  }
  // Every case above returns, so this is reached only by a kind outside them.
  return with_detail(CoreErrorCode::internal, e.message());
}

// For the kinds that wrap another error, detail is dereferenced without a test. Whoever builds
// such an error must keep its kind and the type it holds in step, or the case here reads the wrong
// thing.
api::CoreError to_core(const ::procedure_log::application::ProcedureLogError& e) {
  using Kind = ::procedure_log::application::ProcedureLogError::Kind;
  switch (e.kind()) {
    case Kind::ProcedureNotFound:
    case Kind::TemplateNotFound:
    case Kind::CatalogItemNotFound:
    case Kind::ChapterNotFound: return bare(CoreErrorCode::notFound);
    case Kind::DuplicateItem: return bare(CoreErrorCode::catalogDuplicate);
    case Kind::ItemInUse: return bare(CoreErrorCode::catalogItemInUse);
    case Kind::InvalidMerge: return bare(CoreErrorCode::catalogMergeInvalid);
    case Kind::ErasedElsewhere: return bare(CoreErrorCode::erasedElsewhere);
    case Kind::Domain: return to_core(*e.detail<::procedure_log::domain::DomainError>());
    case Kind::InvalidPeriod: return bare(CoreErrorCode::invalidDate);
    case Kind::Repository: return with_detail(CoreErrorCode::storage, e.message());
    case Kind::Export: {
      using Export = ::procedure_log::exports::ExportError::Kind;
      // An empty selection is put down to the request; the other export failures are the core's
      // own and keep their text.
      if (e.detail<::procedure_log::exports::ExportError>()->kind() == Export::NothingSelected)
        return bare(CoreErrorCode::invalidInput);
      return with_detail(CoreErrorCode::internal, e.message());
    }
    case Kind::Reference: return to_core(*e.detail<::procedure_log::domain::reference::ReferenceError>());
    case Kind::DesktopOnly: return bare(CoreErrorCode::desktopOnly);
    case Kind::Backup: {
      using Backup = ::procedure_log::application::backup::BackupError::Kind;
      const auto& backup = *e.detail<::procedure_log::application::backup::BackupError>();
      switch (backup.kind()) {
        // The detail comes from the backup error itself, not from the message of the error around
        // it.
        case Backup::Invalid: return with_detail(CoreErrorCode::invalidBackupFile, backup.detail());
        case Backup::NewerVersion: return bare(CoreErrorCode::unsupportedBackupVersion);
        case Backup::WrongPassword: return bare(CoreErrorCode::wrongBackupPassword);
        case Backup::PasswordTooShort: return bare(CoreErrorCode::backupPasswordTooShort);
        // A password left out counts as a malformed request, unlike a wrong or too short one,
        // which have codes of their own.
        case Backup::PasswordRequired: return bare(CoreErrorCode::invalidInput);
        case Backup::Write: return with_detail(CoreErrorCode::internal, backup.detail());
      }
      // Reached when the backup kind matches no inner case; it leaves the outer switch for the
      // internal answer below.
      break;
    }
  }
  return with_detail(CoreErrorCode::internal, e.message());
}

api::CoreError to_core(const foundation::vault::VaultError& e) {
  using Kind = foundation::vault::VaultError::Kind;
  switch (e.kind()) {
    case Kind::AlreadyExists: return bare(CoreErrorCode::vaultAlreadyExists);
    case Kind::Missing: return bare(CoreErrorCode::vaultMissing);
    case Kind::InvalidPinFormat: return bare(CoreErrorCode::invalidPinFormat);
    case Kind::DeviceSecretInvalid: return bare(CoreErrorCode::deviceSecretInvalid);
    case Kind::WrongCredential: {
      // What number() means depends on the kind: the attempts left here, the seconds to wait in
      // the locked-out case.
      auto out = bare(CoreErrorCode::wrongPin);
      constexpr std::uint64_t most = std::numeric_limits<std::uint32_t>::max();
      // Capped before the narrowing cast, which would otherwise wrap: 4,294,967,296 attempts would
      // be shown as 0.
      out.attempts_left = static_cast<std::uint32_t>(e.number() < most ? e.number() : most);
      return out;
    }
    case Kind::LockedOut: {
      auto out = bare(CoreErrorCode::lockedOut);
      constexpr std::uint64_t most = std::numeric_limits<std::uint32_t>::max();
      // The same cap, since a wrapped delay would invite a retry too early: 4,294,967,297 seconds
      // would turn into 1.
      out.retry_after_seconds = static_cast<std::uint32_t>(e.number() < most ? e.number() : most);
      return out;
    }
    case Kind::KeyRejected: return bare(CoreErrorCode::biometricKeyRejected);
    case Kind::InvalidRecoveryCode: return bare(CoreErrorCode::invalidRecoveryCode);
    case Kind::RecoveryCodeMismatch: return bare(CoreErrorCode::recoveryCodeMismatch);
    case Kind::CorruptRecord: return with_detail(CoreErrorCode::storage, e.message());
    case Kind::Storage: return with_detail(CoreErrorCode::storage, e.message());
    case Kind::Crypto: return with_detail(CoreErrorCode::internal, e.message());
  }
  return with_detail(CoreErrorCode::internal, e.message());
}

// The kinds decided by the App itself are mapped here. The later ones only pass on the error they
// hold, under the same rule as for ProcedureLogError: the kind must match the type held.
api::CoreError to_core(const app::AppError& e) {
  using Kind = app::AppError::Kind;
  switch (e.kind()) {
    case Kind::Locked: return bare(CoreErrorCode::locked);
    case Kind::SelfRemoval: return bare(CoreErrorCode::invalidInput);
    case Kind::DevicesAway: return bare(CoreErrorCode::devicesAway);
    case Kind::EraseUnconfirmed: return bare(CoreErrorCode::eraseUnconfirmed);
    case Kind::KeyInUse: return bare(CoreErrorCode::recoveryKeyInUse);
    case Kind::DataFolder: {
      // The operating system's text alone, without the App's prefix.
      constexpr std::string_view prefix = "the data folder cannot be used: ";
      std::string text = e.message();
      // Compared before anything is erased, so a message without the prefix stays whole. A text
      // shorter than the prefix is simply unequal to it, because substr stops at the end of the
      // text.
      if (std::string_view(text).substr(0, prefix.size()) == prefix) text.erase(0, prefix.size());
      return with_detail(CoreErrorCode::storage, std::move(text));
    }
    case Kind::Vault: return to_core(*e.detail<foundation::vault::VaultError>());
    case Kind::Storage: return to_core(*e.detail<foundation::storage::StorageError>());
    case Kind::Preference: return to_core(*e.detail<foundation::preferences::PreferenceError>());
    case Kind::Document: return to_core(*e.detail<foundation::crdt::DocumentError>());
    case Kind::RelayUrl: return to_core(*e.detail<foundation::sync::RelayUrlError>());
    case Kind::ProcedureLog: return to_core(*e.detail<::procedure_log::application::ProcedureLogError>());
  }
  return with_detail(CoreErrorCode::internal, e.message());
}

}  // namespace interop
