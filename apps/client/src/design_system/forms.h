// The kit's plain text entry: the bound text field, field rows, labelled fields,
// the drop-down choice, the search field and the password field. Controlled: the
// owner sets values; edits, picks and button presses are reported by signals.
#pragma once

#include <QtCore/qvariant.h>
#include <QtWidgets/qcombobox.h>
#include <QtWidgets/qlayout.h>
#include <QtWidgets/qlineedit.h>
#include <QtWidgets/qwidget.h>

#include <QtCore/qdatetime.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "design_system/actions.h"
#include "design_system/icons.h"
#include "design_system/layout.h"

class QLabel;
class QPlainTextEdit;
class QScrollArea;

namespace client {

class AppChip;
class AppIconButton;

// Rewrites the text an edit proposes (typed or pasted alike), given the text before it.
using InputFilter = std::function<QString(const QString& before, const QString& proposed)>;

enum class Capitalization : std::uint8_t { none, words, sentences, characters };

// A text field showing a value its owner holds, never overwriting the user's typing:
// a new value replaces the text only while the field has no focus. One line, or
// several in a multi-line box; the error line sits under it.
class BoundTextField : public QWidget {
  Q_OBJECT

 public:
  // `maxLines` 1 is a single-line field; `minLines` the height kept when shorter.
  explicit BoundTextField(const QString& value = {}, int maxLines = 1, int minLines = 1, QWidget* parent = nullptr);

  void setValue(const QString& value);
  // Replaces the text even while the field has focus (the user's own pick).
  void replaceText(const QString& value);
  QString text() const;
  void setHintText(const QString& hint);
  // Empty clears the error.
  void setErrorText(const QString& error);
  QString errorText() const;
  void setInputFilters(std::vector<InputFilter> filters) { filters_ = std::move(filters); }
  // Input-method hints only: the text typed is not changed.
  void setCapitalization(Capitalization capitalization);
  void setTextFont(const QFont& font);
  void setAutofocus(bool autofocus) { autofocus_ = autofocus; }
  bool multiLine() const { return box_ != nullptr; }
  Qt::InputMethodHints inputHints() const;
  QWidget* editor() const;
  QLineEdit* lineEdit() const { return line_; }
  // The caret position (single line).
  int cursorPosition() const;
  // After a filter rewrote an edit, the caret goes to the end of the text rather than
  // staying where the user typed (a mask re-lays the whole text).
  void setCaretToEndAfterFilter(bool toEnd) { caret_to_end_ = toEnd; }

 signals:
  void textEdited(const QString& text);
  void submitted(const QString& text);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void edited(const QString& proposed);
  QLineEdit* line_ = nullptr;
  QPlainTextEdit* box_ = nullptr;
  QLabel* error_;
  QString before_;
  std::vector<InputFilter> filters_;
  bool autofocus_ = false;
  bool shown_ = false;
  bool filtering_ = false;
  bool caret_to_end_ = false;
};

// Form fields side by side in equal shares, 12 apart, from a logical width of 420;
// stacked below it.
class FieldRow : public ItemListLayout {
 public:
  explicit FieldRow(QWidget* parent = nullptr);
  static constexpr double wideFrom = 420;
  static constexpr int gap = 12;
  // Whether a width in pixels lays the fields side by side (at the current zoom).
  static bool sideBySide(int width);

  QSize sizeHint() const override;
  QSize minimumSize() const override;
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;

 private:
  int arrange(const QRect& rect, bool apply) const;
};

// A label above a control; the dense form has a small label and may show a note
// beside the control.
class LabeledField : public QWidget {
  Q_OBJECT

 public:
  // Takes `control`.
  LabeledField(const QString& label, QWidget* control, bool dense = false, const QString& note = {},
               QWidget* parent = nullptr);
  QLabel* label() const { return label_; }
  QLabel* note() const { return note_; }

 private:
  QLabel* label_;
  QLabel* note_ = nullptr;
};

// A drop-down choice among a few values. Its shown value changes only through
// setValue; a pick is reported by `picked`.
class AppSelect : public QComboBox {
  Q_OBJECT

