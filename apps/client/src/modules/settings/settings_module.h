// The settings feature at "/settings": one page, whose scope makes its controller.
#pragma once

#include "router/module.h"

namespace client {

const FunctionalModule& settingsModule();

}  // namespace client
