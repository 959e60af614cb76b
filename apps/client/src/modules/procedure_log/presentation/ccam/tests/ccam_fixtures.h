// The CCAM page's services over one fake core, and small builders of the reference's
// records, for the explorer's tests.
#pragma once

#include <string>
#include <vector>

#include "modules/procedure_log/presentation/ccam/explorer/tariff_date.h"
#include "modules/procedure_log/presentation/tests/logbook_services.h"

namespace client::procedure_log::ccam_testing {

struct CcamServices : ::testing::Test {
  logbook_testing::LogbookServices s;
  FavoriteChapterRepository favoritesRepository{s.core.client(), s.monitor};
  // The simulation's tariff date, as the page's controllers follow it.
  ChangeNotifier dateOwner;
  api::CalendarDate date{2025, 6, 1};
  TariffDate tariffDate() {
    return {dateOwner, [this] { return date; }};
  }
  void setDate(const api::CalendarDate& value) {
    date = value;
    dateOwner.notifyListeners();
  }

  client::testing::FakeCore& core() { return s.core; }
};

inline api::ReferenceAct act(const std::string& code, const std::string& label,
                             api::ActKind kind = api::ActKind::isolated, std::optional<std::int64_t> price = {}) {
  api::ReferenceAct a;
  a.code = code;
  a.label = label;
  a.kind = kind;
  a.price = price;
  return a;
}

inline api::ReferenceChapter chapter(std::uint32_t id, const std::string& number, const std::string& label,
                                     std::uint32_t acts = 2) {
  return api::ReferenceChapter{id, number, label, acts};
}

inline api::ReferenceChapterListing listing(std::vector<api::ReferenceChapter> path,
                                            std::vector<api::ReferenceChapter> children,
                                            std::vector<api::ReferenceAct> acts) {
  return api::ReferenceChapterListing{std::move(path), std::move(children), std::move(acts)};
}

// An act in force since 01/01/2020 with one activity of one phase, no grid.
inline api::ReferenceActDetails details(const std::string& code, const std::string& label = "Acte") {
  api::ReferenceActDetails d;
  d.code = code;
  d.label = label;
  d.short_label = label;
  d.kind = api::ActKind::isolated;
  d.start = api::CalendarDate{2020, 1, 1};
  d.reimbursement = api::Reimbursement::reimbursable;
  d.activities = {api::ReferenceActivity{1, {api::ReferencePhase{0, {}, {}, {}, {}}}, {}, {}}};
  d.versions = {api::ReferenceActVersion{api::CalendarDate{2020, 1, 1}, {}, label, {}}};
  return d;
}

}  // namespace client::procedure_log::ccam_testing
