// Access to the shared public test data, read in place. A test whose file is
// absent skips with a message naming it; every other test still runs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace testing_support {

inline std::filesystem::path shared_data_path(const std::string& relative) {
#ifdef VELDRIN_SHARED_DATA
  return std::filesystem::path(VELDRIN_SHARED_DATA) / relative;
#else
  return std::filesystem::path("../shared/data") / relative;
#endif
}

}  // namespace testing_support

// Declares `var` as the path of a shared data file, or skips the test when absent.
#define REQUIRE_SHARED_DATA(var, relative)                                        \
  const std::filesystem::path var = ::testing_support::shared_data_path(relative); \
  if (!std::filesystem::exists(var)) GTEST_SKIP() << "missing shared data file " << var.string()
