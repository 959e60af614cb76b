#include "design_system/overlays.h"

#include <QtGui/qaction.h>
#include <QtGui/qevent.h>
#include <QtGui/qpainter.h>
#include <QtGui/qpainterpath.h>

#include <QtCore/qpointer.h>
#include <QtCore/qvariantanimation.h>
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qscrollarea.h>
#include <QtWidgets/qwidgetaction.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>

#include "design_system/accessible_node.h"
#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/layout.h"
#include "design_system/motion.h"
#include "design_system/plain_text.h"
#include "design_system/selection.h"
#include "design_system/typography.h"
#include "design_system/theme.h"
#include "design_system/widget_support.h"

namespace client {
namespace {

// The panel: surface, a 1-pixel side in "color.rule", radius 4 (top corners only
// for a sheet).
class Panel : public QWidget {
 public:
  Panel(QWidget* parent, bool sheet) : QWidget(parent), sheet_(sheet) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double r = dpF(4);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, sheet_ ? r + 1 : -0.5);
    painter.setPen(QPen(rgba(pal().rule), 1));
    painter.setBrush(rgba(pal().surface));
    painter.drawRoundedRect(box, r, r);
  }

 private:
  bool sheet_;
};


// A dialog's scrolling body, as tall as its content at the width it is given. Qt's own
// resizable scroll area keeps the first size hint of its content and sizes wrapped text
// at its narrowest, so a panel came out too short (its fields cut) or too tall (its
// fields stretched); here the content is laid out at the body's width.
class FittingScrollArea : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;
  bool hasHeightForWidth() const override { return widget() != nullptr; }
  int heightForWidth(int width) const override { return contentHeight(width - 2 * frameWidth()) + 2 * frameWidth(); }
  QSize sizeHint() const override {
    if (widget() == nullptr) return QScrollArea::sizeHint();
    return widget()->sizeHint() + QSize(2 * frameWidth(), 2 * frameWidth());
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QScrollArea::resizeEvent(event);
    fit();
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget() && event->type() == QEvent::LayoutRequest) {
      fit();
      updateGeometry();
    }
    return QScrollArea::eventFilter(watched, event);
  }

 private:
  int contentHeight(int width) const {
    QWidget* content = widget();
    return content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
  }
  void fit() {
    if (widget() == nullptr) return;
    // No scroll bar while the content fits the full width: once shown, the bar narrows the
    // content, whose wrapped lines then grow taller than the room and keep it shown.
    const int full = width() - 2 * frameWidth();
    const Qt::ScrollBarPolicy policy =
        contentHeight(full) <= height() - 2 * frameWidth() ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
    if (policy != verticalScrollBarPolicy()) setVerticalScrollBarPolicy(policy);
    const int width = viewport()->width();
    widget()->resize(width, std::max(viewport()->height(), contentHeight(width)));
  }
};

bool usable(const QWidget* widget) { return widget->isVisible() && widget->isEnabled(); }

// Gives the focus back to the control that opened a dialog, once the dialog has closed,
// and keeps it there while that control's page rebuilds it (after the save the dialog led
// to, say): the control of the same class and name that takes its place gets it. Stops
// as soon as the user moves the focus elsewhere.
class FocusReturn : public QObject {
 public:
  // `activate`: the dialog had the keys, which go back to the page's window (also where no
  // window manager hands them back); not when the application is in the background.
  FocusReturn(QWidget* window, QWidget* opener, QString name, const QMetaObject* kind, bool activate)
      : QObject(window), window_(window), opener_(opener), name_(std::move(name)), kind_(kind) {
    if (activate) window->activateWindow();
    if (opener_ && usable(opener_)) {
      opener_->setFocus(Qt::OtherFocusReason);
    } else if (!opener_) {
      // Gone while the dialog was open: its successor, now or once the page has settled.
      if (!toSuccessor())
        QTimer::singleShot(0, this, [this] { finish(); });
      else
        deleteLater();
      return;
    }
    connect(qApp, &QApplication::focusChanged, this, &FocusReturn::moved);
    // A page rebuilt long after (a sync, say) is none of the dialog's doing.
    QTimer::singleShot(kWatch, this, [this] { deleteLater(); });
    connect(opener_, &QObject::destroyed, this,
            [this] { QTimer::singleShot(0, this, [this] { finish(); }); });
  }

