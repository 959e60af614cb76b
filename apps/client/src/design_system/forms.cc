/*
 * Builds the kit's form controls: text fields, selects, typed value inputs, a date picker, a PIN
 * entry and a select with search. Controls that hold a value propose and the owner decides: a
 * user's change goes out as a signal, and the owner answers through a setter. Typed text runs from
 * the Qt editor through the filters of BoundTextField to the parser of a value input, which
 * reports a value or shows an error line. BoundTextField::setValue skips a focused editor, so a
 * late answer does not overwrite typing. Colours come from the shared Theme, whose changed signal
 * restyles many of the controls.
 */
#include "design_system/forms.h"

#include <QtGui/qevent.h>
#include <QtWidgets/qabstractitemview.h>
#include <QtGui/qpainter.h>
#include <QtCore/qtimer.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qgridlayout.h>
#include <QtWidgets/qcalendarwidget.h>
#include <QtWidgets/qdialog.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qplaintextedit.h>
#include <QtWidgets/qscrollarea.h>
#include <QtGui/qtextlayout.h>
#include <QtWidgets/qtoolbutton.h>

#include <algorithm>
#include <limits>

#include "design_system/accessible_node.h"
#include "design_system/actions.h"
#include "design_system/app_theme.h"
#include "design_system/data.h"
#include "design_system/display_zoom.h"
#include "design_system/keyboard.h"
#include "design_system/plain_text.h"
#include "design_system/selection.h"
#include "design_system/theme.h"
#include "design_system/typography.h"
#include "design_system/widget_support.h"
#include "client_foundation/formatting/formats.h"
#include "client_foundation/formatting/search_text.h"

namespace client {
namespace {

// These are hints to the input method and change no text themselves. words and sentences both give
// no hint, so the two act alike here.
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
  // The caption style is left to the caller, because it has to be applied again after each theme
  // change.
  auto* label = plainLabel(parent);
  label->setWordWrap(true);
  label->hide();
  return label;
}

}  // namespace

// ---------------------------------------------------------------- BoundTextField

