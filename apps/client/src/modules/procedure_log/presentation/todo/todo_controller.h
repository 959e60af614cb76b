// The to-do list's state ("À traiter"): the entries the core says need attention, by
// category, the entry open in a focused editor with the sections its items concern, and
// the moves from entry to entry. Loads are numbered: only the latest answer applies. An
// entry's edits reach the core (the editor's flush) before another entry opens, before it
// closes or is deleted, and before an ignored or restored item is reloaded; a flush that
// fails with edits pending stops the action and keeps the editor.
#pragma once

#include <QtCore/qtimer.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/records.h"
#include "modules/procedure_log/data/core_repositories.h"
#include "modules/procedure_log/presentation/editor/procedure_editor_controller.h"
#include "modules/procedure_log/presentation/todo/todo_labels.h"
#include "router/change_notifier.h"

namespace client::procedure_log {

class CatalogStore;
class BillingProfileStore;

class TodoController : public ChangeNotifier {
  Q_OBJECT

 public:
  // How an action ended: none, or the failure to show.
  using Done = std::function<void(std::optional<api::CallError>)>;
  static constexpr std::chrono::milliseconds kReloadAfterSave{300};

  TodoController(AttentionRepository& attention, ProcedureLogRepository& entries, CatalogStore& catalogs,
                 BillingRepository& billing, BillingProfileStore& profile, QObject* parent = nullptr);
  ~TodoController() override;

  // `done`, when given, once the load was applied or dropped.
  void reload(std::function<void()> done = {});
  void setFilter(api::AttentionFilter filter, Done done = {});
  void moveHighlight(int step);
  void open(const std::string& procedureId, Done done = {});
  void next(Done done = {});
  void close(Done done = {});
  void ignore(const api::AttentionItem& item, Done done = {});
  void restore(const api::AttentionItem& item, Done done = {});
  // The deleted entry's id, none without an open entry; or the failure.
  void deleteOpen(std::function<void(api::CallResult<std::optional<std::string>>)> done);
  void undoDelete(const std::string& procedureId, Done done = {});
  void dispose() override;

  api::AttentionFilter filter() const { return filter_; }
  const std::optional<api::AttentionListing>& listing() const { return listing_; }
  const std::optional<api::CallError>& error() const { return error_; }
  bool loading() const { return loading_; }
  const std::optional<std::string>& highlightedId() const { return highlighted_; }
  ProcedureEditorController* editor() const { return editor_; }

  // The listing's rows, with the pinned row of the open entry put back where it stood.
  std::vector<const api::AttentionRow*> rows() const;
  const api::AttentionRow* openRow() const;
  // The filter's own section first when it is shown, then the others in order.
  std::vector<TodoSection> sections() const;
  std::vector<api::AttentionItem> itemsOf(TodoSection section) const;
  bool hasNext() const { return nextRow() != nullptr; }
  // An open entry with nothing left to deal with (or gone from the list).
  bool isSettled() const;

 private:
  const api::AttentionRow* nextRow() const;
  void keepInSight();
  void addSections(const api::AttentionRow& row);
  // Flushes the open editor; `then` with true when the action may go on, after `done`
  // got the failure otherwise.
  void flushThen(const Done& done, std::function<void()> then);
  // Drops the open editor: none at once, flushed then disposed.
  void dropEditor();
  void onSaved();
  void onRemoteChange();
  void onProfileChanged();
  void reloadThen(const Done& done);
  void saveAttention(const api::AttentionItem& item, bool ignored, Done done);

  AttentionRepository& attention_;
  ProcedureLogRepository& entries_;
  CatalogStore& catalogs_;
  BillingRepository& billing_;
  BillingProfileStore& profile_;

  api::AttentionFilter filter_ = api::AttentionFilter::all;
  std::optional<api::AttentionListing> listing_;
  std::optional<api::AttentionRow> pinned_;
  std::size_t pinnedIndex_ = 0;
  std::vector<TodoSection> sections_;  // in the order they were added
  std::optional<std::string> highlighted_;
  ProcedureEditorController* editor_ = nullptr;
  std::optional<api::CallError> error_;
  bool loading_ = true;
  std::optional<api::BillingProfile> seenProfile_;
  std::uint64_t loads_ = 0;
  QTimer reloadTimer_;
  std::unique_ptr<RemoteChangeSubscription> remote_;
  QMetaObject::Connection profileChanged_;
};

}  // namespace client::procedure_log
