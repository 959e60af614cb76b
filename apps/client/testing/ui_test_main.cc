// The main of every client test program: a QApplication on the offscreen platform
// (no display server needed), French and themed as the application is, under a
// German system locale unless the environment names another, so that a text that
// follows the system language shows up as a failure.
#include <gtest/gtest.h>

#include <QtWidgets/qapplication.h>

#include <memory>

#include "app/app_root.h"
#include "ui_test.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (CTest's discovery) needs no application.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

  client::testing::prepareTestEnvironment();

  QApplication app(argc, argv);
  client::prepareApplication(app);
  return RUN_ALL_TESTS();
}