 private:
  void moved(QWidget* old, QWidget* now) {
    if (now == nullptr || now == opener_) return;
    // While the opener is away with its page (hidden, taken out, about to go), the focus
    // leaving it or coming back with the window moves by itself, not by the user: its
    // successor comes with the new page.
    if (opener_ && !usable(opener_) && (old == nullptr || old == opener_)) return;
    deleteLater();
  }
  bool toSuccessor() {
    if (name_.isEmpty() || window_ == nullptr) return false;
    for (QWidget* candidate : window_->findChildren<QWidget*>(name_)) {
      if (candidate->metaObject() != kind_ || !usable(candidate)) continue;
      candidate->setFocus(Qt::OtherFocusReason);
      return true;
    }
    return false;
  }
  void finish() {
    toSuccessor();
    deleteLater();
  }
  static constexpr int kWatch = 5000;
  QPointer<QWidget> window_;
  QPointer<QWidget> opener_;
  QString name_;
  const QMetaObject* kind_;
};

}  // namespace

QScrollArea* makeFittingScrollArea(QWidget* content, QWidget* parent) {
  auto* scroll = new FittingScrollArea(parent);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setWidget(content);
  content->setAutoFillBackground(false);
  return scroll;
}

ScrimDialog::ScrimDialog(QWidget* parent, Placement placement)
    : QDialog(parent != nullptr ? parent->window() : nullptr, Qt::FramelessWindowHint | Qt::Dialog),
      placement_(placement) {
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setWindowModality(Qt::WindowModal);
  panel_ = new Panel(this, placement == Placement::bottom);
  panel_->installEventFilter(this);
  // The page behind may change (a spinner, a list answering): its picture follows, a few
  // times a second at most.
  backdropTimer_.setSingleShot(true);
  backdropTimer_.setInterval(100);
  connect(&backdropTimer_, &QTimer::timeout, this, &ScrimDialog::takeBackdrop);
}

void ScrimDialog::present() {
  host_ = parentWidget();
  if (host_ != nullptr) {
    setGeometry(QRect(host_->mapToGlobal(QPoint(0, 0)), host_->size()));
    host_->installEventFilter(this);
    QWidget* focused = QApplication::focusWidget();
    if (focused != nullptr && focused->window() == host_) {
      opener_ = focused;
      opener_name_ = focused->objectName();
      opener_kind_ = focused->metaObject();
      connect(this, &QDialog::finished, this, [this] {
        if (host_ == nullptr) return;
        new FocusReturn(host_, opener_, opener_name_, opener_kind_, closed_active_);
      });
    }
  }
  takeBackdrop();
  placePanel();
  // The keys go to the dialog at once, also where no window manager hands it the focus
  // (unless the application is in the background).
  const bool active = host_ != nullptr && QApplication::activeWindow() == host_;
  open();
  if (active) activateWindow();
}

void ScrimDialog::done(int result) {
  closed_active_ = isActiveWindow();
  QDialog::done(result);
}

void ScrimDialog::takeBackdrop() {
  if (host_ == nullptr) return;
  backdrop_ = host_->grab();
  update();
}

void ScrimDialog::placePanel() {
  const QSize hint = panel_->sizeHint();
  int width = panel_width_ ? panel_width_(this->width()) : hint.width();
  width = std::clamp(width, 0, this->width());
  const int room = std::max(0, this->height() - 2 * dp(edge_margin_));
  const int wanted = panel_->hasHeightForWidth() ? panel_->heightForWidth(width) : hint.height();
  const int height = std::min({wanted > 0 ? wanted : hint.height(), room, panel_->maximumHeight()});
  if (placement_ == Placement::bottom) {
    panel_->setGeometry((this->width() - width) / 2, this->height() - height, width, height);
  } else {
    panel_->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
  }
}

void ScrimDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  placePanel();
}

bool ScrimDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == panel_ && event->type() == QEvent::LayoutRequest) placePanel();
  if (watched == host_ && isVisible()) {
    switch (event->type()) {
      case QEvent::UpdateRequest:
        if (!backdropTimer_.isActive()) backdropTimer_.start();
        break;
      case QEvent::Move:
      case QEvent::Resize:
        setGeometry(QRect(host_->mapToGlobal(QPoint(0, 0)), host_->size()));
        backdropTimer_.start();
        break;
      default: break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void ScrimDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (backdrop_.isNull()) {
    painter.fillRect(rect(), rgba(pal().canvas));
  } else {
    painter.drawPixmap(0, 0, backdrop_);
  }
  painter.fillRect(rect(), rgba(pal().scrim));
}

void ScrimDialog::mousePressEvent(QMouseEvent* event) {
  // Only a press on the scrim reaches here: the panel takes its own.
  event->accept();
  if (dismissible_ && !panel_->geometry().contains(event->position().toPoint())) reject();
}

void ScrimDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    if (dismissible_) reject();
    return;
  }
  QDialog::keyPressEvent(event);
}


