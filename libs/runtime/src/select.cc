#include "runtime/select.h"

#include <random>

namespace runtime::detail {

std::size_t random_index(std::size_t count) {
  if (count <= 1) return 0;
  thread_local std::minstd_rand generator{std::random_device{}()};
  return std::uniform_int_distribution<std::size_t>(0, count - 1)(generator);
}

}  // namespace runtime::detail
