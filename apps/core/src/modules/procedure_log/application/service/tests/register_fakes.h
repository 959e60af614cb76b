// Test doubles of the register's storage: the four repositories in memory, with their
// reads and writes counted, a failing switch per repository, and one write budget shared
// by all of them so that a test can fail the Nth write of an operation.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modules/procedure_log/domain/reference/act_reference.h"
#include "modules/procedure_log/domain/repository/repository.h"

namespace procedure_log::application::testing {

using domain::repository::RepositoryError;
using domain::repository::RepositoryResult;

// What every fake shares: the write counter and the write that is to fail.
struct Faults {
  std::uint32_t writes = 0;              // writes that took place
  std::optional<std::uint32_t> fail_at;  // this write (1 = the next one) fails, once

  // Counts down to the chosen failure. With fail_at = 3 the first two writes lower it to 2 and 1
  // and succeed, the third reaches 0 and returns the error, and the reset lets the fourth succeed.
  // The failed write is not added to writes. Set fail_at to 1 or more: a 0 wraps round to the
  // largest unsigned value instead of failing.
  RepositoryResult<void> write() {
    if (fail_at && --*fail_at == 0) {
      fail_at.reset();
      return result::unexpected(RepositoryError("disk I/O error"));
    }
    ++writes;
    return {};
  }
};

// Base of the in-memory repositories. Their overrides call read() or write() before touching any
// data, so a failure leaves the stored values as they were. The switches and counters here belong
// to one repository, while the Faults object behind them is shared.
class Counted {
 public:
  explicit Counted(std::shared_ptr<Faults> faults) : faults_(std::move(faults)) {}
  bool failing = false;        // reads and writes fail
  bool failing_reads = false;  // reads fail
  // Mutable because the repository reads are const methods and still have to be counted.
  mutable std::uint32_t reads = 0;
  std::uint32_t writes = 0;

 protected:
  // A read is counted before the switches are checked, so failed reads show up in the count too.
  RepositoryResult<void> read() const {
    ++reads;
    if (failing || failing_reads) return result::unexpected(RepositoryError("database is locked"));
    return {};
  }
  // The repository's own switch is tested first, so a repository that is switched off uses up none
  // of the shared countdown. Either kind of failure returns before the local count goes up, so
  // writes holds successes only.
  RepositoryResult<void> write() {
    if (failing) return result::unexpected(RepositoryError("database is locked"));
    RESULT_TRY_VOID(faults_->write());
    ++writes;
    return {};
  }

 private:
  // Shared ownership keeps the countdown alive as long as any repository uses it, and a fail_at
  // set by the test after construction still takes effect.
  std::shared_ptr<Faults> faults_;
};

// Matches by id alone. A known id is overwritten in place and keeps its position, and a new one
// goes to the end: saving B again into A, B, C still gives A, B, C.
template <class T>
void upsert(std::vector<T>& all, const T& value) {
  const auto at = std::find_if(all.begin(), all.end(), [&](const T& x) { return x.id == value.id; });
  if (at == all.end()) {
    all.push_back(value);
  } else {
    *at = value;
  }
}

class FakeProcedures final : public domain::repository::ProcedureRepository, public Counted {
 public:
  using Counted::Counted;
  // Open to tests, which may fill or inspect it directly without moving the counters or meeting a
  // failure switch.
  std::vector<domain::entry::ProcedureEntry> entries;