// ---------------------------------------------------------------- DialogActions

DialogActions::DialogActions(const QString& cancelLabel, const QString& confirmLabel, QWidget* parent)
    : QWidget(parent) {
  if (!cancelLabel.isEmpty()) {
    cancel_ = new AppButton(cancelLabel, this);
    cancel_->setVariant(AppButtonVariant::ghost);
    connect(cancel_, &QAbstractButton::clicked, this, [this] {
      emit cancelled();
      if (!cancel_closes_) return;
      if (auto* dialog = qobject_cast<QDialog*>(window())) dialog->reject();
    });
  }
  if (!confirmLabel.isEmpty()) {
    confirm_ = new AppButton(confirmLabel, this);
    connect(confirm_, &QAbstractButton::clicked, this, &DialogActions::confirmed);
  }
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  QSizePolicy policy = sizePolicy();
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void DialogActions::setDestructive(bool destructive) {
  if (confirm_ != nullptr) confirm_->setVariant(destructive ? AppButtonVariant::danger : AppButtonVariant::primary);
}
void DialogActions::setConfirmEnabled(bool enabled) {
  if (confirm_ != nullptr) confirm_->setEnabled(enabled);
}
void DialogActions::setBusy(bool busy) {
  if (confirm_ != nullptr) confirm_->setBusy(busy);
  if (cancel_ != nullptr) cancel_->setEnabled(!busy);
}

std::vector<AppButton*> DialogActions::buttons() const {
  std::vector<AppButton*> shown;
  if (cancel_ != nullptr) shown.push_back(cancel_);
  if (confirm_ != nullptr) shown.push_back(confirm_);
  return shown;
}

int DialogActions::arrange(int width, bool apply) {
  const int padX = dp(16);
  const int padY = dp(12);
  const int gap = dp(8);
  const std::vector<AppButton*> shown = buttons();
  int total = 0;
  int height = 0;
  for (AppButton* button : shown) {
    total += button->sizeHint().width() + (total > 0 ? gap : 0);
    height = std::max(height, button->sizeHint().height());
  }
  const int room = width - 2 * padX;
  const bool stacked = shown.size() > 1 && total > room;
  if (!stacked) {
    if (apply) {
      stacked_ = false;
      int x = width - padX;
      for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        const QSize hint = (*it)->sizeHint();
        const int w = std::min(hint.width(), std::max(0, room));
        x -= w;
        (*it)->setGeometry(x, padY, w, hint.height());
        x -= gap;
      }
    }
    return 2 * padY + height;
  }
  // Confirm above cancel, each at the end.
  int y = padY;
  for (AppButton* button : {confirm_, cancel_}) {
    const QSize hint = button->sizeHint();
    const int w = std::min(hint.width(), std::max(0, room));
    if (apply) button->setGeometry(width - padX - w, y, w, hint.height());
    y += hint.height() + gap;
  }
  if (apply) stacked_ = true;
  return y - gap + padY;
}

int DialogActions::heightForWidth(int width) const { return const_cast<DialogActions*>(this)->arrange(width, false); }

QSize DialogActions::sizeHint() const {
  int total = 2 * dp(16);
  for (AppButton* button : buttons()) total += button->sizeHint().width() + dp(8);
  return {total, heightForWidth(total)};
}

QSize DialogActions::minimumSizeHint() const {
  int widest = 0;
  for (AppButton* button : buttons()) widest = std::max(widest, button->minimumSizeHint().width());
  const int width = widest + 2 * dp(16);
  return {width, heightForWidth(width)};
}

void DialogActions::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrange(width(), true);
}

void DialogActions::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(QRect(0, 0, width(), 1), rgba(pal().border));
}

// ---------------------------------------------------------------- AppDialog

int AppDialog::panelWidth(double maxWidth, int windowWidth) {
  const int widest = dp(std::clamp(maxWidth, 320.0, 560.0));
  return std::max(0, std::min(widest, windowWidth - 2 * dp(24)));
}

