/*
 * Checks how a procedure entry is read, written, merged and repriced one field at a time. Two
 * tests start from the same fully filled entry: one copies each field into a blank entry and then
 * clears it from the full one, the other edits copies of it to play the local and remote sides of
 * a merge. The last test needs no entry and compares the requote rule with a list written out by
 * hand. Loops run over field numbers from 0 up to kProcedureFieldCount, so the enumerators must
 * stay contiguous from 0.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "modules/procedure_log/presentation/editor/procedure_fields.h"

namespace client::procedure_log {
namespace {

using F = ProcedureField;

// An entry where every field holds a value other than its empty one.
api::ProcedureInput filled() {
  // A new field needs a non-empty value here as well. Left at its default, a clearable field fails
  // the emptying check, while a kept one would pass without proving anything.
  api::ProcedureInput in;
  in.surgery_date = {2026, 3, 14};
  in.patient_last_name = "Durand";
  in.patient_first_name = "Léa";
  in.patient_birth_date = api::CalendarDate{1980, 5, 2};
  in.patient_sex = api::Sex::female;
  in.tag_ids = {"t1"};
  in.pathology_ids = {"p1", "p2"};
  in.laterality = api::Laterality::bilateral;
  in.surgeries = {{"s1", api::LimbSide::left}, {"s1", api::LimbSide::right}};
  in.laboratory_id = api::IdText("lab");
  in.duration_minutes = 90u;
  in.notes = "notes";
  api::BilledActInput act;
  act.codification_id = "a1";
  act.modifiers = "F";
  in.acts = {act};
  in.over_fee_cents = 15000;
  in.beneficiary = api::Beneficiary::ame;
  in.emergency = true;
  in.over_fee_reason = api::OverFeeReason::freeFees;
  in.estimate_given = true;
  in.dismissed_suggestions = {"XXXX001"};
  in.payments = {{"pay1", {2026, 3, 20}, "ref", 5000, std::nullopt}};
  in.payments_settled = true;
  in.adverse_event = true;
  in.adverse_event_type_id = api::IdText("ae");
  in.adverse_event_severity = api::AdverseEventSeverity::major;
  in.adverse_event_description = "desc";
  in.post_op_outcome = api::PostOpOutcome::complications;
  in.follow_up_notes = "suivi";
  in.satisfaction = api::Satisfaction::satisfied;
  in.dismissed_attention = {"k1"};
  return in;
}

// True for the fields where writing std::monostate leaves the entry as it was. The birth date is
// absent although it is a date: it can be cleared.
bool keptWithoutValue(F f) {
  return f == F::surgeryDate || f == F::beneficiary || f == F::emergency || f == F::estimateGiven ||
         f == F::settled || f == F::adverseEvent;
}

TEST(ProcedureInputFields, EachFieldAloneReadWrittenAndEmptied) {
  const api::ProcedureInput full = filled();
  const api::ProcedureInput blank;
  for (int i = 0; i < kProcedureFieldCount; ++i) {
    const auto f = static_cast<F>(i);
    // Adds the field's number to each failure message, since the assertions below are shared by
    // all fields.
    SCOPED_TRACE(i);
    // Writing the filled value into a blank entry changes that field only.
    const api::ProcedureInput one = ProcedureInputFields::withValue(blank, f, ProcedureInputFields::valueOf(full, f));
    EXPECT_EQ(ProcedureInputFields::valueOf(one, f), ProcedureInputFields::valueOf(full, f));
    for (int j = 0; j < kProcedureFieldCount; ++j) {
      if (j != i) {
        EXPECT_EQ(ProcedureInputFields::valueOf(one, static_cast<F>(j)),
                  ProcedureInputFields::valueOf(blank, static_cast<F>(j)))
            << j;
      }
    }
    // No value: emptied, or kept for dates, choices and flags.
    const api::ProcedureInput none = ProcedureInputFields::withValue(full, f, std::monostate{});
    // Checks both ways: a kept field must leave the whole entry equal to the full one, and any
    // other must make it differ.
    EXPECT_EQ(ProcedureInputFields::sameAs(none, full), keptWithoutValue(f));
    if (!keptWithoutValue(f)) {
      EXPECT_EQ(ProcedureInputFields::valueOf(none, f), ProcedureInputFields::valueOf(blank, f));
    }
  }
}

// A field still equal to its base takes the remote value; one edited here stays. Notes go from
// "notes" to "local" here and "remote" there, and "local" wins.
TEST(ProcedureInputFields, MergeTakesRemoteWhereNothingChangedHere) {
  const api::ProcedureInput base = filled();
  api::ProcedureInput current = base;
  current.patient_last_name = "Martin";  // changed here only
  current.notes = "local";               // changed on both sides
  api::ProcedureInput remote = base;
  remote.notes = "remote";
  remote.follow_up_notes = "remote suivi";  // changed there only
  remote.acts.clear();

  const api::ProcedureInput merged = ProcedureInputFields::mergeRemote(current, base, remote);
  EXPECT_EQ(merged.patient_last_name, "Martin");
  EXPECT_EQ(merged.notes, "local");
  EXPECT_EQ(merged.follow_up_notes, "remote suivi");
  // An emptied list counts as a remote change, so the base's act does not come back.
  EXPECT_TRUE(merged.acts.empty());
  EXPECT_EQ(merged.payments, base.payments);
}

TEST(ProcedureInputFields, RequoteFields) {
  const std::vector<F> priced{F::surgeryDate, F::birthDate, F::sex, F::laterality, F::acts, F::overFee,
                              F::beneficiary, F::emergency, F::overFeeReason, F::estimateGiven,
                              F::dismissedSuggestions, F::payments, F::settled};
  for (int i = 0; i < kProcedureFieldCount; ++i) {
    const auto f = static_cast<F>(i);
    const bool expected = std::find(priced.begin(), priced.end(), f) != priced.end();
    // Compared for equality, so a field wrongly triggering a requote fails just like one that is
    // missed.
    EXPECT_EQ(requotes(f), expected) << i;

  }
}

}  // namespace
}  // namespace client::procedure_log
