// CcamActReference: the register's coding reference over the CCAM library. It decides
// which reference is in use (the built-in snapshot, or an imported official release kept
// sealed under the setting "reference.ccam"), loads it on first need and shares it,
// immutable, with every operation in progress; it imports releases and returns to the
// built-in reference on request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string_view>

#include "companions/table.h"
#include "completeness/reminders.h"
#include "domain/lazy.h"
#include "domain/nomenclature.h"
#include "foundation/storage/sealed_store.h"
#include "ingest/error.h"
#include "ingest/ingest.h"
#include "modules/procedure_log/domain/reference/act_reference.h"
#include "storage/error.h"

namespace procedure_log::infrastructure::ccam {

using domain::reference::ActDetails;
using domain::reference::Archive;
using domain::reference::BillingProfile;
using domain::reference::ChapterListing;
using domain::reference::CompanionAct;
using domain::reference::Date;
using domain::reference::ReferenceAct;
using domain::reference::ReferenceChapter;
using domain::reference::ReferenceError;
using domain::reference::ReferenceInfo;
using domain::reference::ReferenceResult;
using domain::reference::ReferenceUpdate;
using domain::reference::TariffGrid;

inline constexpr std::string_view kReferenceSetting = "reference.ccam";

// The bounds of every import: 400 MiB of archives, 4,096 entries each, 2 GiB
// decompressed for one entry and 4 GiB in all.
inline constexpr ::ccam::ingest::ArchiveLimits kImportLimits = ::ccam::ingest::kReleaseLimits;

// Reads official release archives into a reference, keeping versions from `since` on.
using Ingest = std::function<result::Result<::ccam::domain::Nomenclature, ::ccam::ingest::IngestError>(
    std::span<const Archive> archives, const Date& since, const ::ccam::ingest::ArchiveLimits& limits)>;
// Decodes the built-in reference.
using BuiltIn = std::function<result::Result<::ccam::domain::Nomenclature, ::ccam::storage::SnapshotError>()>;

// The reference in use, shared by reference count between the cache and every
// operation that took it.
struct Loaded {
  enum class Source : std::uint8_t { built_in, imported };

  ::ccam::domain::Nomenclature nomenclature;
  std::size_t acts_in_force = 0;  // at the release's effective date
  Source source = Source::built_in;

  ReferenceInfo info() const;
};

// Acts with a version in force at the release's effective date.
std::size_t acts_in_force(const ::ccam::domain::Nomenclature& reference);

// The import's error as the register reports it: missing tables keep their names, the
// size limits give TooLarge, everything else Unreadable.
ReferenceError import_error(const ::ccam::ingest::IngestError& error);

class CcamActReference final : public domain::reference::ActReference {
 public:
  // Imports official releases through the CCAM library's reference import.
  explicit CcamActReference(foundation::storage::SealedStore store);
  // Reads the built-in reminders at once; loads no reference.
  CcamActReference(foundation::storage::SealedStore store, Ingest ingest);
  // With another built-in reference than the library's snapshot.
  CcamActReference(foundation::storage::SealedStore store, Ingest ingest, BuiltIn built_in);

  // The reference in use. A stored release that cannot be read because of a database
  // failure leaves the built-in reference serving this call alone: nothing is cached or
  // deleted, and the next call tries again.
  std::shared_ptr<const Loaded> current() const;

  ReferenceInfo info() const override;
  std::vector<ReferenceAct> search(std::string_view query, std::size_t limit, const Date& date,
                                   const std::optional<BillingProfile>& profile) const override;
  std::optional<ReferenceAct> act(std::string_view code, const Date& date,
                                  const std::optional<BillingProfile>& profile) const override;
  std::optional<ActDetails> details(std::string_view code, const Date& date,
                                    const std::optional<BillingProfile>& profile) const override;
  std::optional<ChapterListing> chapter(std::optional<std::uint32_t> id, const Date& date,
                                        const std::optional<BillingProfile>& profile) const override;
  std::vector<ReferenceChapter> chapters(std::span<const std::uint32_t> ids, const Date& date) const override;
  std::optional<TariffGrid> grid(const BillingProfile& profile, const Date& date) const override;
  std::vector<CompanionAct> companions(std::span<const std::string> codes, const Date& date) const override;
  domain::reference::TariffQuote quote(const domain::reference::TariffRequest& request) const override;
  ReferenceResult<ReferenceUpdate> import(std::span<const Archive> archives, const Date& today) override;
  ReferenceResult<ReferenceInfo> reset_to_bundled() override;

  // The built-in completeness reminders, for the quotes.
  const ::ccam::completeness::reminders::Reminders& reminders() const { return reminders_; }

  // Called when an operation is about to wait for another's fill, import or reset, so
  // that a test can order threads without sleeping. Set it before any concurrent use.
  void set_wait_hook(std::function<void()> hook) { wait_hook_ = std::move(hook); }

 private:
  struct Fill {
    std::shared_ptr<const Loaded> loaded;
    std::optional<foundation::storage::StorageError> read_error;
  };

  std::shared_ptr<const Loaded> cached() const;
  void install(std::shared_ptr<const Loaded> loaded) const;
  std::unique_lock<std::mutex> take_turn() const;
  // The cached reference, or a new fill; the caller holds the turn.
  Fill current_in_turn() const;
  Fill load() const;
  const ::ccam::companions::Companions& statistics() const;

  foundation::storage::SealedStore store_;
  Ingest ingest_;
  BuiltIn built_in_;
  ::ccam::completeness::reminders::Reminders reminders_;
  // Held only to look at or swap the cache.
  mutable std::shared_mutex cache_mutex_;
  mutable std::shared_ptr<const Loaded> cache_;
  // Serialises fills, imports from the moment they take the reference in use, and
  // resets, so that a fill that read the setting before an import or a reset wrote it
  // cannot undo that write.
  mutable std::mutex turn_;
  std::function<void()> wait_hook_;
  ::ccam::domain::Lazy<::ccam::companions::Companions> statistics_;
};

}  // namespace procedure_log::infrastructure::ccam
