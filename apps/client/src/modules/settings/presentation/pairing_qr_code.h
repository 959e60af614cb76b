// The pairing link as a QR code another device scans: error-correction level M, a quiet
// zone of 4 modules, each module a whole number of device pixels, dark on white in both
// themes, on a white square with a thin border.
#pragma once

#include <QtGui/qimage.h>
#include <QtWidgets/qwidget.h>

#include <optional>
#include <vector>

namespace client::settings {

// The modules of a QR code, row by row (true = dark), without its quiet zone.
struct QrMatrix {
  int side = 0;
  std::vector<bool> dark;
  bool at(int x, int y) const { return dark[static_cast<std::size_t>(y * side + x)]; }
};

// The code of `text` at level M; none when the text does not fit in a QR code.
std::optional<QrMatrix> encodeQr(const QString& text);

// The code drawn with a 4-module quiet zone, `modulePixels` device pixels a module.
QImage renderQr(const QrMatrix& matrix, int modulePixels);

class PairingQrCode : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kQuietModules = 4;

  // `side`: the white square's side in logical pixels.
  explicit PairingQrCode(const QString& text, double side = 216, QWidget* parent = nullptr);
  bool encoded() const { return matrix_.has_value(); }
  // The device pixels of one module at the current size (0 without a code).
  int modulePixels() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<QrMatrix> matrix_;
  double side_;
};

}  // namespace client::settings
