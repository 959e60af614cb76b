// Drives the vault gate of a running App (its "/vault" route) as a user would: for the
// end-to-end scenarios and the unlock benchmark. The App's own services are used through
// its root injector.
#pragma once

#include <QtCore/qstring.h>
#include <QtWidgets/qwidget.h>

#include "modules/vault/presentation/vault_gate_page.h"
#include "modules/vault/vault_flow_controller.h"

namespace client {
class AppDialog;
}

namespace client::vault::testing {

class GateDriver {
 public:
  // The scanner of every gate shown from now on takes its pictures from `chooser`.
  explicit GateDriver(QWidget& window, QrImageChooser chooser = {});

  // The gate on screen; null when none shows.
  VaultGatePage* page() const;
  // Its controller (the gate must show).
  VaultFlowController& controller() const;

  // Waits (processing events) until the gate shows `step`, the previous step faded out;
  // false after `waitMs`.
  bool waitFor(VaultStep step, int waitMs = 10000);
  // Waits until the vault is open and the gate has made way for the shell.
  bool waitUnlocked(int waitMs = 15000);
  // Creates the vault from the welcome step as a user does (the PIN twice, the recovery
  // code acknowledged) and waits until it is open.
  bool createVault(const QString& pin);
  // The widget so named on the shown step.
  template <class T = QWidget>
  T* find(const QString& name) const {
    VaultGatePage* shown = page();
    return shown && shown->screen() ? shown->screen()->findChild<T*>(name) : nullptr;
  }
  // Types digits on the shown PIN entry with the keyboard.
  void typePin(const QString& digits);
  void click(const QString& name);
  // The message under the shown step's main control, or the restore field's error.
  QString message() const;
  // The dialog of the kit shown with that title, waited for.
  AppDialog* dialog(const QString& title) const;
  // Locks as the user does ("Verrouiller"), and waits for the gate.
  bool lock();

 private:
  QWidget& window_;
  QrImageChooser chooser_;
};

}  // namespace client::vault::testing
