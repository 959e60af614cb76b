// A port over a real database file in a temporary folder, with an ingest that answers
// what the test set: a reference built in memory, or an import error.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/storage/sealed_store.h"
#include "foundation/storage/tests/storage_fixture.h"
#include "modules/procedure_log/infrastructure/ccam/ccam_act_reference.h"
#include "storage/snapshot.h"
#include "support/builders.h"

// Readable failures for the records compared whole.
namespace procedure_log::domain::reference {
// GoogleTest finds these printers through the namespace of the type printed, so they must stay in
// this one. They are inline because several test files include the header. An empty optional
// prints as "-".
inline void PrintTo(const ReferenceInfo& i, std::ostream* out) {
  *out << "{" << i.label << ", " << (i.release_number ? std::to_string(*i.release_number) : "-") << ", "
       << (i.effective_date ? i.effective_date->to_string() : "-") << ", "
       << (i.history_start ? i.history_start->to_string() : "-") << ", " << i.acts_in_force << " acts, "
       << (i.built_in ? "built-in" : "imported") << "}";
}
inline void PrintTo(const ReferenceChapter& c, std::ostream* out) {
  *out << "{" << c.id << " " << c.number << " " << c.label << ": " << c.acts << "}";
}
inline void PrintTo(const TariffGrid& g, std::ostream* out) {
  *out << "{" << g.code << " " << g.label << "}";
}
inline void PrintTo(const CodeLabel& c, std::ostream* out) { *out << "{" << c.code << " " << c.label << "}"; }
inline void PrintTo(const CompanionAct& c, std::ostream* out) {
  *out << "{" << c.code << " " << c.label << " " << c.score << (c.warning ? " warning" : "") << "}";
}
}  // namespace procedure_log::domain::reference

namespace procedure_log::infrastructure::ccam::testing {

namespace model = ::ccam::domain;
using ::ccam::ingest::IngestError;
using ::ccam::testing::day;

using IngestAnswer = result::Result<model::Nomenclature, IngestError>;

// A reference with one act in force at the effective date for each code given.
inline model::Nomenclature release_of(std::optional<std::uint32_t> number, Date effective,
                                      std::vector<model::Act> acts = {}) {
  if (acts.empty())
    acts.push_back(::ccam::testing::act("AAAA001", {::ccam::testing::version(effective, {}, "Acte")}));
  return model::Nomenclature({number, effective, day(2025, 1, 1)}, std::move(acts), {}, {}, {}, {});
}

// Owns the storage and the ingest's answer. The ingest reads answer_ when an import runs, not when
// the port is made, so one port can import several references in turn.
class ReferencePortTest : public foundation::storage::testing::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    storage_ = open();
    ASSERT_NE(storage_, nullptr);
  }

  // Builds a new store on each call, with the same key over the same storage, so a test can read
  // what a port wrote and plant what a port will read.
  foundation::storage::SealedStore store() const {
    return foundation::storage::SealedStore(storage_, foundation::storage::testing::key_of(7));
  }

  // Each port is a new session over the same database.
  std::unique_ptr<CcamActReference> port(std::optional<model::Nomenclature> built_in = std::nullopt) {
    // Captures the fixture, so a port must not outlive it. The arguments are recorded before
    // answering, for tests that check what the port asked for.
    Ingest ingest = [this](std::span<const Archive> archives, const Date& since,
                           const ::ccam::ingest::ArchiveLimits& limits) -> IngestAnswer {
      seen_archives_ = archives.size();
      seen_since_ = since;
      seen_limits_ = limits;
      if (on_ingest_) on_ingest_();
      // An import without a prepared answer fails as unreadable. Otherwise a copy is returned,
      // which leaves the answer ready for another import.
      if (!answer_) return result::unexpected(IngestError::not_zip());
      return *answer_;
    };
    // Without a reference given, the port uses its own default built-in one. A given one is copied
    // into the loader, since the parameter is gone by the time the loader runs.
    if (!built_in) return std::make_unique<CcamActReference>(store(), std::move(ingest));
    return std::make_unique<CcamActReference>(store(), std::move(ingest), [fixed = *built_in]() {
      return result::Result<model::Nomenclature, ::ccam::storage::SnapshotError>(fixed);
    });
  }

  // Imports `reference` through the ingest, with one dummy archive.
  ReferenceResult<ReferenceUpdate> import(CcamActReference& into, model::Nomenclature reference,
                                          Date today = day(2026, 6, 1)) {
    answer_ = std::move(reference);
    // The content is never parsed: the fake ingest only counts the archives.
    const std::vector<Archive> archives{Archive{1, 2, 3}};
    return into.import(archives, today);
  }

  // What the setting holds, decoded.
  std::optional<model::Nomenclature> stored() const {
    // Three outcomes must stay apart: a failed read or a failed decode fails the test, while an
    // absent setting is a normal empty answer.
    auto bytes = store().get_setting(kReferenceSetting);
    EXPECT_TRUE(bytes.has_value());
    if (!bytes || !*bytes) return std::nullopt;
    auto decoded = ::ccam::storage::decode(std::span<const std::uint8_t>((*bytes)->data(), (*bytes)->size()));
    EXPECT_TRUE(decoded.has_value());
    if (!decoded) return std::nullopt;
    return std::move(decoded).value();
  }

  // Does not decode the value, so it also works when the setting holds bytes that are no release.
  bool setting_present() const {
    auto bytes = store().get_setting(kReferenceSetting);
    EXPECT_TRUE(bytes.has_value());
    return bytes && bytes->has_value();
  }

  // Shared with the stores made from it. A test that reopens the database must let its ports go
  // before resetting this.
  std::shared_ptr<foundation::storage::Storage> storage_;
  std::optional<IngestAnswer> answer_;
  std::function<void()> on_ingest_;
  std::size_t seen_archives_ = 0;
  std::optional<Date> seen_since_;
  std::optional<::ccam::ingest::ArchiveLimits> seen_limits_;
};

}  // namespace procedure_log::infrastructure::ccam::testing