 public:
  explicit AppSelect(QWidget* parent = nullptr);
  void setItems(const std::vector<std::pair<QVariant, QString>>& items);
  // An invalid value shows the hint.
  void setValue(const QVariant& value);
  QVariant value() const { return value_; }
  void setHint(const QString& hint);
  void setMenuMaxHeight(int height);
  // The list opens with the current value's row highlighted, or the first row without a
  // value, so that the first arrow moves on from a row the user sees.
  void showPopup() override;

 signals:
  void picked(const QVariant& value);

 protected:
  // The kit's chevron, in the theme's colour, in place of the style's arrow.
  void paintEvent(QPaintEvent* event) override;
  // A closed select left without the focus is passed over by the wheel, which scrolls the
  // page: its value changes only by a choice the user sees.
  void wheelEvent(QWheelEvent* event) override;

 private:
  void showValue();
  QVariant value_;
};

// A search box with a leading icon and, when its owner listens, a clear button.
class SearchField : public QLineEdit {
  Q_OBJECT

 public:
  explicit SearchField(const QString& hint = {}, AppIcon icon = AppIcon::search, QWidget* parent = nullptr);
  // Shows the clear button (reported by `clearRequested`) with its tooltip.
  void setClearable(bool clearable, const QString& tooltip = {});
  AppIconButton* clearButton() const { return clear_; }
  void setCapitalization(Capitalization capitalization);

 signals:
  void clearRequested();
  void submitted(const QString& text);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeButton();
  AppIconButton* clear_;
  AppIcon icon_;
};

// A masked field with a show/hide button; the owner flips visibility on
// `visibilityToggleRequested`.
class PasswordField : public QWidget {
  Q_OBJECT

 public:
  explicit PasswordField(const QString& label, QWidget* parent = nullptr);
  void setPasswordVisible(bool visible);
  bool passwordVisible() const;
  void setLabels(const QString& show, const QString& hide);
  void setHelperText(const QString& helper);
  void setErrorText(const QString& error);
  QLineEdit* lineEdit() const { return edit_; }
  AppIconButton* toggleButton() const { return toggle_; }
  QString shownText() const;

 signals:
  void visibilityToggleRequested();
  void textEdited(const QString& text);
  void submitted(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refreshNote();
  QLabel* label_;
  QLineEdit* edit_;
  AppIconButton* toggle_;
  QLabel* note_;
  QString helper_;
  QString error_;
  QString show_label_ = QStringLiteral("Afficher le mot de passe");
  QString hide_label_ = QStringLiteral("Masquer le mot de passe");
};

// ---------------------------------------------------------------- value inputs
//
// Fields that read typed text into the unit the application stores (cents,
// hundredths of a percent, minutes, a day), show the owner's value back in French and
// report only valid values. The owner's value replaces the text only while the field
// has no focus and the text does not already read as that value.

// Lets in only the characters a predicate accepts, typed or pasted.
InputFilter allowedCharacters(std::function<bool(QChar)> allowed);

// Re-lays the digits of an edit into a mask where "#" stands for one digit; every
// other mask character is written as it stands.
class DateMaskFormatter {
 public:
  explicit DateMaskFormatter(QString mask) : mask_(std::move(mask)) {}
  // The mask of a date pattern: each ASCII letter becomes "#".
  static DateMaskFormatter ofPattern(const QString& pattern);
  const QString& mask() const { return mask_; }
  QString formatEditUpdate(const QString& before, const QString& proposed) const;

 private:
  QString mask_;
};

// The number field under the value inputs: "text.numeric", an optional suffix inside
// the field's end, and the error line.
class ValueField : public BoundTextField {
  Q_OBJECT

