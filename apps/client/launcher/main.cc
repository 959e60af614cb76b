// The launcher: starts Qt, prepares the application and opens the main window; the
// application quits when its last window closes.
#include <QtWidgets/qapplication.h>

#include "app/app_root.h"
#include "design_system/theme.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  client::prepareApplication(app);
  // "system" follows the desktop's colour scheme and its animation setting.
  client::Theme::instance().followDesktop();
  client::AppRoot window;
  window.show();
  return QApplication::exec();
}
