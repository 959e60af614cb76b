/*
 * Holds the state behind a list of procedure records: one query, the last listing it returned, a
 * selection and at most one open editor. The filter and sort setters update the query, notify
 * listeners and reload, and the answer to the newest reload replaces the listing. Repository calls
 * answer through callbacks, which check disposed() before touching any state. Opening, creating or
 * duplicating an entry ends in replaceEditor, which saves the open editor before swapping it and
 * keeps it if that save fails. Saves made in the editor and changes from other devices come back
 * as further reloads.
 */
#include "modules/procedure_log/presentation/journal/journal_controller.h"

#include <QtCore/qthreadpool.h>

#include <algorithm>

#include "modules/procedure_log/presentation/journal/procedure_draft_inbox.h"

namespace client::procedure_log {

namespace {

// Calls `done` without testing it for empty. The public actions pass their reply through callerOf
// first, which replaces an absent one with a no-op.
template <class T>
void fail(const Reply<T>& done, api::CallError error) {
  done(result::unexpected(std::move(error)));
}

void succeed(const Reply<void>& done) { done(api::CallResult<void>{}); }

// The editor's own save error is preferred. The general message covers an editor destroyed
// meanwhile (a null pointer here) or one that failed without recording an error.
api::CallError flushError(const ProcedureEditorController* editor) {
  if (editor && editor->saveError()) return *editor->saveError();
  return api::CallError::bad("the entry could not be saved");
}

// rows() returns a reference, so it needs a vector that outlives the call when there is no listing
// yet.
const std::vector<api::ProcedureRecord> kNoRows;

// `done` while `context` lives; always without a context; nothing without `done`.
template <class T>
Reply<T> callerOf(QObject* context, Reply<T> done) {
  // An empty function object would throw when called, so a no-op takes its place and the actions
  // can reply unconditionally.
  if (!done) return [](api::CallResult<T>) {};
  if (!context) return done;
  return whileAlive(context, std::move(done));
}

}  // namespace

// The query defaults are set before the first reload, so the first listing already has the quick
// filter `all` and the latest surgery dates first. A draft waiting in the inbox is taken last and
// opens as a new, unsaved entry. No editor exists at that point, so it is installed at once,
// without a flush.
JournalController::JournalController(ProcedureLogRepository& entries, CatalogStore& catalogs, BillingRepository& billing,
                                     BillingProfileStore& profile, ProcedureDraftInbox& inbox, QObject* parent)
    : ChangeNotifier(parent), entries_(entries), catalogs_(catalogs), billing_(billing), profile_(profile) {
  query_.quick_filter = api::QuickFilter::all;
  query_.sort_field = api::SortField::surgeryDate;
  query_.sort_direction = api::SortDirection::descending;
  // Both timers are single-shot, and starting one that is running restarts it: a burst of
  // keystrokes or saves leads to one reload, a full delay after the last of them.
  searchTimer_.setSingleShot(true);
  searchTimer_.setInterval(kSearchDelay);
  connect(&searchTimer_, &QTimer::timeout, this, [this] { reload(); });
  reloadTimer_.setSingleShot(true);
  reloadTimer_.setInterval(kReloadAfterSave);
  connect(&reloadTimer_, &QTimer::timeout, this, [this] { reload(); });
  // The repository may give no subscription; the controller then runs without remote updates.
  remoteChanges_ = entries_.remoteChanges();
  if (remoteChanges_) connect(remoteChanges_.get(), &RemoteChangeSubscription::changed, this, [this] { onRemoteChange(); });
  reload();
  reloadTemplates();
  if (auto draft = inbox.take()) create(std::move(*draft));
}

// dispose() releases the editor, so this branch serves a controller destroyed without that call.
JournalController::~JournalController() {
  if (editor_) editor_->dispose();
}

// ---------------------------------------------------------------- query

void JournalController::changeQuery(const std::function<void(api::ProcedureQuery&)>& change) {
  // The column filters are rebuilt after the change, so anything `change` writes to them is
  // overwritten: columns_ is their source.
  change(query_);
  rebuildQuery();
}

// columns_ keeps the whole facets for display and selection, while the query carries only their
// values. Two facets chosen in one column give one ColumnFilter with two values.
void JournalController::rebuildQuery() {
  query_.column_filters.clear();
  for (const ColumnEntry& entry : columns_) {
    api::ColumnFilter filter;
    filter.column = entry.column;
    for (const auto& facet : entry.facets) filter.values.push_back(facet.value);
    query_.column_filters.push_back(std::move(filter));
  }
}

// The query takes the text at once and only the reload waits. A reload started by another action
// during the delay therefore already searches for the new text.
void JournalController::setSearch(const QString& text) {
  query_.search = text.toStdString();
  searchTimer_.start();
}

void JournalController::setFilter(api::QuickFilter filter) {
  changeQuery([filter](api::ProcedureQuery& q) { q.quick_filter = filter; });
  notifyListeners();
  reload();
}

// An unknown value leaves the current filter alone, and so does the one already set, which avoids
// a needless reload when the same route is applied again.
void JournalController::applyRouteFilter(const std::optional<QString>& value) {
  if (!value) return;
  std::optional<api::QuickFilter> filter;
  if (*value == QLatin1String("missing-follow-up")) filter = api::QuickFilter::missingFollowUp;
  if (*value == QLatin1String("pending-billing")) filter = api::QuickFilter::pendingBilling;
  if (*value == QLatin1String("pending-payment")) filter = api::QuickFilter::pendingPayment;
  if (filter && *filter != query_.quick_filter) setFilter(*filter);
}

void JournalController::setPeriod(std::optional<api::TimeframePreset> period) {
  changeQuery([period](api::ProcedureQuery& q) { q.timeframe = period; });
  notifyListeners();
  reload();
}

// A newly chosen field starts descending. Choosing surgeryDate while it is sorted descending turns
// it ascending, and choosing it once more turns it back.
void JournalController::sortBy(api::SortField field) {
  const bool flip = field == query_.sort_field && query_.sort_direction == api::SortDirection::descending;
  setSort(field, flip ? api::SortDirection::ascending : api::SortDirection::descending);
}

void JournalController::setSort(api::SortField field, api::SortDirection direction) {
  changeQuery([field, direction](api::ProcedureQuery& q) {
    q.sort_field = field;
    q.sort_direction = direction;
  });
  notifyListeners();
  reload();
}

// ---------------------------------------------------------------- column filters

void JournalController::toggleValue(api::JournalColumn column, const api::ColumnFacet& facet) {
  // selectedIn returns a copy, so the list can be edited here while columns_ stays unchanged until
  // setColumn stores the result. Facets are matched by value alone, whatever else they hold.
  Facets chosen = selectedIn(column);
  const auto same = std::find_if(chosen.begin(), chosen.end(),
                                 [&](const api::ColumnFacet& f) { return f.value == facet.value; });
  if (same != chosen.end()) {
    chosen.erase(same);
  } else {
    chosen.push_back(facet);
  }
  setColumn(column, std::move(chosen));
}

// An empty list removes the column's entry, so columns_ never holds a column without facets.
// hasFilters, isFiltered and activeFilters rely on this, as they look only at whether an entry
// exists. An existing entry is replaced in place and keeps its position.
void JournalController::setColumn(api::JournalColumn column, Facets facets) {
  const auto entry =
      std::find_if(columns_.begin(), columns_.end(), [column](const ColumnEntry& e) { return e.column == column; });
  if (facets.empty()) {
    if (entry != columns_.end()) columns_.erase(entry);
  } else if (entry != columns_.end()) {
    entry->facets = std::move(facets);
  } else {
    columns_.push_back({column, std::move(facets)});
  }
  rebuildQuery();
  notifyListeners();
  reload();
}

// A filter without a column is the period, which lives in the query's timeframe and not in
// columns_.
void JournalController::clearFilter(JournalFilter filter) {
  if (const auto column = journalFilterColumn(filter)) {
    setColumn(*column, {});
  } else {
    setPeriod(std::nullopt);
  }
}

// columns_ has to be emptied before changeQuery, which rebuilds the query's column filters from
// it. The search text, quick filter and sort are kept.
void JournalController::clearFilters() {
  columns_.clear();
  changeQuery([](api::ProcedureQuery& q) { q.timeframe.reset(); });
  notifyListeners();
  reload();
}

bool JournalController::isFiltered(JournalFilter filter) const {
  const auto column = journalFilterColumn(filter);
  if (!column) return query_.timeframe.has_value();
  return std::any_of(columns_.begin(), columns_.end(), [&](const ColumnEntry& e) { return e.column == *column; });
}

// The result follows the order of kJournalFilters, not the order in which the filters were set.
std::vector<JournalFilter> JournalController::activeFilters() const {
  std::vector<JournalFilter> active;
  for (JournalFilter filter : kJournalFilters) {
    if (isFiltered(filter)) active.push_back(filter);
  }
  return active;
}

bool JournalController::hasFilters() const { return query_.timeframe.has_value() || !columns_.empty(); }

std::vector<api::ColumnFacet> JournalController::selectedIn(api::JournalColumn column) const {
  for (const ColumnEntry& entry : columns_) {
    if (entry.column == column) return entry.facets;
  }
  return {};
}

bool JournalController::isSelected(api::JournalColumn column, const api::ColumnValue& value) const {
  for (const ColumnEntry& entry : columns_) {
    if (entry.column != column) continue;
    return std::any_of(entry.facets.begin(), entry.facets.end(),
                       [&](const api::ColumnFacet& f) { return f.value == value; });
  }
  return false;
}

// The query is passed as it stands, including any filter already set on this same column.
void JournalController::facets(api::JournalColumn column, QObject* context, Reply<Facets> done) {
  entries_.facets(query_, column, context, callerOf(context, std::move(done)));
}

// ---------------------------------------------------------------- listing

void JournalController::reload(std::function<void()> done) {
  // Each reload takes the next number, and its answer counts only if no other has started since.
  // With reloads 4 and 5 under way, the answer to 4 is ignored even if it comes last, so an older
  // query cannot overwrite the listing of a newer one.
  const std::uint64_t number = ++reloadNumber_;
  entries_.list(query_, this, [this, number, done = std::move(done)](api::CallResult<api::ProcedureListing> answer) {
    if (disposed()) return;
    // An answer overtaken by a newer reload is dropped whole.
    if (number == reloadNumber_) {
      if (answer) {
        // The listing replaced (up to thousands of records) is freed off the GUI thread.
        if (listing_) {
          // The shared pointer keeps the task copyable, as a std::function requires. The records
          // are moved out first, so the worker owns them alone and listing_ can be assigned
          // straight away.
          auto old = std::make_shared<api::ProcedureListing>(std::move(*listing_));
          QThreadPool::globalInstance()->start([old = std::move(old)]() mutable { old.reset(); });
        }
        listing_ = std::move(*answer);
        ++listingRevision_;
        error_.reset();
      } else {
        // The previous listing and its revision stay as they were, so after a failure rows() still
        // returns the last good records beside the error.
        error_ = answer.error();
      }
      loading_ = false;
      notifyListeners();
    }
    // Runs after a failed or overtaken answer too, since deleteCurrent, undoDelete and
    // onRemoteChange continue from here. Only a disposed controller skips it.
    if (done) done();
  });
}

// A failure keeps the templates already held and is not reported; `done` runs either way.
void JournalController::reloadTemplates(std::function<void()> done) {
  entries_.listTemplates(this, [this, done = std::move(done)](api::CallResult<std::vector<api::ProcedureTemplate>> answer) {
    if (disposed()) return;
    if (answer) {
      templates_ = std::move(*answer);
      notifyListeners();
    }
    if (done) done();
  });
}

const std::vector<api::ProcedureRecord>& JournalController::rows() const {
  return listing_ ? listing_->procedures : kNoRows;
}

// ---------------------------------------------------------------- selection

void JournalController::select(const std::string& id) {
  selectedId_ = id;
  notifyListeners();
}

// The step is clamped to the list: with five records and the last one selected (index 4), a step
// of 1 gives 5 and is brought back to 4. With no selection, or a selected id that is not in the
// listing, the first record is chosen whatever the step. An empty listing gives no index and
// leaves the selection unchanged.
std::optional<int> JournalController::moveSelection(int step) {
  const auto& records = rows();
  if (records.empty()) return std::nullopt;
  const int last = static_cast<int>(records.size()) - 1;
  int index = 0;
  if (selectedId_) {
    const auto found = std::find_if(records.begin(), records.end(),
                                    [&](const api::ProcedureRecord& r) { return r.id.view() == *selectedId_; });
    if (found != records.end()) index = std::clamp(static_cast<int>(found - records.begin()) + step, 0, last);
  }
  selectedId_ = records[static_cast<std::size_t>(index)].id.str();
  notifyListeners();
  return index;
}

// ---------------------------------------------------------------- editor

std::unique_ptr<ProcedureEditorController> JournalController::makeEditor(const std::string& id,
                                                                         api::ProcedureInput input, bool persisted) {
  // The editor can outlive this controller, because dispose() releases it to be flushed. The
  // guarded pointer makes a save reported after that do nothing.
  return std::make_unique<ProcedureEditorController>(
      id, std::move(input), persisted,
      [self = QPointer<JournalController>(this)](const api::ProcedureRecord& record) {
        if (self) self->onSaved(record);
      },
      entries_, billing_, catalogs_, profile_);
}

// Accepts null. Ownership goes to retireEditor instead of the editor being destroyed here, because
// replaceEditor and closeEditor get here from within that editor's own flush callback.
void JournalController::retire(std::unique_ptr<ProcedureEditorController> editor) {
  if (editor) retireEditor(editor.release());
}

// Needs an open editor: editor_ is dereferenced unchecked, so callers test it first. Either `then`
// or `failed` runs, or neither once the controller is disposed. The flush may end later, so `then`
// must check for itself that the editor it was meant for is still the current one.
void JournalController::afterFlush(std::function<void()> then, const std::function<void(api::CallError)>& failed) {
  QPointer<ProcedureEditorController> flushed(editor_.get());
  editor_->flush([self = QPointer<JournalController>(this), flushed, then = std::move(then), failed](FlushOutcome outcome) {
    if (!self || self->disposed()) return;
    if (outcome == FlushOutcome::failed) {
      // The editor stays open with the user's values; its save error says why.
      self->notifyListeners();
      failed(flushError(flushed.data()));
      return;
    }
    then();
  });
}

// Without an open editor, `next` is installed and `done` runs before this returns. Otherwise the
// open editor is flushed first; if that fails it stays in place and `next` is retired unused.
// Listeners are notified by the replies that open and create pass in.
void JournalController::replaceEditor(std::unique_ptr<ProcedureEditorController> next, bool newEntry, Reply<void> done) {
  if (!editor_) {
    editor_ = std::move(next);
    newEntry_ = newEntry;
    succeed(done);
    return;
  }
  // Both callbacks below need `next`, and function objects must be copyable, which a unique_ptr is
  // not; the shared holder lets whichever one runs take it.
  auto pending = std::make_shared<std::unique_ptr<ProcedureEditorController>>(std::move(next));
  QPointer<ProcedureEditorController> previous(editor_.get());
  afterFlush(
      [this, pending, previous, newEntry, done] {
        if (editor_.get() != previous) {
          // Another action replaced or closed the editor meanwhile.
          retire(std::move(*pending));
          succeed(done);
          return;
        }
        // The new editor is in place before the old one is retired, so editor_ never points to an
        // editor on its way out. The reload then picks up what the flush saved.
        auto old = std::exchange(editor_, std::move(*pending));
        newEntry_ = newEntry;
        retire(std::move(old));
        reload();
        succeed(done);
      },
      [pending, done](api::CallError error) {
        retire(std::move(*pending));
        fail(done, std::move(error));
      });
}

// An entry already open is left as it is, with its unsaved edits, and is not fetched again. An id
// without a record also ends in success and changes nothing. The selection moves only once the
// editor has really been replaced, so a failed save keeps it where it was.
void JournalController::open(const std::string& id, QObject* context, Reply<void> done) {
  done = callerOf(context, std::move(done));
  if (editor_ && editor_->procedureId() == id) return succeed(done);
  entries_.get(id, this, [this, done](api::CallResult<std::optional<api::ProcedureRecord>> answer) {
    if (disposed()) return;
    if (!answer) return fail(done, answer.error());
    if (!*answer) return succeed(done);
    const std::string opened = (*answer)->id.str();
    replaceEditor(makeEditor(opened, std::move((*answer)->input), true), false,
                  [this, opened, done](api::CallResult<void> replaced) {
                    if (!replaced) return done(std::move(replaced));
                    selectedId_ = opened;
                    notifyListeners();
                    succeed(done);
                  });
  });
}

// With an input, the editor is made from it directly; without one, a blank draft is fetched first.
// Either way the entry gets a fresh id and starts as not persisted, which deleteCurrent,
// duplicateCurrent and onRemoteChange test for.
void JournalController::create(std::optional<api::ProcedureInput> input, QObject* context, Reply<void> done) {
  done = callerOf(context, std::move(done));
  auto createWith = [this, done](api::ProcedureInput blank) {
    auto id = entries_.newProcedureId();
    if (!id) return fail(done, id.error());
    replaceEditor(makeEditor(*id, std::move(blank), false), true, [this, done](api::CallResult<void> replaced) {
      if (replaced) notifyListeners();
      done(std::move(replaced));
    });
  };
  if (input) return createWith(std::move(*input));
  entries_.blankDraft(this, [this, done, createWith](api::CallResult<api::ProcedureInput> blank) {
    if (disposed()) return;
    if (!blank) return fail(done, blank.error());
    createWith(std::move(*blank));
  });
}

// Replies false when there is no entry to copy, and true once the copy is open in the editor.
void JournalController::duplicateLast(QObject* context, Reply<bool> done) {
  done = callerOf(context, std::move(done));
  entries_.duplicateLast(this, [this, done](api::CallResult<std::optional<api::ProcedureInput>> answer) {
    if (disposed()) return;
    if (!answer) return fail(done, answer.error());
    if (!*answer) return done(false);
    create(std::move(**answer), this, [done](api::CallResult<void> created) {
      if (!created) return fail(done, created.error());
      done(true);
    });
  });
}

// The flush comes first because the repository copies the entry by its id, so the last edits must
// be stored for the copy to contain them.
void JournalController::duplicateCurrent(QObject* context, Reply<void> done) {
  done = callerOf(context, std::move(done));
  if (!editor_) return succeed(done);
  QPointer<ProcedureEditorController> current(editor_.get());
  afterFlush(
      [this, current, done] {
        if (!current) return succeed(done);
        // Still not persisted after the flush, so the repository has no entry to copy: the
        // editor's own values are used instead.
        if (!current->isPersisted()) return create(current->input(), this, done);
        entries_.duplicate(current->procedureId(), this, [this, done](api::CallResult<api::ProcedureInput> copy) {
          if (disposed()) return;
          if (!copy) return fail(done, copy.error());
          create(std::move(*copy), this, done);
        });
      },
      [done](api::CallError error) { fail(done, std::move(error)); });
}

// editor_ is emptied and listeners are notified before the editor is retired, so they can let go
// of it while it still exists.
void JournalController::removeEditor() {
  auto old = std::move(editor_);
  newEntry_ = false;
  notifyListeners();
  retire(std::move(old));
}

// Replies with the id once the entry is removed, which undoDelete takes to restore it, or with no
// id when the open entry was never stored. The id is copied up front because the editor may be
// gone by the time the flush ends.
void JournalController::deleteCurrent(QObject* context, Reply<std::optional<std::string>> done) {
  done = callerOf(context, std::move(done));
  if (!editor_ || !editor_->isPersisted()) return done(std::optional<std::string>());
  QPointer<ProcedureEditorController> current(editor_.get());
  const std::string id = editor_->procedureId();
  // Deleting goes on whether or not the last edits could be saved: the entry goes anyway.
  editor_->flush([self = QPointer<JournalController>(this), current, id, done](FlushOutcome) {
    if (!self || self->disposed()) return;
    self->entries_.remove(id, self, [self, current, id, done](api::CallResult<void> removed) {
      if (!self || self->disposed()) return;
      if (!removed) return fail(done, removed.error());
      // Another entry may have been opened while the removal ran; that editor must stay.
      if (self->editor_.get() == current) self->removeEditor();
      self->reload([id, done] { done(std::optional<std::string>(id)); });
    });
  });
}

void JournalController::undoDelete(const std::string& id, QObject* context, Reply<void> done) {
  done = callerOf(context, std::move(done));
  entries_.restore(id, this, [this, done](api::CallResult<api::ProcedureRecord> restored) {
    if (disposed()) return;
    if (!restored) return fail(done, restored.error());
    reload([done] { succeed(done); });
  });
}

// A failed save leaves the editor open and reports the error. If another action has replaced the
// editor during the flush, the newer one is left alone and the reply is still a success.
void JournalController::closeEditor(QObject* context, Reply<void> done) {
  done = callerOf(context, std::move(done));
  if (!editor_) return succeed(done);
  QPointer<ProcedureEditorController> current(editor_.get());
  afterFlush(
      [this, current, done] {
        if (editor_.get() == current) {
          removeEditor();
          reload();
        }
        succeed(done);
      },
      [done](api::CallError error) { fail(done, std::move(error)); });
}

// The saved entry becomes the selection at once, but listeners hear of it only with the delayed
// reload, which successive saves keep pushing back.
void JournalController::onSaved(const api::ProcedureRecord& record) {
  if (disposed()) return;
  selectedId_ = record.id.str();
  reloadTimer_.start();
}

// ---------------------------------------------------------------- templates

void JournalController::saveCurrentAsTemplate(const std::string& name, QObject* context,
                                              Reply<std::optional<api::ProcedureTemplate>> done) {
  done = callerOf(context, std::move(done));
  if (!editor_) return done(std::optional<api::ProcedureTemplate>());
  // The template is made from the editor's current values, so no flush is needed. The reply waits
  // for the template list to be reloaded, so the new template can already be in it.
  entries_.saveTemplate(name, editor_->input(), this, [this, done](api::CallResult<api::ProcedureTemplate> saved) {
    if (disposed()) return;
    if (!saved) return fail(done, saved.error());
    reloadTemplates([done, made = *saved] { done(std::optional<api::ProcedureTemplate>(made)); });
  });
}

void JournalController::deleteTemplate(const std::string& id, QObject* context, Reply<void> done) {
  done = callerOf(context, std::move(done));
  entries_.deleteTemplate(id, this, [this, done](api::CallResult<void> removed) {
    if (disposed()) return;
    if (!removed) return fail(done, removed.error());
    reloadTemplates([done] { succeed(done); });
  });
}

void JournalController::createFromTemplate(const std::string& id, QObject* context, Reply<void> done) {
  done = callerOf(context, std::move(done));
  entries_.fromTemplate(id, this, [this, done](api::CallResult<api::ProcedureInput> input) {
    if (disposed()) return;
    if (!input) return fail(done, input.error());
    create(std::move(*input), this, done);
  });
}

// ---------------------------------------------------------------- remote changes, lifetime

void JournalController::onRemoteChange() {
  // The steps are chained: listing, then templates, then the open entry. An entry not yet
  // persisted is skipped, as the repository has no stored version to compare it with.
  reload([this] {
    reloadTemplates([this] {
      if (!editor_ || !editor_->isPersisted()) return;
      QPointer<ProcedureEditorController> current(editor_.get());
      entries_.get(editor_->procedureId(), this,
                   [this, current](api::CallResult<std::optional<api::ProcedureRecord>> answer) {
                     // The editor may have been closed or replaced while the record was fetched,
                     // and applying the record to another entry's editor would mix the two. A
                     // failed fetch leaves the editor untouched, unlike an empty answer, which
                     // means the entry is deleted.
                     if (disposed() || !current || editor_.get() != current || !answer) return;
                     if (!*answer) {
                       // Deleted on another device: nothing of it is left to save.
                       removeEditor();
                       return;
                     }
                     editor_->applyRemote(**answer);
                   });
    });
  });
}

// The timers and the subscription go first so that they start no further reload. The editor is
// then released to finish its flush on its own, and the base class is disposed last; answers still
// under way stop at their disposed() checks.
void JournalController::dispose() {
  searchTimer_.stop();
  reloadTimer_.stop();
  remoteChanges_.reset();
  if (editor_) {
    flushThenRetire(editor_.release());
  }
  ChangeNotifier::dispose();
}

}  // namespace client::procedure_log
