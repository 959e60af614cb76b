/*
 * Builds the settings module on the first call and hands out that same instance afterwards. Its
 * "/" route sits under the module's "/settings" path, and the page is created with a parent only,
 * while the controller is registered in the route's scope and built from services the injector
 * supplies.
 */
#include "modules/settings/settings_module.h"

#include <memory>

#include "app/session/app_session.h"
#include "client_foundation/security/vault_service.h"
#include "client_foundation/sync/sync_monitor.h"
#include "modules/settings/presentation/settings_controller.h"
#include "modules/settings/presentation/settings_page.h"
#include "router/scoped.h"

namespace client {

const FunctionalModule& settingsModule() {
  static const FunctionalModule module = createModule(
      [](ModuleContext& m) {
        m.route(
            QStringLiteral("/"), [](QWidget* parent, const RouteState&) { return new SettingsPage(parent); },
            {.provide = [](Scoped& scoped) {
              scoped.addChangeNotifier<SettingsController>([](Injector& injector) {
                return std::make_unique<SettingsController>(injector.get<SyncRepository>(), injector.get<VaultService>(),
                                                            injector.get<AppSession>(), injector.get<SyncMonitor>());
              });
            }});
      },
      QStringLiteral("/settings"));
  // The module is a function-local static, so the returned reference stays valid after the call.
  return module;
}

}  // namespace client
