/*
 * Keeps the list of entries needing attention, the one open in an editor and the highlighted row,
 * and tells its listeners when they change. Every change of data ends in reload(), whose answer
 * replaces the listing and then reconciles the editor and highlight with it. An open entry that
 * has left the category is fetched on its own and pinned where it stood. Leaving an entry goes
 * through a flush first, so a refused save can keep it open. Callbacks may arrive after dispose()
 * or after the editor has changed, so they check both before touching state.
 */
#include "modules/procedure_log/presentation/todo/todo_controller.h"

#include <QtCore/qcoreapplication.h>
#include <QtCore/qpointer.h>

#include <algorithm>
#include <utility>

#include "modules/procedure_log/presentation/billing/billing_profile_store.h"
#include "modules/procedure_log/presentation/catalogs/catalog_store.h"

namespace client::procedure_log {

namespace {

// The section a category is about, shown first in the panel. Rules share the billing section;
// "all" and "ignored" favour none.
std::optional<TodoSection> preferredSection(api::AttentionFilter filter) {
  switch (filter) {
    case api::AttentionFilter::billing:
    case api::AttentionFilter::rules: return TodoSection::billing;
    case api::AttentionFilter::payment: return TodoSection::payment;
    case api::AttentionFilter::followUp: return TodoSection::followUp;
    case api::AttentionFilter::all:
    case api::AttentionFilter::ignored: break;
  }
  return std::nullopt;
}

}  // namespace

TodoController::TodoController(AttentionRepository& attention, ProcedureLogRepository& entries,
                               CatalogStore& catalogs, BillingRepository& billing, BillingProfileStore& profile,
                               QObject* parent)
    : ChangeNotifier(parent),
      attention_(attention),
      entries_(entries),
      catalogs_(catalogs),
      billing_(billing),
      profile_(profile),
      seenProfile_(profile.profile()) {
  // Each save restarts this single-shot timer, so a burst of saves ends in one reload once they
  // pause for the interval.
  reloadTimer_.setSingleShot(true);
  reloadTimer_.setInterval(kReloadAfterSave);
  connect(&reloadTimer_, &QTimer::timeout, this, [this] { reload(); });
  remote_ = entries_.remoteChanges();
  connect(remote_.get(), &RemoteChangeSubscription::changed, this, &TodoController::onRemoteChange);
  profileChanged_ = connect(&profile_, &Listenable::changed, this, &TodoController::onProfileChanged);
  reload();
}

TodoController::~TodoController() {
  // Never disposed: nothing is left to wait for.
  delete editor_;
}

// ---------------------------------------------------------------- loads

void TodoController::reload(std::function<void()> done) {
  // This load will also show whatever the pending timer was waiting to show.
  reloadTimer_.stop();
  // Only the newest load may change state. If load 2 answers after load 3 was sent, its listing is
  // dropped, but its done still runs so that its caller is not left waiting.
  const std::uint64_t load = ++loads_;
  const auto finish = [done](TodoController*) {
    if (done) done();
  };
  attention_.list(filter_, this, [this, load, done, finish](api::CallResult<api::AttentionListing> result) {
    if (disposed() || load != loads_) return finish(this);
    if (!result) {
      // The previous listing stays in place beside the error.
      error_ = result.error();
      loading_ = false;
      notifyListeners();
      return finish(this);
    }
    // Listing and pinned row are replaced together before keepInSight(), which reads both through
    // rows(). Listeners hear of it only once the editor and highlight agree with the new rows.
    const auto apply = [this, done](api::AttentionListing listing, std::optional<api::AttentionRow> pinned) {
      listing_ = std::move(listing);
      pinned_ = std::move(pinned);
      error_.reset();
      keepInSight();
      loading_ = false;
      notifyListeners();
      if (done) done();
    };
    const bool holdsOpen =
        editor_ == nullptr || std::any_of(result->rows.begin(), result->rows.end(), [this](const api::AttentionRow& r) {
          return r.procedure.id == editor_->procedureId();
        });
    if (holdsOpen) return apply(std::move(*result), std::nullopt);
    // The open entry left the category: its own row keeps its place, if it still exists.
    attention_.forProcedure(
        editor_->procedureId(), this,
        [this, load, listing = std::move(*result), apply, finish](
            api::CallResult<std::optional<api::AttentionRow>> row) mutable {
          // The same load number covers this second request, so a reload started meanwhile
          // discards it too.
          if (disposed() || load != loads_) return finish(this);
          if (!row) {
            error_ = row.error();
            loading_ = false;
            notifyListeners();
            return finish(this);
          }
          // An entry that no longer exists comes back as an empty row: nothing is pinned, and
          // keepInSight() then lets its editor go.
          apply(std::move(listing), std::move(*row));
        });
  });
}

// Reconciles the open entry and the highlight with the rows just loaded. It does not notify; the
// caller does so afterwards.
void TodoController::keepInSight() {
  std::vector<const api::AttentionRow*> shown = rows();
  if (editor_ != nullptr) {
    const auto at = std::find_if(shown.begin(), shown.end(), [this](const api::AttentionRow* r) {
      return r->procedure.id == editor_->procedureId();
    });
    if (at == shown.end()) {
      dropEditor();
    } else {
      // Remembered for the next load: an entry at index 2 that then leaves the listing is put back
      // at index 2.
      pinnedIndex_ = static_cast<std::size_t>(at - shown.begin());
      addSections(**at);
    }
  }
  const bool highlightedShown = highlighted_ && std::any_of(shown.begin(), shown.end(), [this](const api::AttentionRow* r) {
                                  return r->procedure.id == *highlighted_;
                                });
  if (!highlightedShown)
    highlighted_ = shown.empty() ? std::nullopt : std::optional<std::string>(shown.front()->procedure.id);
}

// Sections are only added while an entry stays open, so one whose last item was ignored or
// resolved does not vanish under the user. The order here is unimportant; sections() sorts it out.
void TodoController::addSections(const api::AttentionRow& row) {
  for (const auto* items : {&row.open_items, &row.ignored_items})
    for (const api::AttentionItem& item : *items) {
      const TodoSection section = sectionOf(item.kind);
      if (std::find(sections_.begin(), sections_.end(), section) == sections_.end()) sections_.push_back(section);
    }
}

// Reports success even when the reload fails: the action itself went through, and the load's
// failure is kept in error_.
void TodoController::reloadThen(const Done& done) {
  reload([done] {
    if (done) done(std::nullopt);
  });
}

// ---------------------------------------------------------------- derived values

std::vector<const api::AttentionRow*> TodoController::rows() const {
  // The pointers lead into listing_ and pinned_, so they must not be kept across a reload or
  // anything that resets the pinned row.
  std::vector<const api::AttentionRow*> out;
  if (!listing_) return out;
  out.reserve(listing_->rows.size() + 1);
  for (const api::AttentionRow& row : listing_->rows) out.push_back(&row);
  // The index is capped at the end of the list: a row pinned at 3 goes to 1 when only one other
  // row is left.
  if (pinned_) out.insert(out.begin() + static_cast<std::ptrdiff_t>(std::min(pinnedIndex_, out.size())), &*pinned_);
  return out;
}

const api::AttentionRow* TodoController::openRow() const {
  if (editor_ == nullptr) return nullptr;
  for (const api::AttentionRow* row : rows())
    if (row->procedure.id == editor_->procedureId()) return row;
  return nullptr;
}

std::vector<TodoSection> TodoController::sections() const {
  std::vector<TodoSection> out;
  const auto held = [this](TodoSection s) { return std::find(sections_.begin(), sections_.end(), s) != sections_.end(); };
  // With the payment filter and all sections held, payment comes first and the rest follow in the
  // order of kTodoSections. A preferred section the entry does not hold is not forced in.
  const std::optional<TodoSection> preferred = preferredSection(filter_);
  if (preferred && held(*preferred)) out.push_back(*preferred);
  for (const TodoSection s : kTodoSections)
    if (held(s) && s != preferred) out.push_back(s);
  return out;
}

std::vector<api::AttentionItem> TodoController::itemsOf(TodoSection section) const {
  std::vector<api::AttentionItem> out;
  if (const api::AttentionRow* row = openRow())
    for (const api::AttentionItem& item : row->open_items)
      if (sectionOf(item.kind) == section) out.push_back(item);
  return out;
}

// After the last row comes the first: of three rows, index 2 leads to index 0. A lone row has no
// next.
const api::AttentionRow* TodoController::nextRow() const {
  const api::AttentionRow* open = openRow();
  if (open == nullptr) return nullptr;
  const std::vector<const api::AttentionRow*> shown = rows();
  const auto at = static_cast<std::size_t>(std::find(shown.begin(), shown.end(), open) - shown.begin());
  if (at + 1 < shown.size()) return shown[at + 1];
  if (at != 0) return shown.front();
  return nullptr;
}

bool TodoController::isSettled() const {
  if (editor_ == nullptr) return false;
  const api::AttentionRow* row = openRow();
  // An entry with no row left in the list counts as settled too.
  return row == nullptr || row->open_items.empty();
}

// ---------------------------------------------------------------- actions

void TodoController::flushThen(const Done& done, std::function<void()> then) {
  // Needs an open editor. The guarded pointer is there because a reload may drop the editor before
  // the flush answers.
  QPointer<ProcedureEditorController> editor = editor_;
  editor_->flush([this, editor, done, then = std::move(then)](FlushOutcome outcome) {
    if (disposed()) return;
    // Edits the core refused stay in the editor, which stays open to show them.
    if (outcome == FlushOutcome::failed && editor && editor->hasPendingChanges()) {
      if (done) done(editor->saveError().value_or(api::CallError::fault("the entry could not be saved")));
      return;
    }
    then();
  });
}

// For an entry that leaves without the user closing it: its edits are still flushed, but nobody
// waits for the outcome.
void TodoController::dropEditor() {
  ProcedureEditorController* editor = std::exchange(editor_, nullptr);
  sections_.clear();
  if (editor != nullptr) flushThenRetire(editor);
}

void TodoController::open(const std::string& procedureId, Done done) {
  if (editor_ != nullptr && editor_->procedureId() == procedureId) {
    if (done) done(std::nullopt);
    return;
  }
  const std::vector<const api::AttentionRow*> shown = rows();
  const auto at = std::find_if(shown.begin(), shown.end(),
                               [&](const api::AttentionRow* r) { return r->procedure.id == procedureId; });
  if (at == shown.end()) {
    if (done) done(std::nullopt);
    return;
  }
  const auto index = static_cast<std::size_t>(at - shown.begin());
  // The row is copied because the flush may outlast the listing it points into, and it may be the
  // pinned row, which is reset below.
  auto proceed = [this, row = **at, index, done] {
    if (disposed()) return;
    // Read here and not before the flush, during which a reload may already have dropped the
    // editor.
    ProcedureEditorController* old = editor_;
    editor_ = new ProcedureEditorController(
        row.procedure.id, row.procedure.input, true, [this](const api::ProcedureRecord&) { onSaved(); }, entries_,
        billing_, catalogs_, profile_);
    if (old != nullptr) retireEditor(old);
    pinned_.reset();
    pinnedIndex_ = index;
    sections_.clear();
    addSections(row);
    highlighted_ = row.procedure.id;
    notifyListeners();
    // The entry just left drops out of the list when it no longer needs attention.
    if (old != nullptr) reload();
    if (done) done(std::nullopt);
  };
  if (editor_ == nullptr) return proceed();
  flushThen(done, std::move(proceed));
}

void TodoController::next(Done done) {
  if (const api::AttentionRow* row = nextRow()) return open(row->procedure.id, std::move(done));
  close(std::move(done));
}

void TodoController::close(Done done) {
  if (editor_ == nullptr) {
    if (done) done(std::nullopt);
    return;
  }
  flushThen(done, [this, done] {
    // Null if a reload dropped the editor during the flush. The closed entry's row stays listed
    // until the reload answers.
    ProcedureEditorController* editor = std::exchange(editor_, nullptr);
    sections_.clear();
    notifyListeners();
    if (editor != nullptr) retireEditor(editor);
    reloadThen(done);
  });
}

void TodoController::setFilter(api::AttentionFilter filter, Done done) {
  if (filter == filter_) {
    if (done) done(std::nullopt);
    return;
  }
  // Runs only after a successful flush; a refused save leaves both the filter and the open entry
  // as they were.
  auto switchTo = [this, filter, done] {
    if (ProcedureEditorController* editor = std::exchange(editor_, nullptr)) retireEditor(editor);
    sections_.clear();
    filter_ = filter;
    loading_ = true;
    notifyListeners();
    reloadThen(done);
  };
  // The category changes only once the open entry has closed.
  if (editor_ == nullptr) return switchTo();
  flushThen(done, std::move(switchTo));
}

void TodoController::moveHighlight(int step) {
  const std::vector<const api::AttentionRow*> shown = rows();
  if (shown.empty()) return;
  const auto at = std::find_if(shown.begin(), shown.end(), [this](const api::AttentionRow* r) {
    return highlighted_ && r->procedure.id == *highlighted_;
  });
  // Without a highlighted row in sight the first row is taken whatever the step. Otherwise the
  // step is clamped, so moving down from the last row stays there.
  std::ptrdiff_t index = 0;
  if (at != shown.end())
    index = std::clamp<std::ptrdiff_t>((at - shown.begin()) + step, 0, static_cast<std::ptrdiff_t>(shown.size()) - 1);
  highlighted_ = shown[static_cast<std::size_t>(index)]->procedure.id;
  notifyListeners();
}

void TodoController::ignore(const api::AttentionItem& item, Done done) { saveAttention(item, true, std::move(done)); }

void TodoController::restore(const api::AttentionItem& item, Done done) { saveAttention(item, false, std::move(done)); }

void TodoController::saveAttention(const api::AttentionItem& item, bool ignored, Done done) {
  if (editor_ == nullptr) {
    if (done) done(std::nullopt);
    return;
  }
  if (ignored) {
    editor_->ignoreAttention(item.key);
  } else {
    editor_->restoreAttention(item.key);
  }
  // Saved at once; a refused save keeps the key pending in the editor and reloads nothing.
  QPointer<ProcedureEditorController> editor = editor_;
  editor_->flush([this, editor, done](FlushOutcome outcome) {
    if (disposed()) return;
    // Stricter than flushThen(): a failed outcome is reported even if nothing is pending any more.
    if (outcome == FlushOutcome::failed) {
      if (done) done(editor && editor->saveError() ? *editor->saveError()
                                                    : api::CallError::fault("the entry could not be saved"));
      return;
    }
    reloadThen(done);
  });
}

void TodoController::deleteOpen(std::function<void(api::CallResult<std::optional<std::string>>)> done) {
  if (editor_ == nullptr) {
    if (done) done(std::optional<std::string>());
    return;
  }
  QPointer<ProcedureEditorController> editor = editor_;
  // The outcome is ignored because a refused save must not prevent the deletion. Waiting for it
  // keeps the entry's last save ahead of the removal.
  editor_->flush([this, editor, done](FlushOutcome) {
    if (disposed() || !editor) return;
    const std::string id = editor->procedureId();
    entries_.remove(id, this, [this, editor, id, done](api::CallResult<void> result) {
      if (disposed()) return;
      if (!result) {
        if (done) done(::result::unexpected(result.error()));
        return;
      }
      // Another entry may have been opened while the removal was under way; that one must stay
      // open.
      if (editor_ == editor) {
        editor_ = nullptr;
        sections_.clear();
        notifyListeners();
        retireEditor(editor);
      }
      // The id goes back to the caller for undoDelete(). An empty value means that nothing was
      // open.
      reload([done, id] {
        if (done) done(std::optional<std::string>(id));
      });
    });
  });
}

void TodoController::undoDelete(const std::string& procedureId, Done done) {
  entries_.restore(procedureId, this, [this, done](api::CallResult<api::ProcedureRecord> result) {
    if (disposed()) return;
    if (!result) {
      if (done) done(result.error());
      return;
    }
    reloadThen(done);
  });
}

// ---------------------------------------------------------------- changes

void TodoController::onSaved() { reloadTimer_.start(); }

void TodoController::onRemoteChange() {
  // The list comes first, since the reload may show that the open entry is gone. This callback
  // also runs for a superseded or disposed load, hence the checks.
  reload([this] {
    if (disposed() || editor_ == nullptr) return;
    QPointer<ProcedureEditorController> editor = editor_;
    entries_.get(editor_->procedureId(), this,
                 [this, editor](api::CallResult<std::optional<api::ProcedureRecord>> record) {
                   // Without comparing editors, a record fetched for one entry could be applied to
                   // the next one opened.
                   if (!record || !*record || disposed() || !editor || editor_ != editor) return;
                   editor->applyRemote(**record);
                 });
  });
}

void TodoController::onProfileChanged() {
  const std::optional<api::BillingProfile> profile = profile_.profile();
  // Compared by value, so a signal that leaves the profile as it was costs no reload.
  if (profile == seenProfile_) return;
  seenProfile_ = profile;
  reload();
}

void TodoController::dispose() {
  // First, so that disposed() already holds for callbacks that arrive during or after the rest.
  ChangeNotifier::dispose();
  remote_.reset();
  reloadTimer_.stop();
  disconnect(profileChanged_);
  // The open entry's edits still reach the core; the editor goes once they have.
  dropEditor();
}

}  // namespace client::procedure_log