AppDialog::AppDialog(QWidget* parent, const QString& title, QWidget* content, DialogActions* actions, double maxWidth,
                     bool scrollable)
    : ScrimDialog(parent, Placement::centre), content_(content), actions_(actions) {
  setAccessibleName(title);
  setEdgeMargin(24);
  setPanelWidth([maxWidth](int window) { return panelWidth(maxWidth, window); });
  auto* column = new QVBoxLayout(panel());
  column->setContentsMargins(1, 1, 1, 1);
  column->setSpacing(0);
  title_ = plainLabel(title, panel());
  title_->setWordWrap(true);
  title_->setContentsMargins(dp(24), dp(22), dp(24), 0);
  setAccessibleNode(title_, NodeRole::heading, true);
  column->addWidget(title_);
  // The body: "text.body" in textSecondary by default.
  content->setParent(nullptr);
  auto* body = new QWidget;
  auto* inset = new QVBoxLayout(body);
  inset->setContentsMargins(dp(24), dp(12), dp(24), dp(20));
  inset->addWidget(content);
  if (scrollable) {
    scroll_ = new FittingScrollArea(panel());
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setWidget(body);
    // setWidget fills the body with the window colour; the panel's surface shows through.
    body->setAutoFillBackground(false);
    column->addWidget(scroll_, 1);
  } else {
    body->setParent(panel());
    column->addWidget(body, 1);
  }
  actions->setParent(panel());
  column->addWidget(actions);
  // The body scrolls by the wheel and follows the focus; it is no stop of its own.
  if (scroll_ != nullptr) scroll_->setFocusPolicy(Qt::NoFocus);
  auto restyle = [this, body] {
    styleLabel(title_, TextToken::title);
    const TextStyle style = AppTypography::style(TextToken::body, pal());
    body->setFont(style.font);
    QPalette colours = body->palette();
    colours.setColor(QPalette::WindowText, rgba(pal().textSecondary));
    body->setPalette(colours);
  };
  restyle();
  connect(&Theme::instance(), &Theme::changed, this, restyle);
}

