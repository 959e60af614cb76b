/*
 * Computes the navigation's data without touching a widget: the sections an edition gets, the
 * route to highlight for a location, and the compact bar's split. One registry feeds both the
 * sections of an edition and the union of routes that a caller can hand to activeRoute as
 * `others`. The route activeRoute returns is what compactNavigation compares with each destination
 * to set the selection. Nothing is kept between calls, but a CompactNavigation points into the
 * caller's destinations, which must outlive it.
 */
#include "app/shell/destinations.h"

#include "modules/procedure_log/procedure_log_module.h"

namespace client {

std::vector<ModuleEntry> modulesFor(api::AppEdition edition) {
  namespace nav = procedure_log::navigation;
  const auto desktop = api::AppEdition::desktop;
  const auto mobile = api::AppEdition::mobile;
  const std::vector<ModuleEntry> registry = {
      {QStringLiteral("procedure_log"),
       nav::moduleTitle(),
       {
           {QStringLiteral("/procedures"), AppIcon::journal, AppIcon::journalBold, nav::journalLabel(), {}, {}},
           {QStringLiteral("/procedures/todo"), AppIcon::inbox, AppIcon::inboxBold, nav::todoLabel(), nav::todoBadge, {}},
           {QStringLiteral("/procedures/analytics"), AppIcon::chart, AppIcon::chartBold, nav::analyticsLabel(), {}, desktop},
       }},
      {QStringLiteral("procedure_log_accounting"),
       nav::accountingModuleTitle(),
       {
           {QStringLiteral("/procedures/accounting"), AppIcon::ledger, AppIcon::ledgerBold, nav::accountingLabel(), {}, desktop},
           {QStringLiteral("/procedures/collection"), AppIcon::wallet, AppIcon::walletBold, nav::collectionLabel(), {}, {}},
           {QStringLiteral("/procedures/compliance"), AppIcon::scale, AppIcon::scaleBold, nav::complianceLabel(), {}, {}},
       }},
      {QStringLiteral("procedure_log_reference"),
       nav::referenceModuleTitle(),
       {
           {QStringLiteral("/procedures/ccam"), AppIcon::code, AppIcon::codeBold, nav::ccamLabel(), {}, {}},
           {QStringLiteral("/procedures/catalogs"), AppIcon::list, AppIcon::listBold, nav::catalogsLabel(), {}, {}},
           {QStringLiteral("/procedures/export"), AppIcon::database, AppIcon::databaseBold, nav::dataLabel(), {}, {}},
           {QStringLiteral("/procedures/computer"), AppIcon::computer, AppIcon::computerBold, nav::onComputerLabel(), {}, mobile},
       }},
  };
  std::vector<ModuleEntry> entries;
  for (const ModuleEntry& entry : registry) {
    ModuleEntry kept{entry.key, entry.title, {}};
    for (const ModuleDestination& destination : entry.destinations)
      if (!destination.edition || *destination.edition == edition) kept.destinations.push_back(destination);
    if (!kept.destinations.empty()) entries.push_back(std::move(kept));
  }
  return entries;
}

std::optional<QString> activeRoute(const QString& path, const QStringList& routes, const QStringList& others) {
  const auto covers = [&path](const QString& route) {
    // The added slash makes the match stop at a segment boundary: "/procedures" covers
    // "/procedures/42" but not "/proceduresx".
    const QString prefix = route.endsWith(QLatin1Char('/')) ? route : route + QLatin1Char('/');
    return route == path || path.startsWith(prefix);
  };
  std::optional<QString> best;
  for (const QString& route : routes) {
    if (!covers(route)) continue;
    if (!best || route.size() > best->size()) best = route;
  }
  // Only a strictly longer route vetoes, so `others` may repeat the routes themselves. On desktop,
  // "/procedures/computer" first gives "/procedures" (11 characters); the mobile destination of 20
  // characters then turns that into none.
  for (const QString& route : others)
    if (best && covers(route) && route.size() > best->size()) return std::nullopt;
  return best;
}

QStringList allDestinationRoutes() {
  QStringList routes;
  for (const api::AppEdition edition : {api::AppEdition::desktop, api::AppEdition::mobile})
    for (const ModuleEntry& entry : modulesFor(edition))
      for (const ModuleDestination& destination : entry.destinations)
        if (!routes.contains(destination.route)) routes.append(destination.route);
  return routes;
}

CompactNavigation compactNavigation(const std::vector<const ModuleDestination*>& destinations,
                                    const std::vector<std::optional<DestinationBadge>>& badges,
                                    const std::optional<QString>& active) {
  CompactNavigation bar;
  const bool overflows = destinations.size() > kBottomBarItems;
  // "Plus" takes one of the five places: 9 destinations give 4 shown and 5 in the overflow, while
  // 5 are all shown.
  const std::size_t shownCount = overflows ? kBottomBarItems - 1 : destinations.size();
  for (std::size_t i = 0; i < destinations.size(); ++i) {
    // `badges` may be shorter than `destinations`; the missing entries count as no badge.
    CompactNavigation::Item item{destinations[i], i < badges.size() ? badges[i] : std::nullopt};
    const bool isActive = active && destinations[i]->route == *active;
    if (i < shownCount) {
      if (isActive) bar.selected = bar.shown.size();
      bar.shown.push_back(item);
    } else {
      // The four places are already filled when this branch runs, so shownCount equals the final
      // shown.size(), the index that stands for "Plus".
      if (isActive) bar.selected = shownCount;
      if (item.badge) {
        // The sum stays unset until a first badge is met, which keeps "no badge" distinct from a
        // total of 0.
        bar.moreCount = bar.moreCount.value_or(0) + item.badge->count;
        if (item.badge->tone == BadgeTone::danger) bar.moreTone = BadgeTone::danger;
      }
      bar.overflow.push_back(item);
    }
  }
  return bar;
}

}  // namespace client
