// The motion rule: each component passes its own duration (120 ms for hover, press,
// focus and selection changes); under reduced motion every animation takes none.
#pragma once

namespace client {

struct AppMotion {
  // The desktop asks to reduce or disable animations.
  static bool reduced();
  // Zero under reduced motion, else the duration.
  static int of(int milliseconds);
};

}  // namespace client