std::vector<QWidget*> AppDialog::tabStops() const {
  auto* self = const_cast<AppDialog*>(this);
  const auto stop = [self](QWidget* w) {
    return w != nullptr && w->isVisibleTo(self) && w->isEnabled() && w->focusProxy() == nullptr &&
           (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
  };
  std::vector<QWidget*> stops;
  // The body's in the order of the window's focus chain, wherever the buttons stand in it.
  for (QWidget* w = self->nextInFocusChain(); w != nullptr && w != self; w = w->nextInFocusChain())
    if (content_->isAncestorOf(w) && stop(w)) stops.push_back(w);
  for (QWidget* button :
       {static_cast<QWidget*>(actions_->cancelButton()), static_cast<QWidget*>(actions_->confirmButton())})
    if (stop(button)) stops.push_back(button);
  return stops;
}

void AppDialog::showEvent(QShowEvent* event) {
  ScrimDialog::showEvent(event);
  // The first field takes the focus, so that the first keys go there; a field that took it
  // itself keeps it.
  const std::vector<QWidget*> stops = tabStops();
  if (stops.empty() || std::find(stops.begin(), stops.end(), focusWidget()) != stops.end()) return;
  stops.front()->setFocus(Qt::TabFocusReason);
}

bool AppDialog::focusNextPrevChild(bool next) {
  const std::vector<QWidget*> stops = tabStops();
  QWidget* current = QApplication::focusWidget();
  if (stops.empty() || current == nullptr || !isAncestorOf(current))
    return ScrimDialog::focusNextPrevChild(next);
  const auto n = static_cast<std::ptrdiff_t>(stops.size());
  std::ptrdiff_t at = std::find(stops.begin(), stops.end(), current) - stops.begin();
  QWidget* target = nullptr;
  if (at < n) {
    target = stops[static_cast<std::size_t>((at + (next ? 1 : n - 1)) % n)];
  } else {
    // From a widget that is no stop (a part of a field), the next stop along the chain.
    for (QWidget* w = next ? current->nextInFocusChain() : current->previousInFocusChain();
         w != nullptr && w != current; w = next ? w->nextInFocusChain() : w->previousInFocusChain()) {
      if (std::find(stops.begin(), stops.end(), w) != stops.end()) {
        target = w;
        break;
      }
    }
    if (target == nullptr) target = next ? stops.front() : stops.back();
  }
  target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  if (scroll_ != nullptr && scroll_->widget() != nullptr && scroll_->widget()->isAncestorOf(target))
    scroll_->ensureWidgetVisible(target);
  return true;
}

// ---------------------------------------------------------------- menus

MenuRow::MenuRow(Kind kind, const QString& label, QWidget* parent) : Pressable(parent), kind_(kind), label_(label) {
  setAccessibleNode(this, kind == Kind::check ? NodeRole::checkBox : NodeRole::button);
  setAccessibleName(label);
  if (kind == Kind::check) setProperty("ticked", false);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MenuRow::setIcon(AppIcon icon) {
  icon_ = icon;
  updateGeometry();
  update();
}
void MenuRow::setDanger(bool danger) {
  danger_ = danger;
  update();
}
void MenuRow::setTicked(bool ticked) {
  ticked_ = ticked;
  if (kind_ == Kind::check) setProperty("ticked", ticked);
  update();
}
void MenuRow::setMuted(bool muted) {
  muted_ = muted;
  update();
}

QColor MenuRow::labelColor() const {
  if (kind_ == Kind::check) return rgba(isEnabled() && !muted_ ? pal().text : pal().textSecondary);
  if (!isEnabled()) return rgba(pal().textMuted);
  return rgba(danger_ ? pal().danger : pal().text);
}

void MenuRow::changeEvent(QEvent* event) {
  Pressable::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) update();
}

QSize MenuRow::sizeHint() const {
  const QFont font = AppTypography::style(kind_ == Kind::check ? TextToken::dense : TextToken::body, pal()).font;
  double width = dpF(24) + QFontMetricsF(font).horizontalAdvance(label_);
  if (kind_ == Kind::check) width += dpF(16 + 10);
  if (icon_ != AppIcon::none) width += dpF(18 + 12);
  if (ticked_ && kind_ == Kind::item) width += dpF(12 + 18);
  const int height = kind_ == Kind::check ? Theme::instance().density().controlSmall : 34;
  return {static_cast<int>(std::ceil(width)), dp(height)};
}

void MenuRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const AppPalette& p = pal();
  if (hasFocus()) {
    painter.fillRect(rect(), rgba(p.selection));
  } else if (isEnabled() && hoverAmount() > 0) {
    const QColor h = rgba(p.hover);
    painter.fillRect(rect(), QColor(h.red(), h.green(), h.blue(), static_cast<int>(h.alpha() * hoverAmount())));
  }
  double x = dpF(12);
  const double cy = height() / 2.0;
  if (kind_ == Kind::check) {
    CheckboxIndicator::paint(painter, QPointF(x, cy - dpF(8)), ticked_, isEnabled());
    x += dpF(16 + 10);
  } else if (icon_ != AppIcon::none) {
    const QColor ink = !isEnabled() ? rgba(p.textMuted) : danger_ ? rgba(p.danger) : rgba(p.textSecondary);
    AppIcons::paint(painter, icon_, QRectF(x, cy - dpF(9), dpF(18), dpF(18)), dpF(18), ink);
    x += dpF(18 + 12);
  }
  double right = width() - dpF(12);
  if (kind_ == Kind::item && ticked_) {
    AppIcons::paint(painter, AppIcon::check, QRectF(right - dpF(18), cy - dpF(9), dpF(18), dpF(18)), dpF(18),
                    rgba(p.primary));
    right -= dpF(18 + 12);
  }
  const QFont font = AppTypography::style(kind_ == Kind::check ? TextToken::dense : TextToken::body, p).font;
  painter.setFont(font);
  painter.setPen(labelColor());
  const double room = std::max(0.0, right - x);
  painter.drawText(QRectF(x, 0, room, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(font).elidedText(label_, Qt::ElideRight, room));
}

AppMenu::AppMenu(QWidget* parent) : QMenu(parent) {}

QAction* AppMenu::addItem(const QString& label, AppIcon icon, bool danger, bool ticked) {
  auto* action = new QWidgetAction(this);
  action->setText(actionText(label));
  auto* row = new MenuRow(MenuRow::Kind::item, label, this);
  row->setIcon(icon);
  row->setDanger(danger);
  row->setTicked(ticked);
  action->setDefaultWidget(row);
  // Choosing the item closes the menu, as a plain menu entry does.
  connect(row, &QAbstractButton::clicked, this, [this, action] {
    close();
    action->trigger();
  });
  connect(action, &QAction::changed, row, [row, action] { row->setEnabled(action->isEnabled()); });
  addAction(action);
  return action;
}

MenuRow* AppMenu::addCheckRow(const QString& label, bool ticked, const QString& semanticLabel) {
  auto* action = new QWidgetAction(this);
  action->setText(actionText(label));
  auto* row = new MenuRow(MenuRow::Kind::check, label, this);
  row->setTicked(ticked);
  if (!semanticLabel.isEmpty()) row->setAccessibleName(semanticLabel);
  action->setDefaultWidget(row);
  addAction(action);
  return row;
}

void AppMenu::addMessage(const QString& text) {
  auto* action = new QWidgetAction(this);
  auto* label = plainLabel(text, this);
  label->setWordWrap(true);
  label->setContentsMargins(dp(12), dp(12), dp(12), dp(12));
  label->setMaximumWidth(dp(280) + 2 * dp(12));
  styleLabel(label, TextToken::dense, pal().textSecondary);
  action->setDefaultWidget(label);
  action->setEnabled(false);
  addAction(action);
}

void AppMenu::addRule() {
  auto* action = new QWidgetAction(this);
  auto* holder = new QWidget(this);
  auto* box = new QVBoxLayout(holder);
  box->setContentsMargins(0, dp(4), 0, dp(4));
  box->addWidget(new AppDivider(false, false, false, holder));
  action->setDefaultWidget(holder);
  action->setEnabled(false);
  addAction(action);
}

void AppMenu::toggle(QWidget* anchor) {
  if (isVisible()) {
    close();
    return;
  }
  popupBeside(this, anchor);
}

QPoint menuPosition(QSize size, const QRect& anchor, const QRect& window, int gap, bool alignEnd) {
  const int startX = anchor.left();
  const int endX = anchor.right() + 1 - size.width();
  int x = alignEnd ? endX : startX;
  if (!alignEnd && x + size.width() > window.right() + 1) x = endX;
  if (alignEnd && x < window.left()) x = startX;
  x = std::max(window.left(), std::min(x, window.right() + 1 - size.width()));
  int y = anchor.bottom() + 1 + gap;
  if (y + size.height() > window.bottom() + 1) {
    const int above = anchor.top() - gap - size.height();
    // Above when it fits there, else wherever it shows most.
    y = above >= window.top() ? above : std::max(window.top(), window.bottom() + 1 - size.height());
  }
  return {x, y};
}

QRect globalBox(const QWidget* widget) { return {widget->mapToGlobal(QPoint(0, 0)), widget->size()}; }

void popupBeside(QMenu* menu, QWidget* anchor, int gap, bool alignEnd) {
  menu->ensurePolished();
  menu->adjustSize();
  menu->popup(menuPosition(menu->sizeHint(), globalBox(anchor), globalBox(anchor->window()), gap, alignEnd));
}

void popupAt(QMenu* menu, QPoint global, QWidget* within) {
  menu->ensurePolished();
  menu->adjustSize();
  menu->popup(menuPosition(menu->sizeHint(), QRect(global, QSize(0, 0)), globalBox(within->window())));
}

QWidget* insetAsMenuRow(QWidget* widget) {
  auto* holder = new QWidget;
  auto* box = new QHBoxLayout(holder);
  box->setContentsMargins(dp(12), 0, dp(12), 0);
  box->addWidget(widget, 0, Qt::AlignLeft | Qt::AlignVCenter);
  box->addStretch();
  holder->setMinimumHeight(dp(34));
  return holder;
}

MenuRow* AppMenu::rowOf(QAction* action) const {
  auto* widgetAction = qobject_cast<QWidgetAction*>(action);
  return widgetAction != nullptr ? qobject_cast<MenuRow*>(widgetAction->defaultWidget()) : nullptr;
}

// ---------------------------------------------------------------- menu panel

MenuPanel::MenuPanel(QWidget* parent) : QWidget(parent), menu_(qobject_cast<QMenu*>(parent)) {
  if (menu_ != nullptr) menu_->installEventFilter(this);
  // Up and Down reach the panel through the scroll areas of its rows, which would take
  // them to scroll: the panel looks at them first.
  qApp->installEventFilter(this);
}

std::vector<QWidget*> MenuPanel::stops() const {
  std::vector<QWidget*> found;
  for (QWidget* w = nextInFocusChain(); w != nullptr && w != this; w = w->nextInFocusChain()) {
    if (!isAncestorOf(w)) continue;
    if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(this)) found.push_back(w);
  }
  // In the order they are seen, top to bottom and left to right, whatever order they
  // were made in (a panel's foot may be made before the rows its answer brings).
  // By the panel's part that holds them first: rows scrolled far down in their area
  // still come before the buttons under it.
  const auto key = [this](QWidget* w) {
    QWidget* part = w;
    while (part->parentWidget() != this) part = part->parentWidget();
    const QPoint inside = w->mapTo(part, QPoint(0, 0));
    return std::tuple(part->y(), inside.y(), inside.x());
  };
  std::stable_sort(found.begin(), found.end(), [&key](QWidget* a, QWidget* b) { return key(a) < key(b); });
  return found;
}

