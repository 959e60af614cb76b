/*
 * Encodes a text as a grid of QR modules and paints that grid on a white square. The widget
 * encodes once, in its constructor, and keeps the grid but not the text; each paint then works out
 * the module size for the current widget size and pixel ratio, renders an image in device pixels
 * and centres it. A text that cannot be encoded leaves the grid unset, and the square is painted
 * empty.
 */
#include "modules/settings/presentation/pairing_qr_code.h"

#include <qrencode.h>

#include <QtGui/qpainter.h>

#include <cmath>
#include <memory>

#include "design_system/display_zoom.h"
#include "design_system/widget_support.h"

namespace client::settings {

std::optional<QrMatrix> encodeQr(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  if (bytes.isEmpty()) return std::nullopt;
  // Version 0: the smallest that holds the text; 8-bit mode, so the link goes as it is.
  std::unique_ptr<QRcode, void (*)(QRcode*)> code(
      QRcode_encodeData(static_cast<int>(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0,
                        QR_ECLEVEL_M),
      QRcode_free);
  if (!code || code->width <= 0) return std::nullopt;
  QrMatrix matrix;
  matrix.side = code->width;
  matrix.dark.resize(static_cast<std::size_t>(code->width) * static_cast<std::size_t>(code->width));
  // The library gives one byte a module, row by row as `at` reads them; the lowest bit means dark,
  // and the other bits must be masked off.
  for (std::size_t i = 0; i < matrix.dark.size(); ++i) matrix.dark[i] = (code->data[i] & 1) != 0;
  return matrix;
}

QImage renderQr(const QrMatrix& matrix, int modulePixels) {
  const int modules = matrix.side + 2 * PairingQrCode::kQuietModules;
  const int side = modules * modulePixels;
  QImage image(side, side, QImage::Format_RGB32);
  image.fill(Qt::white);
  const QRgb black = qRgb(0, 0, 0);
  for (int y = 0; y < matrix.side; ++y) {
    for (int x = 0; x < matrix.side; ++x) {
      // Light modules and the quiet zone are left to the white fill. At 3 pixels a module, module
      // (0, 0) covers pixels 12 to 14 both ways.
      if (!matrix.at(x, y)) continue;
      const int left = (x + PairingQrCode::kQuietModules) * modulePixels;
      const int top = (y + PairingQrCode::kQuietModules) * modulePixels;
      for (int row = top; row < top + modulePixels; ++row) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
        for (int column = left; column < left + modulePixels; ++column) line[column] = black;
      }
    }
  }
  return image;
}

PairingQrCode::PairingQrCode(const QString& text, double side, QWidget* parent)
    : QWidget(parent), matrix_(encodeQr(text)), side_(side) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(QStringLiteral("QR code"));
  followTheme(this);
}

QSize PairingQrCode::sizeHint() const { return {dp(side_), dp(side_)}; }

int PairingQrCode::modulePixels() const {
  if (!matrix_) return 0;
  // The code and its quiet zone inside the square's border.
  const int inner = static_cast<int>(std::floor((std::min(width(), height()) - 2) * devicePixelRatioF()));
  // Rounding down keeps modules whole: 57 modules on a 216-pixel square at ratio 2 leave 428
  // pixels for 65 modules, so 6 each. The minimum of 1 keeps a tiny widget from asking for an
  // empty image.
  return std::max(1, inner / (matrix_->side + 2 * kQuietModules));
}

void PairingQrCode::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRectF box(0, 0, std::min(width(), height()), std::min(width(), height()));
  roundedBox(painter, box, Qt::white, rgba(pal().border), 1, dp(8));
  if (!matrix_) return;
  QImage image = renderQr(*matrix_, modulePixels());
  const double ratio = devicePixelRatioF();
  // Without the ratio, Qt would take the image's device pixels for logical ones and enlarge it on
  // a high-density screen.
  image.setDevicePixelRatio(ratio);
  // Placed on whole device pixels, so that no module is blurred into its neighbours.
  const double logical = image.width() / ratio;
  const QPointF origin(std::round((box.width() - logical) / 2 * ratio) / ratio,
                       std::round((box.height() - logical) / 2 * ratio) / ratio);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawImage(origin, image);
}

}  // namespace client::settings
