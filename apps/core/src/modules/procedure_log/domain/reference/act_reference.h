// ActReference: the register's one road to the CCAM coding reference, with the owned
// records it answers (texts are copies, so a result outlives the reference it came
// from) and the error of importing a release or going back to the built-in one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/act.h"
#include "modules/procedure_log/domain/fees/billing.h"
#include "modules/procedure_log/domain/fees/fees.h"
#include "modules/procedure_log/domain/fees/profile.h"
#include "modules/procedure_log/domain/values/values.h"
#include "result/result.h"

namespace procedure_log::domain::reference {

using Date = ::ccam::domain::Date;
using ::ccam::domain::ActKind;
using ::ccam::domain::Cents;
using ::ccam::domain::GridCode;
using ::ccam::domain::Reimbursement;
using ::ccam::domain::Sex;

using profile::BillingProfile;

using Archive = std::vector<std::uint8_t>;

struct ReferenceInfo {
  std::string label;  // "CCAM version 81", or "CCAM" without a release number
  std::optional<std::uint32_t> release_number;
  std::optional<Date> effective_date;
  std::optional<Date> history_start;  // the first day the reference holds act versions for
  std::size_t acts_in_force = 0;
  bool built_in = false;
  bool operator==(const ReferenceInfo&) const = default;
};

// What an import changed against the reference in use before it.
struct ReferenceUpdate {
  ReferenceInfo info;                   // of the imported release
  std::size_t added = 0;                // acts that entered force
  std::vector<std::string> removed;     // codes of the acts that left force
  std::vector<std::string> relabelled;  // codes of the acts whose long label changed
  bool operator==(const ReferenceUpdate&) const = default;
};

struct TariffGrid {
  GridCode code;
  std::string label;
  bool operator==(const TariffGrid&) const = default;
};

// An act usually coded together with the given ones.
struct CompanionAct {
  std::string code;
  std::string label;        // long label of the version in force
  std::uint16_t score = 0;  // thousandths: 1000 for the strongest
  bool warning = false;     // adding it would break a coding rule
  bool operator==(const CompanionAct&) const = default;
};

// An act as a search hit or a chapter entry.
struct ReferenceAct {
  std::string code;
  std::string label;
  ActKind kind = ActKind::isolated;
  std::vector<std::string> chapters;  // labels from the top of the classification down
  std::optional<Cents> price;         // unit price for the profile
  bool operator==(const ReferenceAct&) const = default;
};

struct ReferenceChapter {
  std::uint32_t id = 0;
  std::string number;  // dotted, as published
  std::string label;
  std::size_t acts = 0;  // in force at the date, sub-chapters included
  bool operator==(const ReferenceChapter&) const = default;
};

// One step of chapter browsing; path and acts are empty at the top level.
struct ChapterListing {
  std::vector<ReferenceChapter> path;      // from the top down to the chapter itself
  std::vector<ReferenceChapter> children;  // only those with an act in force
  std::vector<ReferenceAct> acts;          // of the chapter itself, in code order
  bool operator==(const ChapterListing&) const = default;
};

struct CodeLabel {
  std::string code;
  std::string label;
  bool operator==(const CodeLabel&) const = default;
};

struct GridTariff {
  TariffGrid grid;
  Cents amount;
  bool operator==(const GridTariff&) const = default;
};

struct PhaseDetails {
  std::uint8_t code = 0;
  std::optional<std::uint8_t> min_age;  // whole years
  std::optional<std::uint8_t> max_age;
  std::optional<Cents> price;       // in the profile's grid
  std::vector<GridTariff> tariffs;  // every price of the phase, by grid
  bool operator==(const PhaseDetails&) const = default;
};

// Coefficient and amount are present together, when the modifier has a tariff in the
// profile's grid at the date.
struct ModifierDetails {
  char code = '0';
  std::string label;
  std::optional<std::uint32_t> coefficient;  // thousandths: 1000 adds nothing
  std::optional<Cents> amount;
  bool operator==(const ModifierDetails&) const = default;
};

struct ActivityDetails {
  std::uint8_t code = 1;
  std::vector<PhaseDetails> phases;
  std::vector<ModifierDetails> modifiers;  // digits first, then letters
  std::vector<CodeLabel> complements;      // in code order
  bool operator==(const ActivityDetails&) const = default;
};

struct ActVersionSummary {
  Date start;
  std::optional<Date> end;  // the last day in force
  std::string label;
  std::optional<Cents> price;
  bool operator==(const ActVersionSummary&) const = default;
};

// Everything the act sheet shows about one act at a date.
struct ActDetails {
  std::string code;
  std::string long_label;
  std::string short_label;
  ActKind kind = ActKind::isolated;
  std::vector<ReferenceChapter> chapter_path;  // every chapter of the path, even without acts
  Date start;
  std::optional<Date> end;  // the last day in force
  std::optional<Sex> sex;
  Reimbursement reimbursement = Reimbursement::reimbursable;
  bool prior_agreement = false;
  std::optional<TariffGrid> grid;
  std::vector<ActivityDetails> activities;
  std::vector<CodeLabel> incompatible;
  std::vector<CompanionAct> companions;
  std::vector<ActVersionSummary> history;  // ascending start
  bool operator==(const ActDetails&) const = default;
};

// What one act is priced for: its code as the list item stores it (not yet parsed) and its
// coding, with the side the quote attributes to it.
struct TariffLineRequest {
  std::string code;
  std::vector<billing::ModifierCode> modifiers;  // in billed order
  std::optional<billing::ActivityCode> activity;
  std::optional<std::uint8_t> phase;  // 0 to 9
  std::optional<values::LimbSide> side;
  std::optional<billing::AssociationCode> association;
  bool operator==(const TariffLineRequest&) const = default;
};

struct TariffRequest {
  std::vector<TariffLineRequest> acts;  // in billed order
  Date date;                            // the surgery date
  std::optional<Date> birth_date;
  BillingProfile profile;  // its specialty, sector and option pick the practitioner context
  std::optional<values::Sex> sex;
  // The patient's coverage: a C2S patient may have a grid of their own.
  fees::Beneficiary beneficiary = fees::Beneficiary::standard;
};

// A problem with one act or with the whole quote. The kinds keep their order: the Core
// API's issue kinds follow it.
struct BillingIssue {
  enum class Kind : std::uint8_t {
    ProfileMissing,
    OutsideHistory,
    NotInReference,
    NotInForce,
    NoTariff,
    AgeRestricted,
    SexRestricted,
    ActivityUnavailable,
    PhaseUnavailable,
    ModifierNotAllowed,
    ModifierAgeRestricted,
    ModifierOncePerClaim,
    TooManyModifiers,
    IncompatibleModifiers,
    IncompatibleActs,
    ComplementaryWithoutMain,
    ExcludedByAssociation,
    DuplicatePrincipal,
    NoAssociationRate,
  };