  // One shared list while the entries stay the same, as the document repository does.
  RepositoryResult<domain::repository::EntryList> all() const override {
    RESULT_TRY_VOID(read());
    // The contents are compared because entries can be changed from outside with no signal. Equal
    // contents return the same pointer as before. After a change a new list is built, so a caller
    // still holding the old one sees it unchanged.
    if (!shared_ || *shared_ != entries)
      shared_ = std::make_shared<const std::vector<domain::entry::ProcedureEntry>>(entries);
    return shared_;
  }
  RepositoryResult<std::optional<domain::entry::ProcedureEntry>> get(const uuid::Uuid& id) const override {
    RESULT_TRY_VOID(read());
    const auto at = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.id == id; });
    // An unknown id is a success with an empty optional, which callers can tell apart from a
    // failed read.
    if (at == entries.end()) return std::optional<domain::entry::ProcedureEntry>();
    return std::optional(*at);
  }
  RepositoryResult<void> save(const domain::entry::ProcedureEntry& entry) override {
    RESULT_TRY_VOID(write());
    upsert(entries, entry);
    return {};
  }
  RepositoryResult<void> save_all(std::span<const domain::entry::ProcedureEntry> list) override {
    // The whole batch is one write, so it counts once towards fail_at and is applied entirely or
    // not at all. An empty list still counts as a write.
    RESULT_TRY_VOID(write());
    for (const auto& entry : list) upsert(entries, entry);
    return {};
  }
  RepositoryResult<void> delete_all(std::span<const uuid::Uuid> ids) override {
    RESULT_TRY_VOID(write());
    // Ids that match nothing are ignored, and the call still succeeds.
    std::erase_if(entries,
                  [&](const auto& e) { return std::find(ids.begin(), ids.end(), e.id) != ids.end(); });
    return {};
  }

 private:
  // Null until the first all(); mutable so that this const method can replace it.
  mutable domain::repository::EntryList shared_;
};

class FakeTemplates final : public domain::repository::TemplateRepository, public Counted {
 public:
  using Counted::Counted;
  std::vector<domain::templates::ProcedureTemplate> templates;

  RepositoryResult<std::vector<domain::templates::ProcedureTemplate>> all() const override {
    RESULT_TRY_VOID(read());
    // Hands out a fresh copy on each call, with no shared list as for the entries.
    return templates;
  }
  RepositoryResult<void> save(const domain::templates::ProcedureTemplate& item) override {
    RESULT_TRY_VOID(write());
    upsert(templates, item);
    return {};
  }
  RepositoryResult<void> save_all(std::span<const domain::templates::ProcedureTemplate> items) override {
    RESULT_TRY_VOID(write());
    for (const auto& item : items) upsert(templates, item);
    return {};
  }
  RepositoryResult<void> remove(const uuid::Uuid& id) override {
    // The write is counted before the search, so removing an unknown id succeeds and still uses
    // one write.
    RESULT_TRY_VOID(write());
    std::erase_if(templates, [&](const auto& t) { return t.id == id; });
    return {};
  }
  RepositoryResult<void> delete_all(std::span<const uuid::Uuid> ids) override {
    RESULT_TRY_VOID(write());
    std::erase_if(templates,
                  [&](const auto& t) { return std::find(ids.begin(), ids.end(), t.id) != ids.end(); });
    return {};
  }
};

class FakeCatalogs final : public domain::repository::CatalogRepository, public Counted {
 public:
  using Counted::Counted;
  std::vector<domain::catalog::CatalogItem> items;

  // A direct look for test assertions: it counts no read and ignores the failure switches. The
  // pointer leads into items, so it must not be kept across a change to that vector.
  const domain::catalog::CatalogItem* find(const uuid::Uuid& id) const {
    const auto at = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.id == id; });
    return at == items.end() ? nullptr : &*at;
  }
  RepositoryResult<domain::repository::ItemList> all() const override {
    RESULT_TRY_VOID(read());
    // Same rule as for the entries: the pointer changes only when the items differ from the last
    // list handed out.
    if (!shared_ || *shared_ != items)
      shared_ = std::make_shared<const std::vector<domain::catalog::CatalogItem>>(items);
    return shared_;
  }
  RepositoryResult<void> save(const domain::catalog::CatalogItem& item) override {
    RESULT_TRY_VOID(write());
    upsert(items, item);
    return {};
  }
  RepositoryResult<void> save_all(std::span<const domain::catalog::CatalogItem> list) override {
    RESULT_TRY_VOID(write());
    for (const auto& item : list) upsert(items, item);
    return {};
  }
  RepositoryResult<void> remove(const uuid::Uuid& id) override {
    RESULT_TRY_VOID(write());
    std::erase_if(items, [&](const auto& i) { return i.id == id; });
    return {};
  }
  RepositoryResult<void> delete_all(std::span<const uuid::Uuid> ids) override {
    RESULT_TRY_VOID(write());
    std::erase_if(items, [&](const auto& i) { return std::find(ids.begin(), ids.end(), i.id) != ids.end(); });
    return {};
  }

 private:
  mutable domain::repository::ItemList shared_;
};

