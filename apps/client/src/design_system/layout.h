// The kit's pieces for arranging a page: the shrinking row, the side-panel layout,
// disclosures, cards, inset panels, page and panel headers, and rules.
#pragma once

#include <QtWidgets/qlayout.h>
#include <QtWidgets/qwidget.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "design_system/actions.h"

class QLabel;
class QVBoxLayout;

namespace client {

class AppIconButton;

// A layout that keeps its items in a list, for the kit's own arrangements.
class ItemListLayout : public QLayout {
 public:
  using QLayout::QLayout;
  ~ItemListLayout() override;
  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;

 protected:
  std::vector<QLayoutItem*> items_;
};

// A row that narrows its widest children to one common width so that it fits;
// narrower children keep their own width. Children are centred vertically.
class ShrinkingRow : public ItemListLayout {
 public:
  explicit ShrinkingRow(QWidget* parent = nullptr, int spacing = 4);

  // The common width of the children wider than their fair share of `room`; none
  // when every width fits.
  static std::optional<double> cap(std::span<const double> widths, double room);

  QSize sizeHint() const override;
  QSize minimumSize() const override;
  Qt::Orientations expandingDirections() const override { return {}; }
  void setGeometry(const QRect& rect) override;

 private:
  int gaps() const;
};

// Main content with a side panel beside it on wide windows and floating over it on
// narrow ones. Widths are logical (before the display zoom).
class SidePanelLayout : public QWidget {
  Q_OBJECT

 public:
  struct Placement {
    bool beside;
    double panelWidth;
  };
  // Where the panel goes for an available width.
  static Placement place(double available, double panelWidth, double sideBySideWidth, double fullWidthBelow);

  explicit SidePanelLayout(QWidget* main, QWidget* parent = nullptr);
  // Takes the panel; null removes it.
  void setPanel(QWidget* panel);
  QWidget* panel() const { return panel_; }
  void setWidths(double panelWidth, double sideBySideWidth, double fullWidthBelow = 700);
  bool panelBeside() const { return beside_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void arrange();
  QWidget* main_;
  QWidget* panel_ = nullptr;
  QWidget* divider_;
  QWidget* panel_frame_;
  double panel_width_ = 440;
  double side_by_side_ = 880;
  double full_below_ = 700;
  bool beside_ = false;
};

// The kit's rules: plain, strong, doubled (two lines 3 apart) or vertical.
class AppDivider : public QWidget {
  Q_OBJECT

 public:
  explicit AppDivider(bool strong = false, bool vertical = false, bool doubled = false, QWidget* parent = nullptr);
  QColor color() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool strong_;
  bool vertical_;
  bool doubled_;
};

// The clickable title of a disclosure.
// A header that opens and closes its section when pressed: assistive technologies see a
// button that says whether its section is open (its painted content is not read: the
// accessible name says what it holds).
class ExpandableHeader : public Pressable {
  Q_OBJECT

 public:
  explicit ExpandableHeader(QWidget* parent);
  virtual bool isOpen() const = 0;
};

class DisclosureHeader : public ExpandableHeader {
  Q_OBJECT

 public:
  DisclosureHeader(const QString& title, bool dense, QWidget* parent);
  QString title() const { return title_; }
  void setOpen(bool open);
  bool isOpen() const override { return open_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont titleFont() const;
  QString title_;
  bool dense_;
  bool open_ = false;
  QVariantAnimation turn_;
  double angle_ = 0;
};

// A section that opens and closes under its title; it starts closed unless asked.
class Disclosure : public QWidget {
  Q_OBJECT

 public:
  // Takes `child`.
  Disclosure(const QString& title, QWidget* child, bool initiallyOpen = false, bool dense = false,
             QWidget* parent = nullptr);
  bool isOpen() const { return header_->isOpen(); }
  DisclosureHeader* header() const { return header_; }
  QWidget* child() const { return child_; }

 signals:
  void toggled(bool open);

 private:
  DisclosureHeader* header_;
  QWidget* child_;
};

enum class CardDensity : std::uint8_t { regular, dense, vault };
enum class CardTone : std::uint8_t { neutral, danger };
QString toString(CardDensity density);
QString toString(CardTone tone);

// What a card's header shows; a subtitle alone shows no header.
struct AppCardHeader {
  QString title;
  QString subtitle;
  QWidget* trailing = nullptr;
};

// The framed panel around almost every piece of content, with an optional header.
class AppCard : public QWidget {
  Q_OBJECT

 public:
  using Header = AppCardHeader;
  // Takes `body` and the trailing widget.
  explicit AppCard(QWidget* body, const Header& header = {}, CardDensity density = CardDensity::regular,
                   CardTone tone = CardTone::neutral, QWidget* parent = nullptr);
  QColor borderColor() const;
  bool hasHeader() const { return header_ != nullptr; }
  QLabel* titleLabel() const { return title_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void restyle();
  CardDensity density_;
  CardTone tone_;
  QWidget* header_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
};

// A muted box around a list of rows, optionally divided.
class InsetPanel : public QWidget {
  Q_OBJECT

 public:
  explicit InsetPanel(const QMargins& inset = {}, bool divided = false, QWidget* parent = nullptr);
  // Takes the row.
  void addRow(QWidget* row);
  int dividerCount() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVBoxLayout* rows_;
  bool divided_;
  int count_ = 0;
};

// A page's title area over a double rule.
class PageHeader : public QWidget {
  Q_OBJECT

 public:
  // Takes the actions and `bottom`.
  PageHeader(const QString& title, const QString& subtitle = {}, const std::vector<QWidget*>& actions = {},
             QWidget* bottom = nullptr, bool compact = false, QWidget* parent = nullptr);
  QLabel* titleLabel() const { return title_; }

 private:
  void restyle();
  QLabel* title_;
  QLabel* subtitle_ = nullptr;
  bool compact_;
};

// The header bar of a side panel or focused editor. A close button shows when the
// owner listens: `setClosable(true)`, and `closeRequested` reports its press.
class PanelHeader : public QWidget {
  Q_OBJECT

 public:
  // Takes `subtitle` and `menu`.
  explicit PanelHeader(const QString& title, AppIcon icon = AppIcon::none, std::optional<int> count = std::nullopt,
                       QWidget* subtitle = nullptr, QWidget* menu = nullptr, QWidget* parent = nullptr);
  void setClosable(bool closable, const QString& tooltip = QStringLiteral("Fermer"));
  void setTitle(const QString& title);
  QString title() const;
  AppIconButton* closeButton() const { return close_; }
  QWidget* countBadge() const { return badge_; }

 signals:
  void closeRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void restyle();
  QLabel* title_;
  QWidget* badge_ = nullptr;
  AppIconButton* close_;
  AppIcon icon_;
};

}  // namespace client
