// The vault gate's route: its page, and the scope that gives each visit a flow of its own
// over the application's vault service, session and sync settings.
#pragma once

#include "router/routes.h"

namespace client::vault {

// The page of "/vault"; on the `unlocked` outcome it navigates to "/".
QWidget* vaultGatePage(QWidget* parent, const RouteState& state);
// Provides the visit's VaultFlowController.
ScopeRegistration vaultGateScope();

}  // namespace client::vault
