/*
 * Lays out the unlocked application: the pages' outlet with a sidebar beside it in a wide window
 * or a bottom bar under it in a narrow one. A change of location, of a badge or of width across
 * kSidebarFrom leads to `rebuild()`, which finds the active route and makes the navigation in use
 * anew. `rebuildBottom()` leaves `bar_` and `active_` for the bar's handler, which reads them at
 * the next tap. Choices in either navigation go through `open()`, while a session no longer
 * unlocked takes the user out of the shell to the vault page.
 */
#include "app/shell/app_shell.h"

#include <QtGui/qevent.h>
#include <QtGui/qguiapplication.h>
#include <QtWidgets/qboxlayout.h>

#include "app/session/app_session.h"
#include "app/session/auto_lock_controller.h"
#include "app/session/inactivity_lock.h"
#include "app/shell/sync_status_label.h"
#include "client_foundation/sync/lan_sync.h"
#include "client_foundation/sync/sync_monitor.h"
#include "design_system/brand.h"
#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/navigation.h"
#include "router/module.h"
#include "router/navigation.h"
#include "router/scoped.h"

namespace client {

SyncStatusIndicator::SyncStatusIndicator(SyncMonitor& monitor, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("shell.syncStatus"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(dp(10), dp(6), dp(10), dp(6));
  label_ = new SyncStatusLabel(this);
  layout->addWidget(label_);
  // The signal tells of later changes, so the present status is read once here.
  label_->setStatus(monitor.status());
  connect(&monitor, &SyncMonitor::statusChanged, this, [this, &monitor] { label_->setStatus(monitor.status()); });
}

// `state_` starts from the application's present state, so that the first signal is judged against
// it and a return to the foreground is recognised.
AppShell::AppShell(std::vector<ModuleEntry> modules, QWidget* parent)
    : QWidget(parent),
      modules_(std::move(modules)),
      settings_{kSettingsRoute, AppIcon::settings, AppIcon::settingsBold, kSettingsLabel, {}, {}},
      session_(&inject<AppSession>()),
      lanSync_(&inject<LanSync>()),
      monitor_(&inject<SyncMonitor>()),
      autoLock_(&read<AutoLockController>(parent)),
      state_(QGuiApplication::applicationState()) {
  setObjectName(QStringLiteral("shell"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  row_ = new QHBoxLayout;
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setSpacing(0);
  outlet_ = new RouterOutlet(this);
  row_->addWidget(outlet_, 1);
  column->addLayout(row_, 1);
  bottom_ = new BottomNav(this);
  bottom_->setObjectName(QStringLiteral("shell.bottomNav"));
  column->addWidget(bottom_);
  // An index past the shown destinations is the last item, which `rebuildBottom()` adds when some
  // are left over: with four shown, 0 to 3 open a page and 4 opens the sheet with the rest.
  connect(bottom_, &BottomNav::selected, this, [this](int index) {
    const auto at = static_cast<std::size_t>(index);
    if (at < bar_.shown.size()) return open(bar_.shown[at].destination->route);
    std::vector<NavSheetEntry> entries;
    for (const auto& item : bar_.overflow) {
      NavSheetEntry entry;
      entry.icon = item.destination->icon;
      entry.selectedIcon = item.destination->selectedIcon;
      entry.label = item.destination->label;
      entry.selected = active_ == item.destination->route;
      if (item.badge) {
        entry.count = item.badge->count;
        entry.tone = item.badge->tone;
      }
      entry.value = item.destination->route;
      entries.push_back(entry);
    }
    // The sheet answers later, when the shell may be gone, so the handler holds a QPointer and
    // checks it. No choice opens nothing.
    showNavSheet(this, entries, [self = QPointer<AppShell>(this)](std::optional<QVariant> chosen) {
      if (self && chosen) self->open(chosen->toString());
    });
  });

  // Rebuilt at each change of location, nested ones included.
  routeState(this, [this] { rebuild(); });
  // The badges' sources.
  for (const ModuleEntry& entry : modules_)
    for (const ModuleDestination& destination : entry.destinations)
      if (destination.badge)
        if (BadgeSource* source = destination.badge()) connect(source, &Listenable::changed, this, &AppShell::rebuild);

  connect(session_, &AppSession::changed, this, &AppShell::sessionChanged);
  // Each return to the foreground refreshes the LAN sync, once.
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &AppShell::applicationStateChanged);

  // Locks after the stored delay without the user; a new choice restarts it at once.
  inactivity_ = makeAutoLock(*session_, *autoLock_);

  wide_ = logicalWidth(width()) >= kSidebarFrom;
  rebuild();
}

AppShell::~AppShell() = default;

// The session signals `changed` even when nothing differs, so `leaving_` keeps the shell from
// navigating twice. It is set before the navigation, so a signal that arrives meanwhile is ignored
// too.
void AppShell::sessionChanged() {
  if (leaving_ || session_->isUnlocked()) return;
  leaving_ = true;
  // Locked or reset: a message on screen (an undo among them) goes with the data it spoke of.
  if (SnackBarHost* messenger = SnackBarHost::of(this)) messenger->dismiss();
  // From the shell itself, above its outlet: a root navigation that replaces the shell.
  navigate(this, QStringLiteral("/vault"));
}

// Compared with the previous state: a second active signal in a row isn't a return, while inactive
// or hidden to active is.
void AppShell::applicationStateChanged(Qt::ApplicationState state) {
  const bool resumed = state == Qt::ApplicationActive && state_ != Qt::ApplicationActive;
  state_ = state;
  if (resumed) lanSync_->refresh();
}

// The outlet takes the paths it handles, which keeps the shell in place; other paths are navigated
// from the shell itself, above its outlet.
void AppShell::open(const QString& path) {
  if (outlet_->handles(path)) return outlet_->navigate(path);
  navigate(this, path);
}

void AppShell::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const bool wide = logicalWidth(width()) >= kSidebarFrom;
  // Resizing sends many events, and a rebuild makes widgets anew, so nothing is done until the
  // width crosses the limit.
  if (wide == wide_) return;
  wide_ = wide;
  rebuild();
}

// The pointers lead into `modules_` and `settings_`. `bar_` goes on using them after a rebuild, so
// `modules_` mustn't be changed while the shell lives.
std::vector<const ModuleDestination*> AppShell::compactDestinations() const {
  std::vector<const ModuleDestination*> all;
  for (const ModuleEntry& entry : modules_)
    for (const ModuleDestination& destination : entry.destinations) all.push_back(&destination);
  all.push_back(&settings_);
  return all;
}

std::optional<DestinationBadge> AppShell::badgeOf(const ModuleDestination& destination) const {
  if (!destination.badge) return std::nullopt;
  const BadgeSource* source = destination.badge();
  return source ? source->badge() : std::nullopt;
}

void AppShell::rebuild() {
  QStringList routes;
  for (const ModuleDestination* d : compactDestinations()) routes.append(d->route);
  const std::optional<QString> active = activeRoute(routeState(this).uri.path(), routes, allDestinationRoutes());
  if (wide_) {
    rebuildSidebar(active);
    bottom_->hide();
  } else {
    if (sidebar_) sidebar_->hide();
    rebuildBottom();
    bottom_->show();
  }
}

void AppShell::rebuildSidebar(const std::optional<QString>& active) {
  std::vector<QWidget*> items;
  for (const ModuleEntry& entry : modules_) {
    items.push_back(new SidebarSectionLabel(entry.title));
    for (const ModuleDestination& destination : entry.destinations) {
      NavEntry nav{destination.icon, destination.selectedIcon, destination.label, active == destination.route, {},
                   BadgeTone::warning};
      if (const auto badge = badgeOf(destination)) {
        nav.count = badge->count;
        nav.tone = badge->tone;
      }
      auto* item = new NavItem(nav);
      item->setObjectName(QStringLiteral("shell.nav:") + destination.route);
      connect(item, &NavItem::clicked, this, [this, route = destination.route] { open(route); });
      items.push_back(item);
    }
  }
  auto* status = new SyncStatusIndicator(*monitor_);
  auto* settings = new NavItem({AppIcon::settings, AppIcon::settingsBold, kSettingsLabel, active == kSettingsRoute, {},
                                BadgeTone::warning});
  settings->setObjectName(QStringLiteral("shell.nav:/settings"));
  connect(settings, &NavItem::clicked, this, [this] { open(kSettingsRoute); });
  auto* lock = new NavItem({AppIcon::lock, AppIcon::lock, QStringLiteral("Verrouiller"), false, {}, BadgeTone::warning});
  lock->setObjectName(QStringLiteral("shell.lock"));
  // The shell isn't left here: the lock may still await its flushes, and `sessionChanged()`
  // follows once the vault is locked.
  connect(lock, &NavItem::clicked, this, [this] { session_->lock(); });

  auto* sidebar = new Sidebar(new BrandLockup(QStringLiteral("Vel"), QStringLiteral("drin")), items,
                              {status, settings, lock}, this);
  sidebar->setObjectName(QStringLiteral("shell.sidebar"));
  if (sidebar_) {
    // `replaceWidget` hands back the old layout item, which the caller owns, hence the delete. The
    // old sidebar itself goes later, because this rebuild can come from a click on one of its
    // items, and that item must outlast its own signal.
    delete row_->replaceWidget(sidebar_, sidebar);
    sidebar_->deleteLater();
  } else {
    row_->insertWidget(0, sidebar);
  }
  sidebar_ = sidebar;
  sidebar_->show();
}

void AppShell::rebuildBottom() {
  const auto destinations = compactDestinations();
  std::vector<std::optional<DestinationBadge>> badges;
  QStringList routes;
  for (const ModuleDestination* d : destinations) {
    // One entry for each destination, empty ones too, so that badges and destinations match by
    // index.
    badges.push_back(badgeOf(*d));
    routes.append(d->route);
  }
  active_ = activeRoute(routeState(this).uri.path(), routes, allDestinationRoutes());
  bar_ = compactNavigation(destinations, badges, active_);
  // Same order as `bar_.shown`, with the item for the overflow after it, since the handler turns
  // an index back into a destination by that order.
  std::vector<BottomNavItem> items;
  for (const auto& item : bar_.shown) {
    BottomNavItem nav{item.destination->icon, item.destination->selectedIcon, item.destination->label, {},
                      BadgeTone::warning};
    if (item.badge) {
      nav.count = item.badge->count;
      nav.tone = item.badge->tone;
    }
    items.push_back(nav);
  }
  if (!bar_.overflow.empty())
    items.push_back({AppIcon::more, AppIcon::more, QStringLiteral("Plus"), bar_.moreCount, bar_.moreTone});
  std::optional<int> selected;
  if (bar_.selected) selected = static_cast<int>(*bar_.selected);
  bottom_->setItems(items, selected);
}

}  // namespace client
