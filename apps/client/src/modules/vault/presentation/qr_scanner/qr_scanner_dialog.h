// The QR-code scanner of the vault gate. Without a camera, the user picks a picture
// of the code (PNG or JPEG); it is read off the GUI thread.
#pragma once

#include <QtGui/qimage.h>
#include <QtWidgets/qwidget.h>

#include <functional>
#include <optional>

class QDialog;

namespace client::vault {

// Asks the user for an image file and answers its path, or an empty text when the
// user gave up. Answering later is fine; an answer after the dialog has gone is dropped.
using QrImageChooser = std::function<void(QWidget* parent, std::function<void(const QString& path)> chosen)>;

// The system's open dialog, offering PNG and JPEG files.
QrImageChooser qrImageFileChooser();

// The scanner's square: the chosen picture covering it, behind rounded corners.
class QrPreview : public QWidget {
  Q_OBJECT

 public:
  explicit QrPreview(QWidget* parent = nullptr);
  void setImage(const QImage& image);
  const QImage& image() const { return image_; }
  // The square of its side, narrower (and as high) where the dialog's content is narrower:
  // a fixed square ran past the content's right edge by the panel's border. Its height
  // follows the width it was given (its layout, the button over it, answers no height for
  // a width).
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QImage image_;
};

// Opens the scanner over `context`'s window. The first text of a QR code closes it
// with that text; "Annuler" or dismissing closes it with none. `done` is called
// once. `choose` defaults to the system's open dialog. Answers the dialog.
QDialog* showQrScanner(QWidget* context, std::function<void(std::optional<QString>)> done,
                       QrImageChooser choose = {});

}  // namespace client::vault
