// The kit's controls for choosing: segmented choices with their evened-out flow,
// one-letter toggle chips, swatch pickers, tick boxes and checkboxes, switch rows,
// chips and the selected-value row. Controlled: each shows the value it is given and
// reports the user's wish by a signal; none keeps the chosen value itself. An
// invalid QVariant is "none".
#pragma once

#include <QtCore/qvariant.h>
#include <QtCore/qvariantanimation.h>
#include <QtGui/qcolor.h>
#include <QtWidgets/qwidget.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "design_system/actions.h"
#include "design_system/icons.h"
#include "design_system/layout.h"

class QLabel;

namespace client {

// Children in rows that wrap, `spacing` apart within a row and `runSpacing` between rows.
class WrapLayout : public ItemListLayout {
 public:
  WrapLayout(QWidget* parent, int spacing, int runSpacing);
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;

 private:
  int arrange(const QRect& rect, bool apply) const;
  int spacing_;
  int run_spacing_;
};

// Segments on lines 2 apart; when they do not fit on one line, the lines are the
// narrowest that keep the count a greedy fill gives. With `expand` the segments share
// the width.
class SegmentFlow : public ItemListLayout {
 public:
  static constexpr double gap = 2;
  struct Placed {
    std::size_t child;
    double width;
  };
  using Line = std::vector<Placed>;
  // The lines for a maximum width (infinite allowed), from each child's own width.
  static std::vector<Line> lines(std::span<const double> maximal, double width, bool expand);
  // How many children each line holds, balanced.
  static std::vector<std::size_t> evenLines(std::span<const double> widths, double width);

  explicit SegmentFlow(QWidget* parent = nullptr, bool expand = false);
  void setExpand(bool expand);
  bool expand() const { return expand_; }
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  Qt::Orientations expandingDirections() const override { return expand_ ? Qt::Horizontal : Qt::Orientations(); }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;

 private:
  std::vector<Line> linesFor(double width) const;
  int heightOf(const std::vector<Line>& lines) const;
  bool expand_;
};

// One segment of a choice; it never takes focus itself.
class Segment : public Pressable {
  Q_OBJECT

 public:
  Segment(const QString& label, bool selected, QWidget* parent = nullptr);
  bool selected() const { return selected_; }
  QColor background(double hover) const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  bool focusable() const override { return false; }
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont labelFont() const;
  QString label_;
  bool selected_;
};

struct SegmentOption {
  QVariant value;
  QString label;
};

// One value among a few, as joined segments. A second tap on the selected segment,
// Delete or Backspace report none; arrows and digits pick without wrapping around;
// Space or Enter picks the first segment while none is chosen.
class SegmentedChoice : public QWidget {
  Q_OBJECT

 public:
  explicit SegmentedChoice(const QString& semanticLabel = {}, QWidget* parent = nullptr);
  void setOptions(const std::vector<SegmentOption>& options);
  void setValue(const QVariant& value);
  QVariant value() const { return value_; }
  void setExpand(bool expand);
  // The position of the first option equal to the value, -1 when none.
  int selectedIndex() const;
  std::vector<Segment*> segments() const { return segments_; }
  SegmentFlow* flow() const { return flow_; }
  // Its own width, and the height its lines take at the width it has: a layout keeps a
  // widget of fixed height to its hint's height, which cut the lines of a narrowed choice.
  QSize sizeHint() const override;

 signals:
  void changed(const QVariant& value);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void rebuild();
  std::vector<SegmentOption> options_;
  QVariant value_;
  SegmentFlow* flow_;
  std::vector<Segment*> segments_;
  int hintHeight_ = -1;
  // Letters were typed here since the choice took the focus or an arrow was pressed: text
  // meant for a field, so its spaces, digits, Enter and Backspace change nothing either.
  bool typing_ = false;
};

struct ToggleOption {
  QString code;
  QString label;
};

// One square cell of a chip or swatch group: the group owns the focus and marks the cell
// under its keyboard cursor, so a cell never takes focus itself.
class GroupCell : public Pressable {
 public:
  using Pressable::Pressable;
  void setState(bool selected, bool cursor);
  bool selected() const { return selected_; }
  bool isCursor() const { return cursor_; }
  QSize sizeHint() const override;

 protected:
  bool focusable() const override { return false; }

 private:
  bool selected_ = false;
  bool cursor_ = false;
};

// A one-letter chip of a toggle group.
class LetterChip : public GroupCell {
  Q_OBJECT

 public:
  LetterChip(const QString& code, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString code_;
};

// Codes switched on and off (an act's modifiers). Arrows move a keyboard cursor,
// Space and Enter flip the code under it, a letter flips its chip.
class ToggleChips : public QWidget {
  Q_OBJECT

 public:
  explicit ToggleChips(const QString& semanticLabel = {}, QWidget* parent = nullptr);
  void setOptions(const std::vector<ToggleOption>& options);
  void setSelected(const QStringList& codes);
  int cursor() const { return cursor_; }
  std::vector<LetterChip*> chips() const { return chips_; }