 public:
  explicit ValueField(QWidget* parent = nullptr);
  void setSuffix(const QString& suffix);
  QString suffix() const;
  QLabel* suffixLabel() const { return suffix_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Focus left the line edit (a popup taking it does not count).
  virtual void focusLeft() {}
  // Room for a widget at the end of the line edit, `width` logical pixels.
  void reserveEnd(QWidget* widget, double width);

 private:
  void placeEnd();
  QLabel* suffix_;
  QWidget* end_ = nullptr;
  double end_width_ = 0;
};

// An amount in whole cents, typed as "1 234,56" and shown as "1234,56" before "€".
class MoneyInput : public ValueField {
  Q_OBJECT

 public:
  explicit MoneyInput(std::optional<std::int64_t> value = std::nullopt, QWidget* parent = nullptr);
  static std::optional<std::int64_t> parse(const QString& text);
  static QString format(std::optional<std::int64_t> cents, QChar decimalSeparator = QLatin1Char(','));

  std::optional<std::int64_t> value() const { return value_; }
  void setValue(std::optional<std::int64_t> value);
  void setInvalidText(const QString& text) { invalid_text_ = text; }

 signals:
  void changed(std::optional<std::int64_t> cents);
  void submitted();

 private:
  void edited(const QString& text);
  std::optional<std::int64_t> value_;
  QString invalid_text_ = QStringLiteral("Montant non valide.");
};

// A rate in hundredths of a percent (10 000 = 100 %), shown before "%". An invalid
// text reports none, so the owner's rate is cleared while the text is wrong.
class PercentInput : public ValueField {
  Q_OBJECT

 public:
  explicit PercentInput(std::optional<std::int64_t> value = std::nullopt, QWidget* parent = nullptr);
  static std::optional<std::int64_t> parse(const QString& text);
  static QString format(std::optional<std::int64_t> hundredths, QChar decimalSeparator = QLatin1Char(','));

  std::optional<std::int64_t> value() const { return value_; }
  void setValue(std::optional<std::int64_t> value);
  void setInvalidText(const QString& text) { invalid_text_ = text; }

 signals:
  void changed(std::optional<std::int64_t> hundredths);

 private:
  void edited(const QString& text);
  std::optional<std::int64_t> value_;
  QString invalid_text_ = QStringLiteral("Saisissez un taux entre 0 et 100 %, avec deux d\u00E9cimales au plus.");
};

// A duration in whole minutes, typed as "90", "90 min", "1h30" or "1:30"; a valid
// text is shown in the French form once the field is left.
class DurationInput : public ValueField {
  Q_OBJECT

 public:
  using Format = std::function<QString(std::int64_t minutes)>;
  // Without a format, the application's ("45 min", "2 h", "1 h 30").
  explicit DurationInput(std::optional<std::int64_t> value = std::nullopt, Format format = {},
                         QWidget* parent = nullptr);
  // 1 to 1440 minutes.
  static std::optional<std::int64_t> parse(const QString& text);

  std::optional<std::int64_t> value() const { return value_; }
  void setValue(std::optional<std::int64_t> value);
  void setInvalidText(const QString& text) { invalid_text_ = text; }

 signals:
  void changed(std::optional<std::int64_t> minutes);

 protected:
  void focusLeft() override;

 private:
  void edited(const QString& text);
  std::optional<std::int64_t> value_;
  Format format_;
  QString invalid_text_ = QStringLiteral("Dur\u00E9e non valide. Indiquez entre 1\u00A0min et 24\u00A0h.");
};

// A day typed through the "dd/MM/yyyy" mask or picked in the calendar. A required
// date cannot be left empty: the owner's day comes back.
class DateInput : public ValueField {
  Q_OBJECT

 public:
  explicit DateInput(std::optional<QDate> value = std::nullopt, bool required = false, QWidget* parent = nullptr);
  static QDate firstDate() { return {1900, 1, 1}; }
  static QDate lastDate() { return {2100, 12, 31}; }
  static QString pattern() { return QStringLiteral("dd/MM/yyyy"); }
  // Strict: every field present, nothing left over, a real day between the bounds.
  static std::optional<QDate> parse(const QString& text);
  static QString format(std::optional<QDate> date);

