// What the to-do tests share: items, rows and listings as the core sends them, over the
// logbook's repositories and stores.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/procedure_log/presentation/tests/logbook_services.h"
#include "modules/procedure_log/presentation/todo/todo_controller.h"

namespace client::procedure_log::todo_testing {

using client::testing::deliver;
using client::testing::FakeCore;

// Ignorable unless the acts are missing.
inline api::AttentionItem item(const std::string& key, api::AttentionKind kind, api::ComplianceSeverity severity) {
  api::AttentionItem i;
  i.key = key;
  i.kind = kind;
  i.severity = severity;
  i.ignorable = kind != api::AttentionKind::actsMissing;
  return i;
}

inline const api::AttentionItem kActs = item("acts", api::AttentionKind::actsMissing, api::ComplianceSeverity::danger);
inline const api::AttentionItem kFollowUp =
    item("follow_up", api::AttentionKind::followUp, api::ComplianceSeverity::warning);
inline const api::AttentionItem kPayment = item("payment", api::AttentionKind::payment, api::ComplianceSeverity::info);

// Without a name the id doubles as the last name, so row("a", ...) lists a patient called "a
// Anne", operated on 14/03/2025.
inline api::AttentionRow row(const std::string& id, std::vector<api::AttentionItem> open,
                             std::vector<api::AttentionItem> ignored = {}, const std::string& name = {}) {
  api::AttentionRow r;
  r.procedure.id = id;
  r.procedure.input.patient_last_name = name.empty() ? id : name;
  r.procedure.input.patient_first_name = "Anne";
  r.procedure.input.surgery_date = {2025, 3, 14};
  r.open_items = std::move(open);
  r.ignored_items = std::move(ignored);
  return r;
}

inline api::AttentionListing listing(std::vector<api::AttentionRow> rows, std::uint32_t ignored = 0,
                                     bool hasProfile = true) {
  api::AttentionListing l;
  // Counted before rows is moved from below. The ignored count comes from the caller and is not
  // worked out from the rows' ignored_items, so a test must keep the two in step.
  l.counts.all = static_cast<std::uint32_t>(rows.size());
  l.counts.ignored = ignored;
  l.rows = std::move(rows);
  l.has_billing_profile = hasProfile;
  return l;
}

struct TodoRig : ::testing::Test, logbook_testing::LogbookServices {

  // Takes the waiting list call and delivers the answer, so the controller has handled it on
  // return. A failed ASSERT_TRUE leaves this helper only; the test itself runs on.
  void answerList(const api::AttentionListing& value) {
    auto call = core.take<api::Fn::list_attention>();
    ASSERT_TRUE(call);
    call->answer(value);
    deliver();
  }
  // The oldest save, answered with what it was asked to store, or refused.
  void answerSave(bool ok) {
    auto call = core.take<api::Fn::save_procedure>();
    ASSERT_TRUE(call);
    if (ok) {
      api::ProcedureRecord record;
      // Echoing the id and input stands for a core that stored exactly what it was sent; the
      // record's other fields keep their defaults.
      record.id = call->args().id;
      record.input = call->args().input;
      call->answer(record);
    } else {
      call->fail(api::CoreErrorCode::invalidDate);
    }
    deliver();
  }
};

}  // namespace client::procedure_log::todo_testing
