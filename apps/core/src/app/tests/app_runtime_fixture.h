// A real data folder, a runtime and a fake clock for the App tests; the Apps a test makes
// are dropped before the runtime stops.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "app/app.h"
#include "foundation/clock/fake_clock.h"
#include "foundation/storage/tests/storage_fixture.h"
#include "runtime/runtime.h"
#include "testing/result_matchers.h"

namespace app_tests {

class AppRuntimeTest : public foundation::storage::testing::StorageTest {
 protected:
  static constexpr std::int64_t kClockStart = 1'800'000'000;

  void SetUp() override {
    StorageTest::SetUp();
    clock_ = std::make_shared<foundation::clock::FakeClock>(*calendar::UtcDateTime::from_unix(kClockStart, 0));
    auto started = runtime::Runtime::start();
    ASSERT_THAT(started, testing_support::IsOk());
    runtime_ = std::move(*started);
    handle_ = std::make_shared<const runtime::Handle>(runtime_->handle());
  }
  void TearDown() override {
    apps_.clear();
    runtime_.reset();
    StorageTest::TearDown();
  }

  std::shared_ptr<foundation::clock::FakeClock> clock_;
  std::unique_ptr<runtime::Runtime> runtime_;
  std::shared_ptr<const runtime::Handle> handle_;
  std::vector<std::unique_ptr<app::App>> apps_;
};

}  // namespace app_tests