void MenuPanel::focusStop(QWidget* stop) {
  stop->setFocus(Qt::TabFocusReason);
  for (QWidget* w = stop->parentWidget(); w != nullptr && w != this; w = w->parentWidget()) {
    if (auto* scroll = qobject_cast<QScrollArea*>(w)) scroll->ensureWidgetVisible(stop, 0, 0);
  }
}

bool MenuPanel::step(int delta, bool wrap) {
  const std::vector<QWidget*> all = stops();
  if (all.empty()) return false;
  const int n = static_cast<int>(all.size());
  const auto at = std::find_if(all.begin(), all.end(), [](QWidget* w) { return w->hasFocus(); });
  int index = at == all.end() ? (delta > 0 ? 0 : n - 1) : static_cast<int>(at - all.begin()) + delta;
  if (wrap) index = (index + n) % n;
  if (index < 0 || index >= n) return true;
  focusStop(all[static_cast<std::size_t>(index)]);
  return true;
}

bool MenuPanel::focusNextPrevChild(bool next) { return step(next ? 1 : -1, true); }

void MenuPanel::keyPressEvent(QKeyEvent* event) {
  if (event->modifiers() == Qt::NoModifier && (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) &&
      step(event->key() == Qt::Key_Down ? 1 : -1, false)) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool MenuPanel::eventFilter(QObject* watched, QEvent* event) {
  // Widgets' keys only: as an application filter it also sees the jobs that worker threads
  // post to plain objects, which are not its to read.
  if (!watched->isWidgetType() || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  if (watched != menu_ && isAncestorOf(static_cast<QWidget*>(watched))) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() == Qt::NoModifier && (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up))
      return step(key->key() == Qt::Key_Down ? 1 : -1, false);
    return false;
  }
  // Keys the menu itself gets while none of the panel's controls has the focus.
  if (watched == menu_) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool forward = key->key() == Qt::Key_Down || (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier);
    const bool back = key->key() == Qt::Key_Up || key->key() == Qt::Key_Backtab;
    QWidget* focused = QApplication::focusWidget();
    if ((forward || back) && (focused == nullptr || !isAncestorOf(focused))) return step(forward ? 1 : -1, false);
  }
  return QWidget::eventFilter(watched, event);
}

