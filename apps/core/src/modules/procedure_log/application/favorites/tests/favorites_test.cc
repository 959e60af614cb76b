/*
 * Runs FavoriteService against in-memory fakes: a classification of two chapters that logs the
 * date of each chapter query, a repository over a set that can be told to fail, and a clock set to
 * a known day. The fixture keeps the fakes under their concrete types and shares them with the
 * service, so a test can seed favourites, switch on failures and read the logs directly. The
 * logged dates show which day the service asked about, and an empty log shows that it asked
 * nothing.
 */
#include "modules/procedure_log/application/favorites/favorites.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "foundation/clock/fake_clock.h"
#include "testing/result_matchers.h"

namespace procedure_log::application::favorites {
namespace {

using domain::reference::ReferenceChapter;
using domain::repository::RepositoryError;
using domain::repository::RepositoryResult;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace ref = domain::reference;

// A classification of chapters 1 and 12; it remembers the dates it was asked about.
class FakeReference final : public ref::ActReference {
 public:
  // The service calls only chapter and chapters; the other overrides fill out the interface with
  // empty or failing answers.
  ref::ReferenceInfo info() const override { return {}; }
  ref::TariffQuote quote(const ref::TariffRequest&) const override { return {}; }
  std::vector<ref::ReferenceAct> search(std::string_view, std::size_t, const ref::Date&,
                                        const std::optional<ref::BillingProfile>&) const override {
    return {};
  }
  std::optional<ref::ReferenceAct> act(std::string_view, const ref::Date&,
                                       const std::optional<ref::BillingProfile>&) const override {
    return std::nullopt;
  }
  std::optional<ref::ActDetails> details(std::string_view, const ref::Date&,
                                         const std::optional<ref::BillingProfile>&) const override {
    return std::nullopt;
  }
  std::optional<ref::ChapterListing> chapter(std::optional<std::uint32_t> id, const ref::Date& date,
                                             const std::optional<ref::BillingProfile>&) const override {
    // Logged before the lookup, so a query for an unknown chapter leaves its date too.
    dates.push_back(date);
    if (!id || !known(*id)) return std::nullopt;
    return ref::ChapterListing{{of(*id)}, {}, {}};
  }
  std::vector<ReferenceChapter> chapters(std::span<const std::uint32_t> ids, const ref::Date& date) const override {
    dates.push_back(date);
    std::vector<ReferenceChapter> out;
    for (const std::uint32_t id : ids) {
      // Unknown ids are skipped without an error, and the rest keep the order of the request.
      if (known(id)) out.push_back(of(id));
    }
    return out;
  }
  std::optional<ref::TariffGrid> grid(const ref::BillingProfile&, const ref::Date&) const override {
    return std::nullopt;
  }
  std::vector<ref::CompanionAct> companions(std::span<const std::string>, const ref::Date&) const override {
    return {};
  }
  ref::ReferenceResult<ref::ReferenceUpdate> import(std::span<const ref::Archive>, const ref::Date&) override {
    return result::unexpected(ref::ReferenceError::unreadable());
  }
  ref::ReferenceResult<ref::ReferenceInfo> reset_to_bundled() override { return ref::ReferenceInfo{}; }

