// The areas vault and preferences through the library, one scenario per child process,
// and the pairing link's conversions in process.
#include <gtest/gtest.h>


#include "client_support.h"
#include "foundation/crypto/recovery_code.h"
#include "interop/errors/errors.h"
#include "interop/vault/vault.h"
#include "testing/temp_folder.h"

namespace {

using namespace client_support;
using api::CoreErrorCode;
using api::SecretBytes;
using api::SecretText;
namespace calls = api::calls;

// The async calls of these scenarios, waited for.
struct Vault {
  // Held by reference, so the loaded core must outlive this wrapper. Each scenario declares core
  // before v for that reason.
  api::CoreClient& c;

  api::CallResult<api::Enrollment> create(const char* pin) {
    // The lambda captures by reference, which holds because wait_for does not return until done
    // has delivered the result; done is moved, as this is its last use.
    return wait_for<api::Enrollment>([&](auto done) { calls::create_vault(c, SecretText(pin), std::move(done)); });
  }
  // The PIN passed here becomes the vault's PIN on this device, and the returned enrollment
  // carries the device secret to use with it from then on. With replace false, a code belonging to
  // another vault than the one on the device is refused with recoveryCodeMismatch.
  api::CallResult<api::Enrollment> restore(std::string_view code, const char* pin, bool replace) {
    return wait_for<api::Enrollment>(
        [&](auto done) { calls::restore_vault(c, SecretText(code), SecretText(pin), replace, std::move(done)); });
  }
  // Takes both halves of the credentials: the right PIN with an outdated device secret fails just
  // as a wrong PIN does.
  api::CallResult<void> unlock(const char* pin, const SecretBytes& secret) {
    return wait_for<void>([&](auto done) { calls::unlock(c, SecretText(pin), secret, std::move(done)); });
  }
  // Returns the device secret that goes with the new PIN. The secret passed in stops working, so a
  // caller has to store the result before it locks or drops the session.
  api::CallResult<SecretBytes> change_pin(const char* pin, const SecretBytes& secret, const char* new_pin) {
    return wait_for<SecretBytes>([&](auto done) {
      calls::change_pin(c, SecretText(pin), secret, SecretText(new_pin), std::move(done));
    });
  }
  api::CallResult<SecretText> reveal(const char* pin, const SecretBytes& secret) {
    return wait_for<SecretText>(
        [&](auto done) { calls::reveal_recovery_code(c, SecretText(pin), secret, std::move(done)); });
  }
  // Returns the 32-byte key that unlock_with_biometrics takes in place of PIN and secret. Needs an
  // unlocked session; a locked vault answers locked even when PIN and secret are right.
  api::CallResult<SecretBytes> enable_biometrics(const char* pin, const SecretBytes& secret) {
    return wait_for<SecretBytes>(
        [&](auto done) { calls::enable_biometric_unlock(c, SecretText(pin), secret, std::move(done)); });
  }
  // Takes no credentials and works on a locked vault. Afterwards the key handed out earlier is
  // answered with biometricKeyRejected.
  api::CallResult<void> disable_biometrics() {
    return wait_for<void>([&](auto done) { calls::disable_biometric_unlock(c, std::move(done)); });
  }
  api::CallResult<void> unlock_with_biometrics(const SecretBytes& key) {
    return wait_for<void>([&](auto done) { calls::unlock_with_biometrics(c, key, std::move(done)); });
  }
  // Needs an unlocked session as well as the right PIN, so a second call after a successful reset
  // answers locked, since the device is then uninitialized.
  api::CallResult<void> reset_device(const char* pin, const SecretBytes& secret) {
    return wait_for<void>([&](auto done) { calls::reset_device(c, SecretText(pin), secret, std::move(done)); });
  }
  // Returns the new recovery code and leaves the vault locked. PIN and device secret stay as they
  // were, so the same pair opens it again.
  api::CallResult<SecretText> renew(const char* pin, const SecretBytes& secret) {
    return wait_for<SecretText>(
        [&](auto done) { calls::renew_recovery_key(c, SecretText(pin), secret, std::move(done)); });
  }
  // Switches the vault to the key behind code and leaves it locked. A bare code cannot show that
  // it came from a renewal, so with unproven_accepted false a valid code for another key ends in
  // recoveryCodeMismatch and the session stays open.
  api::CallResult<void> adopt(const char* pin, const SecretBytes& secret, std::string_view code,
                              bool unproven_accepted = false) {
    return wait_for<void>([&](auto done) {
      calls::adopt_recovery_key(c, SecretText(pin), secret, SecretText(code), unproven_accepted, std::move(done));
    });
  }
  api::CallResult<void> erase_everywhere(const char* pin, const SecretBytes& secret) {
    return wait_for<void>(
        [&](auto done) { calls::erase_everywhere(c, SecretText(pin), secret, std::move(done)); });
  }
  // The link contains the recovery code in clear, which is why it comes back as SecretText and
  // asks for PIN, secret and an unlocked session.
  api::CallResult<SecretText> pairing(const char* pin, const SecretBytes& secret) {
    return wait_for<SecretText>(
        [&](auto done) { calls::pairing_payload(c, SecretText(pin), secret, std::move(done)); });
  }
  // Answers directly, without a completion callback, so no wait_for is needed. The result is
  // checked before it is dereferenced.
  api::AccessState access() {
    auto state = calls::access_state(c);
    CHILD_CHECK(state);
    return *state;
  }
};

// Also requires that no waiting time is set, so a vault that is locked and in its lock-out does
// not match locked here. The lock-out check in the first scenario therefore reads the two fields
// itself.
bool is_state(const api::AccessState& s, api::AccessStatus status) {
  return s.status == status && !s.retry_after_seconds;
}

class VaultApi : public ::testing::Test {
 protected:
  // The threadsafe style starts the test binary again for the child instead of only forking, so
  // the child does not inherit a half-copied set of threads. GoogleTest puts its flags back after
  // each test, and the style must be set before EXPECT_EXIT is reached, hence SetUp.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  // A path below the temporary folder that the fixture itself does not create; init_core receives
  // it as the data folder.
  std::string data() const { return (folder_.path() / "d").string(); }
  // GoogleTest builds a new fixture for each test, so every scenario starts on an empty device and
  // none sees a vault left by another.
  testing_support::TempFolder folder_;
};

// Follows one vault from enrollment to lock-out, and the order matters: each step relies on the
// PIN, secret and lock state left by the one before. The code length of 69 fits fourteen groups of
// four characters with thirteen dashes (56 + 13), the first dash at index 4. The wrong PINs come
// last because a lock-out refuses the right PIN too, so nothing after it could unlock the vault.
TEST_F(VaultApi, GateCredentialsAndLockOut) {
  // The block runs in a child process and passes only by reaching std::_Exit(0), which ends the
  // child without running destructors or exit handlers. Falling off the end of the block fails the
  // test. Since this is a macro argument, a comma in the block must stay inside parentheses;
  // braces do not protect it.
  EXPECT_EXIT(
      {
        auto core = load();
        Vault v{*core.client};
        CHILD_CHECK(init_core(*core.client, data(), "linux"));
        CHILD_CHECK(is_state(v.access(), api::AccessStatus::uninitialized));
        CHILD_CHECK(is_code(v.create("12345"), CoreErrorCode::invalidPinFormat));
        auto enrolled = v.create("123456");
        CHILD_CHECK(enrolled && enrolled->device_secret.size() == 32 && !enrolled->replaced_existing);
        CHILD_CHECK(enrolled->recovery_code.size() == 69 && enrolled->recovery_code.view()[4] == '-');
        CHILD_CHECK(is_state(v.access(), api::AccessStatus::unlocked));
        CHILD_CHECK(is_code(v.create("123456"), CoreErrorCode::vaultAlreadyExists));
        SecretBytes secret = enrolled->device_secret;

        // The recovery code, then a new PIN under a new secret; the old secret stops working.
        auto code = v.reveal("123456", secret);
        CHILD_CHECK(code && *code == enrolled->recovery_code);
        auto renewed = v.change_pin("123456", secret, "654321");
        CHILD_CHECK(renewed && renewed->size() == 32 && !(*renewed == secret));
        CHILD_CHECK(calls::lock(*core.client));
        CHILD_CHECK(is_state(v.access(), api::AccessStatus::locked));
        CHILD_CHECK(!v.unlock("654321", secret));
        CHILD_CHECK(is_code(v.unlock("654321", SecretBytes(std::vector<std::uint8_t>(31, 1))),
                            CoreErrorCode::deviceSecretInvalid));
        secret = *renewed;
        CHILD_CHECK(v.unlock("654321", secret));
        CHILD_CHECK(is_state(v.access(), api::AccessStatus::unlocked));

        // Biometrics: enabling needs the session, disabling does not.
        auto key = v.enable_biometrics("654321", secret);
        CHILD_CHECK(key && key->size() == 32 && calls::biometric_unlock_enabled(*core.client).value());
        CHILD_CHECK(calls::lock(*core.client) && calls::lock(*core.client));
        CHILD_CHECK(is_code(v.enable_biometrics("654321", secret), CoreErrorCode::locked));
        CHILD_CHECK(is_code(v.unlock_with_biometrics(SecretBytes(std::vector<std::uint8_t>(32, 7))),
                            CoreErrorCode::biometricKeyRejected));
        CHILD_CHECK(v.unlock_with_biometrics(*key));
        CHILD_CHECK(calls::lock(*core.client));
        CHILD_CHECK(v.disable_biometrics() && !calls::biometric_unlock_enabled(*core.client).value());
        CHILD_CHECK(is_code(v.unlock_with_biometrics(*key), CoreErrorCode::biometricKeyRejected));

        // Wrong PINs count down, then the lock-out shows in its answers and in access_state.
        std::uint32_t previous = 1000;
        bool locked_out = false;
        for (int i = 0; i < 12 && !locked_out; ++i) {
          // The PIN in use is 654321 by now, so this is a wrong PIN with the current secret. The
          // loop allows twelve tries and stops at the first lockedOut, so the test does not depend
          // on the exact number of attempts granted.
          auto r = v.unlock("000000", secret);
          // The kind is checked first because the fields read below belong to errors that come
          // from the core.
          CHILD_CHECK(!r && r.error().kind == api::CallError::Kind::core);
          if (r.error().core.code == CoreErrorCode::lockedOut) {
            // value_or(0) makes an absent waiting time fail in the same way as a zero one. A
            // lock-out gives a time to wait and no count of attempts.
            CHILD_CHECK(r.error().core.retry_after_seconds.value_or(0) > 0 && !r.error().core.attempts_left);
            locked_out = true;
          } else {
            CHILD_CHECK(r.error().core.code == CoreErrorCode::wrongPin);
            // The count must fall strictly: 4 then 3 passes, 4 then 4 fails. The starting value of
            // 1000 only lets the first answer through, and has_value comes first so that the
            // dereference is never made on an empty optional.
            CHILD_CHECK(r.error().core.attempts_left.has_value() && *r.error().core.attempts_left < previous);
            previous = *r.error().core.attempts_left;
          }
        }
        CHILD_CHECK(locked_out);
        const auto state = v.access();
        CHILD_CHECK(state.status == api::AccessStatus::locked && state.retry_after_seconds.value_or(0) > 0);
        CHILD_CHECK(is_code(v.unlock("654321", secret), CoreErrorCode::lockedOut));
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Preferences belong to the device rather than to a vault: they can be set before one exists, and
// reset_device returns them to their defaults. The column text may hold 4096 characters; one more
// is refused with invalidInput and leaves the stored text alone. In the restore steps code_a stays
// valid after the reset, so it can stand for another vault once the second one is created, and the
// second vault's credentials stop working when it is replaced.
TEST_F(VaultApi, RestoreResetAndPreferences) {
  EXPECT_EXIT(
      {
        auto core = load();
        Vault v{*core.client};
        auto& c = *core.client;
        // Preferences answer before any vault, and while it is locked.
        CHILD_CHECK(init_core(c, data(), "linux"));
        CHILD_CHECK(calls::auto_lock_preference(c).value() == api::AutoLockPreference::minutes5);
        CHILD_CHECK(calls::zoom_preference(c).value() == api::ZoomPreference::percent100);
        CHILD_CHECK(calls::theme_preference(c).value() == api::ThemePreference::system);
        CHILD_CHECK(!calls::journal_columns_preference(c).value());
        CHILD_CHECK(wait_for<void>([&](auto d) { calls::set_zoom_preference(c, api::ZoomPreference::percent110, d); }));
        CHILD_CHECK(wait_for<void>([&](auto d) { calls::set_theme_preference(c, api::ThemePreference::dark, d); }));
        CHILD_CHECK(
            wait_for<void>([&](auto d) { calls::set_auto_lock_preference(c, api::AutoLockPreference::never, d); }));
        const std::string columns(4096, 'c');
        CHILD_CHECK(wait_for<void>([&](auto d) { calls::set_journal_columns_preference(c, columns, d); }));
        auto too_long =
            wait_for<void>([&](auto d) { calls::set_journal_columns_preference(c, columns + "c", d); });
        CHILD_CHECK(is_code(too_long, CoreErrorCode::invalidInput) && !too_long.error().core.detail);
        CHILD_CHECK(calls::journal_columns_preference(c).value() == columns);
        CHILD_CHECK(calls::zoom_preference(c).value() == api::ZoomPreference::percent110);
        CHILD_CHECK(calls::auto_lock_preference(c).value() == api::AutoLockPreference::never);

        auto first = v.create("123456");
        CHILD_CHECK(first);
        const std::string code_a(first->recovery_code.view());
        // The PIN's format is checked before the code.
        CHILD_CHECK(is_code(v.restore("not a code", "1234", false), CoreErrorCode::invalidPinFormat));
        CHILD_CHECK(is_code(v.restore("not a code", "111111", false), CoreErrorCode::invalidRecoveryCode));
        // The same vault: kept, the session restarted.
        auto same = v.restore(code_a, "111111", false);
        CHILD_CHECK(same && !same->replaced_existing && is_state(v.access(), api::AccessStatus::unlocked));
        CHILD_CHECK(v.unlock("111111", same->device_secret));

        // Leaving the vault: the PIN is checked, then the device starts over.
        CHILD_CHECK(is_code(v.reset_device("222222", same->device_secret), CoreErrorCode::wrongPin));
        CHILD_CHECK(v.reset_device("111111", same->device_secret));
        CHILD_CHECK(is_state(v.access(), api::AccessStatus::uninitialized));
        CHILD_CHECK(is_code(v.reset_device("111111", same->device_secret), CoreErrorCode::locked));
        CHILD_CHECK(calls::theme_preference(c).value() == api::ThemePreference::system);
        CHILD_CHECK(calls::zoom_preference(c).value() == api::ZoomPreference::percent100);
        CHILD_CHECK(!calls::journal_columns_preference(c).value());

        // Another vault on the device: replaced only when asked.
        auto second = v.create("333333");
        CHILD_CHECK(second);
        CHILD_CHECK(calls::lock(c));
        CHILD_CHECK(is_code(v.restore(code_a, "444444", false), CoreErrorCode::recoveryCodeMismatch));
        CHILD_CHECK(v.unlock("333333", second->device_secret));
        auto replaced = v.restore(code_a, "444444", true);
        CHILD_CHECK(replaced && replaced->replaced_existing && replaced->recovery_code.view() == code_a);
        CHILD_CHECK(!v.unlock("333333", second->device_secret));
        CHILD_CHECK(v.unlock("444444", replaced->device_secret));
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Goes from the first key to a renewed one and back to the first by adoption, unlocking after each
// change because both leave the vault locked. The secret can be a reference into enrolled here,
// since neither step changes it; the first scenario has to copy it because change_pin does.
// Erasing comes last, as it leaves no vault to work with.
TEST_F(VaultApi, KeyRenewalThenErasingEverywhere) {
  EXPECT_EXIT(
      {
        auto core = load();
        Vault v{*core.client};
        CHILD_CHECK(is_code(v.renew("123456", SecretBytes()), CoreErrorCode::notInitialized));
        CHILD_CHECK(init_core(*core.client, data(), "linux"));
        auto enrolled = v.create("123456");
        CHILD_CHECK(enrolled);
        const SecretBytes& secret = enrolled->device_secret;
        const std::string first(enrolled->recovery_code.view());

        // A new key: a new code, the vault locked, the same PIN and secret open it again.
        CHILD_CHECK(is_code(v.renew("000000", secret), CoreErrorCode::wrongPin));
        auto renewed = v.renew("123456", secret);
        CHILD_CHECK(renewed && renewed->view() != first && renewed->size() == first.size());
        CHILD_CHECK(is_state(v.access(), api::AccessStatus::locked));
        CHILD_CHECK(is_code(v.renew("123456", secret), CoreErrorCode::locked));
        CHILD_CHECK(is_code(v.adopt("123456", secret, first), CoreErrorCode::locked));
        CHILD_CHECK(v.unlock("123456", secret));
        CHILD_CHECK(v.reveal("123456", secret).value() == *renewed);

        // Adopting a key renewed elsewhere: its code checked after the PIN; the key in use is
        // nothing to do; a bare code proves no renewal, so it is taken only once accepted.
        CHILD_CHECK(is_code(v.adopt("000000", secret, "not a code"), CoreErrorCode::wrongPin));
        CHILD_CHECK(is_code(v.adopt("123456", secret, "not a code"), CoreErrorCode::invalidRecoveryCode));
        CHILD_CHECK(is_code(v.adopt("123456", secret, renewed->view(), true), CoreErrorCode::recoveryKeyInUse));
        CHILD_CHECK(is_code(v.adopt("123456", secret, first), CoreErrorCode::recoveryCodeMismatch));
        CHILD_CHECK(is_state(v.access(), api::AccessStatus::unlocked));
        CHILD_CHECK(v.adopt("123456", secret, first, true));
        CHILD_CHECK(is_state(v.access(), api::AccessStatus::locked));
        CHILD_CHECK(v.unlock("123456", secret));
        CHILD_CHECK(v.reveal("123456", secret).value().view() == first);

        // Alone in its vault, the device erases at once and starts over.
        CHILD_CHECK(is_code(v.erase_everywhere("000000", secret), CoreErrorCode::wrongPin));
        CHILD_CHECK(is_state(v.access(), api::AccessStatus::unlocked));
        CHILD_CHECK(v.erase_everywhere("123456", secret));
        CHILD_CHECK(is_state(v.access(), api::AccessStatus::uninitialized));
        CHILD_CHECK(is_code(v.erase_everywhere("123456", secret), CoreErrorCode::locked));
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Checks the same link from both sides, as built by the library and as parsed back. After one
// renewal the proofs field holds exactly 32 characters, which is one 16-byte proof in hexadecimal
// with no separator. While the vault is locked, a wrong PIN still answers wrongPin and only the
// right one learns that the session is locked.
TEST_F(VaultApi, PairingLinkThroughTheLibrary) {
  EXPECT_EXIT(
      {
        auto core = load();
        Vault v{*core.client};
        auto& c = *core.client;
        CHILD_CHECK(is_code(v.pairing("123456", SecretBytes()), CoreErrorCode::notInitialized));
        CHILD_CHECK(init_core(c, data(), "linux"));
        auto enrolled = v.create("123456");
        CHILD_CHECK(enrolled);
        const std::string code(enrolled->recovery_code.view());
        auto link = v.pairing("123456", enrolled->device_secret);
        // Sync is off on a new vault: the code alone, and the proofs of no earlier key.
        CHILD_CHECK(link && link->view() == "veldrin://pair?code=" + code + "&proofs=");
        auto info = calls::parse_pairing_payload(c, *link);
        CHILD_CHECK(info && info->recovery_code.view() == code && !info->sync && !info->relay && info->renewal_proofs);
        // Once renewed, the link proves the renewal of the replaced key.
        auto renewed = v.renew("123456", enrolled->device_secret);
        CHILD_CHECK(renewed && v.unlock("123456", enrolled->device_secret));
        link = v.pairing("123456", enrolled->device_secret);
        const std::string prefix = "veldrin://pair?code=" + std::string(renewed->view()) + "&proofs=";
        CHILD_CHECK(link && link->view().starts_with(prefix) && link->view().size() == prefix.size() + 32);
        // The PIN comes before the session.
        CHILD_CHECK(calls::lock(c));
        CHILD_CHECK(is_code(v.pairing("000000", enrolled->device_secret), CoreErrorCode::wrongPin));
        CHILD_CHECK(is_code(v.pairing("123456", enrolled->device_secret), CoreErrorCode::locked));
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Calls parse_pairing directly, without a client or a vault. The key is random on each run, so
// every expected text is built from its code.
TEST(PairingLink, ParsesLinksAndBareCodes) {
  auto key = foundation::crypto::SecretKey::random();
  ASSERT_TRUE(key);
  // The view points into the temporary that encode returns, so it is copied into a string before
  // the statement ends.
  const std::string code(foundation::crypto::recovery_code::encode(*key).view());
  std::string typed = code;  // lower case, groups run together: the decoder accepts it
  std::erase(typed, '-');
  // The cast to unsigned char is needed because std::tolower has undefined behaviour for negative
  // values other than EOF, and char may be signed.
  for (char& ch : typed) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  const std::string q = "veldrin://pair?code=" + code;
  // One input and what parsing must give. When error is set, only the error is compared and the
  // other fields are ignored.
  struct Case {
    std::string text;
    bool sync;
    std::optional<std::string> relay;
    std::optional<CoreErrorCode> error;
    // Tells whether the link has a proofs field, not whether its content is readable: an empty
    // field and one with the damaged piece zz both give true. It stands last with a default so
    // that rows without the field can leave it out.
    bool proofs = false;
  };
  // The rows fix the rules for odd input. Of a repeated field the first one counts, so a bad code
  // followed by a good one fails. Only the exact value 1 turns sync on. A plus sign decodes to a
  // space, and blanks around the code, the no-break space included, are trimmed. A relay is
  // checked even when sync is off, with ws accepted for the private address and refused for a
  // public name. When code and relay are both bad, the code's error is reported.
  const Case cases[] = {
      {q, false, std::nullopt, std::nullopt},
      {q + "&proofs=", false, std::nullopt, std::nullopt, true},
      {q + "&sync=1&proofs=00112233445566778899aabbccddeeff.zz", true, std::nullopt, std::nullopt, true},
      {"VELDRIN://PAIR?code=" + typed + "&sync=1", true, std::nullopt, std::nullopt},
      {q + "&sync=1&relay=ws%3A%2F%2F192.168.1.5%3A8080%2F", true, "ws://192.168.1.5:8080", std::nullopt},
      {"veldrin://pair?code=" + code + "&code=nonsense", false, std::nullopt, std::nullopt},
      {"veldrin://pair?code=nonsense&code=" + code, false, std::nullopt, CoreErrorCode::invalidRecoveryCode},
      {" \n\u00A0" + code + "\t\n ", false, std::nullopt, std::nullopt},
      {q + "&sync=true", false, std::nullopt, std::nullopt},
      {q + "&sync=0&sync=1", false, std::nullopt, std::nullopt},
      {"other://pair?code=" + code, false, std::nullopt, CoreErrorCode::invalidRecoveryCode},
      {"veldrin://pair?sync=1", false, std::nullopt, CoreErrorCode::invalidRecoveryCode},
      {"veldrin://pair?code=+" + code + "+", false, std::nullopt, std::nullopt},
      {q + "&relay=ftp%3A%2F%2Fh", false, std::nullopt, CoreErrorCode::invalidRelayUrl},
      {q + "&relay=ws%3A%2F%2Fexample.com", false, std::nullopt, CoreErrorCode::insecureRelayUrl},
      {"veldrin://pair?code=bad&relay=ftp%3A%2F%2Fh", false, std::nullopt, CoreErrorCode::invalidRecoveryCode},
  };
  for (const auto& c : cases) {
    auto info = interop::vault::parse_pairing(c.text);
    if (c.error) {
      // An ASSERT rather than an EXPECT, because error() must not be read from a successful
      // result.
      ASSERT_FALSE(info) << c.text;
      EXPECT_EQ(info.error(), interop::bare(*c.error)) << c.text;
      // A failed parse has no value, so the comparisons below do not apply.
      continue;
    }
    // GoogleTest evaluates the streamed text only when the assertion fails, so error() is read
    // only when there is one.
    ASSERT_TRUE(info) << c.text << " " << info.error().detail.value_or("");
    // Compared with the encoder's own form: the row typed in lower case without dashes must come
    // back in upper case with its groups restored.
    EXPECT_EQ(info->recovery_code.view(), code) << c.text;
    EXPECT_EQ(info->sync, c.sync) << c.text;
    EXPECT_EQ(info->relay, c.relay) << c.text;
    EXPECT_EQ(info->renewal_proofs, c.proofs) << c.text;
  }
}

TEST(PairingLink, ProofsTravelLastAndReadBackEvenDamaged) {
  using foundation::vault::renewal::Proof;
  Proof first;
  Proof second;
  for (std::size_t i = 0; i < first.size(); ++i) {
    first[i] = static_cast<std::uint8_t>(i);
    // A proof has 16 bytes, so i fits in the low four bits: byte 5 is 05 in the first proof and f5
    // in the second. That makes a swapped order or a shifted byte visible in the text.
    second[i] = static_cast<std::uint8_t>(0xF0 | i);
  }
  const Proof both[] = {first, second};
  // No relay but sync on, so the link carries sync=1 without a relay field, followed by the proofs
  // joined with a dot.
  const auto link =
      interop::vault::pairing_link("0123-4567", foundation::sync::SyncSettings::make(std::nullopt, true), both);
  EXPECT_EQ(link.view(), "veldrin://pair?code=0123-4567&sync=1&proofs=000102030405060708090a0b0c0d0e0f."
                         "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
  // The order of the proofs survives the round trip, as the vectors are compared element by
  // element.
  EXPECT_EQ(interop::vault::PairingText(link.view()).proofs, (std::vector<Proof>{first, second}));
  // A piece that is no proof is left out; a bare code has no proofs at all.
  EXPECT_EQ(interop::vault::PairingText("veldrin://pair?code=X&proofs=00.000102030405060708090a0b0c0d0e0f..").proofs,
            (std::vector<Proof>{first}));
  // Without a proofs field the result is nullopt, which differs from the empty list of a link
  // ending in proofs=. Callers can thus tell a link that knows of no renewals from one that says
  // nothing about them.
  EXPECT_EQ(interop::vault::PairingText("0123-4567").proofs, std::nullopt);
  EXPECT_EQ(interop::vault::PairingText("veldrin://pair?code=0123-4567").proofs, std::nullopt);
}

TEST(PairingLink, BuiltLinksCarryTheRelayOnlyWithSync) {
  using foundation::sync::SyncSettings;
  const std::string code = "0123-4567-89AB-CDEF";
  // The port, the path and the space are there to exercise the encoding in the last check.
  const std::string relay = "wss://relay.example.org:8443/a b";
  // With sync off the relay is left out although the settings were made with one. The empty proofs
  // field is still written.
  EXPECT_EQ(interop::vault::pairing_link(code, SyncSettings::make(relay, false), {}).view(),
            "veldrin://pair?code=0123-4567-89AB-CDEF&proofs=");
  EXPECT_EQ(interop::vault::pairing_link(code, SyncSettings::make(std::nullopt, true), {}).view(),
            "veldrin://pair?code=0123-4567-89AB-CDEF&sync=1&proofs=");
  // With sync on the relay follows it, encoded as a query value: a colon becomes %3A, a slash %2F
  // and the space a plus sign, while dots stay as they are.
  const auto link = interop::vault::pairing_link(code, SyncSettings::make(relay, true), {});
  EXPECT_EQ(link.view(),
            "veldrin://pair?code=0123-4567-89AB-CDEF&sync=1&relay=wss%3A%2F%2Frelay.example.org%3A8443%2Fa+b&proofs=");
}

}  // namespace
