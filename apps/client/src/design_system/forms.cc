#include "design_system/forms.h"

#include <QtGui/qevent.h>
#include <QtWidgets/qabstractitemview.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qplaintextedit.h>

#include <algorithm>

#include "design_system/actions.h"
#include "design_system/app_theme.h"
#include "design_system/display_zoom.h"
#include "design_system/theme.h"
#include "design_system/typography.h"
#include "design_system/widget_support.h"

namespace client {
namespace {

Qt::InputMethodHints hintsOf(Capitalization capitalization) {
  switch (capitalization) {
    case Capitalization::characters: return Qt::ImhPreferUppercase;
    case Capitalization::none: return Qt::ImhNoAutoUppercase;
    case Capitalization::words:
    case Capitalization::sentences: return Qt::ImhNone;
  }
  return Qt::ImhNone;
}

// The error line under a field: "text.caption" in danger, hidden when empty.
QLabel* errorLine(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setWordWrap(true);
  label->hide();
  return label;
}

}  // namespace

// ---------------------------------------------------------------- BoundTextField

BoundTextField::BoundTextField(const QString& value, int maxLines, int minLines, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(dp(4));
  if (maxLines <= 1) {
    line_ = new QLineEdit(value, this);
    column->addWidget(line_);
    connect(line_, &QLineEdit::textEdited, this, &BoundTextField::edited);
    connect(line_, &QLineEdit::returnPressed, this, [this] { emit submitted(line_->text()); });
  } else {
    box_ = new QPlainTextEdit(this);
    box_->setPlainText(value);
    box_->setTabChangesFocus(true);
    box_->setInputMethodHints(Qt::ImhMultiLine);
    const int lineHeight = box_->fontMetrics().lineSpacing();
    const int frame = 2 * box_->frameWidth() + 2 * static_cast<int>(box_->document()->documentMargin());
    box_->setMinimumHeight(lineHeight * std::max(1, minLines) + frame);
    box_->setMaximumHeight(lineHeight * maxLines + frame);
    column->addWidget(box_);
    connect(box_, &QPlainTextEdit::textChanged, this, [this] {
      if (!filtering_) edited(box_->toPlainText());
    });
  }
  before_ = value;
  error_ = errorLine(this);
  column->addWidget(error_);
  styleLabel(error_, TextToken::caption, pal().danger);
  connect(&Theme::instance(), &Theme::changed, this, [this] { styleLabel(error_, TextToken::caption, pal().danger); });
}

QWidget* BoundTextField::editor() const { return line_ != nullptr ? static_cast<QWidget*>(line_) : box_; }
QString BoundTextField::text() const { return line_ != nullptr ? line_->text() : box_->toPlainText(); }
int BoundTextField::cursorPosition() const {
  return line_ != nullptr ? line_->cursorPosition() : box_->textCursor().position();
}

void BoundTextField::setValue(const QString& value) {
  if (value == text()) return;
  // The user's typing wins; the owner catches up through textEdited.
  if (editor()->hasFocus()) return;
  filtering_ = true;
  if (line_ != nullptr) {
    line_->setText(value);
    line_->setCursorPosition(static_cast<int>(value.size()));
  } else {
    box_->setPlainText(value);
    box_->moveCursor(QTextCursor::End);
  }
  filtering_ = false;
  before_ = value;
}

void BoundTextField::edited(const QString& proposed) {
  QString result = proposed;
  for (const InputFilter& filter : filters_) result = filter(before_, result);
  if (result != proposed) {
    filtering_ = true;
    if (line_ != nullptr) {
      const int caret = line_->cursorPosition() - static_cast<int>(proposed.size() - result.size());
      line_->setText(result);
      line_->setCursorPosition(std::clamp(caret, 0, static_cast<int>(result.size())));
    } else {
      box_->setPlainText(result);
      box_->moveCursor(QTextCursor::End);
    }
    filtering_ = false;
  }
  if (result == before_) return;
  before_ = result;
  emit textEdited(result);
}

void BoundTextField::setHintText(const QString& hint) {
  if (line_ != nullptr) {
    line_->setPlaceholderText(hint);
  } else {
    box_->setPlaceholderText(hint);
  }
}

void BoundTextField::setErrorText(const QString& error) {
  error_->setText(error);
  error_->setVisible(!error.isEmpty());
  AppTheme::setError(editor(), !error.isEmpty());
}
QString BoundTextField::errorText() const { return error_->text(); }

void BoundTextField::setCapitalization(Capitalization capitalization) {
  editor()->setInputMethodHints((box_ != nullptr ? Qt::ImhMultiLine : Qt::ImhNone) | hintsOf(capitalization));
}
Qt::InputMethodHints BoundTextField::inputHints() const { return editor()->inputMethodHints(); }

void BoundTextField::setTextFont(const QFont& font) { editor()->setFont(font); }

void BoundTextField::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!shown_) {
    shown_ = true;
    if (autofocus_) editor()->setFocus(Qt::OtherFocusReason);
  }
}

