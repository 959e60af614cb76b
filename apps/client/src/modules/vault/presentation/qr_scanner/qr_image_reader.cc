#include "modules/vault/presentation/qr_scanner/qr_image_reader.h"

#include <QtCore/qbuffer.h>
#include <QtCore/qfile.h>
#include <QtGui/qimagereader.h>
#include <QtGui/qpainter.h>

#define ZX_USE_UTF8 1
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>

namespace client::vault {

QrImageRead readQrImage(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  // By content, never by name: only the two formats a user's pictures come in.
  const QByteArray format = QImageReader::imageFormat(&buffer);
  if (format != "png" && format != "jpeg") return {};
  QImageReader reader(&buffer, format);
  reader.setAutoTransform(true);  // a photo's orientation tag
  // Qt's allocation limit stays in force: a small file announcing huge dimensions reads as nothing.
  QImage image = reader.read();
  if (image.isNull()) return {};
  QrImageRead read;
  read.text = qrTextOf(image);
  read.image = std::move(image);
  return read;
}

QrImageRead readQrImageFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() > maxQrImageFileBytes) return {};
  // read() past the limit tells a file that grew since size() was asked.
  const QByteArray bytes = file.read(maxQrImageFileBytes + 1);
  if (bytes.size() > maxQrImageFileBytes) return {};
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