 signals:
  void toggled(const QString& code);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void refresh();
  std::vector<ToggleOption> options_;
  QStringList selected_;
  std::vector<LetterChip*> chips_;
  int cursor_ = 0;
};

struct SwatchOption {
  QVariant value;
  QColor color;
  QString label;
};

// One colour of a swatch picker.
class Swatch : public GroupCell {
  Q_OBJECT

 public:
  Swatch(const SwatchOption& option, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
};

// One tag colour among swatches.
class SwatchPicker : public QWidget {
  Q_OBJECT

 public:
  explicit SwatchPicker(const QString& semanticLabel = {}, QWidget* parent = nullptr);
  void setOptions(const std::vector<SwatchOption>& options);
  void setValue(const QVariant& value);
  int selectedIndex() const;
  std::vector<Swatch*> swatches() const { return swatches_; }

 signals:
  void changed(const QVariant& value);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void refresh();
  std::vector<SwatchOption> options_;
  QVariant value_;
  std::vector<Swatch*> swatches_;
};

// The 16-pixel tick box of checkboxes and of the check rows of menus.
struct CheckboxIndicator {
  struct Look {
    QColor fill, border, check;
  };
  static Look look(bool ticked, bool enabled);
  // Paints the box with its top left at `origin`; `focused` adds the ring.
  static void paint(QPainter& painter, QPointF origin, bool ticked, bool enabled, bool focused = false);
};

// A boolean with a label (and, as a tile, a description; as a switch row, a switch
// at the end). The whole row is one pressable area; a press reports the negation.
// A tile or switch row without a listener is disabled (setEnabled(false)).
class AppCheckbox : public Pressable {
  Q_OBJECT

 public:
  enum class Kind : std::uint8_t { checkbox, tile, switchRow };
  AppCheckbox(const QString& label, bool value, Kind kind = Kind::checkbox, const QString& description = {},
              QWidget* parent = nullptr);
  void setValue(bool value);
  bool value() const { return value_; }
  // Replaces the description of a tile or switch row made with one.
  void setDescription(const QString& description);
  // A switch row's thumb position, 0 left to 1 right, as drawn now.
  double thumbPosition() const { return thumb_; }
  QColor labelColor() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 signals:
  void changed(bool value);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void restyle();
  int indicatorWidth() const;
  QMargins insets() const;
  Kind kind_;
  bool value_;
  QLabel* label_;
  QLabel* description_ = nullptr;
  QVariantAnimation slide_;
  double thumb_ = 0;
};

class AppCheckboxTile : public AppCheckbox {
  Q_OBJECT

 public:
  AppCheckboxTile(const QString& label, bool value, const QString& description, QWidget* parent = nullptr)
      : AppCheckbox(label, value, Kind::tile, description, parent) {}
};

class AppSwitchRow : public AppCheckbox {
  Q_OBJECT

 public:
  AppSwitchRow(const QString& label, bool value, const QString& description = {}, QWidget* parent = nullptr)
      : AppCheckbox(label, value, Kind::switchRow, description, parent) {}
};

enum class ChipTone : std::uint8_t { neutral, warning };

// Every member has an initializer of its own: a designated initializer may leave any out.
struct ChipContent {
  QString label{};
  bool selected = false;
  std::optional<std::int64_t> count{};
  AppIcon icon = AppIcon::none;
  QColor swatch{};
  ChipTone tone = ChipTone::neutral;
  bool focusable = true;
  // A clear icon at the end, reported by `removeRequested`.
  bool removable = false;
  QString removeTooltip{};
  // The widest the chip asks to be (logical pixels), none for its whole label: a chip whose
  // label is the point (an applied filter) is cut only when its row has no more room.
  std::optional<int> maxWidth = 260;
};

// A selectable, optionally removable chip of filter bars and suggestion lists.
class AppChip : public Pressable {
  Q_OBJECT

 public:
  explicit AppChip(const ChipContent& content, QWidget* parent = nullptr);
  const ChipContent& content() const { return content_; }
  AppIconButton* removeButton() const { return remove_; }
  struct Look {
    QColor label, icon, count;
  };
  Look look() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  void removeRequested();

 protected:
  bool focusable() const override { return content_.focusable; }
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QFont labelFont() const;
  double leadWidth() const;
  double tailWidth() const;
  ChipContent content_;
  AppIconButton* remove_ = nullptr;
};

// A chosen value in a box with a clear button, and optionally a choice beside it
// (under it when the box's content is narrower than 380).
class SelectedValueRow : public QWidget {
  Q_OBJECT

 public:
  // Takes `choice`.
  SelectedValueRow(const QString& label, const QString& clearTooltip = QStringLiteral("Effacer"),
                   SegmentedChoice* choice = nullptr, QWidget* parent = nullptr);
  bool stacked() const { return stacked_; }
  AppIconButton* clearButton() const { return clear_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 signals:
  void cleared();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int arrange(int width, bool apply);
  QLabel* label_;
  AppIconButton* clear_;
  SegmentedChoice* choice_;
  bool stacked_ = false;
};

}  // namespace client
