// The kit's modal surfaces: a frameless dialog that covers its parent's window with
// the scrim and holds one panel, centred (dialogs) or along the bottom edge (sheets).
// Opened with open() and finished by callback, never exec(); a click on the scrim or
// Escape dismisses it only when allowed. The dialog is opaque: it draws the window's own
// picture under the scrim, so the page shows dimmed whether or not a compositor blends
// windows (without one, a translucent window shows black).
#pragma once

#include <QtCore/qpointer.h>
#include <QtCore/qtimer.h>
#include <QtGui/qpixmap.h>
#include <QtWidgets/qdialog.h>
#include <QtWidgets/qmenu.h>

#include <any>
#include <optional>
#include <vector>

#include "design_system/actions.h"
#include "design_system/icons.h"

#include <cstdint>
#include <functional>

class QLabel;
class QScrollArea;

namespace client {

class ScrimDialog : public QDialog {
  Q_OBJECT

 public:
  enum class Placement : std::uint8_t { centre, bottom };
  // `parent`'s window is covered; the panel is a child the caller fills.
  ScrimDialog(QWidget* parent, Placement placement);
  QWidget* panel() const { return panel_; }
  void setDismissible(bool dismissible) { dismissible_ = dismissible; }
  bool dismissible() const { return dismissible_; }
  // The panel's width for the window's width (the caller's rule); 0 is the panel's
  // own width hint.
  void setPanelWidth(std::function<int(int windowWidth)> width) { panel_width_ = std::move(width); }
  // The room kept between the panel and the window's edges, in logical pixels.
  void setEdgeMargin(double margin) { edge_margin_ = margin; }
  // Covers the window and shows, window-modal. Once closed, the focus goes back to the
  // control that had it (or, should that control be rebuilt, to the one of the same name
  // that takes its place).
  void present();
  // The window's picture drawn under the scrim, taken again shortly after it repaints.
  const QPixmap& backdrop() const { return backdrop_; }
  void done(int result) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void placePanel();
  void takeBackdrop();
  QWidget* panel_;
  Placement placement_;
  QPointer<QWidget> host_;
  // The control that had the focus when the dialog opened, and how to know its successor.
  QPointer<QWidget> opener_;
  QString opener_name_;
  const QMetaObject* opener_kind_ = nullptr;
  // The dialog had the keys when it closed (its hiding takes that away).
  bool closed_active_ = false;
  QPixmap backdrop_;
  QTimer backdropTimer_;
  bool dismissible_ = true;
  std::function<int(int)> panel_width_;
  double edge_margin_ = 0;
};


// A scrolling body for a panel, as tall as `content` at the width it is given (the
// content laid out at that width), scrolling only when the panel cannot give it that.
QScrollArea* makeFittingScrollArea(QWidget* content, QWidget* parent = nullptr);

class AppButton;

// The button bar of a dialog: cancel (ghost) and confirm (primary or danger),
// aligned to the end, stacked confirm-above-cancel when they do not fit side by
// side. Neither is a default button. Cancel closes the dialog with no result unless
// the owner handles it (setCancelCloses(false)); a confirm without a listener is
// disabled (setConfirmEnabled(false)).
class DialogActions : public QWidget {
  Q_OBJECT

 public:
  explicit DialogActions(const QString& cancelLabel = QStringLiteral("Annuler"), const QString& confirmLabel = {},
                         QWidget* parent = nullptr);
  void setDestructive(bool destructive);
  void setConfirmEnabled(bool enabled);
  void setCancelCloses(bool closes) { cancel_closes_ = closes; }
  // The confirm button spins and cancel is disabled.
  void setBusy(bool busy);
  AppButton* cancelButton() const { return cancel_; }
  AppButton* confirmButton() const { return confirm_; }
  bool stacked() const { return stacked_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  void cancelled();
  void confirmed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int arrange(int width, bool apply);
  std::vector<AppButton*> buttons() const;
  AppButton* cancel_ = nullptr;
  AppButton* confirm_ = nullptr;
  bool cancel_closes_ = true;
  bool stacked_ = false;
};

// A modal dialog of the kit: title, body and button bar in a panel between 320 and
// `maxWidth` (held to 320 … 560) wide, kept 24 from the window's edges; a scrollable
// body scrolls while the title and the bar stay.
class AppDialog : public ScrimDialog {
  Q_OBJECT

 public:
  // Takes `content` and `actions`.
  AppDialog(QWidget* parent, const QString& title, QWidget* content, DialogActions* actions, double maxWidth = 560,
            bool scrollable = true);
  // The panel's width in a window of `windowWidth` pixels.
  static int panelWidth(double maxWidth, int windowWidth);
  QWidget* content() const { return content_; }
  DialogActions* actions() const { return actions_; }
  QLabel* titleLabel() const { return title_; }
  QScrollArea* scrollArea() const { return scroll_; }
  // The keyboard's stops, in Tab order: the body's fields as they come, then cancel and
  // confirm. The dialog opens on the first (unless a field took the focus itself).
  std::vector<QWidget*> tabStops() const;

 protected:
  void showEvent(QShowEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  QLabel* title_;
  QWidget* content_;
  DialogActions* actions_;
  QScrollArea* scroll_ = nullptr;
};

// A row of a menu: an item that closes the menu when chosen, or a check row that
// toggles and leaves it open. Disabled (setEnabled(false)) when the owner does not
// listen.
class MenuRow : public Pressable {
  Q_OBJECT