BoundTextField::BoundTextField(const QString& value, int maxLines, int minLines, QWidget* parent) : QWidget(parent) {
  // maxLines picks the editor once: 1 or less makes a QLineEdit in line_, more makes a
  // QPlainTextEdit in box_. The other methods test which of the two pointers is set, so exactly
  // one may exist.
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(dp(4));
  if (maxLines <= 1) {
    line_ = new QLineEdit(value, this);
    column->addWidget(line_);
    // textEdited comes from the user's edits and not from setText, so this path needs no guard
    // against the field's own writes.
    connect(line_, &QLineEdit::textEdited, this, &BoundTextField::edited);
    connect(line_, &QLineEdit::returnPressed, this, [this] { emit submitted(line_->text()); });
  } else {
    box_ = new QPlainTextEdit(this);
    box_->setPlainText(value);
    // Tab moves on to the next control of the form instead of being typed into the text.
    box_->setTabChangesFocus(true);
    box_->setInputMethodHints(Qt::ImhMultiLine);
    const int lineHeight = box_->fontMetrics().lineSpacing();
    // The frame's border and the document's margin both count twice, for top and bottom. With a
    // border of 1, a margin of 4 and lines of 16 pixels, the frame is 2 + 8 = 10, so three lines
    // need 3 * 16 + 10 = 58 pixels.
    const int frame = 2 * box_->frameWidth() + 2 * static_cast<int>(box_->document()->documentMargin());
    box_->setMinimumHeight(lineHeight * std::max(1, minLines) + frame);
    box_->setMaximumHeight(lineHeight * maxLines + frame);
    column->addWidget(box_);
    // Unlike QLineEdit::textEdited, textChanged also fires for setPlainText. filtering_ mutes it
    // while replaceText or edited writes, which would otherwise call edited again from within. The
    // first text was set before this connection, so it is not reported either.
    connect(box_, &QPlainTextEdit::textChanged, this, [this] {
      if (!filtering_) edited(box_->toPlainText());
    });
  }
  // before_ holds the last accepted text. Filters compare against it, and edited stays silent when
  // its result equals it. The initial value is taken as it is, without passing the filters.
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

// The owner's way to set the text. An equal text returns at once, which leaves the caret where it
// is. Otherwise an editor without focus goes on to replaceText, which runs no filter and emits no
// textEdited.
void BoundTextField::setValue(const QString& value) {
  if (value == text()) return;
  // The user's typing wins; the owner catches up through textEdited.
  if (editor()->hasFocus()) return;
  replaceText(value);
}

// Writes even into a focused editor, for callers that must override what was typed, such as
// DateInput::picked. before_ takes the new text so that the next keystroke is filtered and
// compared against it.
void BoundTextField::replaceText(const QString& value) {
  if (value == text()) return;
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

// Runs after each user edit, when the editor already shows the proposed text. Every filter gets
// the last accepted text and the output of the filter before it, so their order matters. The
// editor is rewritten only if the result differs from what it shows.
void BoundTextField::edited(const QString& proposed) {
  QString result = proposed;
  for (const InputFilter& filter : filters_) result = filter(before_, result);
  if (result != proposed) {
    filtering_ = true;
    if (line_ != nullptr) {
      // The caret moves back by the number of characters the filters took out. Typing "a" into
      // "123" after the 2 gives "12a3" with the caret at 3; the result "123" is one shorter, so
      // the caret goes to 2. A result that grew moves it forward, and the clamp keeps it within
      // the text.
      const int caret = caret_to_end_ ? static_cast<int>(result.size())
                                      : line_->cursorPosition() - static_cast<int>(proposed.size() - result.size());
      line_->setText(result);
      line_->setCursorPosition(std::clamp(caret, 0, static_cast<int>(result.size())));
    } else {
      box_->setPlainText(result);
      box_->moveCursor(QTextCursor::End);
    }
    filtering_ = false;
  }
  // This also runs when the filters changed nothing, so a field with this option keeps its caret
  // at the end after any edit.
  if (caret_to_end_ && line_ != nullptr) line_->end(false);
  // A keystroke the filters drop entirely ends here without a signal. before_ is updated ahead of
  // the emit because a slot may answer with replaceText, and its newer text must not be
  // overwritten afterwards.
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

// An empty error clears the text, hides the line and takes the error mark off the editor.
// DurationInput::focusLeft reads errorText to learn whether the present text was refused, so the
// text must be emptied once the input is valid.
void BoundTextField::setErrorText(const QString& error) {
  error_->setText(error);
  error_->setVisible(!error.isEmpty());
  AppTheme::setError(editor(), !error.isEmpty());
}
QString BoundTextField::errorText() const { return error_->text(); }

void BoundTextField::setCapitalization(Capitalization capitalization) {
  // Setting the hints replaces the whole set, so the multi-line hint has to be given again for the
  // box.
  editor()->setInputMethodHints((box_ != nullptr ? Qt::ImhMultiLine : Qt::ImhNone) | hintsOf(capitalization));
}
Qt::InputMethodHints BoundTextField::inputHints() const { return editor()->inputMethodHints(); }

void BoundTextField::setTextFont(const QFont& font) { editor()->setFont(font); }

void BoundTextField::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Focus is taken on the first show alone, so a page that is hidden and shown again does not pull
  // the user back here. shown_ is set even without autofocus, which means that turning it on after
  // the first show has no effect here.
  if (!shown_) {
    shown_ = true;
    if (autofocus_) editor()->setFocus(Qt::OtherFocusReason);
  }
}

// ---------------------------------------------------------------- FieldRow

FieldRow::FieldRow(QWidget* parent) : ItemListLayout(parent) { setContentsMargins(0, 0, 0, 0); }
bool FieldRow::sideBySide(int width) { return logicalWidth(width) >= wideFrom; }

QSize FieldRow::sizeHint() const {
  // The hint describes the side-by-side form: all widths plus the gaps between them, and the
  // tallest height. The max keeps an empty row from starting at minus one gap.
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
  // The minimum describes the stacked form. The height starts one gap below zero because the loop
  // adds a gap for every item: two items of 40 with a gap of 12 give -12 + 52 + 52 = 92. An empty
  // row would end at -12, which the return raises to 0.
  int height = -dp(gap);
  for (QLayoutItem* item : items_) {
    width = std::max(width, item->minimumSize().width());
    height += item->minimumSize().height() + dp(gap);
  }
  return {width, std::max(height, 0)};
}

// A dry run of the same code that places the fields, so the height promised to the parent layout
// matches what setGeometry uses.
int FieldRow::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

void FieldRow::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

// Returns the height used for this width and moves the items only when apply is set. Wide rows
// share one line in equal parts; narrower ones stack the items at full width.
int FieldRow::arrange(const QRect& rect, bool apply) const {
  const int n = count();
  if (n == 0) return 0;
  const int space = dp(gap);
  auto heightAt = [](QLayoutItem* item, int width) {
    return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
  };
  if (sideBySide(rect.width())) {
    // Whole-pixel division can leave up to n - 1 pixels free at the right. For a width of 1000,
    // three fields and a gap of 12, each gets (1000 - 24) / 3 = 325 and one pixel stays empty.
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
  // The loop adds a gap after the last item too, so one is taken off again, and the offset of the
  // rectangle does not count as height.
  return y - space - rect.y();
}

// ---------------------------------------------------------------- LabeledField

LabeledField::LabeledField(const QString& label, QWidget* control, bool dense, const QString& note, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  label_ = plainLabel(label, this);
  // The buddy link lets assistive technologies name the control by this label.
  label_->setBuddy(control);
  column->addWidget(label_);
  column->addSpacing(dp(dense ? 2 : 6));
  control->setParent(this);
  // A note appears in the dense form only, on the control's own row, where its stretch of 1 gives
  // it the width the control leaves.
  if (dense && !note.isEmpty()) {
    auto* row = new QHBoxLayout;
    row->setSpacing(dp(8));
    row->addWidget(control, 0, Qt::AlignVCenter);
    note_ = plainLabel(note, this);
    note_->setWordWrap(true);
    row->addWidget(note_, 1, Qt::AlignVCenter);
    column->addLayout(row);
  } else {
    // Aligned left, a dense control keeps its own width. The empty alignment lets the other form
    // stretch the control over the whole column.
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
  // The width then does not follow the longest option, so one long label cannot widen the whole
  // form.
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // Not the combo box's wheel focus: a wheel passing over would take the focus, then the value.
  setFocusPolicy(Qt::StrongFocus);
  setMenuMaxHeight(320);
  // activated fires for a user's choice and not for setCurrentIndex. By then the combo box already
  // shows the new entry, so the data is read first and the display put back. With "a" held and "b"
  // clicked, the box returns to "a", emits picked with "b", and shows "b" once the owner calls
  // setValue.
  connect(this, &QComboBox::activated, this, [this](int index) {
    const QVariant chosen = itemData(index);
    // The owner decides: the shown value stays until it sets one.
    showValue();
    if (chosen.isValid()) emit picked(chosen);
  });
}

// Clearing and adding both move the current index, so signals are blocked meanwhile. value_
// outlives the old items, so the owner may set items and value in either order: the last showValue
// finds the match.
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
  // Index -1 shows the placeholder. It is used for an unset value, and findData also returns it
  // when no item carries the value; value_ is kept in that case and shows as soon as such an item
  // arrives.
  setCurrentIndex(value_.isValid() ? findData(value_) : -1);
}

void AppSelect::setHint(const QString& hint) { setPlaceholderText(hint); }

void AppSelect::paintEvent(QPaintEvent* event) {
  QComboBox::paintEvent(event);
  QPainter painter(this);
  const double side = dpF(18);
  // The chevron is placed from the right edge: with no zoom and a width of 200, its left side is
  // at 200 - 8 - 18 = 174.
  const QRectF box(width() - dpF(8) - side, (height() - side) / 2, side, side);
  AppIcons::paint(painter, AppIcon::chevronDown, box, side, rgba(isEnabled() ? pal().textSecondary : pal().textMuted));
}

void AppSelect::showPopup() {
  QComboBox::showPopup();
  // With nothing chosen the current index is -1, so the first row is marked instead and the arrow
  // keys have a place to start from. This moves the popup's highlight and not the combo box's
  // value.
  const QModelIndex row = model()->index(std::max(currentIndex(), 0), modelColumn(), rootModelIndex());
  if (row.isValid()) view()->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
}

void AppSelect::wheelEvent(QWheelEvent* event) {
  // An ignored wheel event goes on to the parent, so a page scrolls on when the pointer passes
  // over a select that has no focus.
  if (!hasFocus()) {
    event->ignore();
    return;
  }
  QComboBox::wheelEvent(event);
}

void AppSelect::setMenuMaxHeight(int height) {
  // Qt limits the popup by a number of rows, so the height is converted. With a font height of 16
  // and no zoom, a row takes 24 pixels and 320 / 24 gives 13 rows. The two max calls rule out a
  // division by zero and a popup without rows.
  const int row = std::max(1, fontMetrics().height() + dp(8));
  setMaxVisibleItems(std::max(1, dp(height) / row));
}

// ---------------------------------------------------------------- SearchField

SearchField::SearchField(const QString& hint, AppIcon icon, QWidget* parent) : QLineEdit(parent), icon_(icon) {
  setPlaceholderText(hint);
  auto* leading = addAction(QIcon(), QLineEdit::LeadingPosition);
  // The colour is baked into the pixmap, so a theme change needs a newly painted icon.
  auto refreshIcon = [this, leading] {
    leading->setIcon(QIcon(AppIcons::pixmap(icon_, dpF(18), rgba(pal().textMuted), devicePixelRatioF())));
  };
  refreshIcon();
  connect(&Theme::instance(), &Theme::changed, this, refreshIcon);
  clear_ = new AppIconButton(AppIcon::close, {}, this);
  clear_->setSide(30);
  clear_->hide();
  // The button only asks: the text stays until the owner clears it.
  connect(clear_, &QAbstractButton::clicked, this, &SearchField::clearRequested);
  connect(this, &QLineEdit::returnPressed, this, [this] { emit submitted(text()); });
}

void SearchField::setClearable(bool clearable, const QString& tooltip) {
  clear_->setTooltip(tooltip);
  clear_->setVisible(clearable);
  // The right margin keeps long text from running under the button, and is given back when the
  // button is hidden.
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
  label_ = plainLabel(label, this);
  column->addWidget(label_);
  edit_ = new QLineEdit(this);
  edit_->setEchoMode(QLineEdit::Password);
  // Ask the input method neither to store nor to predict what is typed, nor to begin it with a
  // capital.
  edit_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                             Qt::ImhNoAutoUppercase);
  edit_->setAccessibleName(label);
  label_->setBuddy(edit_);
  column->addWidget(edit_);
  // Over the field's end but not its child: keys the button leaves (letters typed after a
  // Tab landed on it) must not reach the field, as a child's would.
  toggle_ = new AppIconButton(AppIcon::eye, show_label_, this);
  toggle_->setSide(30);
  edit_->setTextMargins(0, 0, dp(30), 0);
  // The button is a sibling of the field, so it does not move along with it. The filter watches
  // the field's geometry and places the button again after each change.
  edit_->installEventFilter(this);
  note_ = plainLabel(this);
  note_->setWordWrap(true);
  note_->hide();
  column->addWidget(note_);
  // A click changes nothing here; the owner answers the request with setPasswordVisible.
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
  // The icon and tooltip name what a click would do next, not the present state.
  toggle_->setIcon(visible ? AppIcon::eyeOff : AppIcon::eye);
  toggle_->setTooltip(visible ? hide_label_ : show_label_);
}
bool PasswordField::passwordVisible() const { return edit_->echoMode() == QLineEdit::Normal; }

void PasswordField::setLabels(const QString& show, const QString& hide) {
  show_label_ = show;
  hide_label_ = hide;
  // Setting the present state again is what brings the new label into the tooltip.
  setPasswordVisible(passwordVisible());
}

// displayText gives what the field shows, so while the password is hidden this returns the mask
// characters and not the password.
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

// An error takes the place of the helper text. helper_ is kept meanwhile, so it returns as soon as
// the error is emptied. The line disappears when both are empty.
void PasswordField::refreshNote() {
  const bool error = !error_.isEmpty();
  const QString text = error ? error_ : helper_;
  note_->setText(text);
  note_->setVisible(!text.isEmpty());
  // The style comes before the height limit because the limit is measured with the label's font.
  styleLabel(note_, TextToken::caption, error ? std::optional(pal().danger) : std::nullopt);
  // At most three lines.
  note_->setMaximumHeight(3 * note_->fontMetrics().lineSpacing());
}

bool PasswordField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
    const int side = dp(30);
    const QRect field = edit_->geometry();
    // The geometry is in the parent's coordinates, which the field and the button share.
    // QRect::right is left + width - 1, hence the + 1: for a field at 0 with a width of 200 and no
    // zoom, the button starts at 199 + 1 - 30 - 3 = 167.
    toggle_->setGeometry(field.right() + 1 - side - dp(3), field.top() + (field.height() - side) / 2, side,
                         side);
    toggle_->raise();
  }
  return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- value inputs

namespace {

// Narrower than QChar::isDigit, which accepts digits of other scripts. The parsers subtract '0'
// from the code unit, which gives the digit's value for these ten characters only.
bool asciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// The text without any white space (Unicode's, so no-break spaces typed or pasted as
// thousands separators go too).
QString withoutSpaces(const QString& text) {
  QString result;
  result.reserve(text.size());
  for (const QChar c : text) {
    if (!c.isSpace()) result += c;
  }
  return result;
}

// Reads "^(\d{1,maxWhole})(?:[.,](\d{0,2}))?$" after the spaces are removed, as a
// number of hundredths.
std::optional<std::int64_t> hundredthsOf(const QString& text, int maxWhole) {
  // "1 234,5" becomes "1234,5" and is read as 1234 * 100 + 50 = 123450. A separator with nothing
  // after it is accepted, so "12," is 1200 while the user is still typing. A text that starts with
  // the separator or has a third decimal gives no value.
  const QString compact = withoutSpaces(text);
  qsizetype i = 0;
  std::int64_t whole = 0;
  while (i < compact.size() && asciiDigit(compact[i])) {
    // The digit count is limited before the digit is added, so whole stays far from overflowing.
    // Leading zeros count as digits too.
    if (i == maxWhole) return std::nullopt;
    whole = whole * 10 + (compact[i].unicode() - '0');
    ++i;
  }
  if (i == 0) return std::nullopt;
  std::int64_t fraction = 0;
  if (i < compact.size()) {
    if (compact[i] != QLatin1Char('.') && compact[i] != QLatin1Char(',')) return std::nullopt;
    ++i;
    int places = 0;
    while (i < compact.size()) {
      if (!asciiDigit(compact[i]) || places == 2) return std::nullopt;
      fraction = fraction * 10 + (compact[i].unicode() - '0');
      ++places;
      ++i;
    }
    // A single decimal stands for tenths: "5" means 50 hundredths, while "05" means 5.
    if (places == 1) fraction *= 10;
  }
  return whole * 100 + fraction;
}

// The magnitude of a signed whole number, exact for the smallest one too.
std::uint64_t magnitude(std::int64_t value) {
  // Negating the smallest signed value would overflow, so the subtraction is done unsigned, where
  // wrapping is defined. For -50 the cast gives 2^64 - 50, and 0 minus that wraps round to 50.
  return value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

QString sign(std::int64_t value) { return value < 0 ? QStringLiteral("-") : QString(); }

QString twoDigits(std::uint64_t value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

bool sameValue(const std::optional<std::int64_t>& a, const std::optional<std::int64_t>& b) { return a == b; }

// The calendar of the date input, in the theme's colours: the selected day filled with
// "action", today ringed in "rule", days out of range or of other months muted.
class AppDatePicker : public QCalendarWidget {
 public:
  explicit AppDatePicker(QWidget* parent) : QCalendarWidget(parent) {
    setGridVisible(false);
    setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    setFirstDayOfWeek(Qt::Monday);
    setLocale(QLocale(QLocale::French, QLocale::France));
    // The colours are read once, here. That is enough because DateInput::openPicker makes a new
    // calendar each time it opens.
    QPalette colours = palette();
    colours.setColor(QPalette::Base, rgba(pal().surface));
    colours.setColor(QPalette::Window, rgba(pal().surface));
    colours.setColor(QPalette::Text, rgba(pal().text));
    colours.setColor(QPalette::WindowText, rgba(pal().text));
    colours.setColor(QPalette::Highlight, rgba(pal().action));
    colours.setColor(QPalette::HighlightedText, rgba(pal().onAction));
    setPalette(colours);
    QTextCharFormat weekdays;
    weekdays.setForeground(rgba(pal().textMuted));
    weekdays.setFont(AppTypography::style(TextToken::caps, pal()).font);
    setHeaderTextFormat(weekdays);
    // QCalendarWidget colours the weekend days red by default, so both get the format of the other
    // headings.
    setWeekdayTextFormat(Qt::Saturday, weekdays);
    setWeekdayTextFormat(Qt::Sunday, weekdays);
    // The month bar in the theme's colours, its arrows the kit's chevrons.
    setStyleSheet(QStringLiteral("#qt_calendar_navigationbar { background: %1; }"
                                 " #qt_calendar_navigationbar QToolButton { color: %2; background: transparent;"
                                 " border: none; padding: 2px 6px; }")
                      .arg(rgba(pal().surface).name(), rgba(pal().text).name()));
    // These are the object names Qt gives its own month buttons. If one is not found, that button
    // simply keeps Qt's arrow.
    for (const auto& [name, icon] : {std::pair{"qt_calendar_prevmonth", AppIcon::chevronLeft},
                                     std::pair{"qt_calendar_nextmonth", AppIcon::chevronRight}}) {
      if (auto* button = findChild<QToolButton*>(QLatin1String(name))) {
        button->setIcon(QIcon(AppIcons::pixmap(icon, dpF(18), rgba(pal().textSecondary), devicePixelRatioF())));
      }
    }
  }

 protected:
  // Replaces Qt's cell painting entirely, so every state has to be drawn here. The selection goes
  // before the other states: a selected day that is also today is filled and has no ring, and its
  // ink ignores the muted cases.
  void paintCell(QPainter* painter, const QRect& rect, QDate date) const override {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF cell = QRectF(rect).adjusted(dpF(2), dpF(2), -dpF(2), -dpF(2));
    const bool selected = date == selectedDate();
    const bool enabled = date >= minimumDate() && date <= maximumDate();
    const bool outside = date.month() != monthShown() || date.year() != yearShown();
    painter->fillRect(rect, rgba(pal().surface));
    if (selected) {
      painter->setPen(Qt::NoPen);
      painter->setBrush(rgba(pal().action));
      painter->drawRoundedRect(cell, dpF(2), dpF(2));
    } else if (date == QDate::currentDate()) {
      painter->setPen(QPen(rgba(pal().rule), 1));
      painter->setBrush(Qt::NoBrush);
      // The half-pixel inset centres the one-pixel outline on whole pixels, which keeps it sharp
      // under antialiasing.
      painter->drawRoundedRect(cell.adjusted(0.5, 0.5, -0.5, -0.5), dpF(2), dpF(2));
    }
    const Argb ink = selected ? pal().onAction : (!enabled || outside) ? pal().textMuted : pal().text;
    painter->setPen(rgba(ink));
    painter->setFont(AppTypography::style(TextToken::dense, pal()).font);
    painter->drawText(rect, Qt::AlignCenter, QString::number(date.day()));
    painter->restore();
  }
};

}  // namespace

// Judges each character alone and ignores the text before the edit, so a paste keeps its allowed
// characters and loses the rest. With digits allowed, "12ab3" becomes "123".
InputFilter allowedCharacters(std::function<bool(QChar)> allowed) {
  return [allowed = std::move(allowed)](const QString&, const QString& proposed) {
    QString kept;
    kept.reserve(proposed.size());
    for (const QChar c : proposed) {
      if (allowed(c)) kept += c;
    }
    return kept;
  };
}

// Each ASCII letter becomes a slot for one digit and the other characters stay as separators:
// "dd/MM/yyyy" gives "##/##/####".
DateMaskFormatter DateMaskFormatter::ofPattern(const QString& pattern) {
  QString mask = pattern;
  for (QChar& c : mask) {
    if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))) {
      c = QLatin1Char('#');
    }
  }
  return DateMaskFormatter(mask);
}