  std::optional<QDate> value() const { return value_; }
  void setValue(std::optional<QDate> value);
  bool required() const { return required_; }
  void setInvalidText(const QString& text) { invalid_text_ = text; }
  AppIconButton* calendarButton() const { return calendar_; }
  // The open calendar, if any.
  QWidget* picker() const { return picker_; }

 signals:
  void changed(std::optional<QDate> date);

 protected:
  void focusLeft() override;

 private:
  void edited(const QString& text);
  void openPicker();
  void picked(QDate date);
  std::optional<QDate> value_;
  bool required_;
  AppIconButton* calendar_;
  QWidget* picker_ = nullptr;
  QString invalid_text_ = QStringLiteral("Date non valide.");
};


// ---------------------------------------------------------------- PIN entry

// The extra key at the bottom left of the PIN keypad (biometric unlock); its press is
// reported by PinEntry::actionPressed.
struct PinKeypadAction {
  AppIcon icon = AppIcon::none;
  QString label;
};

// One key of the PIN keypad: 64 × 52 inside 5 of space; it never takes focus.
class KeypadButton : public Pressable {
  Q_OBJECT

 public:
  KeypadButton(const QString& label, const QString& digit, AppIcon icon, QWidget* parent);
  QColor fill(double hover) const;
  QSize sizeHint() const override;

 protected:
  bool focusable() const override { return false; }
  void paintEvent(QPaintEvent* event) override;

 private:
  QString digit_;
  AppIcon icon_;
};

// Six stitches above a three-by-four keypad, driven by the keypad or by the digit
// keys and Backspace. Controlled: the owner holds the digits typed (setValue); an
// added or removed digit is reported by `changed`, a full PIN by `completed` after it.
class PinEntry : public QWidget {
  Q_OBJECT

 public:
  explicit PinEntry(int length = 6, QWidget* parent = nullptr);
  ~PinEntry() override;
  void setValue(const QString& value);
  QString value() const { return value_; }
  // False ignores every key (digits and Backspace are still taken) and greys the keypad.
  void setInputEnabled(bool enabled);
  bool inputEnabled() const { return enabled_; }
  void setError(bool error);
  bool error() const { return error_; }
  void setLabels(const QString& semanticLabel, const QString& deleteLabel);
  void setAction(const PinKeypadAction& action);
  void setAutofocus(bool autofocus) { autofocus_ = autofocus; }
  // The colour of stitch i as drawn now.
  QColor stitchColor(int index) const;
  QColor threadColor() const;
  std::vector<KeypadButton*> keys() const { return keys_; }
  QWidget* stitches() const { return stitches_; }

 signals:
  void changed(const QString& digits);
  void completed(const QString& digits);
  void actionPressed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void append(int digit);
  void removeLast();
  void buildKeypad();
  void refresh();
  int length_;
  QString value_;
  QString buffer_;
  bool enabled_ = true;
  bool error_ = false;
  bool autofocus_ = true;
  bool shown_ = false;
  QString delete_label_ = QStringLiteral("Effacer le dernier chiffre");
  std::optional<PinKeypadAction> action_;
  QWidget* stitches_;
  QWidget* keypad_;
  std::vector<KeypadButton*> keys_;
};


// ---------------------------------------------------------------- search select

// An option of a search select or of the act pickers' lists.
struct SelectOption {
  QString value;
  QString label;
  QString code;
  QString subtitle;
  QString trailing;
  QString section;
  AppIcon icon = AppIcon::none;
  QColor color;
  // The option that creates a value from the typed text `query`.
  bool create = false;
  QString query;
  // The code and the label, the absent ones left out, joined by one space.
  QString searchText() const;
};

// Where a field's option list opens: down when 160 or more is free below the field in its
// window, or at least as much as above; up otherwise. The search select and the act
// pickers share it.
struct OptionsSide {
  static bool opensUp(const QWidget* field);
  // The list's box in the field's window: the field's width, `height` high, 4 from the field.
  static QRect listGeometry(const QWidget* field, bool up, int height);
  // Escape on the field while `list` is open closes the list and goes no further: a
  // window's or panel's own Escape shortcut (closing an editor, say) waits for the next one.
  // True when `event` (a field's ShortcutOverride or KeyPress) was taken.
  static bool closesOnEscape(QEvent* event, QWidget* list);
};

// One row of an option list; it never takes focus, so the field keeps it.
class OptionRow : public Pressable {
  Q_OBJECT

