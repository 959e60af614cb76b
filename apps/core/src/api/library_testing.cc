/*
 * Settles at link time that make_app_config builds the testing configuration.
 */
#include "api/library.h"

namespace core_api {

app::AppConfig make_app_config(const api::CoreConfig& config) { return make_testing_config(config); }

}  // namespace core_api