// Lays out the digits afresh after every edit and ignores the separators typed. With the mask
// "##/##/####", going from "1" to "12" gives "12/", as the separator is added at once. Deleting
// that slash proposes "12", which is shorter than before, so it is not added again; otherwise
// Backspace could not get past it.
QString DateMaskFormatter::formatEditUpdate(const QString& before, const QString& proposed) const {
  QString digits;
  for (const QChar c : proposed) {
    if (asciiDigit(c)) digits += c;
  }
  QString result;
  qsizetype i = 0;
  qsizetype j = 0;
  // A separator is written here only while digits remain to follow it. Digits beyond the last slot
  // are dropped.
  while (i < mask_.size() && j < digits.size()) {
    if (mask_[i] == QLatin1Char('#')) {
      result += digits[j++];
    } else {
      result += mask_[i];
    }
    ++i;
  }
  // While typing (not deleting), the separator that follows the last digit is
  // written at once, so the caret lands where the next digit goes.
  if (proposed.size() >= before.size() && result.size() < mask_.size() && j == digits.size() && j > 0) {
    while (i < mask_.size() && mask_[i] != QLatin1Char('#')) result += mask_[i++];
  }
  return result;
}

// ValueField

ValueField::ValueField(QWidget* parent) : BoundTextField({}, 1, 1, parent) {
  // The suffix is a child of the line edit and lies over its right end. It lets mouse events
  // through, so a click on it still puts the caret into the field.
  suffix_ = plainLabel(lineEdit());
  suffix_->setAttribute(Qt::WA_TransparentForMouseEvents);
  suffix_->hide();
  lineEdit()->installEventFilter(this);
  // The suffix's width depends on its font, so it is placed again after each restyling.
  auto restyle = [this] {
    setTextFont(AppTypography::style(TextToken::numeric, pal()).font);
    styleLabel(suffix_, TextToken::body, pal().textMuted);
    placeEnd();
  };
  restyle();
  connect(&Theme::instance(), &Theme::changed, this, restyle);
}

void ValueField::setSuffix(const QString& suffix) {
  suffix_->setText(suffix);
  suffix_->setVisible(!suffix.isEmpty());
  placeEnd();
}
QString ValueField::suffix() const { return suffix_->text(); }

// The widget is placed in the line edit's coordinates, so it has to be a child of the line edit.
// The width is a logical one and serves as the height too.
void ValueField::reserveEnd(QWidget* widget, double width) {
  end_ = widget;
  end_width_ = width;
  placeEnd();
}

// Fills the field's right end from the edge inwards and sets the text margin to match. With no
// zoom, a width of 200, a button of 30 and a suffix of 10: the button starts at 167 and reserves
// 33, the suffix starts at 200 - 33 - 10 - 11 = 146, and the margin becomes 33 + 10 + 6 = 49.
void ValueField::placeEnd() {
  QLineEdit* edit = lineEdit();
  int reserved = 0;
  if (end_ != nullptr) {
    const int side = dp(end_width_);
    end_->setGeometry(edit->width() - side - dp(3), (edit->height() - side) / 2, side, side);
    reserved = side + dp(3);
  }
  // The text is tested rather than the visibility, because a label does not count as visible until
  // its window is shown, and the space is needed before that.
  if (!suffix_->text().isEmpty()) {
    const int width = suffix_->sizeHint().width();
    suffix_->setGeometry(edit->width() - reserved - width - dp(11), 0, width, edit->height());
    reserved += width + dp(6);
  }
  edit->setTextMargins(0, 0, reserved, 0);
}