class FakeProfile final : public domain::repository::ProfileRepository, public Counted {
 public:
  using Counted::Counted;
  // Empty means that no profile has been saved, which get() reports as a success.
  std::optional<domain::profile::BillingProfile> profile;
  domain::values::PaymentDelay delay;
  domain::redevance::RedevanceSchedule schedule;
  domain::engagement::OptamEngagement engaged;

  RepositoryResult<std::optional<domain::profile::BillingProfile>> get() const override {
    RESULT_TRY_VOID(read());
    return profile;
  }
  RepositoryResult<void> save(const domain::profile::BillingProfile& value) override {
    RESULT_TRY_VOID(write());
    profile = value;
    return {};
  }
  RepositoryResult<domain::redevance::RedevanceSchedule> redevance() const override {
    RESULT_TRY_VOID(read());
    return schedule;
  }
  RepositoryResult<void> save_redevance(const domain::redevance::RedevanceSchedule& value) override {
    RESULT_TRY_VOID(write());
    schedule = value;
    return {};
  }
  RepositoryResult<domain::engagement::OptamEngagement> engagement() const override {
    RESULT_TRY_VOID(read());
    return engaged;
  }
  RepositoryResult<void> save_engagement(const domain::engagement::OptamEngagement& value) override {
    RESULT_TRY_VOID(write());
    engaged = value;
    return {};
  }
  RepositoryResult<domain::values::PaymentDelay> payment_delay() const override {
    RESULT_TRY_VOID(read());
    return delay;
  }
  RepositoryResult<void> save_payment_delay(domain::values::PaymentDelay value) override {
    RESULT_TRY_VOID(write());
    delay = value;
    return {};
  }
  // One write empties the profile and puts the delay back to its default; schedule and engaged
  // keep their values.
  RepositoryResult<void> clear() override {
    RESULT_TRY_VOID(write());
    profile.reset();
    delay = {};
    return {};
  }
};

// The four repositories over one write budget.
struct FakeRegister {
  // Must stay the first member: members are initialised in declaration order, and the four
  // repositories below receive this pointer. With fail_at = 2, a save to procedures followed by
  // one to templates fails on the templates.
  std::shared_ptr<Faults> faults = std::make_shared<Faults>();
  std::shared_ptr<FakeProcedures> procedures = std::make_shared<FakeProcedures>(faults);
  std::shared_ptr<FakeTemplates> templates = std::make_shared<FakeTemplates>(faults);
  std::shared_ptr<FakeCatalogs> catalogs = std::make_shared<FakeCatalogs>(faults);
  std::shared_ptr<FakeProfile> profile = std::make_shared<FakeProfile>(faults);

  // Sets only the failing switches, so passing false leaves any failing_reads or pending fail_at
  // in force.
  void fail_everything(bool failing) {
    procedures->failing = failing;
    templates->failing = failing;
    catalogs->failing = failing;
    profile->failing = failing;
  }
};

// A coding reference of a few acts, each in force from a start date, priced only under a
// billing profile; it remembers the dates and profiles it was asked about.
class FakeReference final : public domain::reference::ActReference {
 public:
  struct Act {
    std::string code;
    std::string label;
    calendar::CalendarDate start;
    std::int64_t price = 0;
  };
  // Give each code one entry: act() answers with the first one in force, while quote() lets the
  // last one set the line.
  std::vector<Act> acts;
  std::optional<domain::reference::ReferenceError> import_error;
  // Grows by one for each act(), chapter() or import() call. Since import() adds no flag to
  // with_profile, the two vectors match by index only as long as nothing has been imported.
  mutable std::vector<domain::reference::Date> dates;
  mutable std::vector<bool> with_profile;

