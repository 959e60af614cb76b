// The launcher: starts Qt, fills the method channels (the biometric-key plug-in, then the
// device channel), prepares the application and starts it; its window opens once start-up
// has run, and the application quits when its last window closes.
#include <QtWidgets/qapplication.h>

#include "app/app_root.h"
#include "app/bootstrap.h"
#include "design_system/theme.h"
#include "launcher/device_channel.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  launcher::registerLauncherChannels();
  client::prepareApplication(app);
  // "system" follows the desktop's colour scheme and its animation setting.
  client::Theme::instance().followDesktop();
  client::AppHost host;
  host.start();
  return QApplication::exec();
}