bool ValueField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lineEdit()) {
    if (event->type() == QEvent::Resize) placeEnd();
    // focusLeft is the hook for what waits until typing is over: a duration is then rewritten in
    // its usual form, and an incomplete date is marked as wrong.
    if (event->type() == QEvent::FocusOut) {
      // The window losing activation or a popup opening leaves the field focused.
      const auto reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) focusLeft();
    }
  }
  return BoundTextField::eventFilter(watched, event);
}

// MoneyInput

std::optional<std::int64_t> MoneyInput::parse(const QString& text) { return hundredthsOf(text, 7); }

// Whole amounts are written without decimals and others with two: 120000 gives "1200", 1205 gives
// "12,05" and 1250 gives "12,50" with a comma as separator. No amount gives an empty text.
QString MoneyInput::format(std::optional<std::int64_t> cents, QChar decimalSeparator) {
  if (!cents) return {};
  // The magnitude is written and the sign put before it: -50 cents is "-0,50".
  const std::uint64_t amount = magnitude(*cents);
  const std::uint64_t euros = amount / 100;
  const std::uint64_t rest = amount % 100;
  QString text = sign(*cents) + QString::number(euros);
  if (rest != 0) text += decimalSeparator + twoDigits(rest);
  return text;
}

MoneyInput::MoneyInput(std::optional<std::int64_t> value, QWidget* parent) : ValueField(parent), value_(value) {
  setSuffix(QStringLiteral("€"));
  lineEdit()->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  setInputFilters({allowedCharacters(
      [](QChar c) { return asciiDigit(c) || c == QLatin1Char('.') || c == QLatin1Char(',') || c.isSpace(); })});
  // The base class is named because this class has its own setValue, which takes an amount instead
  // of text.
  BoundTextField::setValue(format(value_));
  connect(this, &BoundTextField::textEdited, this, &MoneyInput::edited);
  connect(this, &BoundTextField::submitted, this, [this] { emit submitted(); });
}

// value_ is taken over even when the text is left alone. Comparing parsed amounts rather than
// texts keeps the user's way of writing: a field that reads "12,5" is not turned into "12,50" when
// 1250 arrives.
void MoneyInput::setValue(std::optional<std::int64_t> value) {
  value_ = value;
  if (editor()->hasFocus() || sameValue(parse(text()), value)) return;
  BoundTextField::setValue(format(value));
  setErrorText({});
}

// An empty text is a valid absence of an amount and is reported as such. A text that cannot be
// read shows the error and emits nothing, so the owner keeps the last good amount. value_ is not
// written here but in setValue, when the owner answers.
void MoneyInput::edited(const QString& text) {
  if (text.trimmed().isEmpty()) {
    setErrorText({});
    emit changed(std::nullopt);
    return;
  }
  const auto parsed = parse(text);
  setErrorText(parsed ? QString() : invalid_text_);
  if (parsed && parsed != value_) emit changed(parsed);
}

// PercentInput

std::optional<std::int64_t> PercentInput::parse(const QString& text) {
  // Three whole digits are needed for 100, and the limit of 10000 hundredths then refuses what
  // lies above it: "100" passes, "100,01" gives 10001 and does not.
  const auto rate = hundredthsOf(text, 3);
  if (!rate || *rate > 10000) return std::nullopt;
  return rate;
}

QString PercentInput::format(std::optional<std::int64_t> hundredths, QChar decimalSeparator) {
  if (!hundredths) return {};
  const std::uint64_t rate = magnitude(*hundredths);
  const std::uint64_t whole = rate / 100;
  const std::uint64_t rest = rate % 100;
  QString text = sign(*hundredths) + QString::number(whole);
  if (rest == 0) return text;
  // Unlike an amount of money, a rate drops a trailing zero: 550 gives "5,5", while 555 gives
  // "5,55", 505 gives "5,05" and 500 gives "5".
  if (rest % 10 != 0) return text + decimalSeparator + twoDigits(rest);
  return text + decimalSeparator + QString::number(rest / 10);
}

PercentInput::PercentInput(std::optional<std::int64_t> value, QWidget* parent) : ValueField(parent), value_(value) {
  setSuffix(QStringLiteral("%"));
  lineEdit()->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  setInputFilters({allowedCharacters(
      [](QChar c) { return asciiDigit(c) || c == QLatin1Char('.') || c == QLatin1Char(',') || c.isSpace(); })});
  BoundTextField::setValue(format(value_));
  connect(this, &BoundTextField::textEdited, this, &PercentInput::edited);
}

void PercentInput::setValue(std::optional<std::int64_t> value) {
  value_ = value;
  if (editor()->hasFocus() || sameValue(parse(text()), value)) return;
  BoundTextField::setValue(format(value));
  setErrorText({});
}

// Unlike MoneyInput::edited, a text that cannot be read is also reported, as no value. With 550
// held, typing "200" shows the error and emits changed with nothing. Once the owner has taken that
// over, further unreadable edits are no longer reported.
void PercentInput::edited(const QString& text) {
  const auto parsed = parse(text);
  setErrorText(!text.trimmed().isEmpty() && !parsed ? invalid_text_ : QString());
  if (parsed != value_) emit changed(parsed);
}

// DurationInput

std::optional<std::int64_t> DurationInput::parse(const QString& text) {
  // Reads minutes ("90", "90 min") or hours with optional minutes ("1h30", "1:30", "2h"), after
  // removing spaces and capitals. "1 h 30" becomes "1h30": one leading digit, then "h", then two
  // digits, so 1 * 60 + 30 = 90.
  const QString compact = withoutSpaces(text.toLower());
  const auto unit = [](QStringView rest) {
    return rest.isEmpty() || rest == u"min" || rest == u"mn" || rest == u"m";
  };
  const auto leadingDigits = [&compact](qsizetype from) {
    qsizetype end = from;
    while (end < compact.size() && asciiDigit(compact[end])) ++end;
    return end - from;
  };
  const auto number = [&compact](qsizetype from, qsizetype count) {
    std::int64_t value = 0;
    for (qsizetype i = from; i < from + count; ++i) value = value * 10 + (compact[i].unicode() - '0');
    return value;
  };
  std::optional<std::int64_t> minutes;
  const qsizetype first = leadingDigits(0);
  // Four digits are enough for the largest duration, 1440. This form is tried first; it fails on
  // "h" or ":" because neither is a unit of minutes, which leads on to the hours form.
  if (first >= 1 && first <= 4 && unit(QStringView(compact).mid(first))) {
    minutes = number(0, first);
  } else if (first >= 1 && first <= 2 && first < compact.size() &&
             (compact[first] == QLatin1Char('h') || compact[first] == QLatin1Char(':'))) {
    const qsizetype from = first + 1;
    const qsizetype second = leadingDigits(from);
    std::int64_t rest = 0;
    if (from == compact.size()) {
      rest = 0;
    } else if (second >= 1 && second <= 2 && unit(QStringView(compact).mid(from + second))) {
      rest = number(from, second);
    } else {
      return std::nullopt;
    }
    // With an hour part the minutes must stay below 60: "1h75" is refused, though "135" alone is
    // accepted.
    if (rest > 59) return std::nullopt;
    minutes = number(0, first) * 60 + rest;
  }
  // The range is one minute to a whole day, so "24h" passes with 1440 while "0" and "24h01" do
  // not.
  if (!minutes || *minutes < 1 || *minutes > 1440) return std::nullopt;
  return minutes;
}

DurationInput::DurationInput(std::optional<std::int64_t> value, Format format, QWidget* parent)
    : ValueField(parent), value_(value), format_(std::move(format)) {
  // An empty std::function throws when called, and the text is formatted a few lines below, so the
  // default has to be in place first.
  if (!format_) format_ = [](std::int64_t minutes) { return AppFormats::of().duration(minutes); };
  setHintText(QStringLiteral("ex. 1\u00A0h\u00A030"));
  lineEdit()->setInputMethodHints(Qt::ImhPreferNumbers);
  setInputFilters({allowedCharacters([](QChar c) {
    return asciiDigit(c) || c.isSpace() || QStringLiteral("hHmMiInN:").contains(c);
  })});
  BoundTextField::setValue(value_ ? format_(*value_) : QString());
  connect(this, &BoundTextField::textEdited, this, &DurationInput::edited);
}

void DurationInput::setValue(std::optional<std::int64_t> value) {
  value_ = value;
  if (editor()->hasFocus() || sameValue(parse(text()), value)) return;
  BoundTextField::setValue(value ? format_(*value) : QString());
  setErrorText({});
}

void DurationInput::edited(const QString& text) {
  if (text.trimmed().isEmpty()) {
    setErrorText({});
    emit changed(std::nullopt);
    return;
  }
  const auto parsed = parse(text);
  setErrorText(parsed ? QString() : invalid_text_);
  if (parsed && parsed != value_) emit changed(parsed);
}

// Rewrites an accepted text in the usual form once the user leaves. A refused text stays for
// correction. The text comes from value_, so it shows what the owner last set: if the owner did
// not take the new duration, the former one returns.
void DurationInput::focusLeft() {
  if (!errorText().isEmpty() || !value_) return;
  replaceText(format_(*value_));
}