 public:
  enum class Kind : std::uint8_t { item, check };
  MenuRow(Kind kind, const QString& label, QWidget* parent = nullptr);
  void setIcon(AppIcon icon);
  void setDanger(bool danger);
  void setTicked(bool ticked);
  bool ticked() const { return ticked_; }
  void setMuted(bool muted);
  QColor labelColor() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  Kind kind_;
  QString label_;
  AppIcon icon_ = AppIcon::none;
  bool danger_ = false;
  bool ticked_ = false;
  bool muted_ = false;
};

// A pop-up menu of the kit: items, check rows, messages and separators. An item's
// action is triggered and the menu closes; a check row reports `toggled` and the menu
// stays open.
class AppMenu : public QMenu {
  Q_OBJECT

 public:
  explicit AppMenu(QWidget* parent = nullptr);
  // The action is disabled when the owner does not connect it (setEnabled(false)).
  QAction* addItem(const QString& label, AppIcon icon = AppIcon::none, bool danger = false, bool ticked = false);
  MenuRow* addCheckRow(const QString& label, bool ticked, const QString& semanticLabel = {});
  void addMessage(const QString& text);
  void addRule();
  // Opens under `anchor` (within its window, see menuPosition), or closes when open.
  void toggle(QWidget* anchor);
  MenuRow* rowOf(QAction* action) const;
};

// The content of a menu that holds its own rows (a list of values, of columns): the
// keyboard moves among its controls rather than among the menu's items. Down and Up go to
// the next and previous control (not past the ends), Tab and Shift+Tab too, round the
// panel; the first Down or Tab on the opened menu reaches the first control, Up or
// Shift+Tab the last; a control reached in a scroll area is scrolled into view.
class MenuPanel : public QWidget {
  Q_OBJECT

 public:
  // The panel stands in `parent`, a menu (as a widget action's widget), or alone.
  explicit MenuPanel(QWidget* parent = nullptr);
  // The controls the keyboard reaches, in order.
  std::vector<QWidget*> stops() const;
  // Gives the focus to a stop, scrolling it into view.
  void focusStop(QWidget* stop);
  // Sizes the menu again to the panel's new content, kept within its window.
  void refitMenu();

 protected:
  bool focusNextPrevChild(bool next) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool step(int delta, bool wrap);
  QMenu* menu_;
};

// Where a menu of `size` opens beside `anchor` (both global): under it, starting at the
// anchor's left edge (or ending at its right edge with `alignEnd`), `gap` below; turned
// to end at the anchor's other edge, or to open above it, when the window has no room
// that way; always inside the window as far as it fits.
QPoint menuPosition(QSize size, const QRect& anchor, const QRect& window, int gap = 0, bool alignEnd = false);
// The global box of a widget, and of its window.
QRect globalBox(const QWidget* widget);
// Opens `menu` beside `anchor` within the anchor's window.
void popupBeside(QMenu* menu, QWidget* anchor, int gap = 0, bool alignEnd = false);
// Opens `menu` at a point (a context menu), kept within `within`'s window.
void popupAt(QMenu* menu, QPoint global, QWidget* within);
// `widget` (a text button at the foot of a menu panel, say) in a holder that insets it as
// a menu row's label is inset and gives it a row's height; answers the holder.
QWidget* insetAsMenuRow(QWidget* widget);

// ---------------------------------------------------------------- PIN dialog

struct PinDialogLabels {
  QString title;
  QString body;
  QString cancelLabel = QStringLiteral("Annuler");
  QString pinLabel = QStringLiteral("Code PIN à 6 chiffres");
  QString deleteLabel = QStringLiteral("Effacer le dernier chiffre");
};

// What a PIN check answers: accept the PIN, refuse it with a message shown in the
// dialog, or fail with an error the dialog hands back unchanged.
struct PinVerdict {
  enum class Kind : std::uint8_t { accepted, refused, failed };
  Kind kind = Kind::accepted;
  QString message;
  std::any failure;
  static PinVerdict accept() { return {}; }
  static PinVerdict refuse(const QString& message) { return {Kind::refused, message, {}}; }
  static PinVerdict fail(std::any failure) { return {Kind::failed, {}, std::move(failure)}; }
};

// Checks a complete PIN and answers, now or later, through the function it is given.
using PinSubmit = std::function<void(const QString& pin, std::function<void(PinVerdict)> answer)>;

// How the PIN dialog ended: the PIN (accepted), a failure of the check, or neither
// (cancelled).
struct PinDialogResult {
  std::optional<QString> pin;
  std::optional<std::any> failure;
};

// Asks for a PIN in a dialog at most 360 wide. Without `submit` the sixth digit closes
// it with the PIN and a click beside it cancels; with `submit` each complete PIN is
// checked while the dialog stays, a refusal empties the entry and shows the message,
// and only acceptance, failure or cancel close it (an answer after closing is
// dropped). `done` is called once. Answers the dialog.
QDialog* showPinDialog(QWidget* parent, const PinDialogLabels& labels, int length, PinSubmit submit,
                       std::function<void(PinDialogResult)> done);

}  // namespace client
