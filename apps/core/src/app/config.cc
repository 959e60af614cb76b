/*
 * Decides the edition from the platform name, with desktop as fallback.
 */
#include "app/config.h"

namespace app {

AppEdition edition_of(std::string_view platform) {
  return platform == "android" || platform == "ios" ? AppEdition::mobile : AppEdition::desktop;
}

}  // namespace app
