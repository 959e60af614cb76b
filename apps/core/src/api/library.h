// What differs between the production library and the testing one, and the frame
// the entry points use.
#pragma once

#include "api/records.h"
#include "app/config.h"

#define TALLIS_EXPORT __attribute__((visibility("default")))

namespace interop {
class Frame;
}  // namespace interop

namespace core_api {

// The App configuration init_core builds from the client's CoreConfig: production
// stretches PINs with the full cost, the testing library lightly.
app::AppConfig make_production_config(const api::CoreConfig& config);
app::AppConfig make_testing_config(const api::CoreConfig& config);
// The one of the two this library uses.
app::AppConfig make_app_config(const api::CoreConfig& config);

// The library's one frame, made on first use and never destroyed.
interop::Frame& process_frame();

}  // namespace core_api
