// The editor's collaborators over the fake core: the stores loaded with a few items
// (surgery types linking acts, one act archived), and an open controller whose first
// ranked acts and quote are answered. Tests answer every later call in the order they choose.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client_foundation/sync/core_sync_repository.h"
#include "client_foundation/sync/sync_monitor.h"
#include "fake_core.h"
#include "modules/procedure_log/presentation/tests/logbook_services.h"
#include "modules/procedure_log/presentation/billing/billing_profile_store.h"
#include "modules/procedure_log/presentation/catalogs/catalog_store.h"
#include "modules/procedure_log/presentation/editor/procedure_editor_controller.h"

namespace client::procedure_log::editor_testing {

using api::Fn;
using client::testing::deliver;
using client::testing::FakeCore;

inline api::CatalogItem item(const std::string& id, api::CatalogKind kind, std::vector<std::string> acts = {},
                      bool archived = false) {
  api::CatalogItem i;
  i.id = id;
  i.kind = kind;
  i.label = id;
  i.display = id;
  i.code = "C" + id;
  i.act_ids = std::move(acts);
  i.archived = archived;
  return i;
}

inline api::BilledActInput act(const char* id) {
  api::BilledActInput a;
  a.codification_id = id;
  return a;
}

inline std::vector<std::string> actIds(const api::ProcedureInput& input) {
  std::vector<std::string> ids;
  for (const auto& a : input.acts) ids.push_back(a.codification_id.str());
  return ids;
}

inline api::ProcedureQuote quoteOf(std::int64_t total) {
  api::ProcedureQuote q;
  q.ccam_total = total;
  return q;
}

struct EditorFixture : ::testing::Test, logbook_testing::LogbookServices {
  std::vector<api::ProcedureRecord> saved;
  std::vector<SaveState> states;
  // The answer to an opened controller's first quote.
  api::ProcedureQuote firstQuote = quoteOf(0);

  // Further items of the user's lists.
  virtual const std::vector<api::CatalogItem>& moreItems() const {
    static const std::vector<api::CatalogItem> none;
    return none;
  }

  void SetUp() override {
    // The stores' first loads: the user's lists, the profile and the clinic fee.
    std::vector<api::CatalogItem> items{
        item("S1", api::CatalogKind::surgeryType, {"A", "B"}),
        item("S2", api::CatalogKind::surgeryType, {"A", "A"}),
        item("S3", api::CatalogKind::surgeryType, {"X", "unknown", "B"}),
        item("A", api::CatalogKind::codification),
        item("B", api::CatalogKind::codification),
        item("X", api::CatalogKind::codification, {}, true),
    };
    items.insert(items.end(), moreItems().begin(), moreItems().end());
    for (int k = 0; k < 6; ++k) {
      auto call = core.take<Fn::list_catalog>();
      ASSERT_TRUE(call);
      std::vector<api::CatalogItem> ofKind;
      for (const auto& i : items) {
        if (i.kind == call->args().kind) ofKind.push_back(i);
      }
      call->answer(ofKind);
    }
    core.take<Fn::billing_profile>()->answer(api::BillingProfileState{});
    core.take<Fn::billing_redevance>()->answer(api::RedevanceState{});
    deliver();
  }

  std::unique_ptr<ProcedureEditorController> open(api::ProcedureInput input = {}, bool persisted = false) {
    auto c = std::make_unique<ProcedureEditorController>(
        "e1", std::move(input), persisted, [this](const api::ProcedureRecord& r) { saved.push_back(r); }, entries,
        billing, catalogs, profile);
    QObject::connect(c.get(), &ProcedureEditorController::changed, [this, c = c.get()] {
      if (states.empty() || states.back() != c->saveState()) states.push_back(c->saveState());
    });
    // Its first ranked acts and quote.
    core.take<Fn::list_catalog>()->answer(std::vector<api::CatalogItem>{});
    core.take<Fn::quote_procedure>()->answer(firstQuote);
    deliver();
    return c;
  }

  // Answers the oldest save with the input it was given.
  api::ProcedureInput answerSave() {
    auto call = core.take<Fn::save_procedure>();
    api::ProcedureRecord record;
    record.id = call->args().id;
    record.input = call->args().input;
    call->answer(record);
    deliver();
    return record.input;
  }
  // Answers every quote asked so far.
  void answerQuotes() {
    while (core.waiting(Fn::quote_procedure)) core.take<Fn::quote_procedure>()->answer(quoteOf(0));
    deliver();
  }
};

}  // namespace client::procedure_log::editor_testing
