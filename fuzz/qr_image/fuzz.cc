// Reads arbitrary bytes as a picture of a QR code. Reading never crashes; a text is
// only ever found in a picture that decoded, and a picture refused for its size has none.
#include <QtCore/qbytearray.h>

#include <cstdint>
#include <cstdlib>

#include "modules/vault/presentation/qr_scanner/qr_image_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const client::vault::QrImageRead read = client::vault::readQrImage(bytes);
  if (read.text && read.image.isNull()) std::abort();
  if (read.tooLarge != client::vault::QrImageTooLarge::no && !read.image.isNull()) std::abort();
  return 0;
}
