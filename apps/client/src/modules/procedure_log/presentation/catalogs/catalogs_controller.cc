/*
 * Holds the selected kind, the filter and the archived switch, derives the visible rows from the
 * store on demand, and sends edits to the repository. An edit is built as a list of steps that run
 * executes one after the other, stopping at the first error. The answers are not put into the
 * store here: run reloads it, and the store's notification, passed on to this object's listeners,
 * brings the new rows. merge and resetReference share busy_, so neither starts while one of them
 * is under way.
 */
#include "modules/procedure_log/presentation/catalogs/catalogs_controller.h"

#include <QtCore/qpointer.h>
#include <QtCore/qregularexpression.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "client_foundation/formatting/search_text.h"
#include "modules/procedure_log/presentation/catalogs/catalog_store.h"

namespace client::procedure_log {

namespace {

// None stays distinct from an empty string, which matters when edit compares the result with the
// stored code.
std::optional<std::string> stdText(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  return text->toStdString();
}

}  // namespace

CatalogsController::CatalogsController(CatalogStore& store, BillingProfileStore& billing,
                                       CatalogRepository& repository, QObject* parent)
    : ChangeNotifier(parent), store_(store), billing_(billing), repository_(repository) {
  // Connected before the refresh, so that its notification is passed on.
  connect(&store_, &CatalogStore::changed, this, &CatalogsController::notifyListeners);
  store_.refresh();
  repository_.referenceInfo(this, [this](api::CallResult<api::ReferenceInfo> info) {
    // A failed answer leaves reference_ as it was and notifies nobody.
    if (!info || disposed()) return;
    reference_ = std::move(*info);
    notifyListeners();
  });
}

void CatalogsController::selectKind(api::CatalogKind kind) {
  kind_ = kind;
  // The newly selected list starts unfiltered, while the archived switch carries over.
  filter_.clear();
  notifyListeners();
}

void CatalogsController::setShowArchived(bool show) {
  show_archived_ = show;
  notifyListeners();
}

void CatalogsController::setFilter(const QString& filter) {
  filter_ = filter;
  notifyListeners();
}

bool CatalogsController::matches(const api::CatalogItem& item, const QString& filter) {
  return matchesSearch(QString::fromStdString(item.display), filter);
}

std::vector<const api::CatalogItem*> CatalogsController::items() const {
  std::vector<const api::CatalogItem*> out;
  // Folded once for the whole list.
  const QStringList terms = foldForSearch(filter_).split(QRegularExpression(QStringLiteral("\\s+")),
                                                         Qt::SkipEmptyParts);
  for (const api::CatalogItem& item : store_.items(kind_)) {
    if (item.archived && !show_archived_) continue;
    // An empty or blank filter yields no terms and keeps each item that passed the archived test.
    if (!terms.isEmpty()) {
      // All terms must occur, in any order and even inside words: "gen pro" keeps a folded text
      // "prothese genou" and drops "prothese hanche".
      const QString folded = foldForSearch(QString::fromStdString(item.display));
      if (!std::all_of(terms.begin(), terms.end(), [&folded](const QString& t) { return folded.contains(t); }))
        continue;
    }
    // The address is that of the store's own element, so the result must be fetched again after
    // each store change.
    out.push_back(&item);
  }
  return out;
}

std::size_t CatalogsController::activeCount(api::CatalogKind kind) const {
  const auto& list = store_.items(kind);
  return static_cast<std::size_t>(
      std::count_if(list.begin(), list.end(), [](const api::CatalogItem& i) { return !i.archived; }));
}

bool CatalogsController::hasArchived(api::CatalogKind kind) const {
  const auto& list = store_.items(kind);
  return std::any_of(list.begin(), list.end(), [](const api::CatalogItem& i) { return i.archived; });
}

QStringList CatalogsController::linkedCodes(const api::CatalogItem& item) const {
  QStringList out;
  for (const std::string& id : item.act_ids) {
    const api::CatalogItem* act = store_.byId(id);
    // Acts that the store does not hold or that have no code are left out, so the result can be
    // shorter than act_ids, or empty when act_ids is not.
    if (act != nullptr && act->code) out.append(QString::fromStdString(*act->code));
  }
  return out;
}

std::vector<api::CatalogItem> CatalogsController::mergeTargets(const api::CatalogItem& item) const {
  std::vector<api::CatalogItem> out;
  // Reads the full list, so archived values are offered as targets too. The result holds copies,
  // which outlive a reload.
  for (const api::CatalogItem& other : store_.items(item.kind))
    if (other.id != item.id) out.push_back(other);
  return out;
}

// Adapts a repository call that answers an item into a step that reports only an error or none.
// `then` runs before `next`, so what it stores is ready for the following step.
CatalogsController::Step CatalogsController::catalogStep(std::function<void(QObject*, Reply<api::CatalogItem>)> call,
                                                         std::function<void(const api::CatalogItem&)> then) {
  return [this, call = std::move(call), then = std::move(then)](std::function<void(std::optional<api::CallError>)> next) {
    call(this, [next, then](api::CallResult<api::CatalogItem> r) {
      if (!r) return next(r.error());
      if (then) then(*r);
      next(std::nullopt);
    });
  };
}

namespace {

// A chain of calls on its way: each step's answer moves it on; it lives as long as a step
// holds it, and nothing of it refers to itself.
struct StepRun {
  std::vector<std::function<void(std::function<void(std::optional<api::CallError>)>)>> steps;
  std::size_t at = 0;
  // Stays true if a later step fails, because the earlier one has already changed something.
  bool succeeded = false;
  std::function<void(std::optional<api::CallError>, bool succeeded)> finish;
};

// Called once without an error to start, then after each answer; `at` is 0 only at the start,
// which therefore does not count as a success. With two steps of which the second fails, the calls
// see `at` as 0, 1 and 2, and finish gets the error with succeeded true. An empty list finishes at
// once with succeeded false.
void advanceRun(const std::shared_ptr<StepRun>& state, std::optional<api::CallError> error) {
  if (!error && state->at > 0) state->succeeded = true;
  if (error || state->at == state->steps.size()) {
    // Copied out so that the function stays alive while it runs, even if the state is released
    // meanwhile.
    auto finish = state->finish;
    finish(std::move(error), state->succeeded);
    return;
  }
  // `at` moves on before the call because a step may answer before it returns, as the colour step
  // of add does when the colour already matches. The nested call must find the next step.
  auto step = state->steps[state->at++];
  step([state](std::optional<api::CallError> e) { advanceRun(state, std::move(e)); });
}

}  // namespace

void CatalogsController::run(std::vector<Step> steps, bool reloadAlways, Done done) {
  auto state = std::make_shared<StepRun>();
  state->steps = std::move(steps);
  QPointer<CatalogsController> self(this);
  state->finish = [self, reloadAlways, done = std::move(done)](std::optional<api::CallError> error, bool succeeded) {
    // Once the controller is gone there is neither a reload nor a report, so `done` is not called.
    if (!self) return;
    auto report = [self, done, error] {
      if (self && done) done(error);
    };
    if (succeeded || reloadAlways)
      self->store_.refresh(report);
    else
      report();
  };
  advanceRun(state, std::nullopt);
}

void CatalogsController::add(const QString& label, const std::optional<QString>& code,
                             const std::vector<std::string>& actIds, std::optional<api::TagColor> color, Done done) {
  // Filled by the first step's answer and read only when the later steps run, since the identifier
  // is not known before then.
  auto item = std::make_shared<api::CatalogItem>();
  std::vector<Step> steps;
  steps.push_back(catalogStep(
      [this, kind = kind_, label = label.toStdString(), code = stdText(code)](QObject* c, Reply<api::CatalogItem> r) {
        repository_.ensure(kind, label, code, c, std::move(r));
      },
      [item](const api::CatalogItem& got) { *item = got; }));
  if (!actIds.empty())
    steps.push_back(catalogStep([this, item, actIds](QObject* c, Reply<api::CatalogItem> r) {
      repository_.setActs(item->id, actIds, c, std::move(r));
    }));
  if (color)
    steps.push_back([this, item, color](std::function<void(std::optional<api::CallError>)> next) {
      // An existing value found by its label keeps its colour unless another was chosen.
      if (item->color == color) return next(std::nullopt);
      repository_.setColor(item->id, *color, this, [next](api::CallResult<api::CatalogItem> r) {
        next(r ? std::nullopt : std::optional(r.error()));
      });
    });
  // No forced reload: if the first step fails, nothing was changed by this run.
  run(std::move(steps), false, std::move(done));
}

void CatalogsController::edit(const api::CatalogItem& item, const QString& label, const std::optional<QString>& code,
                              const std::optional<std::vector<std::string>>& actIds,
                              std::optional<api::TagColor> color, Done done) {
  std::vector<Step> steps;
  // Copied because `item` may refer to a store entry that a reload replaces while steps are still
  // running.
  const std::string id = item.id;
  const std::optional<std::string> newCode = stdText(code);
  // Only what differs becomes a step. Label and code travel together, so changing just the code
  // sends the same label again.
  if (label.toStdString() != item.label || newCode != item.code)
    steps.push_back(catalogStep([this, id, l = label.toStdString(), newCode](QObject* c, Reply<api::CatalogItem> r) {
      repository_.rename(id, l, newCode, c, std::move(r));
    }));
  // None leaves the acts alone, whereas an empty list clears them. The comparison is by order too,
  // so the same acts rearranged count as a change.
  if (actIds && *actIds != item.act_ids)
    steps.push_back(catalogStep([this, id, acts = *actIds](QObject* c, Reply<api::CatalogItem> r) {
      repository_.setActs(id, acts, c, std::move(r));
    }));
  // None means no choice was made and keeps the current colour.
  if (color && color != item.color)
    steps.push_back(catalogStep([this, id, color](QObject* c, Reply<api::CatalogItem> r) {
      repository_.setColor(id, *color, c, std::move(r));
    }));
  // Reloads even when no step was needed or the first one failed, so the rows show the current
  // state in either case.
  run(std::move(steps), true, std::move(done));
}

void CatalogsController::remove(const std::string& id, Done done) {
  run({[this, id](std::function<void(std::optional<api::CallError>)> next) {
        repository_.remove(id, this, [next](api::CallResult<void> r) {
          next(r ? std::nullopt : std::optional(r.error()));
        });
      }},
      false, std::move(done));
}

void CatalogsController::setArchived(const std::string& id, bool archived, Done done) {
  run({catalogStep([this, id, archived](QObject* c, Reply<api::CatalogItem> r) {
        repository_.setArchived(id, archived, c, std::move(r));
      })},
      false, std::move(done));
}

void CatalogsController::setBusy(bool busy) {
  busy_ = busy;
  notifyListeners();
}

bool CatalogsController::merge(const std::string& id, const std::string& targetId, Reply<std::uint32_t> done) {
  // A refused call returns false and never reaches `done`.
  if (busy_) return false;
  setBusy(true);
  // Steps pass on only an error or none, so the count travels beside them in this shared value.
  auto count = std::make_shared<std::uint32_t>(0);
  run({[this, id, targetId, count](std::function<void(std::optional<api::CallError>)> next) {
        repository_.merge(id, targetId, this, [next, count](api::CallResult<std::uint32_t> r) {
          if (!r) return next(std::move(r).error());
          *count = *r;
          next(std::nullopt);
        });
      }},
      false, [this, count, done = std::move(done)](std::optional<api::CallError> error) {
        // Runs after any reload and before `done`, on failure too, so `done` may start another
        // merge. Using `this` is sound here because run reports only while the controller lives.
        setBusy(false);
        if (!done) return;
        if (error)
          done(api::CallResult<std::uint32_t>(result::unexpected(std::move(*error))));
        else
          done(*count);
      });
  return true;
}

bool CatalogsController::resetReference(Done done) {
  if (busy_) return false;
  setBusy(true);
  run({[this](std::function<void(std::optional<api::CallError>)> next) {
        repository_.resetReference(this, [this, next](api::CallResult<api::ReferenceInfo> r) {
          // Not announced here; setBusy(false) notifies once the run has ended.
          if (r) reference_ = *r;
          next(r ? std::nullopt : std::optional(r.error()));
        });
      }},
      false, [this, done = std::move(done)](std::optional<api::CallError> error) {
        setBusy(false);
        if (done) done(std::move(error));
      });
  return true;
}

void CatalogsController::nextTagColor(Reply<api::TagColor> done) { repository_.nextTagColor(this, std::move(done)); }

void CatalogsController::dispose() {
  // The store is shared and lives on, so its changes must stop reaching this object before it is
  // disposed.
  disconnect(&store_, nullptr, this, nullptr);
  ChangeNotifier::dispose();
}

}  // namespace client::procedure_log