  domain::reference::ReferenceInfo info() const override { return {"CCAM", {}, {}, {}, acts.size(), true}; }
  // The search text is ignored: the result is the first acts in force on the date, up to the
  // limit. Each act tried goes through act() and so records a date. With a limit of 1 and two acts
  // in force, the loop stops before the second and records one date.
  std::vector<domain::reference::ReferenceAct> search(
      std::string_view, std::size_t limit, const domain::reference::Date& date,
      const std::optional<domain::reference::BillingProfile>& profile) const override {
    std::vector<domain::reference::ReferenceAct> out;
    for (const Act& a : acts) {
      if (out.size() == limit) break;
      if (auto found = act(a.code, date, profile)) out.push_back(*found);
    }
    return out;
  }
  std::optional<domain::reference::ReferenceAct> act(
      std::string_view code, const domain::reference::Date& date,
      const std::optional<domain::reference::BillingProfile>& profile) const override {
    // Recorded before the lookup, so a query for an unknown code leaves its trace as well.
    dates.push_back(date);
    with_profile.push_back(profile.has_value());
    for (const Act& a : acts) {
      // The start day itself counts: an act starting on 2020-01-01 is found that day but not on
      // 2019-12-31.
      if (a.code != code || date < a.start) continue;
      domain::reference::ReferenceAct found;
      found.code = a.code;
      found.label = a.label;
      if (profile) found.price = domain::reference::Cents{a.price};
      return found;
    }
    return std::nullopt;
  }
  std::optional<domain::reference::ActDetails> details(
      std::string_view code, const domain::reference::Date& date,
      const std::optional<domain::reference::BillingProfile>& profile) const override {
    // Reusing act() applies the same date rule and records the query once.
    auto found = act(code, date, profile);
    if (!found) return std::nullopt;
    domain::reference::ActDetails out;
    out.code = found->code;
    out.long_label = found->label;
    return out;
  }
  std::optional<domain::reference::ChapterListing> chapter(
      std::optional<std::uint32_t> id, const domain::reference::Date& date,
      const std::optional<domain::reference::BillingProfile>& profile) const override {
    dates.push_back(date);
    with_profile.push_back(profile.has_value());
    // No id, or id 1, gives an empty listing; any other id gives none.
    if (id && *id != 1) return std::nullopt;
    return domain::reference::ChapterListing{};
  }
  std::vector<domain::reference::ReferenceChapter> chapters(std::span<const std::uint32_t>,
                                                            const domain::reference::Date&) const override {
    return {};
  }
  std::optional<domain::reference::TariffGrid> grid(const domain::reference::BillingProfile&,
                                                    const domain::reference::Date&) const override {
    return std::nullopt;
  }
  std::vector<domain::reference::CompanionAct> companions(std::span<const std::string>,
                                                          const domain::reference::Date&) const override {
    return {};
  }
  // Each known act at its full price; an unknown one is not in the reference.
  domain::reference::TariffQuote quote(const domain::reference::TariffRequest& request) const override {
    domain::reference::TariffQuote out;
    for (const auto& asked : request.acts) {
      domain::reference::TariffLine line;
      for (const Act& a : acts) {
        if (a.code != asked.code || request.date < a.start) continue;
        line.known = true;
        line.priced = true;
        line.rate = 1000;
        line.amount = domain::reference::Cents{a.price};
        line.unit_price = line.amount;
        line.label = a.label;
      }
      // An act not found, or not yet in force, still gets a line, so the lines follow the
      // requested acts one for one and in order.
      if (!line.known)
        line.issues.push_back(domain::reference::BillingIssue::of(domain::reference::BillingIssue::Kind::NotInReference));
      out.lines.push_back(std::move(line));
    }
    return out;
  }
  domain::reference::ReferenceResult<domain::reference::ReferenceUpdate> import(
      std::span<const domain::reference::Archive> archives, const domain::reference::Date& today) override {
    // The date is kept even when the import then fails. A successful import reports the number of
    // archives as added, 2 for two archives, and leaves acts unchanged.
    dates.push_back(today);
    if (import_error) return result::unexpected(*import_error);
    domain::reference::ReferenceUpdate update;
    update.added = archives.size();
    return update;
  }
  domain::reference::ReferenceResult<domain::reference::ReferenceInfo> reset_to_bundled() override {
    // Shares its error with import(), so setting import_error makes both fail until it is cleared.
    if (import_error) return result::unexpected(*import_error);
    return info();
  }
};

}  // namespace procedure_log::application::testing
