// The kit's read-only displays of values: amounts (already formatted), swatches,
// captions, codes, the generic list row and the recovery-code panel.
#pragma once

#include <QtWidgets/qwidget.h>

#include <optional>

#include "design_system/actions.h"

class QLabel;
class QHBoxLayout;

namespace client {

// An amount, or a dash when there is none, right-aligned in tabular figures.
class AmountText : public QWidget {
  Q_OBJECT

 public:
  explicit AmountText(std::optional<QString> text = std::nullopt, QWidget* parent = nullptr);
  void setText(std::optional<QString> text);
  // What is shown: the amount or "—".
  QString shownText() const;
  QColor color() const;
  void setStrong(bool strong);
  void setSmall(bool small);
  QFont textFont() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<QString> text_;
  bool strong_ = false;
  bool small_ = false;
};

// A label and an amount on one baseline, for totals; one accessibility node.
class AmountLine : public QWidget {
  Q_OBJECT

 public:
  AmountLine(const QString& label, const QString& amount, bool strong = false, QWidget* parent = nullptr);
  void setAmount(const QString& amount);
  QString amount() const { return amount_; }
  QFont labelFont() const;
  QFont amountFont() const;
  // The baseline of label and amount, from the top.
  int baseline() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString label_;
  QString amount_;
  bool strong_;
};

// A small colour square, optionally ringed.
class AppSwatch : public QWidget {
  Q_OBJECT

 public:
  explicit AppSwatch(const QColor& color, double size = 12, const QColor& ring = {}, QWidget* parent = nullptr);
  void setColor(const QColor& color);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
  double size_;
  QColor ring_;
};

// An upper-case caption; assistive technologies read the text as given.
class CapsText : public QWidget {
  Q_OBJECT

 public:
  explicit CapsText(const QString& text, const QColor& color = {}, std::optional<double> letterSpacing = std::nullopt,
                    QWidget* parent = nullptr);
  QString shownText() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont textFont() const;
  QString text_;
  QColor color_;
  std::optional<double> spacing_;
};

// A code such as a CCAM act code; a link when its owner listens (`setTappable`).
class CodeText : public Pressable {
  Q_OBJECT

 public:
  explicit CodeText(const QString& code, QWidget* parent = nullptr);
  QString code() const { return code_; }
  void setCode(const QString& code);
  // A link: pressable, underlined under the pointer.
  void setLink(bool link);
  bool isLink() const { return tappable(); }
  void setHighlighted(bool highlighted);
  QColor color() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  Qt::CursorShape idleCursor() const override { return Qt::ArrowCursor; }
  bool focusable() const override { return false; }
  void paintEvent(QPaintEvent* event) override;

 private:
  QString code_;
  bool highlighted_ = false;
};

// The generic row of every list. Pressable when its owner listens (`setTappable`):
// a click or an activation key reports `clicked`.
struct ListRowContent {
  QString title;
  QString code;
  QString overline;
  QString subtitle;
  QWidget* leading = nullptr;
  QWidget* footer = nullptr;
  QWidget* trailing = nullptr;
  int codeWidth = 72;
};

class ListRow : public Pressable {
  Q_OBJECT

 public:
  using Content = ListRowContent;
  // Takes the leading, footer and trailing widgets.
  explicit ListRow(const Content& content, QWidget* parent = nullptr);
  void setRowTappable(bool tappable);
  void setStrong(bool strong);
  void setDense(bool dense);
  void setCompact(bool compact);
  void setSelected(bool selected);
  void setMuted(bool muted);
  void setRowFocusable(bool focusable);
  bool compact() const { return compact_; }
  QLabel* titleLabel() const { return title_; }
  // The background at a hover amount; transparent when none.
  QColor background(double hover) const;
  double cornerRadius() const;

 protected:
  bool focusable() const override { return focusable_; }
  Qt::CursorShape idleCursor() const override { return Qt::ArrowCursor; }
  void paintEvent(QPaintEvent* event) override;

 private:
  void restyle();
  QHBoxLayout* row_;
  QLabel* title_;
  QLabel* overline_ = nullptr;
  QLabel* subtitle_ = nullptr;
  CodeText* code_ = nullptr;
  QWidget* footer_ = nullptr;
  bool strong_ = false;
  bool dense_ = false;
  bool compact_ = false;
  bool selected_ = false;
  bool muted_ = false;
  bool focusable_ = true;
};

// Shows the vault's recovery code (or a pairing code) with a copy button. It keeps
// the code only to show and copy it.
class SecretCodePanel : public QWidget {
  Q_OBJECT

 public:
  explicit SecretCodePanel(const QString& code, const QString& copyLabel = QStringLiteral("Copier"),
                           const QString& copiedMessage = QStringLiteral("Copié dans le presse-papiers"),
                           QWidget* parent = nullptr);
  // The code as shown: groups separated by spaces.
  QString shownText() const;
  AppButton* copyButton() const { return copy_; }

 private:
  QLabel* text_;
  AppButton* copy_;
  QString code_;
  QString copied_;
};

}  // namespace client