  Kind kind = Kind::ProfileMissing;
  std::optional<Date> history_start;  // OutsideHistory: the oldest date of the reference's history
  // ActivityUnavailable: the activity; PhaseUnavailable: the phase; TooManyModifiers: the maximum.
  std::uint8_t number = 0;
  // The modifier of the three modifier kinds; both modifiers of IncompatibleModifiers.
  std::optional<billing::ModifierCode> modifier;
  std::optional<billing::ModifierCode> second_modifier;
  // IncompatibleActs: both act codes.
  std::string act;
  std::string second_act;

  static BillingIssue of(Kind kind) {
    BillingIssue issue;
    issue.kind = kind;
    return issue;
  }
  // The coding is wrong, as opposed to a price that is missing or reduced.
  bool is_halting() const;
  bool operator==(const BillingIssue&) const = default;
};
std::ostream& operator<<(std::ostream& out, const BillingIssue& issue);

struct AppliedModifier {
  billing::ModifierCode code;
  std::string label;             // empty when none is known
  std::uint32_t coefficient = 0;  // thousandths
  Cents fixed;
  bool operator==(const AppliedModifier&) const = default;
};

template <class Code>
struct CodingChoice {
  Code code;
  std::string label;  // empty when the reference has none
  bool operator==(const CodingChoice&) const = default;
};

// The choices offered for one act, in the reference's order.
struct CodingOptions {
  std::vector<CodingChoice<billing::ActivityCode>> activities;
  std::vector<CodingChoice<std::uint8_t>> phases;
  std::vector<CodingChoice<billing::ModifierCode>> modifiers;
  bool operator==(const CodingOptions&) const = default;
};

// A complement proposed for an act.
struct SuggestedAct {
  std::string code;
  std::string label;  // long label of the version in force
  bool operator==(const SuggestedAct&) const = default;
};

// One priced act.
struct TariffLine {
  std::optional<Cents> unit_price;
  std::vector<AppliedModifier> modifiers;
  CodingOptions options;
  std::vector<BillingIssue> issues;
  std::vector<SuggestedAct> suggestions;
  std::optional<std::string> label;  // of the version in force at the date
  Cents amount;                      // 0 when not priced
  std::uint32_t rate = 0;            // thousandths; 0 for a line that reached no association step
  std::optional<billing::ActivityCode> activity;
  std::optional<std::uint8_t> phase;
  bool known = false;      // the act exists in the reference
  bool automatic = false;  // cleared only when priced under the association code the act carried
  bool priced = false;     // only priced lines count in totals
  std::optional<ActKind> kind;
  std::optional<billing::AssociationCode> association;
  bool operator==(const TariffLine&) const = default;
};

struct TariffQuote {
  std::vector<TariffLine> lines;     // one per request, in order
  std::vector<BillingIssue> issues;  // of the whole claim
  std::optional<TariffGrid> grid;
  bool operator==(const TariffQuote&) const = default;
};

class ReferenceError {
 public:
  enum class Kind : std::uint8_t { Unreadable, MissingTables, TooLarge, Outdated, Storage };

