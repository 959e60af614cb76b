// Reading a QR code from an image file: the scanner's source where no camera is used.
#pragma once

#include <QtCore/qbytearray.h>
#include <QtCore/qstring.h>
#include <QtGui/qimage.h>

#include <optional>

namespace client::vault {

// Files above this size are refused before reading.
inline constexpr qint64 maxQrImageFileBytes = qint64{32} << 20;

struct QrImageRead {
  // Null when the bytes are no PNG or JPEG that Qt decodes within its allocation limit.
  QImage image;
  // The text of the first QR code found that carries one.
  std::optional<QString> text;
};

// Decodes PNG or JPEG bytes (any other format is refused), then looks for QR codes.
QrImageRead readQrImage(const QByteArray& bytes);

// The same for a file; a missing, unreadable or oversized file reads as no image.
QrImageRead readQrImageFile(const QString& path);

// The text of the first QR code in `image` that carries a text.
std::optional<QString> qrTextOf(const QImage& image);

}  // namespace client::vault
