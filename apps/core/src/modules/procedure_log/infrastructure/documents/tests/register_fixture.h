// Test helpers: the five register documents over a fresh database, raw writes through the
// CRDT library, announcement counts, a peer replica that syncs in, and entry builders.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "crdt/sync.h"
#include "foundation/crdt/document_handle.h"
#include "foundation/crdt/tests/document_fixture.h"
#include "modules/procedure_log/domain/entry/entry.h"
#include "modules/procedure_log/domain/repository/repository.h"
#include "modules/procedure_log/infrastructure/documents/schema.h"

namespace procedure_log::infrastructure::testing {

namespace fc = foundation::crdt;
using ::crdt::kRoot;
using ::crdt::ObjId;

// Only the last byte varies, so ids sort by n, in bytes as well as in text; tests rely on this
// when they expect lists in id order. Bytes 6 and 8 carry the version 4 and variant bits of a
// standard UUID.
inline uuid::Uuid id(std::uint8_t n) {
  uuid::Uuid::Bytes bytes{};
  bytes[0] = 0xab;
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  bytes[15] = n;
  return uuid::Uuid(bytes);
}

// Takes the success of the parse for granted, so pass only valid dates such as "2025-03-14".
inline calendar::CalendarDate date(std::string_view text) { return calendar::CalendarDate::parse(text).value(); }

inline calendar::UtcDateTime at_millis(std::int64_t millis) {
  return calendar::UtcDateTime::from_unix_millis(millis).value();
}

// Opens the five documents over the base fixture's store and subscribes to their changes. Derived
// fixtures must call this SetUp first and this TearDown last.
class RegisterTest : public fc::testing::DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    auto opened = fc::Documents::open(modules::documents(), store_, fc::testing::actor_of(1));
    ASSERT_THAT(opened, IsOk());
    documents_.emplace(std::move(opened).value());
    // Subscribed once the documents are open, so the first count starts with what the test itself
    // does.
    receiver_.emplace(documents_->subscribe());
  }
  void TearDown() override {
    // Reverse order of SetUp: the receiver came from the documents, and the documents rest on the
    // base's store.
    receiver_.reset();
    documents_.reset();
    DocumentTest::TearDown();
  }

  // The name must be one of those opened in SetUp.
  fc::DocumentHandle handle(std::string_view name) const { return documents_->expect(name); }

  // Runs raw CRDT writes as one committed change of the document.
  void raw(std::string_view name, const std::function<::crdt::Result<void>(::crdt::Document&)>& write) {
    // Goes around the repositories, so a test can store keys and value types that they would not
    // write. An error returned by `write` fails the change and then the assertion below.
    auto done = handle(name).change([&](::crdt::Document& doc) -> fc::DocumentResult<void> {
      RESULT_TRY_VOID(write(doc));
      return {};
    });
    ASSERT_THAT(done, IsOk());
  }

  // The announcements since the last call.
  std::size_t announcements() {
    std::size_t count = 0;
    // Empties the queue. Events that are not document changes are taken out too, but not counted.
    while (auto next = receiver_->try_recv()) {
      if (std::holds_alternative<fc::DocumentChange>(*next)) ++count;
    }
    return count;
  }

  // A peer that starts from this device's copy, edits it, and syncs the edit back in.
  void edit_on_peer(std::string_view name, const std::function<::crdt::Result<void>(::crdt::Document&)>& write) {
    // The fork shares the device's history. After the edit is committed on the peer, the two
    // exchange sync messages until neither has anything left to say.
    fc::DocumentHandle here = handle(name);
    ::crdt::Document peer = here.read([](const ::crdt::Document& doc) { return doc.fork(); });
    // The device writes as actor 1, the peer as 9, so that the changes of the two replicas stay
    // distinct.
    ASSERT_THAT(peer.set_actor(fc::testing::actor_of(9)), IsOk());
    ASSERT_THAT(write(peer), IsOk());
    // A `write` that changes nothing fails here, as there would be no edit to sync.
    ASSERT_TRUE(peer.commit().has_value());
    ::crdt::SyncState peer_state;
    ::crdt::SyncState here_state;
    // Taken once and used for the whole exchange, so the messages count as part of the document's
    // present generation.
    const fc::Generation generation = here.generation();
    // Ten rounds are a limit against an endless exchange; normally a round in which both sides are
    // silent ends it. If the limit cuts the exchange short, the comparison of heads below fails.
    for (int round = 0; round < 10; ++round) {
      bool spoke = false;
      if (auto message = ::crdt::generate_sync_message(peer, peer_state)) {
        ASSERT_THAT(here.receive_sync_message(generation, here_state, *message), IsOk());
        spoke = true;
      }
      if (auto reply = here.generate_sync_message(generation.id(), here_state)) {
        ASSERT_THAT(::crdt::receive_sync_message(peer, peer_state, *reply), IsOk());
        spoke = true;
      }
      if (!spoke) break;
    }
    ASSERT_EQ(here.heads(), peer.heads());
  }

  std::optional<fc::Documents> documents_;
  std::optional<fc::ChangeReceiver> receiver_;
};

