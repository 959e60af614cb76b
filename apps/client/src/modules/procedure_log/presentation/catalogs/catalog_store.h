// The logbook's six user lists, loaded once for the module and shared by every logbook
// and coding screen. Refreshes are numbered and only the latest applies: a list answered
// late must not erase an item the store has taken in since (`put`), so an item put
// during a refresh starts a new one and the older answer is dropped.
#pragma once

#include <QtCore/qobject.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/records.h"
#include "client_foundation/platform/core_reply.h"
#include "client_foundation/sync/sync_monitor.h"
#include "modules/procedure_log/data/core_repositories.h"
#include "modules/procedure_log/presentation/common/latest_load.h"
#include "router/change_notifier.h"

namespace client::procedure_log {

inline constexpr std::array<api::CatalogKind, 6> kCatalogKinds{
    api::CatalogKind::pathology, api::CatalogKind::surgeryType, api::CatalogKind::laboratory,
    api::CatalogKind::codification, api::CatalogKind::tag, api::CatalogKind::adverseEventType};

class CatalogStore : public ChangeNotifier {
  Q_OBJECT

 public:
  // Loads at once, and again on each remote change that `remote` reports (the register's
  // documents; none in tests that drive `refresh` themselves).
  CatalogStore(CatalogRepository& repository, std::unique_ptr<RemoteChangeSubscription> remote,
               QObject* parent = nullptr);

  // Reloads the six lists; `done` runs once this refresh has ended (applied, dropped for a
  // newer one or failed). A failure keeps the content and notifies nothing.
  void refresh(std::function<void()> done = {});
  // Whether a refresh is on its way.
  bool refreshing() const { return loads_.pending(); }

  // None for none or an identifier the store does not hold.
  const api::CatalogItem* byId(const std::optional<std::string>& id) const;
  // Archived included, in the core's order; empty before the first load.
  const std::vector<api::CatalogItem>& items(api::CatalogKind kind) const;
  std::vector<api::CatalogItem> active(api::CatalogKind kind) const;

  // Act items ranked by how often they were used with `ids`, archived left out; not kept.
  void actsFor(const std::vector<std::string>& ids, QObject* context, Reply<std::vector<api::CatalogItem>> done);
  // The operations below put the item they answer into the store, then reach `done`; a
  // failure reaches `done` alone and changes nothing.
  void ensure(api::CatalogKind kind, const QString& label, const std::optional<QString>& code, QObject* context,
              Reply<api::CatalogItem> done);
  void addReferenceAct(const QString& code, QObject* context, Reply<api::CatalogItem> done);
  void setActs(const std::string& id, const std::vector<std::string>& actIds, QObject* context,
               Reply<api::CatalogItem> done);
  // Not kept; the act picker passes a limit of 12.
  void searchReference(const QString& text, const std::optional<api::CalendarDate>& at, std::uint32_t limit,
                       QObject* context, Reply<std::vector<api::ReferenceAct>> done);

  // Replaces the item of the same identifier in its list, or appends it; notifies.
  const api::CatalogItem& put(const api::CatalogItem& item);

  void dispose() override;

 private:
  Reply<api::CatalogItem> putting(Reply<api::CatalogItem> done);

  CatalogRepository& repository_;
  std::unique_ptr<RemoteChangeSubscription> remote_;
  std::array<std::vector<api::CatalogItem>, 6> lists_;
  std::map<std::string, std::pair<std::size_t, std::size_t>> index_;  // kind slot, position
  LatestLoad loads_;
};

}  // namespace client::procedure_log
