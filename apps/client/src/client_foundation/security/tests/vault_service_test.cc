// The vault service over the fake core, an in-memory secret store and the biometric
// plug-in's channel answered by the test: every operation's steps in order, what each
// sends the core, the self-repair of biometric unlock, no core call without a device
// secret, the recovery code kept when the new secret cannot be stored, and the messages.
#include <gtest/gtest.h>

#include <QtCore/qstring.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/function_types.h"
#include "client_foundation/platform/method_channels.h"
#include "client_foundation/security/vault_service.h"
#include "fake_core.h"
#include "l10n/generated/app_localizations.h"

namespace client {
namespace {

using api::CoreErrorCode;
using api::Fn;
using client::testing::deliver;
using client::testing::FakeCore;
using Steps = std::vector<std::string>;

api::SecretText text(const char* value) { return api::SecretText(value); }
// A recognisable secret made of one repeated value, 32 bytes unless told otherwise, so that a
// comparison shows which secret went where.
api::SecretBytes bytes(std::uint8_t fill, std::size_t size = kDeviceSecretBytes) {
  return api::SecretBytes(std::vector<std::uint8_t>(size, fill));
}

// The secret store in memory, each call written down.
struct LoggedSecretStore : MemoryDeviceSecretStore {
  explicit LoggedSecretStore(Steps& log) : steps(log) {}
  void read(ReadDone done) override {
    // Logged before the call is passed on, so a call that is set to fail still appears in the
    // steps.
    steps.push_back("secret.read");
    MemoryDeviceSecretStore::read(std::move(done));
  }
  void write(api::SecretBytes secret, Done done) override {
    steps.push_back("secret.write");
    MemoryDeviceSecretStore::write(std::move(secret), std::move(done));
  }
  void remove(Done done) override {
    steps.push_back("secret.remove");
    MemoryDeviceSecretStore::remove(std::move(done));
  }
  Steps& steps;
};

// The service with everything around it under the test's control. Secret store calls, biometric
// channel calls and core calls taken by an armed handler all go into the one list `steps`, so a
// test can compare their order across the three. A test arms its answers, starts an operation,
// calls settle() and then looks at the steps and the outcome. The channel handler holds `this`, so
// a Rig must stay where it was built.
struct Rig {
  Rig() {
    channels.setHandler(PlatformBiometricKeyStore::kChannel, [this](const QString& method, const QVariantMap& args) {
      steps.push_back("biometric." + method.toStdString());
      // Keeps the latest arguments for each method; an earlier call of the same method is
      // overwritten.
      received[method] = args;
      const auto found = replies.find(method);
      // Without a prepared reply the plug-in answers with nothing. That passes as success for
      // "store" and "delete", but for "retrieve" it means that there is no key.
      return found == replies.end() ? MethodReply::nothing() : found->second;
    });
    // Answered without being written to `steps`; the tests that care count it through the core
    // instead.
    core.answerAlways<Fn::biometric_unlock_enabled>(true);
  }

  // Answers a call of F with `answer` each time one comes, and writes it down.
  template <Fn F>
  void on(std::function<void(FakeCore::Pending<F>&)> answer) {
    // The step is logged when settle() takes the call, not when the service sends it. A core call
    // with no handler armed is therefore neither logged nor answered, and its operation stays
    // open. Arming the same function again replaces the earlier handler.
    answers[F] = [this, answer](FakeCore& c) {
      auto call = c.take<F>();
      steps.push_back(FakeCore::name(F));
      if (call) answer(*call);
    };
  }
  template <Fn F>
  void refuse(CoreErrorCode code) {
    on<F>([code](auto& call) { call.fail(code); });
  }
  template <Fn F>
  void succeed() {
    // For functions whose success carries no value.
    on<F>([](auto& call) { call.answer(); });
  }

  // Runs until nothing is left to answer.
  void settle() {
    // An answer may set off the next call, so delivering and answering alternate: a rejected
    // biometric key, for example, needs one core answer for the unlock and a later one for turning
    // the slot off. The fixed count keeps an operation that never ends from hanging the test.
    for (int round = 0; round < 20; ++round) {
      deliver();
      for (auto& [fn, answer] : answers) {
        if (core.waiting(fn)) answer(core);
      }
    }
    deliver();
  }

  // Puts the text in place directly, so that no "secret.write" shows up in the steps.
  void storeSecret(std::uint8_t fill) { secrets.stored = encodeStoredSecret(bytes(fill)); }

