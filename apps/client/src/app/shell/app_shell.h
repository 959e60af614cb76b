// The page of "/": the frame around every screen of the unlocked application. A sidebar
// from 900 logical pixels (sections, the to-do badge, the sync status, "Réglages",
// "Verrouiller"), a bottom bar below (four destinations and "Plus" when there are more
// than five); the pages of the logbook and the settings appear in its outlet. It locks
// after inactivity, leaves for the vault gate once the vault is no longer unlocked, and
// asks the LAN sync to refresh on each return to the foreground.
#pragma once

#include <QtCore/qpointer.h>
#include <QtWidgets/qwidget.h>

#include <memory>
#include <optional>
#include <vector>

#include "app/shell/destinations.h"

class QHBoxLayout;

namespace client {

class AppSession;
class AutoLockController;
class BottomNav;
class InactivityLock;
class LanSync;
class RouterOutlet;
class SyncMonitor;
class SyncStatusLabel;

// The sidebar's sync status line: the monitor's last status.
class SyncStatusIndicator : public QWidget {
  Q_OBJECT

 public:
  explicit SyncStatusIndicator(SyncMonitor& monitor, QWidget* parent = nullptr);
  SyncStatusLabel* label() const { return label_; }

 private:
  SyncStatusLabel* label_;
};

class AppShell : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kSidebarFrom = 900;

  AppShell(std::vector<ModuleEntry> modules, QWidget* parent = nullptr);
  ~AppShell() override;

  RouterOutlet* outlet() const { return outlet_; }
  bool showsSidebar() const { return sidebar_ != nullptr && sidebar_->isVisibleTo(this); }
  BottomNav* bottomNav() const { return bottom_; }
  QWidget* sidebar() const { return sidebar_; }
  InactivityLock* inactivityLock() const { return inactivity_.get(); }

  // Opens a destination: inside the outlet when it handles the path, else from the root.
  void open(const QString& path);
  // Connected to the application's state; a return to the foreground refreshes the LAN
  // sync once. Callable by tests.
  void applicationStateChanged(Qt::ApplicationState state);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  void rebuildSidebar(const std::optional<QString>& active);
  void rebuildBottom();
  void sessionChanged();
  std::vector<const ModuleDestination*> compactDestinations() const;
  std::optional<DestinationBadge> badgeOf(const ModuleDestination& destination) const;

  std::vector<ModuleEntry> modules_;
  ModuleDestination settings_;
  AppSession* session_;
  LanSync* lanSync_;
  SyncMonitor* monitor_;
  AutoLockController* autoLock_;
  std::unique_ptr<InactivityLock> inactivity_;
  QHBoxLayout* row_ = nullptr;
  QWidget* sidebar_ = nullptr;
  RouterOutlet* outlet_ = nullptr;
  BottomNav* bottom_ = nullptr;
  CompactNavigation bar_;
  std::optional<QString> active_;
  bool wide_ = true;
  bool leaving_ = false;
  Qt::ApplicationState state_;
};

}  // namespace client