// DateInput

std::optional<QDate> DateInput::parse(const QString& text) {
  // Walks the layout and the text side by side, which the equal length makes possible. Digits
  // under d, M and y build up the three numbers, and any other character must match exactly. With
  // a layout of "dd/MM/yyyy", "05/03/2024" gives day 5, month 3 and year 2024, while "5/3/2024"
  // fails on its length.
  const QString layout = pattern();
  if (text.size() != layout.size()) return std::nullopt;
  int day = 0;
  int month = 0;
  int year = 0;
  for (qsizetype i = 0; i < layout.size(); ++i) {
    const QChar slot = layout[i];
    int* field = slot == QLatin1Char('d') ? &day : slot == QLatin1Char('M') ? &month : slot == QLatin1Char('y') ? &year : nullptr;
    if (field == nullptr) {
      if (text[i] != slot) return std::nullopt;
    } else {
      if (!asciiDigit(text[i])) return std::nullopt;
      *field = *field * 10 + (text[i].unicode() - '0');
    }
  }
  // QDate refuses what the calendar does not have (31/02, month 13) instead of rolling over.
  const QDate date(year, month, day);
  if (!date.isValid() || date < firstDate() || date > lastDate()) return std::nullopt;
  return date;
}

// The order and the slashes are written out here, while parse takes them from pattern(). The two
// have to be changed together, or the field could not read its own text.
QString DateInput::format(std::optional<QDate> date) {
  if (!date || !date->isValid()) return {};
  return QStringLiteral("%1/%2/%3")
      .arg(date->day(), 2, 10, QLatin1Char('0'))
      .arg(date->month(), 2, 10, QLatin1Char('0'))
      .arg(date->year(), 4, 10, QLatin1Char('0'));
}

DateInput::DateInput(std::optional<QDate> value, bool required, QWidget* parent)
    : ValueField(parent), value_(value), required_(required) {
  setHintText(QStringLiteral("JJ/MM/AAAA"));
  lineEdit()->setInputMethodHints(Qt::ImhPreferNumbers);
  const DateMaskFormatter mask = DateMaskFormatter::ofPattern(pattern());
  setInputFilters({[mask](const QString& before, const QString& proposed) {
    return mask.formatEditUpdate(before, proposed);
  }});
  // The mask lays all digits out again from the start and may add a separator, so counting back
  // removed characters would misplace the caret.
  setCaretToEndAfterFilter(true);
  calendar_ = new AppIconButton(AppIcon::calendar, QStringLiteral("Choisir dans le calendrier"), lineEdit());
  calendar_->setSide(30);
  calendar_->setFocusable(false);
  reserveEnd(calendar_, 30);
  connect(calendar_, &QAbstractButton::clicked, this, &DateInput::openPicker);
  BoundTextField::setValue(format(value_));
  connect(this, &BoundTextField::textEdited, this, &DateInput::edited);
}

void DateInput::setValue(std::optional<QDate> value) {
  value_ = value;
  if (editor()->hasFocus() || format(value) == text()) return;
  BoundTextField::setValue(format(value));
  setErrorText({});
}

// A text shorter than ten characters is still being typed and gets no error yet. Emptying a
// required date is not reported; focusLeft then brings back the date held.
void DateInput::edited(const QString& text) {
  if (text.isEmpty()) {
    setErrorText({});
    if (!required_) emit changed(std::nullopt);
    return;
  }
  if (const auto date = parse(text)) {
    setErrorText({});
    if (!value_ || *value_ != *date) emit changed(date);
  } else if (text.size() >= 10) {
    setErrorText(invalid_text_);
  }
}

// Judges what edited let pass as unfinished: leaving the field at "12/0" marks it as wrong. A
// required field left empty shows the owner's date again, and an optional one stays empty.
void DateInput::focusLeft() {
  const QString shown = text();
  if (shown.isEmpty()) {
    if (required_) {
      replaceText(format(value_));
      setErrorText({});
    }
    return;
  }
  if (!parse(shown)) setErrorText(invalid_text_);
}

void DateInput::openPicker() {
  // One dialog at a time: picker_ is set until the dialog is destroyed, which closing it brings
  // about.
  if (picker_ != nullptr) return;
  auto* dialog = new QDialog(window());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(QStringLiteral("Choisir une date"));
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(dp(16), dp(16), dp(16), dp(12));
  auto* calendar = new AppDatePicker(dialog);
  // The same bounds that parse checks, so a day picked here can also be read back from the text.
  calendar->setDateRange(firstDate(), lastDate());
  calendar->setSelectedDate(value_.value_or(QDate::currentDate()));
  column->addWidget(calendar);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new AppButton(QStringLiteral("Annuler"), dialog);
  cancel->setVariant(AppButtonVariant::ghost);
  auto* ok = new AppButton(QStringLiteral("OK"), dialog);
  buttons->addWidget(cancel);
  buttons->addWidget(ok);
  column->addLayout(buttons);
  QPalette colours = dialog->palette();
  colours.setColor(QPalette::Window, rgba(pal().surface));
  dialog->setPalette(colours);
  connect(cancel, &QAbstractButton::clicked, dialog, &QDialog::reject);
  connect(ok, &QAbstractButton::clicked, dialog, &QDialog::accept);
  // activated fires for a double click or Enter on a day, which then counts as OK. A single click
  // only moves the selection.
  connect(calendar, &QCalendarWidget::activated, dialog, &QDialog::accept);
  // accepted is emitted before the dialog is deleted, so the calendar can still be read. Naming
  // this field as the receiver drops the connection if the field goes first.
  connect(dialog, &QDialog::accepted, this, [this, calendar] { picked(calendar->selectedDate()); });
  connect(dialog, &QObject::destroyed, this, [this] { picker_ = nullptr; });
  picker_ = dialog;
  // open returns at once, so the result arrives through the connections above and not here.
  dialog->open();
}

void DateInput::picked(QDate date) {
  // replaceText and not setValue, because the field may have the focus and setValue would then
  // leave the old text standing.
  replaceText(format(date));
  setErrorText({});
  // Reported even when it is the day already held: the user chose it.
  emit changed(date);
}


// ---------------------------------------------------------------- PIN entry

namespace {

// Overwrites a PIN's characters before letting the text go.
void wipe(QString& text) {
  text.fill(QLatin1Char('\0'));
  text.clear();
}

// The thread and the slanted bars.
class Stitches : public QWidget {
 public:
  explicit Stitches(PinEntry* entry, int count) : QWidget(entry), entry_(entry), count_(count) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
  }
  // Room for the bars and the gaps between them plus a margin: four bars take 24 + 12 + 48 + 8 =
  // 92 logical pixels.
  QSize sizeHint() const override { return {dp(24 + 3 * count_ + 16 * (count_ - 1) + 8), dp(28)}; }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    // A click on the bars gives the focus to the entry, so that digits can be typed on the
    // keyboard.
    entry_->setFocus(Qt::MouseFocusReason);
    event->accept();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF(0, (height() - dpF(1.5)) / 2, width(), dpF(1.5)), entry_->threadColor());
    const double step = dpF(3 + 16);
    // The row of bars is centred: four bars take 12 + 48 = 60, so in a width of 92 the first
    // begins at 16 and the next ones follow every 19. The thread was drawn before and lies behind
    // them.
    const double row = dpF(3) * count_ + dpF(16) * (count_ - 1);
    double x = (width() - row) / 2;
    for (int i = 0; i < count_; ++i) {
      // Each bar is turned around its own centre; saving and restoring keeps the turn from adding
      // up over the bars.
      painter.save();
      painter.translate(x + dpF(1.5), height() / 2.0);
      painter.rotate(26);  // 0.4537856 radians, clockwise
      painter.setPen(Qt::NoPen);
      painter.setBrush(entry_->stitchColor(i));
      painter.drawRoundedRect(QRectF(-dpF(1.5), -dpF(11), dpF(3), dpF(22)), dpF(2), dpF(2));
      painter.restore();
      x += step;
    }
  }

 private:
  PinEntry* entry_;
  int count_;
};

}  // namespace

KeypadButton::KeypadButton(const QString& label, const QString& digit, AppIcon icon, QWidget* parent)
    : Pressable(parent), digit_(digit), icon_(icon) {
  setAccessibleNode(this, NodeRole::button);
  setAccessibleName(label);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  refreshInteraction();
}

QSize KeypadButton::sizeHint() const { return {dp(74), dp(62)}; }

QColor KeypadButton::fill(double hover) const {
  // The order decides between states: a disabled key shows no press, and a pressed one no hover.
  const AppPalette& p = pal();
  if (!isEnabled()) return rgba(p.surface);
  if (isDown()) return rgba(p.selection);
  return rgba(mix(p.surfaceMuted, over(p.hover, p.surfaceMuted), hover));
}

void KeypadButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const AppPalette& p = pal();
  const double hover = isEnabled() ? hoverAmount() : 0;
  // The key is drawn 5 pixels inside the widget on each side. The grid has no spacing, so drawn
  // keys stand 10 apart while the space between them still reacts to a click.
  const QRectF key = QRectF(rect()).adjusted(dpF(5), dpF(5), -dpF(5), -dpF(5));
  painter.setPen(QPen(rgba(mix(p.border, p.borderStrong, hover)), 1));
  painter.setBrush(fill(hover));
  painter.drawRoundedRect(key.adjusted(0.5, 0.5, -0.5, -0.5), dpF(2), dpF(2));
  const QColor ink = rgba(isEnabled() ? p.text : p.textMuted);
  if (!digit_.isEmpty()) {
    QFont font = AppTypography::style(TextToken::title, p).font;
    font.setPixelSize(dp(21));
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(key, Qt::AlignCenter, digit_);
  } else {
    AppIcons::paint(painter, icon_, key, dpF(22), rgba(isEnabled() ? p.textSecondary : p.textMuted));
  }
}

