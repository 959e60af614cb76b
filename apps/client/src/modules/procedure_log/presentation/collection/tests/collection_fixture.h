// What the collection tests share: rows and listings as the core sends them, and the
// controller over the logbook's repositories and the fake core, answered in the order
// each test chooses.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "modules/procedure_log/presentation/collection/collection_controller.h"
#include "modules/procedure_log/presentation/tests/logbook_services.h"

namespace client::procedure_log::collection_testing {

using client::testing::deliver;
using client::testing::FakeCore;

// An unpaid entry of `due` cents with the balance as its one suggestion.
inline api::CollectionRow row(const std::string& id, std::int64_t due = 10'000,
                              const std::string& name = {}) {
  api::CollectionRow r;
  r.procedure_id = id;
  // Without a name the id doubles as the last name, so short tests can recognise a row by either.
  r.patient_last_name = name.empty() ? id : name;
  r.patient_first_name = "Anne";
  r.surgery_date = {2025, 3, 14};
  // Expected, balance and outstanding are the same because nothing has been paid. A test that
  // changes one of them afterwards leaves the others as they are.
  r.payment_summary.expected_cents = due;
  r.payment_summary.balance_cents = due;
  r.payment_summary.outstanding_cents = due;
  // A suggestion without a kind stands for the balance as a whole.
  r.payment_summary.suggestions = {{std::nullopt, due}};
  return r;
}

inline api::CollectionListing listing(std::vector<api::CollectionRow> rows,
                                      std::optional<std::int64_t> amount = std::nullopt) {
  api::CollectionListing l;
  l.awaiting_count = static_cast<std::uint32_t>(rows.size());
  // Summed before the rows are moved away on the next line; after the move there would be nothing
  // left to add up.
  for (const auto& r : rows) l.outstanding_cents += r.payment_summary.outstanding_cents;
  l.rows = std::move(rows);
  // Only records the amount; the rows get no match from it, so a test that wants one sets it on
  // the row.
  l.searched_amount = amount;
  // A fixed day, so a draft's date can be checked without the system clock.
  l.today = {2025, 4, 2};
  return l;
}

struct CollectionRig : ::testing::Test, logbook_testing::LogbookServices {
  // Built from members of the LogbookServices base, which is constructed before this one.
  CollectionRepository collection{core.client(), changes};
  // Kept after its first answer so that a test can push remote changes through it.
  std::optional<FakeCore::Pending<api::Fn::watch_remote_changes>> remote;
  // Optional because it must be built in SetUp, once the watch has been answered; building it
  // already asks for the first listing.
  std::optional<CollectionController> controller;

  void SetUp() override {
    monitor.start();
    remote = core.take<api::Fn::watch_remote_changes>();
    remote->answer();
    deliver();
    core.answerAlways<api::Fn::new_payment_id>(std::string("pay-1"));
    controller.emplace(collection, entries);
  }
  void TearDown() override {
    // The check covers a SetUp that stopped before the controller was built.
    if (controller) controller->dispose();
  }
  // The oldest listing asked for, answered (with its search) or failed.
  std::string answerList(const std::optional<api::CollectionListing>& value) {
    auto call = core.take<api::Fn::list_collection>();
    // A missing call is not a failure here, unlike in the helpers below; the caller sees an empty
    // search.
    if (!call) return {};
    // Copied before the call is answered, to be returned at the end.
    const std::string search = call->args().search;
    if (value)
      call->answer(*value);
    else
      call->fail(api::CoreErrorCode::storage);
    deliver();
    return search;
  }
  void answerActs(const std::optional<std::vector<api::PricedAct>>& value) {
    auto call = core.take<api::Fn::list_priced_acts>();
    // Ends this helper only: the test that called it goes on, marked as failed.
    ASSERT_TRUE(call);
    if (value)
      call->answer(*value);
    else
      call->fail(api::CoreErrorCode::storage);
    deliver();
  }
  void answerRecord(bool ok) {
    auto call = core.take<api::Fn::record_payment>();
    ASSERT_TRUE(call);
    if (ok)
      call->answer(api::PaymentSummary{});
    else
      call->fail(api::CoreErrorCode::invalidInput);
    deliver();
  }
  void answerRemove() {
    auto call = core.take<api::Fn::remove_payment>();
    ASSERT_TRUE(call);
    call->answer(api::PaymentSummary{});
    deliver();
  }
};

}  // namespace client::procedure_log::collection_testing
