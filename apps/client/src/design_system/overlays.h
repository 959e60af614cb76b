// The kit's modal surfaces: a frameless dialog that covers its parent's window with
// the scrim and holds one panel, centred (dialogs) or along the bottom edge (sheets).
// Opened with open() and finished by callback, never exec(); a click on the scrim or
// Escape dismisses it only when allowed.
#pragma once

#include <QtWidgets/qdialog.h>

#include <cstdint>
#include <functional>

namespace client {

class ScrimDialog : public QDialog {
  Q_OBJECT

 public:
  enum class Placement : std::uint8_t { centre, bottom };
  // `parent`'s window is covered; the panel is a child the caller fills.
  ScrimDialog(QWidget* parent, Placement placement);
  QWidget* panel() const { return panel_; }
  void setDismissible(bool dismissible) { dismissible_ = dismissible; }
  bool dismissible() const { return dismissible_; }
  // The panel's width for the window's width (the caller's rule); 0 is the panel's
  // own width hint.
  void setPanelWidth(std::function<int(int windowWidth)> width) { panel_width_ = std::move(width); }
  // Covers the window and shows, window-modal.
  void present();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void placePanel();
  QWidget* panel_;
  Placement placement_;
  bool dismissible_ = true;
  std::function<int(int)> panel_width_;
};

}  // namespace client
