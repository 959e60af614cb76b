// A vault service the test answers: each asynchronous call waits until the test answers it.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "modules/vault/vault_flow_controller.h"

namespace client::vault::testing {

// The attempts come before the seconds, so a lock-out of 3 seconds is written coreError(lockedOut,
// {}, 3); a value left out reaches the controller as absent, not as zero.
inline api::CallError coreError(api::CoreErrorCode code, std::optional<std::uint32_t> attempts = std::nullopt,
                                std::optional<std::uint32_t> seconds = std::nullopt) {
  return api::CallError::of(api::CoreError{code, attempts, seconds, std::nullopt});
}

inline std::string text(const api::SecretText& secret) { return std::string(secret.view()); }

class FakeGateService : public VaultGateService {
 public:
  // One waiting request with its arguments and its reply. create() fills `created` and the other
  // three fill `done`; the reply that does not fit the call stays empty, so a test runs the one
  // matching `name`.
  struct Call {
    std::string name;          // "create", "restore", "unlockWithPin", "unlockWithBiometrics"
    std::string pin;           // the PIN given
    std::string code;          // restore: the recovery code
    bool replace = false;      // restore: the replace flag
    CreateDone created;
    Done done;
  };

  api::AccessState state{api::AccessStatus::locked, std::nullopt};
  std::optional<api::CallError> stateFailure;
  // parsePairingPayload: the answer for a text (a bare code is canonicalised by default).
  std::function<api::CallResult<api::PairingInfo>(const std::string&)> parse = [](const std::string& input) {
    // The input alone picks the answer: an empty text or one holding '!' is refused, so "no!"
    // fails and "ABCD" comes back as its own code.
    if (input.empty() || input.find('!') != std::string::npos)
      return api::CallResult<api::PairingInfo>(result::unexpected(coreError(api::CoreErrorCode::invalidRecoveryCode)));
    return api::CallResult<api::PairingInfo>(api::PairingInfo{api::SecretText(input), false, std::nullopt});
  };
  BiometricUnlock capability;
  int capabilityReads = 0;
  std::deque<Call> calls;

  // A set stateFailure wins over `state` until the test resets it.
  api::CallResult<api::AccessState> accessState() override {
    if (stateFailure) return result::unexpected(*stateFailure);
    return state;
  }
  // The PIN is copied out as a plain string so that a test can compare it after the secret is
  // gone.
  void create(const api::SecretText& pin, QObject*, CreateDone done) override {
    calls.push_back({"create", text(pin), {}, false, std::move(done), {}});
  }
  api::CallResult<api::PairingInfo> parsePairingPayload(const api::SecretText& input) override {
    return parse(text(input));
  }
  void restore(const api::SecretText& pin, const api::SecretText& code, bool replace, QObject*, Done done) override {
    calls.push_back({"restore", text(pin), text(code), replace, {}, std::move(done)});
  }
  void unlockWithPin(const api::SecretText& pin, QObject*, Done done) override {
    calls.push_back({"unlockWithPin", text(pin), {}, false, {}, std::move(done)});
  }
  // Answers inside the call and leaves nothing in `calls`; the counter is how a test sees that the
  // capability was read again.
  void biometricUnlock(QObject*, std::function<void(BiometricUnlock)> done) override {
    ++capabilityReads;
    done(capability);
  }
  // The reason shown to the user goes to `prompts`, since Call has no field for it.
  void unlockWithBiometrics(const BiometricPrompt& prompt, QObject*, Done done) override {
    prompts.push_back(prompt.reason);
    calls.push_back({"unlockWithBiometrics", {}, {}, false, {}, std::move(done)});
  }

  // The oldest call, which must be `name`.
  Call take(const std::string& name) {
    // front() on an empty deque is undefined, so a missing call is recorded as a test failure and
    // an empty Call is returned, whose replies hold nothing to run.
    if (calls.empty()) {
      ADD_FAILURE() << "no call waits; expected " << name;
      return {};
    }
    Call call = std::move(calls.front());
    calls.pop_front();
    // A call of another name is reported but still removed and returned, so the queue moves on by
    // one either way.
    EXPECT_EQ(call.name, name);
    return call;
  }

  std::vector<QString> prompts;
};

inline BiometricUnlock enabledFingerprint() {
  return {{BiometricStatus::available, BiometricKind::fingerprint}, true};
}

}  // namespace client::vault::testing
