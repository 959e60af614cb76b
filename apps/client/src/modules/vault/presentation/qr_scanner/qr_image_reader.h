// Reading a QR code from an image file: the scanner's source where no camera is used.
#pragma once

#include <QtCore/qbytearray.h>
#include <QtCore/qstring.h>
#include <QtGui/qimage.h>

#include <cstdint>
#include <optional>

namespace client::vault {

// Files above this size are refused before reading.
inline constexpr qint64 maxQrImageFileBytes = qint64{32} << 20;

// Why a picture was refused for its size: the file's bytes, or its pixels.
enum class QrImageTooLarge : std::uint8_t { no, file, pixels };

struct QrImageRead {
  // Null when the bytes are no PNG or JPEG that Qt decodes within its allocation limit.
  QImage image;
  // The text of the first QR code found that carries one.
  std::optional<QString> text;
  // Set when the image is null because of its size.
  QrImageTooLarge tooLarge = QrImageTooLarge::no;
};

// Decodes PNG or JPEG bytes (any other format is refused), then looks for QR codes. A
// JPEG too large for Qt's allocation limit (a phone's photo) is decoded at a half, a
// quarter or an eighth of its size, whichever is the largest that fits; a PNG cannot be,
// and one that does not fit is refused for its size, as is a JPEG that does not fit even
// at an eighth.
QrImageRead readQrImage(const QByteArray& bytes);

// The same for a file; a missing or unreadable file reads as no image, an oversized one
// as refused for its size.
QrImageRead readQrImageFile(const QString& path);

// The text of the first QR code in `image` that carries a text.
std::optional<QString> qrTextOf(const QImage& image);

}  // namespace client::vault
