// The area `vault`: the vault gate and the security settings over the App's vault
// operations, and the pairing link. Secrets arrive in wiping types and are handed to the
// App as views; the App wipes its own copies.
#include <span>

#include "api/dispatch.h"
#include "api/handlers.h"
#include "app/session.h"
#include "foundation/sync/settings.h"
#include "interop/errors/errors.h"
#include "interop/state/frame.h"
#include "interop/vault/vault.h"

namespace core_api::handlers {

namespace {

// The view points into `bytes` and owns nothing, so it may be used only while the argument lives.
// The handlers pass members of `args`, which outlive the App call that reads them.
std::span<const std::uint8_t> span_of(const api::SecretBytes& bytes) { return bytes.bytes(); }

// T is the answer type of the calling handler. It appears only in the return type, so it cannot be
// deduced and each call names it, as in vault_failed<void>(...).
template <class T>
Outcome<T> vault_failed(const app::AppError& e) {
  return result::unexpected(interop::to_core(e));
}

// SecretKey lends its bytes as a view, so they are copied into storage that the answer owns; the
// key itself ends with the handler that called this.
api::SecretBytes secret_bytes(const foundation::crypto::SecretKey& key) {
  const auto bytes = key.bytes();
  return api::SecretBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

}  // namespace

// Gated on the App alone, because the question has to be answerable while the vault is locked or
// missing.
Outcome<api::AccessState> access_state(interop::Frame& frame, api::access_state_args&) {
  RESULT_TRY(app::App * app, with_app(frame));
  auto access = app->access_state();
  if (!access) return vault_failed<api::AccessState>(access.error());
  return interop::vault::access_state(*access);
}

// A successful creation has already started the session inside the App, so no unlock has to
// follow. The enrollment carries secrets that the App keeps no copy of once it has returned them.
Outcome<api::Enrollment> create_vault(interop::Frame& frame, api::create_vault_args& args) {
  RESULT_TRY(app::App * app, with_app(frame));
  auto enrolled = app->create_vault(args.pin.view());
  if (!enrolled) return vault_failed<api::Enrollment>(enrolled.error());
  return interop::vault::enrollment(*enrolled);
}

// A PIN needs the device secret beside it; neither opens the vault alone. On success the answer is
// empty, and the session is found in the App's slot by later calls.
Outcome<void> unlock(interop::Frame& frame, api::unlock_args& args) {
  RESULT_TRY(app::App * app, with_app(frame));
  auto unlocked = app->unlock(args.pin.view(), span_of(args.device_secret));
  if (!unlocked) return vault_failed<void>(unlocked.error());
  return {};
}

Outcome<void> unlock_with_biometrics(interop::Frame& frame, api::unlock_with_biometrics_args& args) {
  RESULT_TRY(app::App * app, with_app(frame));
  auto unlocked = app->unlock_with_biometrics(span_of(args.key));
  if (!unlocked) return vault_failed<void>(unlocked.error());
  return {};
}

// Unlike disabling, enabling needs an open session as well as the PIN. The session reference is
// held until the key has been copied into the answer.
Outcome<api::SecretBytes> enable_biometric_unlock(interop::Frame& frame, api::enable_biometric_unlock_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  auto key = frame.app()->enable_biometric_unlock(args.pin.view(), span_of(args.device_secret));
  if (!key) return vault_failed<api::SecretBytes>(key.error());
  return secret_bytes(*key);
}

// Asks for neither a PIN nor a session: the App passes this straight to the vault, so biometrics
// can be switched off while locked.
Outcome<void> disable_biometric_unlock(interop::Frame& frame, api::disable_biometric_unlock_args&) {
  RESULT_TRY(app::App * app, with_app(frame));
  auto disabled = app->disable_biometric_unlock();
  if (!disabled) return vault_failed<void>(disabled.error());
  return {};
}

Outcome<bool> biometric_unlock_enabled(interop::Frame& frame, api::biometric_unlock_enabled_args&) {
  RESULT_TRY(app::App * app, with_app(frame));
  auto enabled = app->biometric_unlock_enabled();
  if (!enabled) return vault_failed<bool>(enabled.error());
  return *enabled;
}

// The App locks before it tries the code, so a refused code or PIN also leaves a running session
// closed. `replace_existing` is the caller's consent to lose another vault on this device.
Outcome<api::Enrollment> restore_vault(interop::Frame& frame, api::restore_vault_args& args) {
  RESULT_TRY(app::App * app, with_app(frame));
  auto enrolled = app->restore_vault(args.recovery_code.view(), args.pin.view(), args.replace_existing);
  if (!enrolled) return vault_failed<api::Enrollment>(enrolled.error());
  return interop::vault::enrollment(*enrolled);
}

// No session gate: the current PIN and the device secret are the proof, so this also works on a
// locked vault and leaves a running session in place.
Outcome<api::SecretBytes> change_pin(interop::Frame& frame, api::change_pin_args& args) {
  RESULT_TRY(app::App * app, with_app(frame));
  auto secret = app->change_pin(args.pin.view(), span_of(args.device_secret), args.new_pin.view());
  if (!secret) return vault_failed<api::SecretBytes>(secret.error());
  return secret_bytes(*secret);
}

// Works while locked, which pairing_payload relies on to check the PIN before it asks for a
// session.
Outcome<api::SecretText> reveal_recovery_code(interop::Frame& frame, api::reveal_recovery_code_args& args) {
  RESULT_TRY(app::App * app, with_app(frame));
  auto code = app->reveal_recovery_code(args.pin.view(), span_of(args.device_secret));
  if (!code) return vault_failed<api::SecretText>(code.error());
  return api::SecretText(code->view());
}

// The session gate comes first, so a locked vault is reported before the PIN is tried.
Outcome<void> reset_device(interop::Frame& frame, api::reset_device_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  // The App takes the session again and drops it before the storage is emptied.
  session.reset();
  auto reset = frame.app()->reset_device(args.pin.view(), span_of(args.device_secret));
  if (!reset) return vault_failed<void>(reset.error());
  return {};
}

Outcome<api::SecretText> renew_recovery_key(interop::Frame& frame, api::renew_recovery_key_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  // The renewal ends the session (the App locks): this call's reference must not keep it.
  session.reset();
  auto code = frame.app()->renew_key(args.pin.view(), span_of(args.device_secret));
  if (!code) return vault_failed<api::SecretText>(code.error());
  // The text is built from a view of `code`, which is local and ends with this call.
  return api::SecretText(code->view());
}

Outcome<void> adopt_recovery_key(interop::Frame& frame, api::adopt_recovery_key_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  session.reset();
  // A pairing link or a bare code, as typed or scanned; the App checks the PIN before it
  // reads the code.
  const interop::vault::PairingText renewed(args.recovery_code.view());
  // The consent in `unproven_accepted` counts only when no proofs came along: adopt_key refuses
  // proofs that do not hold, whatever the flag says.
  auto adopted = frame.app()->adopt_key(args.pin.view(), span_of(args.device_secret), renewed.code, renewed.proofs,
                                        args.unproven_accepted);
  if (!adopted) return vault_failed<void>(adopted.error());
  return {};
}

Outcome<void> erase_everywhere(interop::Frame& frame, api::erase_everywhere_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  // As in reset_device: the App drops the session before it empties the storage.
  session.reset();
  auto erased = frame.app()->erase_everywhere(args.pin.view(), span_of(args.device_secret));
  if (!erased) return vault_failed<void>(erased.error());
  return {};
}

// Locking an already locked App succeeds too, since the App then just finds an empty slot.
Outcome<void> lock(interop::Frame& frame, api::lock_args&) {
  RESULT_TRY(app::App * app, with_app(frame));
  app->lock();
  return {};
}

// Builds the link from three sources in a fixed order: the recovery code, which also proves the
// PIN, then the sync settings from the open session's store, then the proofs that tie earlier keys
// to the current one. A failure at one step ends the call, so no partial link is answered.
Outcome<api::SecretText> pairing_payload(interop::Frame& frame, api::pairing_payload_args& args) {
  RESULT_TRY(app::App * app, with_app(frame));
  // The PIN first: a wrong one is told as such even while the vault is locked.
  auto code = app->reveal_recovery_code(args.pin.view(), span_of(args.device_secret));
  if (!code) return vault_failed<api::SecretText>(code.error());
  // From here the shared reference keeps the store and documents alive for the two reads below,
  // even if another thread locks the App meanwhile.
  RESULT_TRY(auto session, with_session(frame));
  auto settings = foundation::sync::SyncSettingsStore::load(session->store);
  if (!settings) return result::unexpected(interop::to_core(settings.error()));
  // The App decodes the code again to get the current key, so the proofs belong to exactly the
  // code that goes into the link.
  auto proofs = app->renewal_proofs(*session, code->view());
  if (!proofs) return vault_failed<api::SecretText>(proofs.error());
  return interop::vault::pairing_link(code->view(), *settings, *proofs);
}

// Reads only the given text and leaves the frame unused, so a scanned link can be examined before
// there is a vault or an open App.
Outcome<api::PairingInfo> parse_pairing_payload(interop::Frame&, api::parse_pairing_payload_args& args) {
  return interop::vault::parse_pairing(args.text.view());
}

}  // namespace core_api::handlers
