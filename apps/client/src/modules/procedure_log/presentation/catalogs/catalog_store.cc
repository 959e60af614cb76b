/*
 * Holds the user lists in memory with an index from identifier to position, and feeds repository
 * answers into them. refresh gathers all the lists in a side buffer, then swaps them in and
 * rebuilds the index in one go. Operations on a single item wrap their callback with putting,
 * which stores the answer before the caller sees it. Since index_ holds positions, each change to
 * a list must update it before listeners are notified.
 */
#include "modules/procedure_log/presentation/catalogs/catalog_store.h"

#include <memory>
#include <utility>

#include "modules/procedure_log/presentation/common/caller_reply.h"

namespace client::procedure_log {

namespace {

// The enum value is used directly as an array index, so the kinds must keep the values 0 to 5.
std::size_t slot(api::CatalogKind kind) { return static_cast<std::size_t>(kind); }

}  // namespace

CatalogStore::CatalogStore(CatalogRepository& repository, std::unique_ptr<RemoteChangeSubscription> remote,
                           QObject* parent)
    : ChangeNotifier(parent), repository_(repository), remote_(std::move(remote)) {
  if (remote_) connect(remote_.get(), &RemoteChangeSubscription::changed, this, [this] { refresh(); });
  refresh();
}

void CatalogStore::refresh(std::function<void()> done) {
  if (disposed()) {
    // A caller waiting for the end of the refresh is still answered after disposal.
    if (done) done();
    return;
  }
  // Each answer fills its own slot here while lists_ stays untouched, so readers never see a mix
  // of old and new lists.
  auto lists = std::make_shared<std::array<std::vector<api::CatalogItem>, 6>>();
  auto round = loads_.begin(
      6,
      [this, lists] {
        if (disposed()) return;
        lists_ = std::move(*lists);
        index_.clear();
        for (std::size_t k = 0; k < lists_.size(); ++k)
          for (std::size_t i = 0; i < lists_[k].size(); ++i) index_[lists_[k][i].id] = {k, i};
        notifyListeners();
      },
      std::move(done));
  for (api::CatalogKind kind : kCatalogKinds) {
    // True asks for archived items too; active filters them out on reading.
    repository_.list(kind, true, {}, this, [lists, round, kind](api::CallResult<std::vector<api::CatalogItem>> r) {
      if (r) (*lists)[slot(kind)] = std::move(*r);
      // Failures are reported as well, so that the round can end.
      round->answered(r.has_value());
    });
  }
}

const api::CatalogItem* CatalogStore::byId(const std::optional<std::string>& id) const {
  if (!id) return nullptr;
  auto found = index_.find(*id);
  if (found == index_.end()) return nullptr;
  // Points into lists_, so it must not be kept across a refresh or a put.
  return &lists_[found->second.first][found->second.second];
}

const std::vector<api::CatalogItem>& CatalogStore::items(api::CatalogKind kind) const { return lists_[slot(kind)]; }

std::vector<api::CatalogItem> CatalogStore::active(api::CatalogKind kind) const {
  std::vector<api::CatalogItem> out;
  for (const api::CatalogItem& item : items(kind))
    if (!item.archived) out.push_back(item);
  return out;
}

void CatalogStore::actsFor(const std::vector<std::string>& ids, QObject* context,
                           Reply<std::vector<api::CatalogItem>> done) {
  repository_.list(api::CatalogKind::codification, false, ids, context, std::move(done));
}

Reply<api::CatalogItem> CatalogStore::putting(Reply<api::CatalogItem> done) {
  // Runs while the store lives even when the caller has gone, so the list stays whole.
  return [self = QPointer<CatalogStore>(this), done = std::move(done)](api::CallResult<api::CatalogItem> r) {
    if (r && self && !self->disposed()) self->put(*r);
    if (done) done(std::move(r));
  };
}

void CatalogStore::ensure(api::CatalogKind kind, const QString& label, const std::optional<QString>& code,
                          QObject* context, Reply<api::CatalogItem> done) {
  std::optional<std::string> codeText;
  if (code) codeText = code->toStdString();
  // The store, not the caller's object, is the context of the call: the answer is still stored if
  // the caller goes away first.
  repository_.ensure(kind, label.toStdString(), codeText, this,
                     putting(callerOf(context, std::move(done))));
}

void CatalogStore::addReferenceAct(const QString& code, QObject* context, Reply<api::CatalogItem> done) {
  repository_.addReferenceAct(code.toStdString(), this, putting(callerOf(context, std::move(done))));
}

void CatalogStore::setActs(const std::string& id, const std::vector<std::string>& actIds, QObject* context,
                           Reply<api::CatalogItem> done) {
  repository_.setActs(id, actIds, this, putting(callerOf(context, std::move(done))));
}

void CatalogStore::searchReference(const QString& text, const std::optional<api::CalendarDate>& at,
                                   std::uint32_t limit, QObject* context,
                                   Reply<std::vector<api::ReferenceAct>> done) {
  repository_.searchReferenceActs(text.toStdString(), limit, at, context, std::move(done));
}

const api::CatalogItem& CatalogStore::put(const api::CatalogItem& item) {
  auto found = index_.find(item.id);
  const std::size_t k = slot(item.kind);
  if (found != index_.end() && found->second.first == k) {
    // Overwritten in place: the position does not change, so the index entry stays right.
    lists_[k][found->second.second] = item;
  } else {
    if (found != index_.end()) {
      // The item moved lists: take it out of the old one and re-index what followed it.
      auto [oldK, oldI] = found->second;
      // If b leaves the list a, b, c, then c slides from position 2 to 1, and the loop starting at
      // oldI records that. Entries before oldI keep their positions.
      lists_[oldK].erase(lists_[oldK].begin() + static_cast<std::ptrdiff_t>(oldI));
      for (std::size_t i = oldI; i < lists_[oldK].size(); ++i) index_[lists_[oldK][i].id] = {oldK, i};
    }
    lists_[k].push_back(item);
    index_[item.id] = {k, lists_[k].size() - 1};
  }
  // A list on its way predates this item: drop it and ask again.
  if (refreshing()) refresh();
  notifyListeners();
  // Looked up again because a listener may have changed the lists during the notification.
  const auto& at = index_.at(item.id);
  return lists_[at.first][at.second];
}

void CatalogStore::dispose() {
  // Dropped first, so that no remote change starts a refresh on a store being disposed.
  remote_.reset();
  ChangeNotifier::dispose();
}

}  // namespace client::procedure_log
