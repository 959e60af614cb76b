/*
 * Turns Qt's input events, focus changes and application state into calls on an InactivityWatch,
 * which alone decides when time is up. Keys, pointer and wheel arrive through the event filter,
 * while edits arrive through signals of the one text field that has the focus. The watch may call
 * the timeout from inside any of these calls, so the object must survive until they return.
 */
#include "app/session/inactivity_lock.h"

#include <QtGui/qevent.h>
#include <QtWidgets/qabstractspinbox.h>
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qcombobox.h>
#include <QtWidgets/qlineedit.h>
#include <QtWidgets/qplaintextedit.h>
#include <QtWidgets/qtextedit.h>

namespace client {
namespace {

// The editable text of the focused control: the control itself, or the line edit
// inside a spin box or an editable combo box; read-only texts are not edited.
QObject* editableTextOf(QWidget* widget) {
  // Climbs from the focused widget, since the focus may sit on a part inside the control, and
  // stops at the window so that a dialog never yields a field of the window behind it.
  for (QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* line = qobject_cast<QLineEdit*>(w)) return line->isReadOnly() ? nullptr : line;
    if (auto* text = qobject_cast<QTextEdit*>(w)) return text->isReadOnly() ? nullptr : text;
    if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) return plain->isReadOnly() ? nullptr : plain;
    if (qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QComboBox*>(w)) {
      // A combo box that is not editable has no line edit, which gives null.
      auto* inner = w->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
      return inner && !inner->isReadOnly() ? inner : nullptr;
    }
    if (w->isWindow()) break;
  }
  return nullptr;
}

}  // namespace

InactivityLock::InactivityLock(InactivityDelay delay, InactivityWatch::Timeout timeout, QObject* parent)
    : InactivityLock(delay, std::move(timeout), std::make_unique<BootClock>(), makeBootTimer(), parent) {}

// The watch keeps references to the clock and the timer, so both must be declared before it: they
// are then built earlier and destroyed later.
InactivityLock::InactivityLock(InactivityDelay delay, InactivityWatch::Timeout timeout,
                               std::unique_ptr<InactivityClock> clock, std::unique_ptr<InactivityTimer> timer,
                               QObject* parent)
    : QObject(parent),
      clock_(std::move(clock)),
      timer_(std::move(timer)),
      watch_(*clock_, *timer_, delay, std::move(timeout)) {
  qApp->installEventFilter(this);
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusChanged(now); });
  connect(qApp, &QGuiApplication::applicationStateChanged, this,
          [this](Qt::ApplicationState state) { applicationStateChanged(state); });
  // focusChanged reports only later moves, so a field that already has the focus is picked up
  // here.
  follow(editableTextOf(QApplication::focusWidget()));
  // Last, once all sources of activity are connected; until then the watch ignores activity.
  watch_.start();
}

InactivityLock::~InactivityLock() {
  // Stopped first, so no expiry can call the timeout during the teardown.
  watch_.stop();
  follow(nullptr);
  // qApp is null when the application object has gone first.
  if (qApp) qApp->removeEventFilter(this);
}

void InactivityLock::focusChanged(QWidget* now) { follow(editableTextOf(now)); }

void InactivityLock::follow(QObject* field) {
  // field_ becomes null when its widget is destroyed, so a new widget at the same address is not
  // mistaken for the old one.
  if (field == field_) return;
  // Without this, a field that lost the focus would go on counting as activity when its text
  // changes.
  for (const auto& connection : fieldConnections_) disconnect(connection);
  fieldConnections_.clear();
  field_ = field;
  if (!field) return;
  // Signals catch edits that come with no key event, such as a paste from a menu or text from an
  // input method. One keystroke may emit several of them, which only restarts the delay again.
  const auto edited = [this] { watch_.activity(UserActivity::textEdit); };
  // Typing, pasting, deleting and moving the selection all count.
  if (auto* line = qobject_cast<QLineEdit*>(field)) {
    fieldConnections_.push_back(connect(line, &QLineEdit::textChanged, this, edited));
    fieldConnections_.push_back(connect(line, &QLineEdit::cursorPositionChanged, this, edited));
    fieldConnections_.push_back(connect(line, &QLineEdit::selectionChanged, this, edited));
  } else if (auto* text = qobject_cast<QTextEdit*>(field)) {
    fieldConnections_.push_back(connect(text, &QTextEdit::textChanged, this, edited));
    fieldConnections_.push_back(connect(text, &QTextEdit::cursorPositionChanged, this, edited));
    fieldConnections_.push_back(connect(text, &QTextEdit::selectionChanged, this, edited));
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) {
    fieldConnections_.push_back(connect(plain, &QPlainTextEdit::textChanged, this, edited));
    fieldConnections_.push_back(connect(plain, &QPlainTextEdit::cursorPositionChanged, this, edited));
    fieldConnections_.push_back(connect(plain, &QPlainTextEdit::selectionChanged, this, edited));
  }
}

// Sees events for all objects of the application's GUI thread, so one key press can pass several
// times, for the window and then for its widgets. The repeats do no harm, as each merely counts as
// activity again.
bool InactivityLock::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      watch_.activity(UserActivity::key);
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
      watch_.activity(UserActivity::pointerDown);
      break;
    case QEvent::MouseMove:
      // Moving with a button held is a drag, not a hover.
      if (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton) watch_.activity(UserActivity::hover);
      break;
    case QEvent::Wheel:
      // A mouse wheel has no scroll phase; a trackpad's scroll has one and does not count.
      if (static_cast<QWheelEvent*>(event)->phase() == Qt::NoScrollPhase) watch_.activity(UserActivity::pointerSignal);
      break;
    default:
      break;  // native gestures, releases, enter and leave do not count
  }
  // The base returns false, so the event goes on to its receiver: this filter only observes.
  return QObject::eventFilter(watched, event);
}

}  // namespace client
