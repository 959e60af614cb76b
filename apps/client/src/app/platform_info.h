// Two small platform helpers: the name this device gives the core when the launcher
// knows none, and how a device's platform text reads in the interface.
#pragma once

#include <QtCore/qstring.h>

namespace client {

class MethodChannels;

struct PlatformInfo {
  // The platform text the application gives the core, and its fallback device name.
  static inline const QString kPlatform = QStringLiteral("linux");

  // The launcher's answer to "name" on "tallis/device" when it is a text; "linux" when
  // it answers nothing, fails, or no handler is there. Never fails.
  static QString defaultDeviceName(const MethodChannels& channels);
  // "linux" → "Linux", "windows" → "Windows", "macos" → "macOS", "ios" → "iOS",
  // "android" → "Android", anything else "Autre".
  static QString label(const QString& platform);
};

}  // namespace client
