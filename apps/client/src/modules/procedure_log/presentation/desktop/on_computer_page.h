// "Sur ordinateur": what only the computer offers (analytics, accounting, exports) and how
// to pair a computer with this device, with the way to the settings. The mobile edition
// shows it at its own route and in place of the analytics and accounting pages.
#pragma once

#include <QtWidgets/qwidget.h>

#include <functional>

class QVBoxLayout;

namespace client {
class AppButton;
}

namespace client::procedure_log {

class OnComputerView : public QWidget {
  Q_OBJECT

 public:
  // Below this logical width the header is compact and the margins 16 all round.
  static constexpr double kWideFrom = 560;

  explicit OnComputerView(std::function<void()> openSettings, QWidget* parent = nullptr);
  AppButton* settingsButton() const { return settings_; }
  bool compact() const { return compact_; }
  QMargins pageMargins() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void arrange(bool compact);
  QVBoxLayout* rows_;
  QWidget* page_;
  QWidget* header_ = nullptr;
  AppButton* settings_;
  bool compact_ = false;
  bool arranged_ = false;
};

// The view with, as its settings action, the way to "/settings".
class OnComputerPage : public QWidget {
  Q_OBJECT

 public:
  explicit OnComputerPage(QWidget* parent = nullptr);
  OnComputerView* view() const { return view_; }

 private:
  OnComputerView* view_;
};

}  // namespace client::procedure_log
