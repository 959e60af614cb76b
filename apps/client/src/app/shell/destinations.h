// The shell's destinations: the sections of the navigation and their routes, per
// edition, which one is active for a location, and how the compact window's bottom bar
// shares them out between its items and the "Plus" sheet.
#pragma once

#include <QtCore/qstring.h>
#include <QtCore/qstringlist.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "api/records.h"
#include "design_system/feedback.h"
#include "design_system/icons.h"
#include "router/change_notifier.h"

namespace client {

// A destination's count badge.
struct DestinationBadge {
  std::int64_t count = 0;
  BadgeTone tone = BadgeTone::warning;
  friend bool operator==(const DestinationBadge&, const DestinationBadge&) = default;
};

// Where a destination's badge comes from: its current value, and `changed` when it moves.
class BadgeSource : public Listenable {
 public:
  using Listenable::Listenable;
  virtual std::optional<DestinationBadge> badge() const = 0;
};

struct ModuleDestination {
  QString route;  // a full path
  AppIcon icon = AppIcon::none;
  AppIcon selectedIcon = AppIcon::none;
  QString label;
  // The badge's source, looked up when the navigation is built; none without a badge.
  std::function<BadgeSource*()> badge;
  // The only edition the destination exists in; none: both.
  std::optional<api::AppEdition> edition;
};

// A section of the navigation.
struct ModuleEntry {
  QString key;
  QString title;
  std::vector<ModuleDestination> destinations;
};

// The registry's sections with the destinations of `edition`; a section left empty goes.
std::vector<ModuleEntry> modulesFor(api::AppEdition edition);

inline const QString kSettingsRoute = QStringLiteral("/settings");
inline const QString kSettingsLabel = QStringLiteral("Réglages");

// Among the routes equal to the path, or that followed by "/" begin it, the longest; the
// first of equally long ones; none when none qualifies, or when a longer one among `others`
// (pages reached otherwise, as the other edition's destinations) covers it: the page is
// none of the routes', not a part of a shorter one.
std::optional<QString> activeRoute(const QString& path, const QStringList& routes, const QStringList& others = {});
// The routes of every edition's destinations.
QStringList allDestinationRoutes();

// What the compact window's bar shows, given every destination in order (the settings
// last) with its badge's current value.
struct CompactNavigation {
  struct Item {
    const ModuleDestination* destination = nullptr;
    std::optional<DestinationBadge> badge;
  };
  std::vector<Item> shown;
  std::vector<Item> overflow;  // empty: no "Plus"
  // The selected item of the bar: an index into `shown`, or shown.size() for "Plus".
  std::optional<std::size_t> selected;
  // "Plus": the sum of the overflow's badges (none when none has one), danger when one
  // of them is, warning otherwise.
  std::optional<std::int64_t> moreCount;
  BadgeTone moreTone = BadgeTone::warning;
};

inline constexpr std::size_t kBottomBarItems = 5;

CompactNavigation compactNavigation(const std::vector<const ModuleDestination*>& destinations,
                                    const std::vector<std::optional<DestinationBadge>>& badges,
                                    const std::optional<QString>& active);

}  // namespace client
