// The shell's navigation: sidebar items and headings, the sidebar, a page's tab bar,
// the compact window's bottom bar and navigation sheet. They draw what the shell
// gives them (destinations, the selected one, badge counts); a tap is reported.
#pragma once

#include <QtCore/qvariant.h>
#include <QtWidgets/qwidget.h>

#include <functional>
#include <optional>
#include <vector>

#include "design_system/actions.h"
#include "design_system/feedback.h"
#include "design_system/icons.h"

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace client {

// The digits of a count below 100, else "99+".
QString countLabel(std::int64_t count);

// What a navigation row shows: icon (the selected one when selected and given),
// label, and an optional count badge.
// Every member has an initializer of its own: a designated initializer may leave any out.
struct NavEntry {
  AppIcon icon = AppIcon::none;
  AppIcon selectedIcon = AppIcon::none;
  QString label{};
  bool selected = false;
  std::optional<std::int64_t> count{};
  BadgeTone tone = BadgeTone::neutral;
};

// A sidebar destination; also the row of the navigation sheet (taller, plainer).
class NavItem : public Pressable {
  Q_OBJECT

 public:
  enum class Shape : std::uint8_t { sidebar, sheet };
  explicit NavItem(const NavEntry& entry, Shape shape = Shape::sidebar, QWidget* parent = nullptr);
  void setEntry(const NavEntry& entry);
  const NavEntry& entry() const { return entry_; }
  // The icon shown and its colour, the label's colour and weight, at a hover amount.
  AppIcon shownIcon() const;
  QColor iconColor() const;
  QColor labelColor(double hover) const;
  QColor background(double hover) const;
  AppBadge* badge() const { return badge_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QFont labelFont() const;
  void placeBadge();
  NavEntry entry_;
  Shape shape_;
  AppBadge* badge_;
};

// A heading between sidebar items, in capitals.
class SidebarSectionLabel : public QWidget {
  Q_OBJECT

 public:
  explicit SidebarSectionLabel(const QString& label, QWidget* parent = nullptr);
  QString label() const { return label_; }

 private:
  QString label_;
};

// The wide window's navigation column: brand, divider, scrolling items, and a
// footer section only when footer items are given. Takes its widgets.
class Sidebar : public QWidget {
  Q_OBJECT

 public:
  Sidebar(QWidget* brand, const std::vector<QWidget*>& items, const std::vector<QWidget*>& footer = {},
          QWidget* parent = nullptr);
  // The footer section, none without footer items.
  QWidget* footer() const { return footer_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* footer_ = nullptr;
};

struct AppTab {
  QVariant value;
  QString label;
};

// One head of a tab bar.
class TabHead : public Pressable {
  Q_OBJECT

 public:
  TabHead(const QString& label, bool selected, QWidget* parent = nullptr);
  bool selected() const { return selected_; }
  QColor labelColor(double hover) const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont labelFont() const;
  QString label_;
  bool selected_;
};

// A page's tabs over a 1-pixel line; the head whose value equals the selected one
// is marked. A tap is reported with the tab's value.
class AppTabBar : public QWidget {
  Q_OBJECT

 public:
  explicit AppTabBar(const QString& accessibleLabel = {}, QWidget* parent = nullptr);
  void setTabs(const std::vector<AppTab>& tabs, const QVariant& selected);
  std::vector<TabHead*> heads() const { return heads_; }
  QSize sizeHint() const override;

 signals:
  void changed(const QVariant& value);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QScrollArea* scroll_;
  QWidget* row_;
  QHBoxLayout* row_layout_;
  std::vector<TabHead*> heads_;
};

struct BottomNavItem {
  AppIcon icon = AppIcon::none;
  AppIcon selectedIcon = AppIcon::none;
  QString label;
  std::optional<std::int64_t> count;
  BadgeTone tone = BadgeTone::neutral;
};

// One destination of the bottom bar.
class BottomDestination : public Pressable {
  Q_OBJECT

 public:
  BottomDestination(const BottomNavItem& item, bool selected, QWidget* parent = nullptr);
  bool selected() const { return selected_; }
  AppBadge* badge() const { return badge_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QRectF iconBox() const;
  BottomNavItem item_;
  bool selected_;
  AppBadge* badge_ = nullptr;
};

// The compact window's bar of equal destinations; a tap is reported with its index.
class BottomNav : public QWidget {
  Q_OBJECT

 public:
  explicit BottomNav(QWidget* parent = nullptr);
  // An index absent or beyond the items selects none.
  void setItems(const std::vector<BottomNavItem>& items, std::optional<int> selected);
  std::vector<BottomDestination*> destinations() const { return destinations_; }
  QSize sizeHint() const override;

 signals:
  void selected(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QHBoxLayout* row_;
  std::vector<BottomDestination*> destinations_;
};

struct NavSheetEntry : NavEntry {
  QVariant value;
};

// Opens the navigation sheet over `parent`'s window; `done` gets the chosen entry's
// value, or none when the sheet is dismissed (a click beside it, Escape). Answers the
// sheet.
QWidget* showNavSheet(QWidget* parent, const std::vector<NavSheetEntry>& entries,
                      std::function<void(std::optional<QVariant>)> done);

}  // namespace client
