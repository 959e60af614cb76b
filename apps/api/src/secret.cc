#include "api/secret.h"

#include <cstring>

namespace api {

void wipe_bytes(void* data, std::size_t size) {
  if (size == 0) return;
  std::memset(data, 0, size);
  // The barrier tells the compiler the zeroed memory is read, so the stores stay.
  __asm__ __volatile__("" : : "r"(data) : "memory");
}

}  // namespace api
