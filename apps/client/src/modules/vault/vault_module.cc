/*
 * Connects the gate page to the router: the scope builds one flow controller per visit and the
 * page reads it from its parent, so vaultGateScope() must be in place above the page before
 * vaultGatePage() runs.
 */
#include "modules/vault/vault_module.h"

#include <memory>

#include "app/session/app_session.h"
#include "client_foundation/links/link_opener.h"
#include "client_foundation/security/vault_service.h"
#include "client_foundation/sync/core_sync_repository.h"
#include "modules/vault/presentation/vault_gate_page.h"
#include "modules/vault/vault_flow_controller.h"
#include "router/module.h"
#include "router/navigation.h"
#include "router/scoped.h"

namespace client::vault {

QWidget* vaultGatePage(QWidget* parent, const RouteState&) {
  return new VaultGatePage(read<VaultFlowController>(parent), inject<LinkOpener>(),
                           [](VaultGatePage& page) { navigate(&page, QStringLiteral("/")); }, parent);
}

ScopeRegistration vaultGateScope() {
  return [](Scoped& scoped) {
    scoped.addChangeNotifier<VaultFlowController>([](Injector& injector) {
      // The controller and its sync switch keep references to the service and the repository, so
      // both must outlive it.
      return std::make_unique<VaultFlowController>(injector.get<VaultService>(), injector.get<AppSession>(),
                                                   syncSwitchOver(injector.get<SyncRepository>()));
    });
  };
}

}  // namespace client::vault
