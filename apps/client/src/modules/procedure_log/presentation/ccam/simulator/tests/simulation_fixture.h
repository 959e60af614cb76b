// The simulation's collaborators over the fake core, the stores' first loads answered
// (no list item, no stored profile), and small builders of quotes and list items.
#pragma once

#include <gtest/gtest.h>

#include <QtCore/qobject.h>

#include <cstdint>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "fake_core.h"
#include "modules/procedure_log/presentation/ccam/simulator/simulation_controller.h"
#include "modules/procedure_log/presentation/journal/procedure_draft_inbox.h"
#include "modules/procedure_log/presentation/tests/logbook_services.h"

namespace client::procedure_log::simulation_testing {

using api::Fn;
using client::testing::deliver;
using client::testing::FakeCore;

// Builds a line whose amount equals its base price. It is marked as priced even at 0, so a zero
// line is not an unpriced one.
inline api::SimulationLine line(const std::string& code, std::int64_t amount,
                                std::optional<api::AssociationCode> association = std::nullopt) {
  api::SimulationLine l;
  l.code = code;
  l.in_reference = true;
  l.association = association;
  l.base_price = amount;
  l.rate = 1000;
  l.amount = amount;
  l.priced = true;
  return l;
}

inline api::SimulationQuote quoteOf(std::vector<api::SimulationLine> lines) {
  api::SimulationQuote q;
  // Summed before the lines are moved away below. The 64-bit zero keeps the whole sum in 64 bits,
  // as accumulate takes its type from the start value.
  q.total = std::accumulate(lines.begin(), lines.end(), std::int64_t{0},
                            [](std::int64_t sum, const api::SimulationLine& l) { return sum + l.amount; });
  q.lines = std::move(lines);
  q.verdict = api::CodingVerdict::billable;
  return q;
}

// `first` and `second` are the codes of the acts concerned; without them the issue names no act.
inline api::BillingIssue issue(api::BillingIssueKind kind, std::optional<std::string> first = std::nullopt,
                               std::optional<std::string> second = std::nullopt, bool ruleBroken = false) {
  api::BillingIssue i;
  i.kind = kind;
  i.rule_broken = ruleBroken;
  i.first = std::move(first);
  i.second = std::move(second);
  return i;
}

// The id also serves as label and display text, so tests need to give only one name.
inline api::CatalogItem item(const std::string& id, api::CatalogKind kind, std::vector<std::string> acts = {}) {
  api::CatalogItem i;
  i.id = id;
  i.kind = kind;
  i.label = id;
  i.display = id;
  i.act_ids = std::move(acts);
  return i;
}

// Each test gets its own core, services and inbox, so nothing passes from one test to another.
struct SimulationFixture : ::testing::Test, logbook_testing::LogbookServices {
  const api::CalendarDate today{2025, 6, 1};
  ProcedureDraftInbox inbox;
  QObject context;

  void SetUp() override {
    // The stores ask for these loads when they are built: six lists, the profile and the
    // redevance. Left waiting, they would be what a later take of the same function returns, in
    // place of the call under test.
    for (int k = 0; k < 6; ++k) core.take<Fn::list_catalog>()->answer(std::vector<api::CatalogItem>{});
    core.take<Fn::billing_profile>()->answer(api::BillingProfileState{});
    core.take<Fn::billing_redevance>()->answer(api::RedevanceState{});
    deliver();
  }

  // The controller works on the fixture's own services and inbox. Tests hold it in a local
  // variable, so it is destroyed before them.
  std::unique_ptr<SimulationController> make() {
    return std::make_unique<SimulationController>(billing, catalogs, profile, entries, inbox, today);
  }

  // Answers every quote asked so far.
  void answerQuotes(const api::SimulationQuote& quote = quoteOf({})) {
    while (core.waiting(Fn::simulate_billing)) core.take<Fn::simulate_billing>()->answer(quote);
    // Delivery comes after the loop, so a quote asked in reaction to these answers would still be
    // waiting.
    deliver();
  }
};

}  // namespace client::procedure_log::simulation_testing
