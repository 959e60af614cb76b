// "Réglages": this device's name, the theme and zoom, device sync and the linked devices,
// security (auto-lock, biometric unlock, recovery key and a key renewed elsewhere, PIN,
// locking), resetting this
// device or erasing every device, and "À propos". Every action that touches the vault
// asks for the PIN first; its messages show as snack bars while the page is shown.
#pragma once

#include <QtCore/qpointer.h>
#include <QtWidgets/qwidget.h>

#include <functional>
#include <optional>
#include <vector>

#include "api/records.h"
#include "client_foundation/security/biometric_key_store.h"
#include "modules/vault/presentation/qr_scanner/qr_scanner_dialog.h"

class QLabel;
class QVBoxLayout;

namespace client {

class AppButton;
class AppCheckbox;
class AppSelect;
class AppSwitchRow;
class AppearanceController;
class AutoLockController;
class BoundTextField;
class DeviceSecretStore;
class InlineNotice;
class LanSync;
class LinkOpener;
class SegmentedChoice;
class SettingsController;
class SyncMonitor;
class SyncStatusLabel;

// A device's line under its name: the platform, " · ", and "Connecté", its last activity
// or its last sync.
QString deviceSubtitle(const api::LinkedDevice& device);
// "30 secondes", "1 minute", "Jamais"…
QString autoLockLabel(api::AutoLockPreference preference);
// "80 %"…
QString zoomLabel(api::ZoomPreference zoom);

class SettingsPage : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsPage(QWidget* parent = nullptr);
  ~SettingsPage() override;

  SettingsController& controller() const { return *controller_; }
  // Where the QR-code scanner takes its pictures from; the system's open dialog unless set.
  void setImageChooser(vault::QrImageChooser chooser) { chooser_ = std::move(chooser); }

 private:
  QWidget* buildContent();
  QWidget* deviceCard();
  QWidget* appearanceCard();
  QWidget* syncCard();
  QWidget* devicesCard();
  QWidget* securityCard();
  QWidget* resetCard();
  QWidget* aboutCard();

  void refresh();
  void refreshSyncNotices();
  void showSyncControls();
  void refreshDevices();
  void initialiseFields();

  // Messages of the page, only while it is shown.
  void say(const QString& message);
  template <class Failure>
  void sayFailure(const Failure& failure);

  // Flows.
  void rename();
  void saveSync();
  void addDevice();
  void removeDevice(const api::LinkedDevice& device);
  void showKey();
  void renewKey(bool confirmFirst);
  // A key renewed on another device: typed or scanned, then the PIN, then adopted.
  void adoptKey();
  void changePin();
  void setBiometric(bool on);
  void chooseAutoLock(api::AutoLockPreference preference);
  void chooseTheme(api::ThemePreference theme);
  void chooseZoom(api::ZoomPreference zoom);
  void resetDevice();
  void eraseEverywhere();
  // Asks the PIN with the default texts and runs `action` with it while the page lives.
  void withPin(std::function<void(api::SecretText pin)> action);
  void reset(const QString& body, bool erase, const QString& title);

  SettingsController* controller_;
  AppearanceController* appearance_;
  AutoLockController* autoLock_;
  SyncMonitor* monitor_;
  LanSync* lanSync_;
  LinkOpener* links_;
  DeviceSecretStore* secrets_;
  api::AppEdition edition_;
  vault::QrImageChooser chooser_;

  QWidget* spinner_ = nullptr;
  QWidget* content_ = nullptr;
  bool fieldsInitialised_ = false;
  QString relay_;
  bool syncSwitch_ = false;

  BoundTextField* deviceName_ = nullptr;
  SegmentedChoice* theme_ = nullptr;
  SegmentedChoice* zoom_ = nullptr;
  SyncStatusLabel* syncStatus_ = nullptr;
  QWidget* removedNotice_ = nullptr;
  InlineNotice* guidance_ = nullptr;
  QWidget* renewedElsewhere_ = nullptr;
  AppSwitchRow* syncSwitchRow_ = nullptr;
  AppButton* syncNow_ = nullptr;
  AppButton* saveSync_ = nullptr;
  QWidget* syncActions_ = nullptr;
  QVBoxLayout* deviceRows_ = nullptr;
  // The devices the rows show: rows built again for an unchanged list left the page
  // shorter for a moment (new rows show an event later), which scrolled it up.
  std::optional<std::vector<api::LinkedDevice>> devicesShown_;
  AppSelect* autoLockSelect_ = nullptr;
  QLabel* autoLockCaption_ = nullptr;
  AppSwitchRow* biometric_ = nullptr;
  std::optional<BiometricSupport> biometricShown_;
  InlineNotice* fileWarning_ = nullptr;
  QWidget* eraseRow_ = nullptr;
};

}  // namespace client