// ---------------------------------------------------------------- FieldRow

FieldRow::FieldRow(QWidget* parent) : ItemListLayout(parent) { setContentsMargins(0, 0, 0, 0); }
bool FieldRow::sideBySide(int width) { return logicalWidth(width) >= wideFrom; }

QSize FieldRow::sizeHint() const {
  int width = dp(gap) * std::max(count() - 1, 0);
  int height = 0;
  for (QLayoutItem* item : items_) {
    width += item->sizeHint().width();
    height = std::max(height, item->sizeHint().height());
  }
  return {width, height};
}

QSize FieldRow::minimumSize() const {
  int width = 0;
  int height = -dp(gap);
  for (QLayoutItem* item : items_) {
    width = std::max(width, item->minimumSize().width());
    height += item->minimumSize().height() + dp(gap);
  }
  return {width, std::max(height, 0)};
}

int FieldRow::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

void FieldRow::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int FieldRow::arrange(const QRect& rect, bool apply) const {
  const int n = count();
  if (n == 0) return 0;
  const int space = dp(gap);
  auto heightAt = [](QLayoutItem* item, int width) {
    return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
  };
  if (sideBySide(rect.width())) {
    const int share = (rect.width() - space * (n - 1)) / n;
    int x = rect.x();
    int height = 0;
    for (QLayoutItem* item : items_) {
      const int h = heightAt(item, share);
      if (apply) item->setGeometry(QRect(x, rect.y(), share, h));
      height = std::max(height, h);
      x += share + space;
    }
    return height;
  }
  int y = rect.y();
  for (QLayoutItem* item : items_) {
    const int h = heightAt(item, rect.width());
    if (apply) item->setGeometry(QRect(rect.x(), y, rect.width(), h));
    y += h + space;
  }
  return y - space - rect.y();
}

// ---------------------------------------------------------------- LabeledField

LabeledField::LabeledField(const QString& label, QWidget* control, bool dense, const QString& note, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  label_ = new QLabel(label, this);
  label_->setBuddy(control);
  column->addWidget(label_);
  column->addSpacing(dp(dense ? 2 : 6));
  control->setParent(this);
  if (dense && !note.isEmpty()) {
    auto* row = new QHBoxLayout;
    row->setSpacing(dp(8));
    row->addWidget(control, 0, Qt::AlignVCenter);
    note_ = new QLabel(note, this);
    note_->setWordWrap(true);
    row->addWidget(note_, 1, Qt::AlignVCenter);
    column->addLayout(row);
  } else {
    column->addWidget(control, 0, dense ? Qt::AlignLeft : Qt::Alignment());
  }
  auto restyle = [this, dense] {
    styleLabel(label_, dense ? TextToken::labelDense : TextToken::label);
    if (note_ != nullptr) styleLabel(note_, TextToken::caption, pal().textMuted);
  };
  restyle();
  connect(&Theme::instance(), &Theme::changed, this, restyle);
}

// ---------------------------------------------------------------- AppSelect

AppSelect::AppSelect(QWidget* parent) : QComboBox(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  setMenuMaxHeight(320);
  connect(this, &QComboBox::activated, this, [this](int index) {
    const QVariant chosen = itemData(index);
    // The owner decides: the shown value stays until it sets one.
    showValue();
    if (chosen.isValid()) emit picked(chosen);
  });
}

void AppSelect::setItems(const std::vector<std::pair<QVariant, QString>>& items) {
  const QSignalBlocker quiet(this);
  clear();
  for (const auto& [value, label] : items) addItem(label, value);
  showValue();
}

void AppSelect::setValue(const QVariant& value) {
  value_ = value;
  showValue();
}

void AppSelect::showValue() {
  const QSignalBlocker quiet(this);
  setCurrentIndex(value_.isValid() ? findData(value_) : -1);
}

void AppSelect::setHint(const QString& hint) { setPlaceholderText(hint); }

