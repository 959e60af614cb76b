// The main of every client test program: a QApplication on the offscreen platform
// (no display server needed), French and themed as the application is, under a
// German system locale unless the environment names another, so that a text that
// follows the system language shows up as a failure.
#include <gtest/gtest.h>

#include <QtWidgets/qapplication.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/app_root.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (CTest's discovery) needs no application.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (const char* system = std::getenv("VELDRIN_TEST_SYSTEM_LOCALE")) {
    setenv("LANG", system, 1);
    setenv("LANGUAGE", system, 1);
  } else {
    setenv("LANG", "de_DE.UTF-8", 1);
    setenv("LANGUAGE", "de", 1);
  }
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  // Qt needs a UTF-8 character type whatever the language.
  setenv("LC_CTYPE", "C.UTF-8", 1);

  QApplication app(argc, argv);
  client::prepareApplication(app);
  return RUN_ALL_TESTS();
}