void MenuPanel::refitMenu() {
  if (menu_ == nullptr || !menu_->isVisible()) return;
  // Once the new content is laid out, so that the panel asks for its new height.
  QTimer::singleShot(0, this, [this] {
    if (!menu_->isVisible()) return;
    // A changed action drops the boxes the menu keeps for its items and sizes it again.
    for (QAction* action : menu_->actions()) {
      QActionEvent changed(QEvent::ActionChanged, action);
      QCoreApplication::sendEvent(menu_, &changed);
    }
    menu_->adjustSize();
    const QRect window = globalBox(menu_->parentWidget() != nullptr ? menu_->parentWidget()->window() : menu_);
    QPoint at = menu_->pos();
    if (at.y() + menu_->height() > window.bottom() + 1)
      at.setY(std::max(window.top(), window.bottom() + 1 - menu_->height()));
    if (at != menu_->pos()) menu_->move(at);
  });
}

// ---------------------------------------------------------------- PIN dialog

namespace {

// The 20-pixel spinner shown while a PIN is checked.
class Spinner : public QWidget {
 public:
  explicit Spinner(QWidget* parent) : QWidget(parent) {
    setFixedSize(dp(20), dp(20));
    turn_.setStartValue(0.0);
    turn_.setEndValue(360.0);
    turn_.setDuration(900);
    turn_.setLoopCount(-1);
    connect(&turn_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
  }

 protected:
  void showEvent(QShowEvent*) override {
    if (AppMotion::of(900) > 0) turn_.start();
  }
  void hideEvent(QHideEvent*) override { turn_.stop(); }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(rgba(pal().primary), dpF(2), Qt::SolidLine, Qt::RoundCap));
    const QRectF arc = QRectF(rect()).adjusted(dpF(1), dpF(1), -dpF(1), -dpF(1));
    painter.drawArc(arc, static_cast<int>(-turn_.currentValue().toDouble() * 16), 270 * 16);
  }