// Two texts are kept: buffer_ takes each key at once, and value_ is what the owner last set. The
// bars show value_, so a key appears there only after the owner has answered changed.
PinEntry::PinEntry(int length, QWidget* parent) : QWidget(parent), length_(std::max(1, length)) {
  setAccessibleNode(this, NodeRole::group, false);
  setAccessibleName(QStringLiteral("Code PIN à %1 chiffres").arg(length_));
  setFocusPolicy(Qt::StrongFocus);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(dp(28));
  stitches_ = new Stitches(this, length_);
  column->addWidget(stitches_);
  keypad_ = new QWidget(this);
  column->addWidget(keypad_, 0, Qt::AlignHCenter);
  buildKeypad();
  refresh();
  connect(&Theme::instance(), &Theme::changed, this, [this] { update(); });
}

PinEntry::~PinEntry() {
  // Each of the two can hold digits the other lacks, as buffer_ runs ahead until the owner
  // answers, so both are overwritten.
  wipe(buffer_);
  wipe(value_);
}

void PinEntry::buildKeypad() {
  for (KeypadButton* key : keys_) delete key;
  keys_.clear();
  // A widget accepts a new layout only when it has none, so the old one goes first.
  delete keypad_->layout();
  auto* grid = new QGridLayout(keypad_);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  // The tenth key is the 0, in the middle of the last row. The others fill rows of three: 7 goes
  // to row (7 - 1) / 3 = 2 and column 0.
  for (int digit = 1; digit <= 10; ++digit) {
    const int shown = digit % 10;
    auto* key = new KeypadButton(QString::number(shown), QString::number(shown), AppIcon::none, keypad_);
    connect(key, &QAbstractButton::clicked, this, [this, shown] { append(shown); });
    grid->addWidget(key, digit == 10 ? 3 : (digit - 1) / 3, digit == 10 ? 1 : (digit - 1) % 3);
    keys_.push_back(key);
  }
  if (action_) {
    auto* key = new KeypadButton(action_->label, {}, action_->icon, keypad_);
    key->setToolTip(plainToolTip(action_->label));
    connect(key, &QAbstractButton::clicked, this, &PinEntry::actionPressed);
    grid->addWidget(key, 3, 0);
    keys_.push_back(key);
  } else {
    // Without an action, an empty cell of a key's size keeps its place.
    grid->addItem(new QSpacerItem(dp(74), dp(62), QSizePolicy::Fixed, QSizePolicy::Fixed), 3, 0);
  }
  auto* erase = new KeypadButton(delete_label_, {}, AppIcon::backspace, keypad_);
  connect(erase, &QAbstractButton::clicked, this, &PinEntry::removeLast);
  grid->addWidget(erase, 3, 2);
  // The delete key has to stay last, since setLabels finds it as keys_.back().
  keys_.push_back(erase);
  // New keys start out enabled, so the present state is applied to them after each rebuilding.
  for (KeypadButton* key : keys_) key->setEnabled(enabled_);
}

void PinEntry::setValue(const QString& value) {
  // Both texts must match before the call can be skipped. An owner that refuses a key sets the
  // former value again: with value_ at two digits and buffer_ at three, the call must go on to
  // drop the third.
  if (value == value_ && value == buffer_) return;
  // `value` may be the buffer itself (an owner answering `changed` at once).
  const QString next(value.constData(), value.size());
  wipe(value_);
  wipe(buffer_);
  value_ = next;
  buffer_ = next;
  refresh();
}

void PinEntry::setInputEnabled(bool enabled) {
  enabled_ = enabled;
  for (KeypadButton* key : keys_) key->setEnabled(enabled);
  update();
}

void PinEntry::setError(bool error) {
  error_ = error;
  refresh();
}

void PinEntry::setLabels(const QString& semanticLabel, const QString& deleteLabel) {
  setAccessibleName(semanticLabel);
  delete_label_ = deleteLabel;
  keys_.back()->setAccessibleName(deleteLabel);
}

void PinEntry::setAction(const PinKeypadAction& action) {
  action_ = action;
  buildKeypad();
}

QColor PinEntry::threadColor() const { return rgba(error_ ? pal().danger : pal().borderStrong); }

QColor PinEntry::stitchColor(int index) const {
  const AppPalette& p = pal();
  // The stitches follow the owner's value, not keys still on their way.
  if (index >= value_.size()) return rgba(p.border);
  if (error_) return rgba(p.danger);
  return rgba(index == length_ - 1 ? p.brandAccent : p.text);
}

void PinEntry::refresh() {
  // The node's value tells how many digits are entered, such as "2/4", and not the digits
  // themselves.
  setProperty("nodeValue", QStringLiteral("%1/%2").arg(value_.size()).arg(length_));
  stitches_->update();
}

// Further keys are refused once the buffer is full. A slot of changed may call setValue and so
// shorten buffer_, which is why the length is checked again before completed is emitted: an owner
// that clears the entry gets no completed.
void PinEntry::append(int digit) {
  if (!enabled_ || buffer_.size() >= length_) return;
  buffer_ += QChar(u'0' + digit);
  emit changed(buffer_);
  if (buffer_.size() == length_) emit completed(buffer_);
}

void PinEntry::removeLast() {
  if (!enabled_ || buffer_.isEmpty()) return;
  // chop only shortens the text, so the digit is overwritten first.
  buffer_[buffer_.size() - 1] = QLatin1Char('\0');
  buffer_.chop(1);
  emit changed(buffer_);
}

void PinEntry::keyPressEvent(QKeyEvent* event) {
  // A digit is accepted even while input is off, when append does nothing with it. Other keys are
  // ignored and go on to the parent, where Enter or Escape may serve a dialog.
  if (const auto digit = digitOf(*event)) {
    event->accept();
    append(*digit);
    return;
  }
  if (event->key() == Qt::Key_Backspace) {
    event->accept();
    removeLast();
    return;
  }
  event->ignore();
}

void PinEntry::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_) return;
  shown_ = true;
  // After the first frame, so that the window that shows the entry has taken focus.
  if (autofocus_) {
    // The entry may be hidden again before the timer runs, hence the check. With the entry as
    // context, the call is dropped if it is deleted meanwhile.
    QTimer::singleShot(0, this, [this] {
      if (isVisible()) setFocus(Qt::OtherFocusReason);
    });
  }
}


// ---------------------------------------------------------------- search select

namespace {

// An option's label on two lines at most, the second ended with "…" when the label goes
// on; the row then shows the whole label as its tooltip (two acts whose labels part only
// after two lines would otherwise read alike).
class TwoLineLabel : public QLabel {
 public:
  TwoLineLabel(const QString& text, QWidget* tipHolder, QWidget* parent)
      : QLabel(parent), full_(text), tip_holder_(tipHolder) {
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    setText(text);
  }
  bool cut() const { return text() != full_; }

 protected:
  // The text is fitted again from full_ on every resize, so a row that grows wider gets back what
  // was cut. The tooltip goes to the row, because OptionRow makes its children transparent to the
  // mouse.
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    const QString shown = fitted(contentsRect().width());
    if (shown != text()) setText(shown);
    tip_holder_->setToolTip(cut() ? plainToolTip(full_) : QString());
  }

 private:
  // Lets Qt break the full label at this width and keeps the first line. On reaching the second,
  // it elides all the remaining text to one line; if nothing had to go, the label fits and is
  // returned whole. A label of one line leaves the loop without getting there. Before the first
  // layout the width can be 0, and the full text is returned.
  QString fitted(int width) const {
    if (width <= 0) return full_;
    QTextLayout layout(full_, font());
    layout.beginLayout();
    QString kept;
    for (int n = 0;; ++n) {
      QTextLine line = layout.createLine();
      if (!line.isValid()) break;
      line.setLineWidth(width);
      if (n == 1) {
        const QString rest = full_.mid(line.textStart());
        const QString last = QFontMetrics(font()).elidedText(rest, Qt::ElideRight, width);
        layout.endLayout();
        return last == rest ? full_ : kept + last;
      }
      kept += full_.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return full_;
  }

  QString full_;
  QWidget* tip_holder_;
};

}  // namespace

QString SelectOption::searchText() const {
  if (code.isEmpty()) return label;
  if (label.isEmpty()) return code;
  return code + QLatin1Char(' ') + label;
}