// A new root map under `key` holding a readable surgery date.
inline ::crdt::Result<ObjId> entry_map(::crdt::Document& doc, std::string_view key,
                                       std::string_view surgery_date = "2025-03-14") {
  RESULT_TRY(const ObjId map, doc.put_object(kRoot, key, ::crdt::ObjType::map));
  RESULT_TRY_VOID(doc.put(map, "surgery_date", std::string(surgery_date)));
  return map;
}

// An entry that uses every field: repeated surgeries and acts, payments, dismissals.
inline domain::entry::ProcedureEntry rich_entry(std::uint8_t n = 1) {
  using namespace domain;
  // The content is not normalised; pass the result through normalized() before comparing it with
  // what a repository returns.
  entry::ProcedureEntry made;
  made.id = id(n);
  entry::ProcedureContent& c = made.content;
  c.surgery_date = date("2025-03-14");
  c.patient_last_name = "Dupré";
  c.patient_first_name = "Anne-Lise";
  c.patient_birth_date = date("1961-07-02");
  c.patient_sex = values::Sex::female;
  c.tag_ids = {id(100), id(101)};
  c.clinical.pathology_ids = {id(110)};
  c.clinical.laterality = values::Laterality::bilateral;
  // The same surgery on both sides, then another without a side: repeated ids must survive, and so
  // must the missing side.
  c.clinical.surgeries = {{id(120), values::LimbSide::left}, {id(120), values::LimbSide::right}, {id(121), {}}};
  c.clinical.laboratory_id = id(130);
  c.clinical.duration = values::SurgeryDuration::from_minutes(95).value();
  c.clinical.notes = "Pose de prothèse.\nSuites simples.";
  billing::BilledAct first{id(140), {}};
  first.coding.activity = billing::ActivityCode::create(1).value();
  first.coding.phase = 0;
  first.coding.modifiers = billing::ModifierCode::parse_all("JA").value();
  first.coding.side = values::LimbSide::left;
  billing::BilledAct second{id(140), {}};
  second.coding.activity = billing::ActivityCode::create(4).value();
  second.coding.association = billing::AssociationCode::from_value(2);
  billing::BilledAct third{id(141), {}};
  // The first two share an act id but differ in their coding, and the third has no coding at all.
  c.billing.acts = {first, second, third};
  c.billing.over_fee = values::Money::from_cents(15'000).value();
  c.billing.beneficiary = fees::Beneficiary::c2s;
  c.billing.emergency = true;
  c.billing.over_fee_reason = fees::OverFeeReason::patient_requirement;
  c.billing.estimate_given = true;
  c.billing.dismissed_suggestions = {"abcd123 ", "NFKA006"};
  // The later payment stands first, and the second has an empty reference and no kind.
  c.payment.payments = {
      {id(151), date("2025-04-02"), "Chèque 42", 12'000, payment::PaymentKind::ccam},
      {id(150), date("2025-03-20"), "", 3'000, {}},
  };
  c.payment.settled = true;
  c.adverse_event = {true, id(160), adverse_event::AdverseEventSeverity::moderate, "Hématome"};
  c.follow_up = {values::PostOpOutcome::complications, "Revu à J15.", values::Satisfaction::satisfied};
  c.dismissed_attention = {attention::AttentionKey::follow_up(), attention::AttentionKey::coding()};
  // The odd milliseconds, 123 here and 456 below, would be lost if times were stored in whole
  // seconds.
  made.created_at = at_millis(1'741'944'000'123);
  made.updated_at = at_millis(1'741'950'000'456);
  return made;
}

// The entry as the register stores it: normalised content.
inline domain::entry::ProcedureEntry normalized(domain::entry::ProcedureEntry entry) {
  // normalized() consumes the content it is called on, so the content is moved out and the result
  // assigned back.
  entry.content = std::move(entry.content).normalized();
  return entry;
}

}  // namespace procedure_log::infrastructure::testing
