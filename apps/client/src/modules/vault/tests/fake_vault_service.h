// A vault service the test answers: each asynchronous call waits until the test answers it.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client_foundation/security/vault_service.h"

namespace client::vault::testing {

// Wraps the core's error as the failure's cause. The second member is the recovery code of a vault
// left behind, absent here; a test that needs one builds the VaultFailure itself.
inline VaultFailure coreError(api::CoreErrorCode code, std::optional<std::uint32_t> attempts = std::nullopt,
                              std::optional<std::uint32_t> seconds = std::nullopt) {
  return {api::CallError::of(api::CoreError{code, attempts, seconds, std::nullopt}), std::nullopt};
}
// The cause is the biometric reason and not a core error, which is what lets the controller report
// it apart from error().
inline VaultFailure biometricFailure(BiometricFailureReason reason) { return {BiometricFailure{reason}, std::nullopt}; }
inline VaultFailure keyStoreFailure() { return {KeyStoreError{QStringLiteral("refused")}, std::nullopt}; }

inline std::string text(const api::SecretText& secret) { return std::string(secret.view()); }

class FakeVaultService : public VaultService {
 public:
  // One waiting request. Each kind of call fills one reply: create() `created`, restore()
  // `restored`, and the two unlocks `done`. The other two stay empty, so a test must run the reply
  // that fits `name`.
  struct Call {
    std::string name;       // "create", "restore", "unlockWithPin", "unlockWithBiometrics"
    std::string pin;        // the PIN given
    std::string code;       // restore: the recovery code
    bool replace = false;   // restore: the replace flag
    VaultReply<api::SecretText> created;
    VaultReply<api::Enrollment> restored;
    VaultReply<void> done;
  };

  // What accessState() reports, its second member being the seconds left of a lock-out. It does
  // not follow the replies a test gives; lock(), opened() or the test itself changes it.
  api::AccessState state{api::AccessStatus::locked, std::nullopt};
  std::optional<api::CallError> stateFailure;
  // parsePairingPayload: the answer for a text (a bare code stands as it is by default).
  std::function<api::CallResult<api::PairingInfo>(const std::string&)> parse = [](const std::string& input) {
    if (input.empty() || input.find('!') != std::string::npos)
      return api::CallResult<api::PairingInfo>(result::unexpected(
          api::CallError::of(api::CoreError{api::CoreErrorCode::invalidRecoveryCode, {}, {}, {}})));
    return api::CallResult<api::PairingInfo>(api::PairingInfo{api::SecretText(input), false, std::nullopt, false});
  };
  BiometricUnlock capability;
  int capabilityReads = 0;
  std::deque<Call> calls;
  int locks = 0;

  api::CallResult<api::AccessState> accessState() override {
    if (stateFailure) return result::unexpected(*stateFailure);
    return state;
  }
  // Takes effect at once, without waiting in `calls`: the next accessState() reads locked, and any
  // lock-out seconds set before are dropped.
  api::CallResult<void> lock() override {
    ++locks;
    state = {api::AccessStatus::locked, std::nullopt};
    return {};
  }
  // The aggregate lists all seven fields in order, so the reply's position decides where it lands:
  // fifth for create, sixth for restore, seventh for the unlocks.
  void create(api::SecretText pin, VaultReply<api::SecretText> done) override {
    calls.push_back({"create", text(pin), {}, false, std::move(done), {}, {}});
  }
  api::CallResult<api::PairingInfo> parsePairingPayload(const api::SecretText& input) override {
    return parse(text(input));
  }
  void restore(api::SecretText pin, api::SecretText code, bool replace, VaultReply<api::Enrollment> done) override {
    calls.push_back({"restore", text(pin), text(code), replace, {}, std::move(done), {}});
  }
  void unlockWithPin(api::SecretText pin, VaultReply<void> done) override {
    calls.push_back({"unlockWithPin", text(pin), {}, false, {}, {}, std::move(done)});
  }
  // Replies before returning, with whatever `capability` holds at that moment; a test changes the
  // field first and then causes a new read.
  void biometricUnlock(VaultReply<BiometricUnlock> done) override {
    ++capabilityReads;
    done(capability);
  }
  void unlockWithBiometrics(BiometricPrompt prompt, VaultReply<void> done) override {
    prompts.push_back(prompt.reason);
    calls.push_back({"unlockWithBiometrics", {}, {}, false, {}, {}, std::move(done)});
  }

  // The oldest call, which must be `name`.
  Call take(const std::string& name) {
    // Guards front(), which is undefined on an empty deque. The failure is not fatal, so the test
    // goes on with a Call whose replies are empty.
    if (calls.empty()) {
      ADD_FAILURE() << "no call waits; expected " << name;
      return {};
    }
    Call call = std::move(calls.front());
    calls.pop_front();
    // The name is checked after the removal: a wrong call is reported, yet handed over and gone
    // from the queue.
    EXPECT_EQ(call.name, name);
    return call;
  }

  // Answers as the core would once the vault opens.
  void opened() { state = {api::AccessStatus::unlocked, std::nullopt}; }

  std::vector<QString> prompts;
};

inline BiometricUnlock enabledFingerprint() {
  return {{BiometricStatus::available, BiometricKind::fingerprint}, true};
}

// The parentheses make the vector 32 bytes long, each of value 7; braces would make it two bytes,
// 32 and 7.
inline api::Enrollment enrollment() { return {api::SecretBytes(std::vector<std::uint8_t>(32, 7)), api::SecretText("ABCD"), false}; }

}  // namespace client::vault::testing