OptionRow::OptionRow(const SelectOption& option, bool highlighted, QWidget* parent)
    : Pressable(parent), highlighted_(highlighted) {
  setAccessibleNode(this, NodeRole::button);
  setAccessibleName(option.code.isEmpty() ? option.label : option.code + QLatin1Char(' ') + option.label);
  setProperty("selected", highlighted);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(dp(12), dp(8), dp(12), dp(8));
  row->setSpacing(0);
  if (option.icon != AppIcon::none) {
    auto* icon = plainLabel(this);
    icon->setPixmap(AppIcons::pixmap(option.icon, dpF(16), rgba(pal().primary), devicePixelRatioF()));
    row->addWidget(icon);
    row->addSpacing(dp(8));
  }
  if (option.color.isValid()) {
    row->addWidget(new AppSwatch(option.color, 10, {}, this));
    row->addSpacing(dp(8));
  }
  if (!option.code.isEmpty()) {
    auto* code = new CodeText(option.code, this);
    code->setHighlighted(true);
    code->setMinimumWidth(dp(64));
    row->addWidget(code);
    row->addSpacing(dp(10));
  }
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  auto* label = new TwoLineLabel(option.label, this, this);
  if (option.icon != AppIcon::none) {
    styleLabel(label, TextToken::body, pal().primary);
  } else {
    styleLabel(label, TextToken::body);
  }
  // The limit is measured after the styling, as it depends on the label's font.
  label->setMaximumHeight(2 * label->fontMetrics().lineSpacing());
  texts->addWidget(label);
  if (!option.subtitle.isEmpty()) {
    auto* subtitle = plainLabel(option.subtitle, this);
    styleLabel(subtitle, TextToken::caption, pal().textMuted);
    texts->addWidget(subtitle);
  }
  row->addLayout(texts, 1);
  if (!option.trailing.isEmpty()) {
    row->addSpacing(dp(8));
    auto* trailing = plainLabel(option.trailing, this);
    styleLabel(trailing, TextToken::caption);
    row->addWidget(trailing);
  }
  // The whole row acts as one button: clicks and hovering pass through the children to it. This
  // has to come after all children are made.
  for (QWidget* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void OptionRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (highlighted_) {
    painter.fillRect(rect(), rgba(pal().selection));
  } else if (hoverAmount() > 0) {
    const QColor h = rgba(pal().hover);
    // The hover colour fades in by its alpha: at half the hover amount, an alpha of 20 is painted
    // as 10.
    painter.fillRect(rect(), QColor(h.red(), h.green(), h.blue(), static_cast<int>(h.alpha() * hoverAmount())));
  }
}

SelectOptionsView::SelectOptionsView(QWidget* parent) : QWidget(parent) {
  auto* box = new QVBoxLayout(this);
  // The margin of one pixel leaves the border drawn in paintEvent uncovered.
  box->setContentsMargins(1, 1, 1, 1);
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  box->addWidget(scroll_);
  list_ = new QWidget;
  new QVBoxLayout(list_);
  scroll_->setWidget(list_);
  // QScrollArea::setWidget turns the automatic background on, so it can be switched off only
  // afterwards. The surface painted by this view then shows through.
  list_->setAutoFillBackground(false);
}

// Builds all rows anew. Old rows are deleted at once rather than later, so they do not count in
// the height that contentHeight measures right after.
void SelectOptionsView::setOptions(const std::vector<SelectOption>& options, int highlighted) {
  delete list_->layout();
  for (QWidget* child : list_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
  rows_.clear();
  titles_.clear();
  auto* column = new QVBoxLayout(list_);
  column->setContentsMargins(0, dp(4), 0, dp(4));
  column->setSpacing(0);
  for (std::size_t i = 0; i < options.size(); ++i) {
    const QString& section = options[i].section;
    // A title is added wherever the section differs from that of the option before. Options of one
    // section must therefore stand together, or its title appears again.
    if (!section.isEmpty() && (i == 0 || options[i - 1].section != section)) {
      const int above = dp(i == 0 ? 8 : 12);
      auto* title = new QWidget(list_);
      auto* inset = new QVBoxLayout(title);
      inset->setContentsMargins(dp(12), above, dp(12), dp(4));
      inset->addWidget(new CapsText(section, rgba(pal().textMuted), 0.88, title));
      column->addWidget(title);
      // Shown now, not after the event loop, so that the list measures them at once.
      title->show();
      titles_.emplace_back(section, above);
    }
    auto* row = new OptionRow(options[i], static_cast<int>(i) == highlighted, list_);
    connect(row, &QAbstractButton::clicked, this, [this, i] { emit chosen(static_cast<int>(i)); });
    column->addWidget(row);
    row->show();
    rows_.push_back(row);
  }
  column->addStretch(1);
  if (highlighted >= 0 && highlighted < static_cast<int>(rows_.size())) {
    // The highlighted row sits in the middle of the list.
    OptionRow* row = rows_[static_cast<std::size_t>(highlighted)];
    // The rows are new and have no positions yet; sizing the list first gives the scrolling
    // something to measure.
    list_->adjustSize();
    scroll_->ensureWidgetVisible(row, 0, scroll_->height() / 2);
  }
}

std::vector<std::pair<QString, int>> SelectOptionsView::sectionTitles() const { return titles_; }

int SelectOptionsView::contentHeight() const {
  // The rows' own height, up to 320; the border adds one pixel above and below.
  list_->layout()->activate();
  // Rows of 100 pixels give 102. Longer lists stop at 320, border included, and scroll inside.
  return std::min(dp(320), list_->layout()->sizeHint().height() + 2);
}

void SelectOptionsView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(rgba(pal().borderStrong), 1));
  painter.setBrush(rgba(pal().surface));
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), dpF(2), dpF(2));
}

SearchSelect::SearchSelect(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(dp(8));
  field_ = new QLineEdit(this);
  field_->setInputMethodHints(Qt::ImhNoPredictiveText);
  auto* select = field_->addAction(QIcon(AppIcons::pixmap(AppIcon::chevronDown, dpF(18), rgba(pal().textMuted),
                                                           devicePixelRatioF())),
                                   QLineEdit::TrailingPosition);
  // The chevron is decoration: a disabled action does not react to clicks.
  select->setEnabled(false);
  field_->installEventFilter(this);
  column->addWidget(field_);
  chip_box_ = new QWidget(this);
  new WrapLayout(chip_box_, 6, 6);
  chip_box_->hide();
  column->addWidget(chip_box_);
  // The list has no parent yet because the select may not be in its window. refreshList moves it
  // into the window, where it can float over the fields below.
  list_ = new SelectOptionsView(nullptr);
  list_->hide();
  connect(list_, &SelectOptionsView::chosen, this, [this](int index) {
    if (index < 0 || index >= static_cast<int>(shown_.size())) return;
    pick(shown_[static_cast<std::size_t>(index)]);
  });
  // Each edit changes the matches, so the highlight returns to the first one, and a list closed by
  // a pick opens again.
  connect(field_, &QLineEdit::textEdited, this, [this] {
    highlighted_ = 0;
    open_ = true;
    refreshList();
  });
}

SearchSelect::~SearchSelect() {
  *alive_ = false;
  // The list belongs to the window and not to this widget, so it would stay behind without this.
  delete list_;
}

void SearchSelect::setOptions(const std::vector<SelectOption>& options) {
  options_ = options;
  refreshList();
}
void SearchSelect::setSelected(const std::vector<SelectOption>& selected) {
  selected_ = selected;
  rebuildChips();
  refreshList();
}
void SearchSelect::setSuggestions(const std::vector<SelectOption>& suggestions) {
  suggestions_ = suggestions;
  rebuildChips();
}
void SearchSelect::setMultiple(bool multiple, int maxRepeat) {
  multiple_ = multiple;
  max_repeat_ = std::max(1, maxRepeat);
  rebuildChips();
}
void SearchSelect::setSelectedChipsShown(bool shown) {
  selected_chips_ = shown;
  rebuildChips();
}
void SearchSelect::setHintText(const QString& hint) { field_->setPlaceholderText(hint); }
void SearchSelect::setRemoveTooltip(const QString& tooltip) {
  remove_tooltip_ = tooltip;
  rebuildChips();
}
void SearchSelect::setCapitalization(Capitalization capitalization) {
  field_->setInputMethodHints(Qt::ImhNoPredictiveText |
                              (capitalization == Capitalization::none ? Qt::ImhNoAutoUppercase : Qt::ImhNone));
}
void SearchSelect::setCreate(Create create, std::function<QString(const QString&)> label) {
  create_ = std::move(create);
  create_label_ = std::move(label);
}

QStringList SearchSelect::ids() const {
  QStringList ids;
  for (const SelectOption& option : selected_) ids << option.value;
  return ids;
}

int SearchSelect::countOf(const QString& value) const {
  return static_cast<int>(std::count_if(selected_.begin(), selected_.end(),
                                        [&value](const SelectOption& o) { return o.value == value; }));
}

// Emits the list as it would become and leaves selected_ for the owner to set. With "a" chosen,
// adding "b" proposes "a", "b" when several are allowed and "b" alone otherwise. A value already
// chosen as often as allowed changes nothing.
void SearchSelect::add(const QString& value) {
  if (countOf(value) >= max_repeat_) return;
  emit changed(multiple_ ? ids() << value : QStringList{value});
}

void SearchSelect::remove(const QString& value) {
  QStringList next = ids();
  // The last occurrence goes, so the order of the earlier ones stays: removing "a" from "a", "b",
  // "a" leaves "a", "b".
  const auto last = next.lastIndexOf(value);
  if (last < 0) return;
  next.removeAt(last);
  emit changed(next);
}

