// The kit's plain text entry: the bound text field, field rows, labelled fields,
// the drop-down choice, the search field and the password field. Controlled: the
// owner sets values; edits, picks and button presses are reported by signals.
#pragma once

#include <QtCore/qvariant.h>
#include <QtWidgets/qcombobox.h>
#include <QtWidgets/qlayout.h>
#include <QtWidgets/qlineedit.h>
#include <QtWidgets/qwidget.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "design_system/icons.h"
#include "design_system/layout.h"

class QLabel;
class QPlainTextEdit;

namespace client {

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

 signals:
  void picked(const QVariant& value);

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

}  // namespace client
