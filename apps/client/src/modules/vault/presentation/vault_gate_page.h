// The vault gate's page: the current step of its controller in one card, the consent to
// replace this device's data, the automatic biometric prompt, and leaving once the vault
// is open.
#pragma once

#include <QtCore/qpointer.h>
#include <QtWidgets/qdialog.h>
#include <QtWidgets/qwidget.h>

#include <functional>

#include "modules/vault/presentation/qr_scanner/qr_scanner_dialog.h"
#include "modules/vault/vault_flow_controller.h"

class QScrollArea;
class QVBoxLayout;

namespace client {

class LinkOpener;

namespace vault {

// A step's screen: built for one step, refreshed in place while the step stays.
class StepScreen : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;
  virtual void refresh(const VaultFlowController& controller) = 0;
};

class VaultGatePage : public QWidget {
  Q_OBJECT

 public:
  // `leave` runs on the `unlocked` outcome while the page lives (the route sends the user
  // to "/"); `chooser` picks the scanner's images (the system's open dialog by default).
  VaultGatePage(VaultFlowController& controller, LinkOpener& opener, std::function<void(VaultGatePage&)> leave,
                QWidget* parent = nullptr, QrImageChooser chooser = {});
  ~VaultGatePage() override;

  VaultFlowController* controller() const { return controller_; }
  // For tests and scenarios: the scanner's source of pictures from now on.
  void setImageChooser(QrImageChooser chooser) { chooser_ = std::move(chooser); }

  StepScreen* screen() const { return screen_; }
  VaultStep shownStep() const { return shown_; }
  // The consent dialog while it is open.
  QDialog* consentDialog() const { return consent_; }

  // The application's state reached the page: foreground when active.
  void applicationStateChanged(Qt::ApplicationState state);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void controllerChanged();
  void render();
  void crossFade();
  void retire();
  void askConsent();
  void promptIfDue();
  StepScreen* build(VaultStep step);

  QPointer<VaultFlowController> controller_;
  LinkOpener& opener_;
  std::function<void(VaultGatePage&)> leave_;
  QrImageChooser chooser_;
  QScrollArea* scroll_;
  QVBoxLayout* body_;
  StepScreen* screen_ = nullptr;
  VaultStep shown_ = VaultStep::welcome;
  QPointer<QDialog> consent_;
  bool firstFrame_ = false;
};

}  // namespace vault
}  // namespace client
