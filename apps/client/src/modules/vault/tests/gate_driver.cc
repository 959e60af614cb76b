#include "modules/vault/tests/gate_driver.h"

#include <QtTest/qtest.h>
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>

#include "client_foundation/links/link_opener.h"
#include "client_foundation/security/biometric_key_store.h"
#include "client_foundation/security/core_vault_repository.h"
#include "client_foundation/security/secure_device_secret_store.h"
#include "client_foundation/security/vault_service.h"
#include "client_foundation/sync/core_sync_repository.h"
#include "design_system/actions.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/overlays.h"

namespace client::vault::testing {

namespace {
struct NoBrowser : LinkOpener {
  bool open(const QUrl&) override { return false; }
};
}  // namespace

// What the application module binds for the gate, over the App's core: the device secret in
// the keyring, or in the fallback file under $XDG_CONFIG_HOME.
struct GateDriver::Stack {
  explicit Stack(api::CoreClient& client) : repository(client), sync(client) {}
  CoreVaultRepository repository;
  SecureDeviceSecretStore secrets{QStringLiteral("default")};
  PlatformBiometricKeyStore biometrics{QStringLiteral("default")};
  VaultService vault{repository, secrets, biometrics};
  AppSession session{vault, SessionServices{}};
  CoreSyncRepository sync;
  NoBrowser browser;
};

GateDriver::GateDriver(QWidget& window, api::CoreClient& client, QrImageChooser chooser)
    : window_(window), client_(client), chooser_(std::move(chooser)), stack_(std::make_unique<Stack>(client)) {
  window_.resize(900, 820);
  if (!window_.layout()) {
    auto* layout = new QVBoxLayout(&window_);
    layout->setContentsMargins(0, 0, 0, 0);
  }
  reopen();
}

GateDriver::~GateDriver() {
  delete page_;
  if (controller_) controller_->dispose();
}

void GateDriver::reopen() {
  delete page_;
  page_ = nullptr;
  if (controller_) controller_->dispose();
  controller_ = std::make_unique<VaultFlowController>(stack_->vault, stack_->session, syncSwitchOver(stack_->sync));
  page_ = new VaultGatePage(*controller_, stack_->browser, [this] { ++unlocks_; }, &window_, chooser_);
  window_.layout()->addWidget(page_);
  page_->show();
  QCoreApplication::processEvents();
}

bool GateDriver::waitFor(VaultStep step, int waitMs) {
  // The step, once the previous one has faded out.
  return QTest::qWaitFor(
      [&] {
        return page_->shownStep() == step && page_->screen() &&
               page_->findChild<QWidget*>(QStringLiteral("vault.fade")) == nullptr;
      },
      waitMs);
}

void GateDriver::typePin(const QString& digits) {
  auto* entry = find<PinEntry>(QStringLiteral("vault.pin"));
  if (!entry) {
    qWarning("no PIN entry on the step shown");
    return;
  }
  entry->setFocus();
  for (const QChar digit : digits) {
    // The entry may be replaced between digits (the step changes at the sixth).
    if (auto* current = find<PinEntry>(QStringLiteral("vault.pin"))) QTest::keyClick(current, digit.toLatin1());
  }
}

void GateDriver::click(const QString& name) {
  (void)QTest::qWaitFor([&] { return find<QAbstractButton>(name) != nullptr; }, 5000);
  if (auto* button = find<QAbstractButton>(name)) QTest::mouseClick(button, Qt::LeftButton);
}

QString GateDriver::message() const {
  if (auto* notice = find<InlineNotice>(QStringLiteral("vault.message")); notice && notice->isVisibleTo(page_))
    return notice->message();
  if (auto* field = find<BoundTextField>(QStringLiteral("vault.restore.input"))) return field->errorText();
  return {};
}

bool GateDriver::lock() {
  bool done = false;
  stack_->session.lock(LockReason::manual, [&] { done = true; });
  (void)QTest::qWaitFor([&] { return done; }, 5000);
  return done && !stack_->session.isUnlocked();
}

AppDialog* GateDriver::dialog(const QString& title) const {
  AppDialog* found = nullptr;
  (void)QTest::qWaitFor(
      [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
          if (auto* shown = qobject_cast<AppDialog*>(top); shown && shown->isVisible() && shown->titleLabel()->text() == title)
            found = shown;
        return found != nullptr;
      },
      5000);
  return found;
}

AppSession& GateDriver::session() { return stack_->session; }

}  // namespace client::vault::testing
