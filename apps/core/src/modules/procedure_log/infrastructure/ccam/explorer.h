// The browsing views over one reference: act search, one act, the act sheet, chapter
// browsing with act counts, favourite chapters and companion acts. Each builds owned
// records from the reference it is given and never fails: what is not found is left
// out or absent.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "companions/table.h"
#include "domain/nomenclature.h"
#include "modules/procedure_log/domain/reference/act_reference.h"

namespace procedure_log::infrastructure::ccam::explorer {

namespace model = ::ccam::domain;
using domain::reference::ActDetails;
using domain::reference::ActivityDetails;
using domain::reference::BillingProfile;
using domain::reference::ChapterListing;
using domain::reference::CodeLabel;
using domain::reference::CompanionAct;
using domain::reference::Date;
using domain::reference::ReferenceAct;
using domain::reference::ReferenceChapter;

// Acts in force at a date by chapter id, sub-chapters included.
using ActCounts = std::map<std::uint32_t, std::size_t>;

ReferenceChapter summary(const model::Chapter& chapter, const ActCounts& counts);
// Those of the chapters that hold an act in force, in the list's order.
std::vector<ReferenceChapter> in_force(const std::vector<const model::Chapter*>& chapters,
                                       const ActCounts& counts);
// Each code once, in code order, with the long label of its version in force; codes
// without one are left out.
std::vector<CodeLabel> summaries(std::vector<model::ActCode> codes, const model::Nomenclature& reference,
                                 const Date& date);
ActivityDetails activity_details(const model::Activity& activity, const model::Nomenclature& reference,
                                 const Date& date, std::optional<model::GridCode> grid);
// In the order of the suggestions, without the acts that have no version in force.
std::vector<CompanionAct> companions(const model::Nomenclature& reference,
                                     const ::ccam::companions::Companions& table,
                                     std::span<const model::ActCode> codes, const Date& date);

std::vector<ReferenceAct> search(const model::Nomenclature& reference, std::string_view query,
                                 std::size_t limit, const Date& date,
                                 const std::optional<BillingProfile>& profile);
std::optional<ReferenceAct> act(const model::Nomenclature& reference, std::string_view code, const Date& date,
                                const std::optional<BillingProfile>& profile);
std::optional<ActDetails> details(const model::Nomenclature& reference,
                                  const ::ccam::companions::Companions& table, std::string_view code,
                                  const Date& date, const std::optional<BillingProfile>& profile);
std::optional<ChapterListing> chapter(const model::Nomenclature& reference, std::optional<std::uint32_t> id,
                                      const Date& date, const std::optional<BillingProfile>& profile);
std::vector<ReferenceChapter> chapters(const model::Nomenclature& reference,
                                       std::span<const std::uint32_t> ids, const Date& date);

}  // namespace procedure_log::infrastructure::ccam::explorer
