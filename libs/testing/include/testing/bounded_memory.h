// Runs a check in a forked child whose address space may grow by a fixed budget only, so
// that a decoder allocating from a hostile count dies (bad_alloc, abort) instead of
// swapping: the test fails by the crash, not by a timer. Sanitizer builds map terabytes of
// shadow memory up front and cannot run under an address-space limit: there the check runs
// in the child unbounded.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace veldrin_testing {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kAddressSpaceLimited = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kAddressSpaceLimited = false;
#else
inline constexpr bool kAddressSpaceLimited = true;
#endif
#else
inline constexpr bool kAddressSpaceLimited = true;
#endif

// Caps the process's address space at its current size plus `budget` bytes.
inline void limit_address_space(std::size_t budget) {
  if (!kAddressSpaceLimited) return;
  std::size_t pages = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%zu", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const rlimit limit{pages * page + budget, pages * page + budget};
  if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
}

// Caps the process's CPU time at what it has used so far plus `seconds`: past it, SIGXCPU
// ends it. A "threadsafe" death test's child is a new run of the whole program, whose
// start-up has already used some of that time. Not in sanitizer builds, which run several
// times slower and whose forked child copies a large address space.
inline void limit_cpu_time(rlim_t seconds) {
  if (!kAddressSpaceLimited) return;
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) std::_Exit(3);
  const auto used = static_cast<rlim_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + 1;
  const rlimit limit{used + seconds, used + seconds + 1};
  if (setrlimit(RLIMIT_CPU, &limit) != 0) std::_Exit(3);
}

// The child exits 0 when `check` returns true; anything else (false, a crash) fails.
#define EXPECT_WITHIN_MEMORY(budget, check)                 \
  EXPECT_EXIT(                                              \
      {                                                     \
        ::veldrin_testing::limit_address_space(budget);     \
        std::_Exit(std::function<bool()>(check)() ? 0 : 1); \
      },                                                    \
      ::testing::ExitedWithCode(0), "")

// The same within `seconds` of CPU time as well: for work that must stay quick, where a
// regression would take seconds rather than memory.
#define EXPECT_WITHIN_MEMORY_AND_TIME(budget, seconds, check) \
  EXPECT_EXIT(                                                \
      {                                                       \
        ::veldrin_testing::limit_address_space(budget);       \
        ::veldrin_testing::limit_cpu_time(seconds);           \
        std::_Exit(std::function<bool()>(check)() ? 0 : 1);   \
      },                                                      \
      ::testing::ExitedWithCode(0), "")

}  // namespace veldrin_testing