 public:
  OptionRow(const SelectOption& option, bool highlighted, QWidget* parent = nullptr);
  bool highlighted() const { return highlighted_; }

 protected:
  bool focusable() const override { return false; }
  void paintEvent(QPaintEvent* event) override;

 private:
  bool highlighted_;
};

// The panel of options under (or over) a search field: at most 320 high, scrolling,
// section titles where the section changes. A tap is reported with the option's
// position.
class SelectOptionsView : public QWidget {
  Q_OBJECT

 public:
  explicit SelectOptionsView(QWidget* parent = nullptr);
  void setOptions(const std::vector<SelectOption>& options, int highlighted);
  std::vector<OptionRow*> rows() const { return rows_; }
  // The section titles shown, with the space above each.
  std::vector<std::pair<QString, int>> sectionTitles() const;
  int contentHeight() const;

 signals:
  void chosen(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QScrollArea* scroll_;
  QWidget* list_;
  std::vector<OptionRow*> rows_;
  std::vector<std::pair<QString, int>> titles_;
};

// A searchable choice of one or several values, with chips for the chosen values and
// for suggestions, and optionally an option that creates a value from the typed text.
// Controlled: `changed` reports the whole new list of chosen identifiers.
class SearchSelect : public QWidget {
  Q_OBJECT

 public:
  // Creates a value from the typed text and answers its identifier, or none.
  using Create = std::function<void(const QString& text, std::function<void(std::optional<QString>)> answer)>;

  explicit SearchSelect(QWidget* parent = nullptr);
  ~SearchSelect() override;
  void setOptions(const std::vector<SelectOption>& options);
  void setSelected(const std::vector<SelectOption>& selected);
  void setSuggestions(const std::vector<SelectOption>& suggestions);
  void setMultiple(bool multiple, int maxRepeat = 1);
  void setMaxOptions(int maxOptions) { max_options_ = maxOptions; }
  // Without them the owner shows the chosen values itself (the suggestions still show).
  void setSelectedChipsShown(bool shown);
  void setHintText(const QString& hint);
  void setRemoveTooltip(const QString& tooltip);
  void setCapitalization(Capitalization capitalization);
  // Without `create` no create option is offered; without `label` it shows the text.
  void setCreate(Create create, std::function<QString(const QString&)> label = {});

  // The options listed for a text.
  std::vector<SelectOption> listed(const QString& text) const;
  QLineEdit* field() const { return field_; }
  SelectOptionsView* list() const { return list_; }
  bool opensUp() const { return up_; }
  int highlighted() const { return highlighted_; }
  std::vector<AppChip*> chips() const { return chips_; }

 signals:
  void changed(const QStringList& ids);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QStringList ids() const;
  int countOf(const QString& value) const;
  void add(const QString& value);
  void remove(const QString& value);
  // Empties the text, closes the list and chooses the option.
  void pick(SelectOption option);
  void choose(const SelectOption& option);
  std::optional<SelectOption> exactMatch(const QString& text) const;
  void refreshList();
  void placeList();
  void chooseSide();
  void rebuildChips();

  std::vector<SelectOption> options_;
  std::vector<SelectOption> selected_;
  std::vector<SelectOption> suggestions_;
  bool multiple_ = false;
  int max_repeat_ = 1;
  int max_options_ = 8;
  bool selected_chips_ = true;
  QString remove_tooltip_ = QStringLiteral("Effacer");
  Create create_;
  std::function<QString(const QString&)> create_label_;
  QLineEdit* field_;
  SelectOptionsView* list_;
  QWidget* chip_box_;
  std::vector<AppChip*> chips_;
  std::vector<SelectOption> shown_;
  int highlighted_ = 0;
  // The list may show: false from a pick or leaving the field until typing, an arrow key or a click.
  bool open_ = false;
  bool up_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace client