  static ReferenceError unreadable() { return ReferenceError(Kind::Unreadable); }
  static ReferenceError missing_tables(std::vector<std::string> tables) {
    ReferenceError e(Kind::MissingTables);
    e.tables_ = std::move(tables);
    return e;
  }
  static ReferenceError too_large() { return ReferenceError(Kind::TooLarge); }
  static ReferenceError outdated() { return ReferenceError(Kind::Outdated); }
  // Carries the storage error's own text.
  static ReferenceError storage(std::string text) {
    ReferenceError e(Kind::Storage);
    e.storage_text_ = std::move(text);
    return e;
  }

  Kind kind() const { return kind_; }
  const std::vector<std::string>& tables() const { return tables_; }
  const std::string& storage_text() const { return storage_text_; }
  std::string message() const;
  bool operator==(const ReferenceError&) const = default;

 private:
  explicit ReferenceError(Kind kind) : kind_(kind) {}
  Kind kind_;
  std::vector<std::string> tables_;
  std::string storage_text_;
};
std::ostream& operator<<(std::ostream& out, const ReferenceError& e);  // the message

template <class T>
using ReferenceResult = result::Result<T, ReferenceError>;

// Shared by the register's services and called from several threads at once. Only
// `import` and `reset_to_bundled` can fail; the others answer from the reference in use
// and report what is not found as an absent result or an empty list.
class ActReference {
 public:
  virtual ~ActReference() = default;

  virtual ReferenceInfo info() const = 0;
  // Best first, at most `limit`.
  virtual std::vector<ReferenceAct> search(std::string_view query, std::size_t limit, const Date& date,
                                           const std::optional<BillingProfile>& profile) const = 0;
  virtual std::optional<ReferenceAct> act(std::string_view code, const Date& date,
                                          const std::optional<BillingProfile>& profile) const = 0;
  virtual std::optional<ActDetails> details(std::string_view code, const Date& date,
                                            const std::optional<BillingProfile>& profile) const = 0;
  // The top level when no id is given.
  virtual std::optional<ChapterListing> chapter(std::optional<std::uint32_t> id, const Date& date,
                                                const std::optional<BillingProfile>& profile) const = 0;
  virtual std::vector<ReferenceChapter> chapters(std::span<const std::uint32_t> ids,
                                                 const Date& date) const = 0;
  virtual std::optional<TariffGrid> grid(const BillingProfile& profile, const Date& date) const = 0;
  virtual std::vector<CompanionAct> companions(std::span<const std::string> codes,
                                               const Date& date) const = 0;
  // Prices the acts on one reference; every refusal is an issue, never an error.
  virtual TariffQuote quote(const TariffRequest& request) const = 0;
  // Each archive is the whole content of one archive file.
  virtual ReferenceResult<ReferenceUpdate> import(std::span<const Archive> archives, const Date& today) = 0;
  virtual ReferenceResult<ReferenceInfo> reset_to_bundled() = 0;
};

}  // namespace procedure_log::domain::reference
