#include "modules/vault/tests/gate_driver.h"

#include <QtTest/qtest.h>
#include <QtWidgets/qboxlayout.h>

#include "client_foundation/links/link_opener.h"
#include "design_system/actions.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"

namespace client::vault::testing {

namespace {
struct NoBrowser : LinkOpener {
  bool open(const QUrl&) override { return false; }
};
}  // namespace

GateDriver::GateDriver(QWidget& window, api::CoreClient& client, QrImageChooser chooser)
    : window_(window), client_(client), chooser_(std::move(chooser)), stack_(makeStack(client)) {
  if (!window_.layout()) {
    auto* layout = new QVBoxLayout(&window_);
    layout->setContentsMargins(0, 0, 0, 0);
  }
  reopen(true);
}

GateDriver::~GateDriver() {
  delete page_;
  if (controller_) controller_->dispose();
}

void GateDriver::reopen(bool promptDue) {
  delete page_;
  page_ = nullptr;
  if (controller_) controller_->dispose();
  controller_ = std::make_unique<VaultFlowController>(gateService(*stack_), GateSession{promptDue, [] {}},
                                                      syncSwitch(*stack_));
  static NoBrowser browser;
  page_ = new VaultGatePage(*controller_, browser, [this] { ++unlocks_; }, &window_, chooser_);
  window_.layout()->addWidget(page_);
  page_->show();
  QCoreApplication::processEvents();
}

bool GateDriver::waitFor(VaultStep step, int waitMs) {
  return QTest::qWaitFor([&] { return page_->shownStep() == step && page_->screen(); }, waitMs);
}

void GateDriver::typePin(const QString& digits) {
  auto* entry = find<PinEntry>(QStringLiteral("vault.pin"));
  if (!entry) {
    ADD_FAILURE_AT(__FILE__, __LINE__);
    return;
  }
  entry->setFocus();
  for (const QChar digit : digits) {
    // The entry may be replaced between digits (the step changes at the sixth).
    if (auto* current = find<PinEntry>(QStringLiteral("vault.pin"))) QTest::keyClick(current, digit.toLatin1());
  }
}

void GateDriver::click(const QString& name) {
  QTest::qWaitFor([&] { return find<QAbstractButton>(name) != nullptr; }, 5000);
  if (auto* button = find<QAbstractButton>(name)) QTest::mouseClick(button, Qt::LeftButton);
}

QString GateDriver::message() const {
  if (auto* notice = find<InlineNotice>(QStringLiteral("vault.message")); notice && notice->isVisibleTo(page_))
    return notice->message();
  if (auto* field = find<BoundTextField>(QStringLiteral("vault.restore.input"))) return field->errorText();
  return {};
}

bool GateDriver::lock() {
  // As the session locks: through the core, synchronously.
  return api::calls::lock(client_).has_value();
}

}  // namespace client::vault::testing
