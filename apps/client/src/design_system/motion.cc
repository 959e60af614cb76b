#include "design_system/motion.h"

#include "design_system/theme.h"

namespace client {

bool AppMotion::reduced() { return Theme::instance().reducedMotion(); }

int AppMotion::of(int milliseconds) { return reduced() ? 0 : milliseconds; }

}  // namespace client
