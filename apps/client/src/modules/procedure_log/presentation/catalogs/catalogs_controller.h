// The user-list screen's state and operations: the selected list, its filter and the
// archived switch, the coding reference in use, and each change sent to the core then
// followed by a reload of the store. A change made of several calls reloads the store
// as soon as one of them succeeded, even when a later one fails, so that what was
// created or changed shows. A merge and a return to the provided reference rewrite every
// entry: while one runs the controller is busy and refuses another.
#pragma once

#include <QtCore/qstring.h>
#include <QtCore/qstringlist.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/records.h"
#include "client_foundation/platform/core_reply.h"
#include "modules/procedure_log/data/core_repositories.h"
#include "router/change_notifier.h"

namespace client::procedure_log {

class BillingProfileStore;
class CatalogStore;

class CatalogsController : public ChangeNotifier {
  Q_OBJECT

 public:
  // An operation's end: none on success, else the core's error.
  using Done = std::function<void(std::optional<api::CallError>)>;

  // Forwards every notification of the store, reloads it, and asks for the reference once.
  CatalogsController(CatalogStore& store, BillingProfileStore& billing, CatalogRepository& repository,
                     QObject* parent = nullptr);

  api::CatalogKind kind() const { return kind_; }
  bool showArchived() const { return show_archived_; }
  const QString& filter() const { return filter_; }
  const std::optional<api::ReferenceInfo>& reference() const { return reference_; }
  CatalogStore& store() const { return store_; }
  BillingProfileStore& billing() const { return billing_; }
  bool busy() const { return busy_; }

  // Clears the filter.
  void selectKind(api::CatalogKind kind);
  void setShowArchived(bool show);
  void setFilter(const QString& filter);

  // The selected list, archived ones only when shown, kept when every folded word of the
  // filter is in the folded display text; the store's order.
  std::vector<const api::CatalogItem*> items() const;
  static bool matches(const api::CatalogItem& item, const QString& filter);
  std::size_t activeCount(api::CatalogKind kind) const;
  bool hasArchived(api::CatalogKind kind) const;
  // The codes of the item's linked acts, in order; acts the store does not hold, or
  // without a code, are left out.
  QStringList linkedCodes(const api::CatalogItem& item) const;
  // The other values of the item's list, archived included.
  std::vector<api::CatalogItem> mergeTargets(const api::CatalogItem& item) const;

  void add(const QString& label, const std::optional<QString>& code, const std::vector<std::string>& actIds,
           std::optional<api::TagColor> color, Done done);
  // Sends only the parts that differ from the item; reloads in any case.
  void edit(const api::CatalogItem& item, const QString& label, const std::optional<QString>& code,
            const std::optional<std::vector<std::string>>& actIds, std::optional<api::TagColor> color, Done done);
  void remove(const std::string& id, Done done);
  void setArchived(const std::string& id, bool archived, Done done);
  // The number of entries updated; refused (false) while busy.
  bool merge(const std::string& id, const std::string& targetId, Reply<std::uint32_t> done);
  bool resetReference(Done done);
  void nextTagColor(Reply<api::TagColor> done);

  void dispose() override;

 private:
  using Step = std::function<void(std::function<void(std::optional<api::CallError>)>)>;
  // Runs the steps in order, stopping at the first failure; reloads the store when one
  // succeeded (or when `reloadAlways`), then reports.
  void run(std::vector<Step> steps, bool reloadAlways, Done done);
  Step catalogStep(std::function<void(QObject*, Reply<api::CatalogItem>)> call,
                   std::function<void(const api::CatalogItem&)> then = {});
  void setBusy(bool busy);

  CatalogStore& store_;
  BillingProfileStore& billing_;
  CatalogRepository& repository_;
  api::CatalogKind kind_ = api::CatalogKind::pathology;
  bool show_archived_ = false;
  QString filter_;
  std::optional<api::ReferenceInfo> reference_;
  bool busy_ = false;
};

}  // namespace client::procedure_log