  // The order of these members matters: the later ones are built from the earlier ones. `secrets`
  // keeps a reference to `steps`, and `service` is given the repository, the secrets and the
  // biometrics, so it must come after all three.
  Steps steps;
  FakeCore core;
  CoreVaultRepository repository{core.client()};
  LoggedSecretStore secrets{steps};
  MethodChannels channels;
  std::map<QString, MethodReply> replies;
  std::map<QString, QVariantMap> received;
  PlatformBiometricKeyStore biometrics{QStringLiteral("default"), channels};
  VaultService service{repository, secrets, biometrics};
  std::map<Fn, std::function<void(FakeCore&)>> answers;
};

// What an operation ended with.
template <class T>
struct Outcome {
  // Counted so that an operation answering twice, or not at all, is noticed.
  int answers = 0;
  std::optional<VaultResult<T>> result;
  // The callback points back at this object, so the Outcome has to stay in place until the
  // operation has been settled.
  VaultReply<T> done() {
    return [this](VaultResult<T> r) {
      ++answers;
      result.emplace(std::move(r));
    };
  }
  bool ok() const { return answers == 1 && result && result->has_value(); }
  // May be called only after an answer has come and it is a failure; tests check `answers` first.
  const VaultFailure& failure() const { return result->error(); }
};

api::Enrollment enrollment(std::uint8_t secret, const char* code) { return {bytes(secret), text(code), false}; }

TEST(VaultService, CreateStoresTheSecretForgetsTheBiometricKeyAndAnswersTheCode) {
  Rig rig;
  rig.on<Fn::create_vault>([](auto& call) {
    EXPECT_EQ(call.args().pin.view(), "135790");
    call.answer(enrollment(7, "CODE-1"));
  });
  Outcome<api::SecretText> out;
  rig.service.create(text("135790"), out.done());
  rig.settle();
  ASSERT_TRUE(out.ok());
  EXPECT_EQ((*out.result)->view(), "CODE-1");
  // The secret is stored before the old biometric key is deleted. A failure to store it ends the
  // operation between the two, as the next test shows.
  EXPECT_EQ(rig.steps, (Steps{"create_vault", "secret.write", "biometric.delete"}));
  EXPECT_EQ(rig.secrets.stored, encodeStoredSecret(bytes(7)));
  EXPECT_EQ(rig.received["delete"], (QVariantMap{{"name", "tallis.biometric_key.default"}}));
}

// The vault exists once the core has answered: when the secret cannot be stored, the
// failure reaches the gate with the code, the only way back in.
TEST(VaultService, CreateWhoseSecretCannotBeStoredKeepsTheRecoveryCode) {
  Rig rig;
  // The core still succeeds below, so the failure falls after the vault has been made.
  rig.secrets.failWrites = QStringLiteral("no keyring, no file");
  rig.on<Fn::create_vault>([](auto& call) { call.answer(enrollment(7, "CODE-1")); });
  Outcome<api::SecretText> out;
  rig.service.create(text("135790"), out.done());
  rig.settle();
  ASSERT_EQ(out.answers, 1);
  ASSERT_FALSE(out.result->has_value());
  ASSERT_TRUE(out.failure().recoveryCode);
  EXPECT_EQ(out.failure().recoveryCode->view(), "CODE-1");
  EXPECT_TRUE(std::holds_alternative<KeyStoreError>(out.failure().cause));
  // No "biometric.delete": the operation ends at the failed write.
  EXPECT_EQ(rig.steps, (Steps{"create_vault", "secret.write"}));
}

TEST(VaultService, RestoreSendsTheCodeBeforeThePinThenStoresTheSecret) {
  Rig rig;
  rig.on<Fn::restore_vault>([](auto& call) {
    // The service takes the PIN first and the code second. Since both are secret texts, the
    // compiler would not notice a swap; these two checks do.
    EXPECT_EQ(call.args().recovery_code.view(), "ABCD-EFGH");
    EXPECT_EQ(call.args().pin.view(), "246802");
    EXPECT_TRUE(call.args().replace_existing);
    // The core's enrollment has its own secret and flag, and both are checked below: the secret in
    // the store, the flag in the answer.
    call.answer(api::Enrollment{bytes(9), text("ABCD-EFGH"), true});
  });
  Outcome<api::Enrollment> out;
  rig.service.restore(text("246802"), text("ABCD-EFGH"), true, out.done());
  rig.settle();
  ASSERT_TRUE(out.ok());
  EXPECT_TRUE((*out.result)->replaced_existing);
  EXPECT_EQ(rig.steps, (Steps{"restore_vault", "secret.write", "biometric.delete"}));
  EXPECT_EQ(rig.secrets.stored, encodeStoredSecret(bytes(9)));
}

TEST(VaultService, ChangePinReplacesTheStoredSecretWithTheCoresNewOne) {
  Rig rig;
  rig.storeSecret(1);
  rig.on<Fn::change_pin>([](auto& call) {
    EXPECT_EQ(call.args().pin.view(), "111111");
    // The decoded form of what storeSecret(1) put in the store, which shows that the old secret
    // accompanies the old PIN.
    EXPECT_EQ(call.args().device_secret, bytes(1));
    EXPECT_EQ(call.args().new_pin.view(), "222222");
    call.answer(bytes(2));
  });
  Outcome<void> out;
  rig.service.changePin(text("111111"), text("222222"), out.done());
  rig.settle();
  ASSERT_TRUE(out.ok());
  // There is no biometric step here: a change of PIN leaves the biometric key alone, while
  // creating and restoring delete it.
  EXPECT_EQ(rig.steps, (Steps{"secret.read", "change_pin", "secret.write"}));
  EXPECT_EQ(rig.secrets.stored, encodeStoredSecret(bytes(2)));
}

// Every operation that needs the PIN, its steps after a successful core answer, and, with
// no device secret stored (or a damaged one), `deviceSecretInvalid` before any core call.
struct PinOperation {
  const char* name;
  std::function<void(Rig&)> arm;  // answers the core call with success
  // Starts the operation, settles it and passes `check` the result; the failure pointer is null on
  // success and valid only during that call.
  std::function<void(Rig&, std::function<void(bool ok, const VaultFailure*)>)> run;
  Steps steps;
};

// Hides the result type T, so that operations answering with nothing, a text or a credential fit
// in one list. The Outcome lives inside the returned function, which is why the result goes to
// `check` instead of being returned.
template <class T>
std::function<void(Rig&, std::function<void(bool, const VaultFailure*)>)> running(
    std::function<void(VaultService&, VaultReply<T>)> start) {
  return [start](Rig& rig, std::function<void(bool, const VaultFailure*)> check) {
    Outcome<T> out;
    start(rig.service, out.done());
    rig.settle();
    ASSERT_EQ(out.answers, 1);
    check(out.result->has_value(), out.result->has_value() ? nullptr : &out.failure());
  };
}

// One list serves two tests: the first arms each entry and compares its steps, the second leaves
// it unarmed and expects no core call. A new PIN operation added here is covered by both. The
// entry for pinCredential arms nothing, since it ends after reading the secret.
std::vector<PinOperation> pinOperations() {
  // Must agree with the PIN used in the entries below and with the storeSecret(5) of the test that
  // arms them. The entries capture it by value because they outlive this function.
  const auto pinAndSecret = [](const auto& args) {
    EXPECT_EQ(args.pin.view(), "123456");
    EXPECT_EQ(args.device_secret, bytes(5));
  };
  return {
      {"unlockWithPin",
       [=](Rig& r) {
         r.on<Fn::unlock>([=](auto& c) {
           pinAndSecret(c.args());
           c.answer();
         });
       },
       running<void>([](VaultService& s, VaultReply<void> d) { s.unlockWithPin(text("123456"), d); }),
       {"secret.read", "unlock"}},
      {"enableBiometricUnlock",
       [=](Rig& r) {
         r.on<Fn::enable_biometric_unlock>([=](auto& c) {
           pinAndSecret(c.args());
           // The key that the core hands out is what goes to the sensor next; the Rig's empty
           // default reply lets that "store" succeed.
           c.answer(bytes(0xB1));
         });
       },
       running<void>([](VaultService& s, VaultReply<void> d) {
         s.enableBiometricUnlock(text("123456"), biometricEnablePrompt(), d);
       }),
       {"secret.read", "enable_biometric_unlock", "biometric.store"}},
      {"changePin",
       [=](Rig& r) {
         r.on<Fn::change_pin>([=](auto& c) {
           pinAndSecret(c.args());
           c.answer(bytes(6));
         });
       },
       running<void>([](VaultService& s, VaultReply<void> d) { s.changePin(text("123456"), text("654321"), d); }),
       {"secret.read", "change_pin", "secret.write"}},
      {"revealRecoveryCode",
       [=](Rig& r) {
         r.on<Fn::reveal_recovery_code>([=](auto& c) {
           pinAndSecret(c.args());
           c.answer(text("CODE"));
         });
       },
       running<api::SecretText>(
           [](VaultService& s, VaultReply<api::SecretText> d) { s.revealRecoveryCode(text("123456"), d); }),
       {"secret.read", "reveal_recovery_code"}},
      {"renewRecoveryKey",
       [=](Rig& r) {
         // A renewed recovery key also ends in a deleted biometric key, as does adopting one
         // below.
         r.on<Fn::renew_recovery_key>([=](auto& c) {
           pinAndSecret(c.args());
           c.answer(text("NEW"));
         });
       },
       running<api::SecretText>(
           [](VaultService& s, VaultReply<api::SecretText> d) { s.renewRecoveryKey(text("123456"), d); }),
       {"secret.read", "renew_recovery_key", "biometric.delete"}},
      {"adoptRecoveryKey",
       [=](Rig& r) {
         r.on<Fn::adopt_recovery_key>([=](auto& c) {
           pinAndSecret(c.args());
           EXPECT_EQ(c.args().recovery_code.view(), "RENEWED");
           c.answer();
         });
       },
       running<void>([](VaultService& s, VaultReply<void> d) {
         s.adoptRecoveryKey(text("123456"), text("RENEWED"), false, d);
       }),
       {"secret.read", "adopt_recovery_key", "biometric.delete"}},
      {"pairingPayload",
       [=](Rig& r) {
         r.on<Fn::pairing_payload>([=](auto& c) {
           pinAndSecret(c.args());
           c.answer(text("veldrin://pair?code=X"));
         });
       },
       running<api::SecretText>(
           [](VaultService& s, VaultReply<api::SecretText> d) { s.pairingPayload(text("123456"), d); }),
       {"secret.read", "pairing_payload"}},
      {"pinCredential", [](Rig&) {},
       running<PinCredential>([](VaultService& s, VaultReply<PinCredential> d) { s.pinCredential(text("123456"), d); }),
       {"secret.read"}},
      {"resetDevice",
       [=](Rig& r) {
         // The secret and the biometric key go only after the core has agreed, so a refused PIN
         // leaves the device usable. Erasing everywhere follows the same order.
         r.on<Fn::reset_device>([=](auto& c) {
           pinAndSecret(c.args());
           c.answer();
         });
       },
       running<void>([](VaultService& s, VaultReply<void> d) { s.resetDevice(text("123456"), d); }),
       {"secret.read", "reset_device", "secret.remove", "biometric.delete"}},
      {"eraseEverywhere",
       [=](Rig& r) {
         r.on<Fn::erase_everywhere>([=](auto& c) {
           pinAndSecret(c.args());
           c.answer();
         });
       },
       running<void>([](VaultService& s, VaultReply<void> d) { s.eraseEverywhere(text("123456"), d); }),
       {"secret.read", "erase_everywhere", "secret.remove", "biometric.delete"}},
  };
}

TEST(VaultService, EveryPinOperationRunsItsStepsInOrder) {
  for (const PinOperation& op : pinOperations()) {
    SCOPED_TRACE(op.name);
    // A new Rig for each operation, so that no steps, replies or stored secret carry over.
    Rig rig;
    rig.storeSecret(5);
    op.arm(rig);
    op.run(rig, [](bool ok, const VaultFailure*) { EXPECT_TRUE(ok); });
    EXPECT_EQ(rig.steps, op.steps);
  }
}

TEST(VaultService, WithoutAUsableDeviceSecretNoPinOperationReachesTheCore) {
  // The empty string stands for "leave the store empty"; the other is put in the store as text
  // that does not decode. Both must end the same way.
  for (const char* stored : {"", "not base64 of 32 bytes"}) {
    for (const PinOperation& op : pinOperations()) {
      SCOPED_TRACE(std::string(op.name) + " / stored \"" + stored + "\"");
      Rig rig;
      if (*stored) rig.secrets.stored = text(stored);
      // Run without arm(). If a call did reach the core it would stay unanswered, and the answer
      // count in running() would fail.
      op.run(rig, [](bool ok, const VaultFailure* failure) {
        ASSERT_FALSE(ok);
        ASSERT_TRUE(failure->coreError());
        // The service makes this error itself: the core has received nothing, yet the caller sees
        // the same kind of failure that a core refusal gives.
        EXPECT_EQ(*failure->coreError(),
                  (api::CoreError{CoreErrorCode::deviceSecretInvalid, std::nullopt, std::nullopt, std::nullopt}));
        EXPECT_EQ(errorMessage(*failure, AppLocalizations::fr()),
                  QStringLiteral("Cet appareil ne peut plus être déverrouillé avec le code PIN. "
                                 "Utilisez votre clé de récupération."));
      });
      EXPECT_EQ(rig.steps, Steps{"secret.read"});
      // Needed besides the steps, because a call without a handler is not written there.
      EXPECT_TRUE(rig.core.received().empty());
    }
  }
}

TEST(VaultService, ACoreRefusalEndsTheOperationUnchanged) {
  Rig rig;
  rig.storeSecret(5);
  // The 2 passed with the refusal must come out of the operation unchanged, as checked below.
  rig.on<Fn::reset_device>([](auto& call) { call.fail(CoreErrorCode::wrongPin, 2); });
  Outcome<void> out;
  rig.service.resetDevice(text("000000"), out.done());
  rig.settle();
  ASSERT_EQ(out.answers, 1);
  EXPECT_EQ(*out.failure().coreError(), (api::CoreError{CoreErrorCode::wrongPin, 2, std::nullopt, std::nullopt}));
  EXPECT_EQ(rig.steps, (Steps{"secret.read", "reset_device"}));
  // The refused reset has not touched the stored secret.
  EXPECT_TRUE(rig.secrets.stored);
}

// A code the core cannot read adopts nothing: biometric unlock is left as it was.
TEST(VaultService, AKeyTheCoreRefusesIsNotAdopted) {
  Rig adopting;
  adopting.storeSecret(5);
  adopting.on<Fn::adopt_recovery_key>([](auto& call) { call.fail(CoreErrorCode::invalidRecoveryCode); });
  Outcome<void> adopted;
  adopting.service.adoptRecoveryKey(text("123456"), text("NOT-A-CODE"), false, adopted.done());
  adopting.settle();
  ASSERT_EQ(adopted.answers, 1);
  EXPECT_TRUE(adopted.failure().isCore(CoreErrorCode::invalidRecoveryCode));
  // A key that is adopted would have "biometric.delete" as its third step.
  EXPECT_EQ(adopting.steps, (Steps{"secret.read", "adopt_recovery_key"}));
}

TEST(VaultService, BiometricUnlockAsksTheCoreOnlyWhenTheSensorIsAvailable) {
  struct Case {
    QVariant answer;
    MethodReply::Kind kind;
    BiometricUnlock expected;
    // How often the core is asked whether biometric unlock is on: once for an available sensor,
    // otherwise not at all.
    std::size_t coreCalls;
  };
  const auto status = [](const char* s, const char* k) { return QVariant(QVariantMap{{"status", s}, {"kind", k}}); };
  // The Rig's core would say that biometric unlock is on, so the `false` for a sensor with nothing
  // enrolled can only come from not asking. Unknown words, an empty answer, an error and a missing
  // plug-in all give the default value and not a failure.
  const std::vector<Case> cases{
      {status("available", "touchId"), MethodReply::Kind::value,
       {{BiometricStatus::available, BiometricKind::touchId}, true}, 1},
      {status("notEnrolled", "faceId"), MethodReply::Kind::value,
       {{BiometricStatus::notEnrolled, BiometricKind::faceId}, false}, 0},
      {status("sideways", "retina"), MethodReply::Kind::value, {}, 0},
      {QVariant(), MethodReply::Kind::value, {}, 0},
      {QVariant(), MethodReply::Kind::error, {}, 0},
      {QVariant(), MethodReply::Kind::missingPlugin, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.toMap().value("status").toString().toStdString() + " " +
                 std::to_string(static_cast<int>(c.kind)));
    Rig rig;
    rig.replies["availability"] = {c.kind, c.answer, QStringLiteral("failed")};
    Outcome<BiometricUnlock> out;
    rig.service.biometricUnlock(out.done());
    rig.settle();
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(**out.result, c.expected);
    EXPECT_EQ(rig.core.count(Fn::biometric_unlock_enabled), c.coreCalls);
    EXPECT_EQ(rig.received["availability"], (QVariantMap{{"name", "tallis.biometric_key.default"}}));
  }
}

// Reading the key: its failure, or the core's refusal of it, and what is repaired.
TEST(VaultService, UnlockWithBiometricsRepairsAGoneOrRejectedKey) {
  struct Case {
    const char* name;
    MethodReply read;
    std::optional<CoreErrorCode> coreRefusal;  // for a key that was read
    // The empty alternative means success; the others name the failure, either from the sensor or
    // from the core.
    std::variant<std::monostate, BiometricFailureReason, CoreErrorCode> expected;
    Steps steps;
  };
  // Thirty-two bytes of 0x4B, the same as bytes(0x4B), which is compared with what the core
  // receives.
  const QByteArray key(32, '\x4B');
  // The repair, turning the slot off in the core and deleting the key, happens when the key is
  // gone, invalidated or rejected by the core. A cancelled prompt, an unknown error, a missing
  // plug-in or a lockout may pass, so there both the slot and the key are kept.
  const std::vector<Case> cases{
      {"opens", MethodReply::of(key), std::nullopt, {}, {"biometric.retrieve", "unlock_with_biometrics"}},
      {"no item", MethodReply::nothing(), std::nullopt, BiometricFailureReason::invalidated,
       {"biometric.retrieve", "disable_biometric_unlock", "biometric.delete"}},
      {"fingers changed", MethodReply::error("invalidated"), std::nullopt, BiometricFailureReason::invalidated,
       {"biometric.retrieve", "disable_biometric_unlock", "biometric.delete"}},
      {"cancelled", MethodReply::error("cancelled"), std::nullopt, BiometricFailureReason::cancelled,
       {"biometric.retrieve"}},
      {"unknown code", MethodReply::error("melted"), std::nullopt, BiometricFailureReason::failed,
       {"biometric.retrieve"}},
      {"no plug-in", MethodReply::missingPlugin(), std::nullopt, BiometricFailureReason::unavailable,
       {"biometric.retrieve"}},
      {"not a key", MethodReply::of(QStringLiteral("key")), std::nullopt, BiometricFailureReason::failed,
       {"biometric.retrieve"}},
      {"rejected", MethodReply::of(key), CoreErrorCode::biometricKeyRejected, BiometricFailureReason::invalidated,
       {"biometric.retrieve", "unlock_with_biometrics", "disable_biometric_unlock", "biometric.delete"}},
      {"locked out", MethodReply::of(key), CoreErrorCode::lockedOut, CoreErrorCode::lockedOut,
       {"biometric.retrieve", "unlock_with_biometrics"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.replies["retrieve"] = c.read;
    rig.on<Fn::unlock_with_biometrics>([&](auto& call) {
      EXPECT_EQ(call.args().key, bytes(0x4B));
      if (c.coreRefusal) return call.fail(*c.coreRefusal);
      call.answer();
    });
    // Armed for all cases, but it shows in the steps only where the service really asks for it.
    rig.succeed<Fn::disable_biometric_unlock>();
    Outcome<void> out;
    rig.service.unlockWithBiometrics(biometricUnlockPrompt(), out.done());
    rig.settle();
    ASSERT_EQ(out.answers, 1);
    EXPECT_EQ(rig.steps, c.steps);
    EXPECT_EQ(rig.received["retrieve"], (QVariantMap{{"name", "tallis.biometric_key.default"},
                                                     {"reason", "déverrouiller vos données"},
                                                     {"cancel", "Utiliser le code PIN"}}));
    // A key that the core rejects is reported as a biometric failure, `invalidated`, just like one
    // the sensor no longer has, whereas a lockout comes through as the core's own error.
    if (std::holds_alternative<std::monostate>(c.expected)) {
      EXPECT_TRUE(out.result->has_value());
    } else if (const auto* reason = std::get_if<BiometricFailureReason>(&c.expected)) {
      ASSERT_TRUE(out.failure().biometric());
      EXPECT_EQ(out.failure().biometric()->reason, *reason);
    } else {
      EXPECT_TRUE(out.failure().isCore(std::get<CoreErrorCode>(c.expected)));
    }
  }
}

TEST(VaultService, AKeyTheSensorWillNotStoreTurnsTheSlotOffAgain) {
  Rig rig;
  rig.storeSecret(5);
  // By then the core has already turned the slot on, so a key that was never saved would leave it
  // on with nothing to open it.
  rig.replies["store"] = MethodReply::error("cancelled");
  rig.on<Fn::enable_biometric_unlock>([](auto& call) { call.answer(bytes(0xB1)); });
  rig.succeed<Fn::disable_biometric_unlock>();
  Outcome<void> out;
  rig.service.enableBiometricUnlock(text("123456"), biometricEnablePrompt(), out.done());
  rig.settle();
  ASSERT_EQ(out.answers, 1);
  ASSERT_TRUE(out.failure().biometric());
  // The caller gets the reason why storing failed, not the result of the clean-up that followed.
  EXPECT_EQ(out.failure().biometric()->reason, BiometricFailureReason::cancelled);
  EXPECT_EQ(rig.steps, (Steps{"secret.read", "enable_biometric_unlock", "biometric.store",
                              "disable_biometric_unlock", "biometric.delete"}));
  const QVariantMap& store = rig.received["store"];
  EXPECT_EQ(store.value("key").toByteArray(), QByteArray(32, '\xB1'));
  EXPECT_EQ(store.value("reason"), "activer le déverrouillage avec Touch ID");
  EXPECT_EQ(store.value("cancel"), "Annuler");
}

TEST(VaultService, AFailingBiometricDeletionIsIgnored) {
  Rig rig;
  // The core has already turned the slot off when the deletion fails, and that decides the answer.
  rig.replies["delete"] = MethodReply::error("failed");
  rig.succeed<Fn::disable_biometric_unlock>();
  Outcome<void> out;
  rig.service.disableBiometricUnlock(out.done());
  rig.settle();
  EXPECT_TRUE(out.ok());
  EXPECT_EQ(rig.steps, (Steps{"disable_biometric_unlock", "biometric.delete"}));
}

TEST(VaultService, BiometricMessagesByReasonAndKind) {
  const AppLocalizations& fr = AppLocalizations::fr();
  using R = BiometricFailureReason;
  using K = BiometricKind;
  // No message when the user cancelled the prompt.
  EXPECT_EQ(biometricFailureMessage(R::cancelled, K::faceId, fr), std::nullopt);
  EXPECT_EQ(biometricFailureMessage(R::lockedOut, K::faceId, fr),
            QStringLiteral("Trop de tentatives avec Face ID. Saisissez votre code PIN."));
  // For the generic kind the sentence is worded without a sensor's name instead of leaving a gap.
  EXPECT_EQ(biometricFailureMessage(R::lockedOut, K::generic, fr),
            QStringLiteral("Trop de tentatives. Saisissez votre code PIN."));
  EXPECT_EQ(biometricFailureMessage(R::invalidated, K::fingerprint, fr),
            QStringLiteral("Le déverrouillage avec l’empreinte digitale a été désactivé. Saisissez votre code PIN, "
                           "puis réactivez-le dans Réglages."));
  EXPECT_EQ(biometricFailureMessage(R::unavailable, K::touchId, fr),
            QStringLiteral("Touch ID n’est pas disponible. Saisissez votre code PIN."));
  EXPECT_EQ(biometricFailureMessage(R::unavailable, K::generic, fr),
            QStringLiteral("La biométrie n’est pas disponible. Saisissez votre code PIN."));
  // This reason gives the same text for all four kinds.
  for (K kind : {K::faceId, K::touchId, K::fingerprint, K::generic}) {
    EXPECT_EQ(biometricFailureMessage(R::failed, kind, fr), QStringLiteral("Une erreur s’est produite. Réessayez."));
  }
  EXPECT_EQ(BiometricFailure{R::lockedOut}.toString(), QStringLiteral("BiometricFailure(lockedOut)"));
}

TEST(VaultService, APinTakenFromATextFieldLeavesNoCopyInIt) {
  QString typed = QStringLiteral("13579");
  typed.append(QLatin1Char('1'));  // its own buffer, as a field's text is
  // The address of the text's own buffer, taken before the call. Once `typed` is empty, this is
  // the one way to see whether the characters themselves were overwritten.
  const QChar* storage = typed.constData();
  const api::SecretText pin = takeSecretText(typed);
  EXPECT_EQ(pin.view(), "135791");
  EXPECT_TRUE(typed.isEmpty());
  for (int i = 0; i < 6; ++i) EXPECT_EQ(storage[i], QChar()) << i;
}

}  // namespace
}  // namespace client