 private:
  QVariantAnimation turn_;
};

}  // namespace

QDialog* showPinDialog(QWidget* parent, const PinDialogLabels& labels, int length, PinSubmit submit,
                       std::function<void(PinDialogResult)> done) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (!labels.body.isEmpty()) {
    auto* body = plainLabel(labels.body, content);
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignHCenter);
    column->addWidget(body);
    column->addSpacing(dp(20));
  }
  auto* entry = new PinEntry(length, content);
  entry->setLabels(labels.pinLabel, labels.deleteLabel);
  column->addWidget(entry);
  // Under the entry, 16 below it: the spinner while a PIN is checked, else a refusal.
  auto* status = new QWidget(content);
  auto* statusColumn = new QVBoxLayout(status);
  statusColumn->setContentsMargins(0, dp(16), 0, 0);
  auto* spinner = new Spinner(status);
  auto* notice = new InlineNotice({}, NoticeTone::danger, status);
  notice->setProminent(true);
  notice->setLiveRegion(true);
  statusColumn->addWidget(spinner, 0, Qt::AlignHCenter);
  statusColumn->addWidget(notice);
  column->addWidget(status);
  status->hide();

  auto* actions = new DialogActions(labels.cancelLabel, {});
  auto* dialog = new AppDialog(parent, labels.title, content, actions, 360, true);
  // A click beside the dialog cancels it only when no check is involved.
  dialog->setDismissible(!submit);

  // The dialog's state: the only copy of the typed PIN, busy while it is checked.
  struct State {
    QString pin;
    bool busy = false;
    std::optional<QString> error;
    PinDialogResult result;
    ~State() { pin.fill(QLatin1Char('\0')); }
  };
  auto state = std::make_shared<State>();
  const auto show = [=] {
    entry->setValue(state->pin);
    entry->setInputEnabled(!state->busy);
    entry->setError(state->error.has_value());
    actions->cancelButton()->setEnabled(!state->busy);
    spinner->setVisible(state->busy);
    if (state->error) notice->setMessage(*state->error);
    notice->setVisible(!state->busy && state->error.has_value());
    status->setVisible(state->busy || state->error.has_value());
  };
  QObject::connect(entry, &PinEntry::changed, dialog, [=](const QString& digits) {
    state->pin.fill(QLatin1Char('\0'));
    state->pin = digits;
    // The message goes at the first digit of a new try.
    if (!digits.isEmpty()) state->error.reset();
    show();
  });
  QPointer<AppDialog> alive(dialog);
  QObject::connect(entry, &PinEntry::completed, dialog, [=](const QString& pin) {
    if (!submit) {
      state->result.pin = pin;
      dialog->accept();
      return;
    }
    state->busy = true;
    state->error.reset();
    show();
    submit(pin, [=](PinVerdict verdict) {
      if (alive.isNull() || !alive->isVisible()) return;  // closed meanwhile: the answer is dropped
      switch (verdict.kind) {
        case PinVerdict::Kind::accepted:
          state->result.pin = state->pin;
          dialog->accept();
          return;
        case PinVerdict::Kind::refused:
          state->busy = false;
          state->pin.fill(QLatin1Char('\0'));
          state->pin.clear();
          state->error = verdict.message;
          show();
          return;
        case PinVerdict::Kind::failed:
          state->result.failure = std::move(verdict.failure);
          dialog->reject();
          return;
      }
    });
  });
  QObject::connect(dialog, &QDialog::finished, dialog, [state, done = std::move(done)](int) {
    PinDialogResult result = std::move(state->result);
    state->pin.fill(QLatin1Char('\0'));
    state->pin.clear();
    if (done) done(std::move(result));
  });
  dialog->present();
  return dialog;
}

}  // namespace client