// The option is taken by value because refreshList replaces shown_, where it comes from. open_ is
// cleared first for another reason: an owner answering changed through setSelected leads to
// refreshList, which then hides the list instead of rebuilding it and deleting the row whose click
// is still being handled.
void SearchSelect::pick(SelectOption option) {
  // The list closes on a pick, so that it does not cover the fields below; typing, an
  // arrow key or a click opens it again.
  open_ = false;
  field_->clear();
  choose(option);
  refreshList();
}

void SearchSelect::choose(const SelectOption& option) {
  // The row that offers a new entry has no id yet. create_ gets the typed text and a callback, and
  // the id it hands back is added like a picked one; no id adds nothing.
  if (!option.create) {
    add(option.value);
    return;
  }
  if (!create_) return;
  // The answer is dropped when the select has gone meanwhile.
  create_(option.query, [this, alive = alive_](std::optional<QString> id) {
    if (*alive && id) add(*id);
  });
}

// Compares folded labels and does not look at the codes. The first option with an equal label
// wins.
std::optional<SelectOption> SearchSelect::exactMatch(const QString& text) const {
  const QString folded = foldForSearch(text);
  for (const SelectOption& option : options_) {
    if (foldForSearch(option.label) == folded) return option;
  }
  return std::nullopt;
}

// Collects matches in the owner's order up to max_options_. Where several may be chosen, values
// already used as often as allowed are left out; a single choice stays listed.
std::vector<SelectOption> SearchSelect::listed(const QString& text) const {
  const QString query = text.trimmed();
  std::vector<SelectOption> result;
  for (const SelectOption& option : options_) {
    if (static_cast<int>(result.size()) >= max_options_) break;
    if (multiple_ && countOf(option.value) >= max_repeat_) continue;
    if (matchesSearch(option.searchText(), query)) result.push_back(option);
  }
  // The offer to create comes last and on top of the limit. exactMatch looks through all options,
  // also those cut off or already chosen, so an existing label is not offered as new.
  if (create_ && !query.isEmpty() && !exactMatch(query)) {
    SelectOption create;
    create.label = create_label_ ? create_label_(query) : query;
    create.icon = AppIcon::add;
    create.create = true;
    create.query = query;
    result.push_back(create);
  }
  return result;
}

void SearchSelect::refreshList() {
  shown_ = listed(field_->text());
  // A shorter list may end before the old highlight. The inner max keeps the upper bound at 0 for
  // an empty list, since std::clamp needs bounds in order.
  highlighted_ = std::clamp(highlighted_, 0, std::max(0, static_cast<int>(shown_.size()) - 1));
  const bool show = open_ && field_->hasFocus() && !shown_.empty();
  if (!show) {
    list_->hide();
    return;
  }
  QWidget* host = window();
  // setParent hides a widget, so it is called only when the window has changed, and the list is
  // shown again below. The options come before placeList, which takes its height from the new
  // rows.
  if (list_->parentWidget() != host) list_->setParent(host);
  list_->setOptions(shown_, highlighted_);
  chooseSide();
  placeList();
  list_->show();
  list_->raise();
}

// Opens upwards only if less than 160 logical pixels are free below and there is more room above.
// In a window of 600, a field at 500 with a height of 40 has 60 below and 500 above, so its list
// opens up.
bool OptionsSide::opensUp(const QWidget* field) {
  const QWidget* host = field->window();
  const int y = field->mapTo(host, QPoint(0, 0)).y();
  const int below = host->height() - y - field->height();
  const int above = y;
  return !(below >= dp(160) || below >= above);
}

bool OptionsSide::closesOnEscape(QEvent* event, QWidget* list) {
  if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  // Plain Escape is taken only while the list is visible, so the next one reaches the dialog
  // around the field.
  if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier || !list->isVisible()) return false;
  // Taking the override keeps the key from the shortcuts; the key press itself then closes.
  event->accept();
  if (event->type() == QEvent::KeyPress) list->hide();
  return true;
}

// The list is as wide as the field and stands 4 logical pixels away. Below a field at 100 with a
// height of 40 it starts at 144; above a field at 500, a list of 200 starts at 296.
QRect OptionsSide::listGeometry(const QWidget* field, bool up, int height) {
  const QPoint at = field->mapTo(field->window(), QPoint(0, 0));
  const int y = up ? at.y() - height - dp(4) : at.y() + field->height() + dp(4);
  return {at.x(), y, field->width(), height};
}

void SearchSelect::chooseSide() {
  QWidget* host = window();
  // While the field is hidden its position says nothing useful, so the side chosen before is kept.
  if (host == nullptr || !field_->isVisible()) return;
  up_ = OptionsSide::opensUp(field_);
}

void SearchSelect::placeList() {
  QWidget* host = window();
  if (host == nullptr) return;
  list_->setGeometry(OptionsSide::listGeometry(field_, up_, list_->contentHeight()));
}

void SearchSelect::rebuildChips() {
  for (AppChip* chip : chips_) delete chip;
  chips_.clear();
  const QStringList chosen = ids();
  std::vector<SelectOption> shown;
  for (const SelectOption& option : selected_) {
    const bool suggested = std::any_of(suggestions_.begin(), suggestions_.end(),
                                       [&option](const SelectOption& s) { return s.value == option.value; });
    // A chosen value that is also a suggestion is skipped here, because it appears once in the
    // suggestion's place, marked as chosen.
    if (!suggested && selected_chips_) shown.push_back(option);
  }
  // When the owner shows the chosen values as rows, a suggestion already chosen as often
  // as allowed is left out rather than shown a second time.
  for (const SelectOption& option : suggestions_)
    if (selected_chips_ || countOf(option.value) < max_repeat_) shown.push_back(option);
  for (const SelectOption& option : shown) {
    ChipContent content;
    content.label = option.label;
    content.swatch = option.color;
    content.focusable = false;
    content.selected = selected_chips_ && chosen.contains(option.value);
    content.removable = content.selected;
    content.removeTooltip = remove_tooltip_;
    auto* chip = new AppChip(content, chip_box_);
    chip->setMaximumWidth(dp(240));
    // The option is copied into the handler, as the list it comes from ends with this method. A
    // click on the chip adds the value, and its remove button takes one occurrence away.
    connect(chip, &QAbstractButton::clicked, this, [this, option] { choose(option); });
    connect(chip, &AppChip::removeRequested, this, [this, value = option.value] { remove(value); });
    chip_box_->layout()->addWidget(chip);
    chips_.push_back(chip);
  }
  chip_box_->setVisible(!chips_.empty());
}

bool SearchSelect::eventFilter(QObject* watched, QEvent* event) {
  if (watched != field_) return QWidget::eventFilter(watched, event);
  if (OptionsSide::closesOnEscape(event, list_)) return true;
  switch (event->type()) {
    case QEvent::FocusIn:
      highlighted_ = 0;
      open_ = true;
      // The field first comes into view (the scroll areas around it would bring it only
      // after this), so that the list opens on the side that has room in the window.
      for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(w)) scroll->ensureWidgetVisible(this);
      }
      refreshList();
      break;
    case QEvent::FocusOut: {
      const auto reason = static_cast<QFocusEvent*>(event)->reason();
      // These two reasons leave the field focused within its window, so the list and the typed
      // text stay.
      if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) break;
      open_ = false;
      list_->hide();
      // The typed text is kept only when it names an option exactly; nothing is created here.
      const QString query = field_->text().trimmed();
      field_->clear();
      if (!query.isEmpty()) {
        if (const auto match = exactMatch(query)) add(match->value);
      }
      break;
    }
    case QEvent::MouseButtonPress:
      // Opens a list that a pick or Escape has closed. While text is typed and the list is open, a
      // click just moves the caret and keeps the highlight.
      if (field_->text().isEmpty() || !list_->isVisible()) {
        if (field_->text().isEmpty()) highlighted_ = 0;
        open_ = true;
        refreshList();
      }
      break;
    case QEvent::Move:
    case QEvent::Resize:
      // The list is no child of the field and does not follow it, so the side and place are worked
      // out again.
      if (list_->isVisible()) {
        chooseSide();
        placeList();
      }
      break;
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      switch (key->key()) {
        case Qt::Key_Down:
        case Qt::Key_Up:
          // With nothing to move through, the key is left to the field.
          if (shown_.empty()) return false;
          // A closed list opens on its first option: the first arrow shows it, the next moves.
          if (!list_->isVisible()) {
            highlighted_ = 0;
          } else {
            // The highlight stops at both ends and does not wrap round.
            highlighted_ = std::clamp(highlighted_ + (key->key() == Qt::Key_Down ? 1 : -1), 0,
                                      static_cast<int>(shown_.size()) - 1);
          }
          open_ = true;
          refreshList();
          return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
          // Only an option the user sees is picked; with the list closed the key goes on to
          // the form or dialog around the field.
          if (list_->isVisible() && !shown_.empty()) {
            pick(shown_[static_cast<std::size_t>(highlighted_)]);
          } else {
            key->ignore();
          }
          return true;
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
          if (field_->text().isEmpty() && !selected_.empty()) {
            // A held Backspace that has just emptied the text must not go on to remove chosen
            // values, so only a fresh press removes one. The repeated presses are still swallowed.
            if (!key->isAutoRepeat()) remove(selected_.back().value);
            return true;
          }
          if (field_->text().isEmpty()) {
            // Nothing to remove: the key goes on to the parent, past the field.
            key->ignore();
            return true;
          }
          break;
        default: break;
      }
      break;
    }
    default: break;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace client