void AppSelect::setMenuMaxHeight(int height) {
  const int row = std::max(1, fontMetrics().height() + dp(8));
  setMaxVisibleItems(std::max(1, dp(height) / row));
}

// ---------------------------------------------------------------- SearchField

SearchField::SearchField(const QString& hint, AppIcon icon, QWidget* parent) : QLineEdit(parent), icon_(icon) {
  setPlaceholderText(hint);
  auto* leading = addAction(QIcon(), QLineEdit::LeadingPosition);
  auto refreshIcon = [this, leading] {
    leading->setIcon(QIcon(AppIcons::pixmap(icon_, dpF(18), rgba(pal().textMuted), devicePixelRatioF())));
  };
  refreshIcon();
  connect(&Theme::instance(), &Theme::changed, this, refreshIcon);
  clear_ = new AppIconButton(AppIcon::close, {}, this);
  clear_->setSide(30);
  clear_->hide();
  connect(clear_, &QAbstractButton::clicked, this, &SearchField::clearRequested);
  connect(this, &QLineEdit::returnPressed, this, [this] { emit submitted(text()); });
}

void SearchField::setClearable(bool clearable, const QString& tooltip) {
  clear_->setTooltip(tooltip);
  clear_->setVisible(clearable);
  setTextMargins(0, 0, clearable ? dp(30) : 0, 0);
  placeButton();
}

void SearchField::setCapitalization(Capitalization capitalization) { setInputMethodHints(hintsOf(capitalization)); }

void SearchField::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  placeButton();
}

void SearchField::placeButton() {
  const int side = dp(30);
  clear_->setGeometry(width() - side - dp(3), (height() - side) / 2, side, side);
}

// ---------------------------------------------------------------- PasswordField

PasswordField::PasswordField(const QString& label, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(dp(4));
  label_ = new QLabel(label, this);
  column->addWidget(label_);
  edit_ = new QLineEdit(this);
  edit_->setEchoMode(QLineEdit::Password);
  edit_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                             Qt::ImhNoAutoUppercase);
  edit_->setAccessibleName(label);
  label_->setBuddy(edit_);
  column->addWidget(edit_);
  toggle_ = new AppIconButton(AppIcon::eye, show_label_, edit_);
  toggle_->setSide(30);
  edit_->setTextMargins(0, 0, dp(30), 0);
  edit_->installEventFilter(this);
  note_ = new QLabel(this);
  note_->setWordWrap(true);
  note_->hide();
  column->addWidget(note_);
  connect(toggle_, &QAbstractButton::clicked, this, &PasswordField::visibilityToggleRequested);
  connect(edit_, &QLineEdit::textEdited, this, &PasswordField::textEdited);
  connect(edit_, &QLineEdit::returnPressed, this, [this] { emit submitted(edit_->text()); });
  auto restyle = [this] {
    styleLabel(label_, TextToken::label);
    refreshNote();
  };
  restyle();
  connect(&Theme::instance(), &Theme::changed, this, restyle);
}

void PasswordField::setPasswordVisible(bool visible) {
  edit_->setEchoMode(visible ? QLineEdit::Normal : QLineEdit::Password);
  toggle_->setIcon(visible ? AppIcon::eyeOff : AppIcon::eye);
  toggle_->setTooltip(visible ? hide_label_ : show_label_);
}
bool PasswordField::passwordVisible() const { return edit_->echoMode() == QLineEdit::Normal; }

void PasswordField::setLabels(const QString& show, const QString& hide) {
  show_label_ = show;
  hide_label_ = hide;
  setPasswordVisible(passwordVisible());
}

QString PasswordField::shownText() const { return edit_->displayText(); }

void PasswordField::setHelperText(const QString& helper) {
  helper_ = helper;
  refreshNote();
}
void PasswordField::setErrorText(const QString& error) {
  error_ = error;
  AppTheme::setError(edit_, !error.isEmpty());
  refreshNote();
}

void PasswordField::refreshNote() {
  const bool error = !error_.isEmpty();
  const QString text = error ? error_ : helper_;
  note_->setText(text);
  note_->setVisible(!text.isEmpty());
  styleLabel(note_, TextToken::caption, error ? std::optional(pal().danger) : std::nullopt);
  // At most three lines.
  note_->setMaximumHeight(3 * note_->fontMetrics().lineSpacing());
}

bool PasswordField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_ && event->type() == QEvent::Resize) {
    const int side = dp(30);
    toggle_->setGeometry(edit_->width() - side - dp(3), (edit_->height() - side) / 2, side, side);
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace client
