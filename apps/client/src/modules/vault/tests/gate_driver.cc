/*
 * Works the vault gate through its widgets by polling, with the event loop running in between.
 * page() picks the live gate afresh for each look, because pages and step screens are replaced as
 * the flow moves, and find() searches the screen of that page. The longer actions chain the waits
 * with clicks and typed digits, so each input goes to a step that has settled. Waits report a
 * timeout as false or null, while typing and clicking return nothing.
 */
#include "modules/vault/tests/gate_driver.h"

#include <QtTest/qtest.h>
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qlabel.h>

#include "app/session/app_session.h"
#include "design_system/actions.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/overlays.h"
#include "router/module.h"

namespace client::vault::testing {

GateDriver::GateDriver(QWidget& window, QrImageChooser chooser) : window_(window), chooser_(std::move(chooser)) {
  window_.resize(900, 820);
}

VaultGatePage* GateDriver::page() const {
  // A page on its way out (its visit over) may linger a moment.
  for (auto* gate : window_.findChildren<VaultGatePage*>())
    if (gate->isVisible() && gate->controller() && !gate->controller()->disposed()) return gate;
  // Null while the shell shows, and also while the remaining page's controller is gone or
  // disposed.
  return nullptr;
}

VaultFlowController& GateDriver::controller() const { return *page()->controller(); }

bool GateDriver::waitFor(VaultStep step, int waitMs) {
  return QTest::qWaitFor(
      [&] {
        VaultGatePage* shown = page();
        if (!shown) return false;
        // Set again at every look, since a gate shown after a lock is a new page that has not been
        // given the chooser yet.
        if (chooser_) shown->setImageChooser(chooser_);
        // The step alone is not enough: while the "vault.fade" child exists, the previous step is
        // still fading out over the new one.
        return shown->shownStep() == step && shown->screen() &&
               shown->findChild<QWidget*>(QStringLiteral("vault.fade")) == nullptr;
      },
      waitMs);
}

bool GateDriver::waitUnlocked(int waitMs) {
  return QTest::qWaitFor(
      [&] {
        if (!inject<AppSession>().isUnlocked()) return false;
        // An open session comes before the page has left, so input sent at that moment could still
        // land on the gate; both are awaited.
        for (auto* gate : window_.findChildren<VaultGatePage*>())
          if (gate->isVisible()) return false;
        return true;
      },
      waitMs);
}

bool GateDriver::createVault(const QString& pin) {
  if (!waitFor(VaultStep::welcome)) return false;
  click(QStringLiteral("vault.create"));
  if (!waitFor(VaultStep::choosePin)) return false;
  typePin(pin);
  // The second entry has to wait for the confirmation step, or its digits would go to the entry of
  // the first.
  if (!waitFor(VaultStep::confirmPin)) return false;
  typePin(pin);
  if (!waitFor(VaultStep::recoveryCode)) return false;
  click(QStringLiteral("vault.recovery.acknowledged"));
  click(QStringLiteral("vault.continue"));
  return waitUnlocked();
}

void GateDriver::typePin(const QString& digits) {
  for (const QChar digit : digits) {
    // The entry is built again when the step changes (at the sixth digit).
    auto* entry = find<PinEntry>(QStringLiteral("vault.pin"));
    if (!entry) {
      qWarning("no PIN entry on the step shown");
      return;
    }
    // The entry looked up for this digit is new to the focus when the step has just been rebuilt.
    entry->setFocus();
    QTest::keyClick(entry, digit.toLatin1());
  }
}

void GateDriver::click(const QString& name) {
  // Once the button stands where a click lands (a page coming in may still be moving).
  (void)QTest::qWaitFor(
      [&] {
        auto* button = find<QAbstractButton>(name);
        if (!button || !button->isVisible()) return false;
        QWidget* top = button->window();
        // childAt gives the topmost widget at the button's centre. A cover still lying over the
        // button is returned in its place, and the wait goes on; a child of the button, such as a
        // label, counts as the button.
        QWidget* hit = top->childAt(button->mapTo(top, button->rect().center()));
        return hit && (hit == button || button->isAncestorOf(hit));
      },
      5000);
  // Looked up again, as the wait may have rebuilt the screen. After a timeout the click is still
  // sent if the button exists; without one nothing happens.
  if (auto* button = find<QAbstractButton>(name)) QTest::mouseClick(button, Qt::LeftButton);
}

QString GateDriver::message() const {
  // Asked relative to the page, so a notice hidden by its own screen is passed over and the
  // restore field gets its turn.
  if (auto* notice = find<InlineNotice>(QStringLiteral("vault.message")); notice && notice->isVisibleTo(page()))
    return notice->message();
  if (auto* field = find<BoundTextField>(QStringLiteral("vault.restore.input"))) return field->errorText();
  return {};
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

bool GateDriver::lock() {
  bool done = false;
  inject<AppSession>().lock(LockReason::manual, [&] { done = true; });
  // The lock's callback and the new gate may come in either order, so both are awaited before the
  // session's state is read.
  return QTest::qWaitFor([&] { return done && page() != nullptr; }, 10000) && !inject<AppSession>().isUnlocked();
}

}  // namespace client::vault::testing
