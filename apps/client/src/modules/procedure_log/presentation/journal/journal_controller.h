// The journal screen's state: the query that selects and orders the entries, the core's
// last listing, the templates, the highlighted row, the column filters and the editor
// open beside the list. Reloads are numbered: answers of the pool can come back out of
// order, and only the latest reload's answer is applied (an older one changes nothing,
// not even `loading`). An editor is replaced or closed only after its flush: a flush
// that fails stops the action and keeps the editor with the user's values.
#pragma once

#include <QtCore/qpointer.h>
#include <QtCore/qtimer.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/client.h"
#include "api/records.h"
#include "client_foundation/platform/core_reply.h"
#include "modules/procedure_log/data/core_repositories.h"
#include "modules/procedure_log/presentation/editor/procedure_editor_controller.h"
#include "modules/procedure_log/presentation/journal/journal_filter.h"
#include "router/change_notifier.h"

namespace client::procedure_log {

class CatalogStore;
class BillingProfileStore;
class ProcedureDraftInbox;

class JournalController : public ChangeNotifier {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kSearchDelay{200};
  static constexpr std::chrono::milliseconds kReloadAfterSave{300};

  JournalController(ProcedureLogRepository& entries, CatalogStore& catalogs, BillingRepository& billing,
                    BillingProfileStore& profile, ProcedureDraftInbox& inbox, QObject* parent = nullptr);
  ~JournalController() override;

  // The query.
  const api::ProcedureQuery& query() const { return query_; }
  void setSearch(const QString& text);
  void setFilter(api::QuickFilter filter);
  // "missing-follow-up", "pending-billing", "pending-payment"; anything else changes nothing.
  void applyRouteFilter(const std::optional<QString>& value);
  void setPeriod(std::optional<api::TimeframePreset> period);
  // The same field sorted descending turns ascending; anything else sorts descending.
  void sortBy(api::SortField field);
  void setSort(api::SortField field, api::SortDirection direction);

  // Column filters.
  void toggleValue(api::JournalColumn column, const api::ColumnFacet& facet);
  void clearFilter(JournalFilter filter);
  // Clears the period and every column filter; search, quick filter and sort stay.
  void clearFilters();
  bool isFiltered(JournalFilter filter) const;
  std::vector<JournalFilter> activeFilters() const;
  bool hasFilters() const;
  std::vector<api::ColumnFacet> selectedIn(api::JournalColumn column) const;
  bool isSelected(api::JournalColumn column, const api::ColumnValue& value) const;
  // The column's values under the current query, with their counts.
  void facets(api::JournalColumn column, QObject* context, Reply<std::vector<api::ColumnFacet>> done);

  // Listing and templates.
  void reload(std::function<void()> done = {});
  void reloadTemplates(std::function<void()> done = {});
  const std::optional<api::ProcedureListing>& listing() const { return listing_; }
  // Bumped by each listing applied, so that views can tell a new listing from the old one.
  std::uint64_t listingRevision() const { return listingRevision_; }
  const std::vector<api::ProcedureTemplate>& templates() const { return templates_; }
  const std::optional<api::CallError>& error() const { return error_; }
  bool loading() const { return loading_; }
  const std::vector<api::ProcedureRecord>& rows() const;

  // Selection.
  const std::optional<std::string>& selectedId() const { return selectedId_; }
  void select(const std::string& id);
  // The new row's index; none without rows.
  std::optional<int> moveSelection(int step);

  // The editor. Each action's `done` gets its failure (a failed flush gives the editor's
  // save error), while `context` lives.
  ProcedureEditorController* editor() const { return editor_.get(); }
  bool isNewEntry() const { return newEntry_; }
  void open(const std::string& id, QObject* context = nullptr, Reply<void> done = {});
  void create(std::optional<api::ProcedureInput> input = std::nullopt, QObject* context = nullptr,
              Reply<void> done = {});
  // False when the journal is empty.
  void duplicateLast(QObject* context, Reply<bool> done);
  void duplicateCurrent(QObject* context = nullptr, Reply<void> done = {});
  // The deleted entry's id; none without a saved entry open.
  void deleteCurrent(QObject* context, Reply<std::optional<std::string>> done);
  void undoDelete(const std::string& id, QObject* context, Reply<void> done);
  void closeEditor(QObject* context = nullptr, Reply<void> done = {});

  // Templates.
  void saveCurrentAsTemplate(const std::string& name, QObject* context,
                             Reply<std::optional<api::ProcedureTemplate>> done);
  void deleteTemplate(const std::string& id, QObject* context, Reply<void> done);
  void createFromTemplate(const std::string& id, QObject* context, Reply<void> done);

  void dispose() override;

  // The debounce of the search and the reload after a save, for tests.
  QTimer& searchTimer() { return searchTimer_; }
  QTimer& reloadTimer() { return reloadTimer_; }

 private:
  using Facets = std::vector<api::ColumnFacet>;
  struct ColumnEntry {
    api::JournalColumn column;
    Facets facets;
  };

  void rebuildQuery();
  void changeQuery(const std::function<void(api::ProcedureQuery&)>& change);
  void setColumn(api::JournalColumn column, Facets facets);
  std::unique_ptr<ProcedureEditorController> makeEditor(const std::string& id, api::ProcedureInput input,
                                                       bool persisted);
  // Installs `next` once the open editor's flush has ended; a failed flush keeps the open
  // editor, drops `next` and reports the save error.
  void replaceEditor(std::unique_ptr<ProcedureEditorController> next, bool newEntry, Reply<void> done);
  // Runs `then` after the open editor's flush unless it failed (then `failed` gets the error).
  void afterFlush(std::function<void()> then, const std::function<void(api::CallError)>& failed);
  void removeEditor();
  void onSaved(const api::ProcedureRecord& record);
  void onRemoteChange();
  static void retire(std::unique_ptr<ProcedureEditorController> editor);

  ProcedureLogRepository& entries_;
  CatalogStore& catalogs_;
  BillingRepository& billing_;
  BillingProfileStore& profile_;

  api::ProcedureQuery query_;
  std::vector<ColumnEntry> columns_;
  std::optional<api::ProcedureListing> listing_;
  std::uint64_t listingRevision_ = 0;
  std::vector<api::ProcedureTemplate> templates_;
  std::optional<api::CallError> error_;
  bool loading_ = true;
  std::uint64_t reloadNumber_ = 0;
  std::optional<std::string> selectedId_;
  std::unique_ptr<ProcedureEditorController> editor_;
  bool newEntry_ = false;
  QTimer searchTimer_;
  QTimer reloadTimer_;
  std::unique_ptr<RemoteChangeSubscription> remoteChanges_;
};

}  // namespace client::procedure_log
