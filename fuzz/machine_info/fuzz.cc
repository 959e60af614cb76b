// The machine-info reader takes any bytes: it never fails, and a name it finds is never empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "launcher/device_channel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto name = launcher::prettyHostnameOf(QByteArrayView(data, static_cast<qsizetype>(size)));
  if (name && name->isEmpty()) std::abort();
  return 0;
}
