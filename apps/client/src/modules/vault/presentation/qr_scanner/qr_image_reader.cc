#include "modules/vault/presentation/qr_scanner/qr_image_reader.h"

#include <QtCore/qbuffer.h>
#include <QtCore/qfile.h>
#include <QtGui/qimagereader.h>
#include <QtGui/qpainter.h>

#include <algorithm>
#include <limits>

#define ZX_USE_UTF8 1
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>

namespace client::vault {

namespace {

// What a decoded picture of `size` in `format` takes (4 bytes a pixel when unknown).
qint64 decodedBytes(QSize size, QImage::Format format) {
  const int bits = format == QImage::Format_Invalid
                       ? 32
                       : std::max(8, static_cast<int>(QImage::toPixelFormat(format).bitsPerPixel()));
  return qint64{size.width()} * size.height() * (bits / 8);
}

// Qt's limit on one decoded picture, which the reader enforces.
qint64 allocationLimitBytes() {
  const int megabytes = QImageReader::allocationLimit();
  return megabytes <= 0 ? std::numeric_limits<qint64>::max() : qint64{megabytes} << 20;
}

QrImageRead tooLarge(QrImageTooLarge why) {
  QrImageRead read;
  read.tooLarge = why;
  return read;
}

}  // namespace

QrImageRead readQrImage(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  // By content, never by name: only the two formats a user's pictures come in.
  const QByteArray format = QImageReader::imageFormat(&buffer);
  if (format != "png" && format != "jpeg") return {};
  QImageReader reader(&buffer, format);
  reader.setAutoTransform(true);  // a photo's orientation tag
  // Qt's allocation limit stays in force: what its header announces is weighed first, so
  // a small file announcing huge dimensions is refused for its size without decoding.
  const QSize size = reader.size();
  if (size.isValid() && !size.isEmpty()) {
    const QImage::Format pixels = reader.imageFormat();
    const qint64 limit = allocationLimitBytes();
    if (decodedBytes(size, pixels) > limit) {
      if (format != "jpeg") return tooLarge(QrImageTooLarge::pixels);
      // The JPEG decoder reads these fractions directly, never holding the whole size; a
      // pixel more each way leaves room for its rounding up.
      bool fits = false;
      for (const int fraction : {2, 4, 8}) {
        const QSize scaled(size.width() / fraction, size.height() / fraction);
        if (scaled.isEmpty() || decodedBytes(scaled + QSize(1, 1), pixels) > limit) continue;
        reader.setScaledSize(scaled);
        fits = true;
        break;
      }
      if (!fits) return tooLarge(QrImageTooLarge::pixels);
    }
  }
  QImage image = reader.read();
  if (image.isNull()) return {};
  QrImageRead read;
  read.text = qrTextOf(image);
  read.image = std::move(image);
  return read;
}

QrImageRead readQrImageFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  if (file.size() > maxQrImageFileBytes) return tooLarge(QrImageTooLarge::file);
  // read() past the limit tells a file that grew since size() was asked.
  const QByteArray bytes = file.read(maxQrImageFileBytes + 1);
  if (bytes.size() > maxQrImageFileBytes) return tooLarge(QrImageTooLarge::file);
  return readQrImage(bytes);
}

std::optional<QString> qrTextOf(const QImage& image) {
  if (image.isNull()) return std::nullopt;
  QImage flat = image;
  if (image.hasAlphaChannel()) {
    // Transparent pixels count as paper, not ink.
    flat = QImage(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
  }
  const QImage grey = flat.convertToFormat(QImage::Format_Grayscale8);
  if (grey.isNull()) return std::nullopt;
  const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                              static_cast<int>(grey.bytesPerLine()));
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  hints.setTryHarder(true);
  hints.setTryRotate(true);
  for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
    if (!result.isValid()) continue;
    const std::string text = result.text();
    if (!text.empty()) return QString::fromStdString(text);
  }
  return std::nullopt;
}

}  // namespace client::vault
