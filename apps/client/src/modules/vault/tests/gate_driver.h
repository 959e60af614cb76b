// The vault gate mounted under a window of a running App, over its core, as the route
// will mount it, and driven as a user would: for the end-to-end scenarios and the unlock
// benchmark.
#pragma once

#include <QtCore/qstring.h>
#include <QtWidgets/qwidget.h>

#include <functional>
#include <memory>

#include "api/client.h"
#include "app/session/app_session.h"
#include "modules/vault/presentation/vault_gate_page.h"
#include "modules/vault/vault_flow_controller.h"

namespace client {
class AppDialog;
}

namespace client::vault::testing {

class GateDriver {
 public:
  // Mounts a first visit of the gate under `window`, whose layout it takes.
  GateDriver(QWidget& window, api::CoreClient& client, QrImageChooser chooser = {});
  ~GateDriver();

  // A new visit of the gate, as after a lock: a new controller and page.
  void reopen();
  VaultFlowController& controller() { return *controller_; }
  VaultGatePage& page() { return *page_; }
  // Unlocked outcomes so far.
  int unlocks() const { return unlocks_; }

  // Waits (processing events) until the gate shows `step`; false after `waitMs`.
  bool waitFor(VaultStep step, int waitMs = 10000);
  // The widget so named on the shown step.
  template <class T = QWidget>
  T* find(const QString& name) const {
    return page_->screen() ? page_->screen()->findChild<T*>(name) : nullptr;
  }
  // Types digits on the shown PIN entry with the keyboard.
  void typePin(const QString& digits);
  void click(const QString& name);
  // The message under the shown step's main control, or the restore field's error.
  QString message() const;
  // The dialog of the kit shown with that title, waited for.
  AppDialog* dialog(const QString& title) const;
  // Locks the vault as the user does ("Verrouiller"), through the session.
  bool lock();
  AppSession& session();

 private:
  struct Stack;
  QWidget& window_;
  api::CoreClient& client_;
  QrImageChooser chooser_;
  std::unique_ptr<Stack> stack_;
  std::unique_ptr<VaultFlowController> controller_;
  VaultGatePage* page_ = nullptr;
  int unlocks_ = 0;
};

}  // namespace client::vault::testing