  static bool known(std::uint32_t id) { return id == 1 || id == 12; }
  // Static, so that the tests build their expected chapters from the same values.
  static ReferenceChapter of(std::uint32_t id) {
    return {id, id == 1 ? "01" : "01.02", id == 1 ? "Système nerveux" : "Crâne", 3};
  }
  // Mutable because the queries that log here are const.
  mutable std::vector<ref::Date> dates;
};

class FakeFavorites final : public domain::repository::FavoriteRepository {
 public:
  RepositoryResult<std::vector<std::uint32_t>> chapters() const override {
    if (failing) return result::unexpected(RepositoryError("database is locked"));
    // The set iterates in ascending order, so chapters come back sorted however they were marked.
    return std::vector<std::uint32_t>(marked.begin(), marked.end());
  }
  RepositoryResult<void> set_chapter(std::uint32_t chapter, bool favorite) override {
    if (failing) return result::unexpected(RepositoryError("database is locked"));
    // Counted after the failure check, so it tells how many writes went through.
    ++writes;
    if (favorite) marked.insert(chapter);
    else marked.erase(chapter);
    return {};
  }
  RepositoryResult<void> add_chapters(std::span<const std::uint32_t> chapters) override {
    marked.insert(chapters.begin(), chapters.end());
    return {};
  }
  std::set<std::uint32_t> marked;
  int writes = 0;
  bool failing = false;
};

// For literals known to parse: the result is unwrapped without a check.
calendar::CalendarDate date(std::string_view text) { return calendar::CalendarDate::parse(text).value(); }

class FavoriteServiceTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeFavorites> favorites_ = std::make_shared<FakeFavorites>();
  std::shared_ptr<FakeReference> reference_ = std::make_shared<FakeReference>();
  std::shared_ptr<foundation::clock::FakeClock> clock_ = std::make_shared<foundation::clock::FakeClock>(
      calendar::UtcDateTime::midnight(date("2026-03-02")), 3600);
  // Must stay below the fakes: members are initialised in order of declaration, and this one
  // copies their pointers.
  FavoriteService service_{favorites_, reference_, clock_};
};

TEST_F(FavoriteServiceTest, ListsAndMarks) {
  EXPECT_THAT(service_.chapters(std::nullopt), IsOkAnd(IsEmpty()));

  // Marking asks today's classification; a chapter it lacks is refused and not written.
  EXPECT_THAT(service_.set_chapter(99, true),
              IsErrorThat(::testing::Property(&ProcedureLogError::message, "chapter not found in the classification")));
  // The refusal came before the repository was reached.
  EXPECT_EQ(favorites_->writes, 0);
  ASSERT_THAT(service_.set_chapter(12, true), IsOk());
  ASSERT_THAT(service_.set_chapter(1, true), IsOk());
  // One date for each of the three markings, the refused 99 included. The first listing had no
  // favourites and so added none.
  EXPECT_THAT(reference_->dates, ElementsAre(date("2026-03-02"), date("2026-03-02"), date("2026-03-02")));

  // Cleared so that the check below sees the dates of the two listings alone.
  reference_->dates.clear();
  favorites_->marked.insert(40);  // a chapter a newer classification dropped
  // 40 is stored but unknown to the classification, so it is left out; 1 precedes 12 although it
  // was marked later.
  EXPECT_THAT(service_.chapters(std::nullopt),
              IsOkAnd(ElementsAre(FakeReference::of(1), FakeReference::of(12))));
  EXPECT_THAT(service_.chapters(date("2024-01-01")), IsOk());
  // The first listing fell back to the clock's day, the second passed on the date it was given.
  EXPECT_THAT(reference_->dates, ElementsAre(date("2026-03-02"), date("2024-01-01")));

  // Unmarking asks nothing, so the dropped chapter can go.
  reference_->dates.clear();
  ASSERT_THAT(service_.set_chapter(40, false), IsOk());
  EXPECT_THAT(reference_->dates, IsEmpty());
  EXPECT_THAT(favorites_->marked, ElementsAre(1, 12));
}

TEST_F(FavoriteServiceTest, RepositoryFailuresCarryTheirText) {
  favorites_->failing = true;
  // Checks the kind as well as the text, so an error of another kind with the same message would
  // not pass.
  const auto carried = ::testing::AllOf(
      ::testing::Property(&ProcedureLogError::kind, ProcedureLogError::Kind::Repository),
      ::testing::Property(&ProcedureLogError::message, "database is locked"));
  EXPECT_THAT(service_.chapters(std::nullopt), IsErrorThat(carried));
  // Chapter 12 is in the classification, so the error can only come from the write and not from
  // the check before it.
  EXPECT_THAT(service_.set_chapter(12, true), IsErrorThat(carried));
}

}  // namespace
}  // namespace procedure_log::application::favorites
