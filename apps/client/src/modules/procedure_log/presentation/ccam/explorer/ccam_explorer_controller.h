// The CCAM page's browsing state: a text search or the chapter tree with the open
// chapter's acts, the selected act with its full record (the act sheet), the acts to go
// back to, and the reference in use. Every query is made at the billing simulation's
// tariff date, and again when that date or the billing profile changes. Search and
// chapter loads share one number, act records have their own: only the answer of the
// latest request of each applies, and nothing after `dispose`.
#pragma once

#include <QtCore/qstring.h>
#include <QtCore/qtimer.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/records.h"
#include "modules/procedure_log/data/core_repositories.h"
#include "modules/procedure_log/presentation/ccam/explorer/tariff_date.h"
#include "router/change_notifier.h"

namespace client::procedure_log {

class BillingProfileStore;

class CcamExplorerController : public ChangeNotifier {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kSearchDelay{200};
  static constexpr std::uint32_t kSearchLimit = 50;

  // Adopts the simulation's date, follows it and the profile, then loads the reference's
  // version and the root chapter.
  CcamExplorerController(CatalogRepository& repository, BillingProfileStore& profile, TariffDate simulation,
                         QObject* parent = nullptr);

  // The search field's text as typed: a search 200 ms after the last change, or back to
  // the open chapter when it holds only spaces.
  void search(const QString& text);
  // A chapter (none: the root); one the reference does not know at the date opens the root.
  void openChapter(std::optional<std::uint32_t> chapter);
  // Shows an act's record. Following (from the sheet) keeps the act left to come back to;
  // any other selection starts a fresh history.
  void select(const std::string& code, bool follow = false);
  // The act shown before the last one followed; nothing when there is none.
  void back();
  // Keyboard navigation in `acts`: the new index, none when there is no act.
  std::optional<int> moveSelection(int delta);
  // The label of an act the page shows: in the list, or on the sheet (the act itself,
  // its incompatible acts, its activities' complementary acts).
  std::optional<QString> labelOf(const std::string& code) const;

  const api::CalendarDate& date() const { return date_; }
  const std::optional<api::ReferenceInfo>& info() const { return info_; }
  const QString& query() const { return query_; }
  const std::vector<api::ReferenceAct>& results() const { return results_; }
  const std::optional<api::ReferenceChapterListing>& listing() const { return listing_; }
  bool loading() const { return loading_; }
  const std::optional<api::CallError>& error() const { return error_; }
  const std::optional<std::string>& selectedCode() const { return selectedCode_; }
  const std::optional<api::ReferenceActDetails>& details() const { return details_; }
  bool detailsLoading() const { return detailsLoading_; }
  const std::optional<api::CallError>& detailsError() const { return detailsError_; }
  const std::vector<std::string>& history() const { return history_; }

  // The query holds more than spaces.
  bool searching() const;
  // The search's results while searching, else the open chapter's acts.
  const std::vector<api::ReferenceAct>& acts() const;
  bool canGoBack() const { return !history_.empty(); }

  void dispose() override;

 private:
  void runSearch();
  void loadDetails();
  void loadInfo();
  void reload();
  void onSimulationChanged();

  CatalogRepository& repository_;
  BillingProfileStore& profile_;
  TariffDate simulation_;
  api::CalendarDate date_;
  QTimer debounce_;
  std::uint64_t listGeneration_ = 0;
  std::uint64_t detailsGeneration_ = 0;
  std::vector<std::string> history_;
  std::optional<api::ReferenceInfo> info_;
  QString query_;
  std::vector<api::ReferenceAct> results_;
  std::optional<api::ReferenceChapterListing> listing_;
  bool loading_ = true;
  std::optional<api::CallError> error_;
  std::optional<std::string> selectedCode_;
  std::optional<api::ReferenceActDetails> details_;
  bool detailsLoading_ = false;
  std::optional<api::CallError> detailsError_;
  QMetaObject::Connection profileChanged_;
  QMetaObject::Connection simulationChanged_;
};

}  // namespace client::procedure_log
