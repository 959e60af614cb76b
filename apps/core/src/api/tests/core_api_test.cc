// The call path inside one process, over a frame of the test's own: framing, gates
// before init_core, wiped buffers and the error mapping. No App is opened here.
#include <gtest/gtest.h>

#include "frame_fixture.h"

namespace {

using frame_testing::Bytes;
using frame_testing::copy_to_buffer;
using frame_testing::error_of;
using frame_testing::fault_text;
using frame_testing::FrameTest;

// Each available function gets a request one byte too long, one byte too short and just right.
// Function numbers start at 1 and the table at 0, hence fn - 1.
TEST_F(FrameTest, RequestsOfTheWrongLengthAreFaultsAndRunNothing) {
  for (std::uint32_t fn = 1; fn <= api::kFunctionCount; ++fn) {
    const auto& info = api::kFunctions[fn - 1];
    if (info.pending) continue;
    const Bytes shortest = frame_testing::shortest_request(info);
    // One byte more: the decoder refuses it before the handler runs.
    Bytes longer = shortest;
    longer.push_back(0);
    EXPECT_EQ(fault_text(call(fn, longer)), "1 byte left after the arguments") << info.name;
    // A function without arguments has an empty request that cannot be shortened. The fault's
    // wording depends on where the data ran out, so any text will do.
    if (!shortest.empty()) {
      Bytes shorter(shortest.begin(), shortest.end() - 1);
      EXPECT_NE(fault_text(call(fn, shorter)), "") << info.name;
    }
    // The shortest request decodes: the answer is the handler's, not the decoder's.
    if (fn == static_cast<std::uint32_t>(api::Fn::init_core)) continue;  // would open an App
    // An empty text means that the reply was no fault, and a refusal by a gate counts as that. The
    // one fault allowed is a message that begins with the function's name and says it is not
    // available yet; rfind from position 0 tests that beginning.
    const std::string fault = fault_text(call(fn, shortest));
    EXPECT_TRUE(fault.empty() || fault.rfind(std::string(info.name) + " is not available yet", 0) == 0)
        << info.name << fault;
  }
  // None of these calls may have opened an App, or the later requests would have met other gates.
  EXPECT_EQ(frame_.app(), nullptr);
}

TEST_F(FrameTest, MisaddressedCallsAreAnsweredWithFaults) {
  struct Case {
    std::uint32_t fn;
    std::uint32_t cap, len;
    bool sync;
    const char* fault;
  };
  // Capacity and length are given apart from the bytes, so a request can claim more than its
  // buffer holds. Number 0 is below the first function and 109 is past the end of the table; the
  // latter case has to move if the table grows that far. The next two use the wrong kind of call
  // for a function that exists.
  const Case cases[] = {
      {0, 0, 0, false, "no function has the number 0"},
      {109, 0, 0, true, "no function has the number 109"},
      {static_cast<std::uint32_t>(api::Fn::pin_length), 0, 0, false, "pin_length is a synchronous function"},
      {static_cast<std::uint32_t>(api::Fn::init_app), 0, 0, true, "init_app is not a synchronous function"},
      {static_cast<std::uint32_t>(api::Fn::pin_length), 2, 3, true,
       "the data length 3 exceeds the buffer capacity 2"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fault_text(send(c.fn, Bytes(c.cap, 0), c.cap, c.len, c.sync)), c.fault);
}

// A malformed request is answered with the decoder's text alone, before any gate.
TEST_F(FrameTest, MalformedRequestsAnswerTheDecodersFaultText) {
  auto le32 = [](std::int32_t v) {
    Bytes b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
  };
  // A text is its byte count in four bytes, then the bytes. {'a', 0xC3} becomes 2, 0, 0, 0, 'a',
  // 0xC3: the count is right, but 0xC3 opens a two-byte character that never ends, so the UTF-8
  // check is what fails.
  auto text = [&](Bytes bytes) {
    Bytes b = le32(static_cast<std::int32_t>(bytes.size()));
    b.insert(b.end(), bytes.begin(), bytes.end());
    return b;
  };
  struct Case {
    api::Fn fn;
    Bytes request;
    const char* fault;
  };
  // Variants travel as four-byte integers. The theme refuses 3 and -1, while the last case gets
  // past its 2 and fails only on the two extra bytes. Bytes{2, 0} stops halfway through the
  // integer, and le32(5) announces five bytes of text with none behind it.
  const Case cases[] = {
      {api::Fn::set_theme_preference, le32(3), "Invalid variant for ThemePreference: 3"},
      {api::Fn::set_theme_preference, le32(-1), "Invalid variant for ThemePreference: -1"},
      {api::Fn::set_zoom_preference, le32(4), "Invalid variant for ZoomPreference: 4"},
      {api::Fn::set_theme_preference, Bytes{2, 0}, "unexpected end of data"},
      {api::Fn::rename_current_device, text({'a', 0xC3}), "text is not valid UTF-8"},
      {api::Fn::rename_current_device, le32(5), "count exceeds the data"},
      {api::Fn::set_theme_preference, Bytes{2, 0, 0, 0, 0, 0}, "2 bytes left after the arguments"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fault_text(call(static_cast<std::uint32_t>(c.fn), c.request)), c.fault)
        << api::kFunctions[static_cast<std::uint32_t>(c.fn) - 1].name;
}

// The shortest valid request is used for each function, so the decoder has nothing to object to
// and the error seen is the handler's own.
TEST_F(FrameTest, GatesBeforeInitCore) {
  for (std::uint32_t fn = 1; fn <= api::kFunctionCount; ++fn) {
    const auto& info = api::kFunctions[fn - 1];
    // Functions that need no App have no gate to test; three of them are called at the end.
    if (info.needs == api::Needs::nothing) continue;
    auto e = error_of(call(fn, frame_testing::shortest_request(info)));
    ASSERT_TRUE(e.has_value()) << info.name;
    // A malformed device identifier is refused before the gates.
    const auto code = fn == static_cast<std::uint32_t>(api::Fn::remove_linked_device)
                          ? api::CoreErrorCode::invalidInput
                          : api::CoreErrorCode::notInitialized;
    EXPECT_EQ(*e, interop::bare(code)) << info.name;
  }
  // What needs no App answers already.
  auto number = [&](api::Fn fn) {
    // A good reply is one status byte and a four-byte number, 5 bytes in all. The number is read
    // only when the size is right, so a failed expectation does not lead to a read past the end.
    Bytes reply = call(static_cast<std::uint32_t>(fn), {});
    std::uint32_t v = 0;
    EXPECT_EQ(reply.size(), 5u);
    if (reply.size() == 5) std::memcpy(&v, reply.data() + 1, 4);
    return v;
  };
  EXPECT_EQ(number(api::Fn::pin_length), 6u);
  // 67108864 is 64 * 1024 * 1024, that is 64 MiB.
  EXPECT_EQ(number(api::Fn::max_backup_bytes), 67108864u);
  EXPECT_EQ(number(api::Fn::min_backup_password_chars), 8u);
}

TEST_F(FrameTest, ConstantsAndIdentifiers) {
  struct Pin {
    const char* text;
    bool valid;
  };
  // Only six ASCII digits pass. The fifth text is six Arabic-Indic digits, which are digits to
  // Unicode but take two bytes each, so neither their number nor their digit property may let them
  // in.
  const Pin pins[] = {{"000000", true},  {"12345", false},  {"1234567", false},
                      {"12345a", false}, {"١٢٣٤٥٦", false}, {"", false}};
  for (const auto& p : pins) {
    api::Writer w;
    api::put(w, std::string(p.text));
    Bytes reply =
        call(static_cast<std::uint32_t>(api::Fn::is_valid_pin), Bytes(w.data(), w.data() + w.size()));
    // The call itself succeeds for a bad PIN too: the status byte is 0 and the answer stands in
    // the second byte.
    EXPECT_EQ(reply, (Bytes{0, static_cast<std::uint8_t>(p.valid)})) << p.text;
  }
  std::string previous;
  // Payment and procedure identifiers alternate, so the ordering is checked across both functions.
  // The empty start value sorts before any identifier.
  for (auto fn : {api::Fn::new_payment_id, api::Fn::new_procedure_id, api::Fn::new_payment_id}) {
    Bytes reply = call(static_cast<std::uint32_t>(fn), {});
    // One status byte, a four-byte length and 36 characters of text, so the identifier starts at
    // offset 5.
    ASSERT_EQ(reply.size(), 1u + 4 + 36);
    std::string id(reply.begin() + 5, reply.end());
    // Eight digits, a dash, four digits and a dash come first, which puts the version digit at
    // index 14. The time leads a version 7 identifier, so with lower-case digits throughout,
    // comparing the texts compares the times.
    EXPECT_EQ(id[14], '7');  // version 7
    EXPECT_EQ(id.find_first_of("ABCDEF"), std::string::npos);
    EXPECT_GT(id, previous);  // time-ordered
    previous = id;
  }
}

// The observer captures nothing, so what it records lives at file scope. The lock covers releases
// that come from more than one thread.
std::mutex released_mutex;
std::vector<Bytes> released;

TEST_F(FrameTest, BuffersAreZeroWhenReleased) {
  // Copies the whole capacity and not just the part in use, so bytes left behind the end of a
  // message show up as well.
  api::observe_releases([](const std::uint8_t* p, std::uint32_t cap) {
    std::lock_guard hold(released_mutex);
    released.emplace_back(p, p + cap);
  });
  api::Writer pin;
  api::put(pin, api::SecretText("123456"));
  const Bytes pin_request(pin.data(), pin.data() + pin.size());
  call(static_cast<std::uint32_t>(api::Fn::is_valid_pin), pin_request, 7);  // request and reply
  api::Writer unlock;
  api::put(unlock, api::SecretText("123456"));
  // A non-zero filling, so that any byte left unwiped breaks the count of zeros at the end.
  api::put(unlock, api::SecretBytes(Bytes(32, 0x5A)));
  call(static_cast<std::uint32_t>(api::Fn::unlock), Bytes(unlock.data(), unlock.data() + unlock.size()));
  // A refused request is wiped too.
  call(static_cast<std::uint32_t>(api::Fn::unlock), Bytes(39, 0x5A));
  // Grown and abandoned buffers.
  std::uint8_t* grown = copy_to_buffer(pin_request, static_cast<std::uint32_t>(pin_request.size()));
  // The buffer holds the PIN request when it grows to 64 bytes. It is then freed with its new
  // capacity, so the observer sees all 64 bytes.
  grown = api::grow_buffer(grown, static_cast<std::uint32_t>(pin_request.size()),
                           static_cast<std::uint32_t>(pin_request.size()), 64);
  api::free_buffer(grown, 64);
  // Taken off before the list is read, so later releases are no longer recorded.
  api::observe_releases(nullptr);
  std::lock_guard hold(released_mutex);
  // A lower bound, as the exact number of buffers is not the point. Without it the loop below
  // would also pass on an empty list.
  EXPECT_GE(released.size(), 6u);
  for (const auto& b : released) EXPECT_EQ(std::count(b.begin(), b.end(), 0), static_cast<long>(b.size()));
}

// One client configuration goes through both makers, so the differences come from the library
// alone: costs of 65536 against 8, and full against no synchronous writes. The testing backup cost
// of 8 is the one the backup scenario reads back from a sealed file's header.
TEST(CoreApiConfig, KeyStretchingCostsOfEachLibrary) {
  const api::CoreConfig config{"/data", "macos", "Poste"};
  const auto production = core_api::make_production_config(config);
  EXPECT_EQ(production.pin_kdf.m_cost, 65536u);
  EXPECT_EQ(production.pin_kdf.t_cost, 3u);
  EXPECT_EQ(production.pin_kdf.p_cost, 1u);
  // Sealed backups leave the device: production stretches their password as hard.
  EXPECT_EQ(production.backup_kdf.m_cost, 65536u);
  EXPECT_EQ(production.backup_kdf.t_cost, 3u);
  EXPECT_EQ(production.backup_kdf.p_cost, 1u);
  EXPECT_EQ(production.data_dir, "/data");
  EXPECT_EQ(production.device_name, "Poste");
  EXPECT_EQ(production.storage.synchronous, foundation::storage::Synchronous::full);
  const auto testing = core_api::make_testing_config(config);
  EXPECT_EQ(testing.pin_kdf.m_cost, 8u);
  EXPECT_EQ(testing.storage.synchronous, foundation::storage::Synchronous::off);
  EXPECT_EQ(testing.backup_kdf.m_cost, 8u);
}

TEST(CoreApiErrors, EveryVariant) {
  using C = api::CoreErrorCode;
  using foundation::crypto::CryptoError;
  using foundation::storage::StorageError;
  using foundation::vault::VaultError;
  // Two short builders for the expected values: d for a code with a detail text, b for a code
  // alone. Errors are compared whole, so a stray detail or counter fails too.
  auto d = [](C code, std::string detail) { return interop::with_detail(code, std::move(detail)); };
  auto b = [](C code) { return interop::bare(code); };
  api::CoreError wrong = b(C::wrongPin);
  wrong.attempts_left = 3;
  api::CoreError out = b(C::lockedOut);
  // The largest 32-bit value, 2^32 - 1. The lockout case below waits 2^40 seconds, which does not
  // fit: it must stop at this limit, whereas cutting off the upper bits would give 0 and tell the
  // client to retry at once.
  out.retry_after_seconds = 4294967295u;
  // The vault, storage, preference and relay errors convert to AppError on their way in, so each
  // row tests that wrapping as well as the mapping.
  struct Case {
    app::AppError error;
    api::CoreError expected;
  };
  // The outer layer decides the code: a crypto failure inside a vault error is internal, but
  // inside a storage error it is storage. The innermost text is kept as the detail. Two relay
  // faults share invalidRelayUrl, and only the insecure address has a code of its own.
  const Case cases[] = {
      {app::AppError::Kind::Locked, b(C::locked)},
      {app::AppError::Kind::SelfRemoval, b(C::invalidInput)},
      {app::AppError::Kind::DevicesAway, b(C::devicesAway)},
      {app::AppError::Kind::EraseUnconfirmed, b(C::eraseUnconfirmed)},
      {app::AppError::Kind::KeyInUse, b(C::recoveryKeyInUse)},
      {app::AppError::DataFolder(std::make_error_code(std::errc::permission_denied)),
       d(C::storage, std::make_error_code(std::errc::permission_denied).message() + " (os error 13)")},
      {VaultError(VaultError::Kind::AlreadyExists), b(C::vaultAlreadyExists)},
      {VaultError(VaultError::Kind::Missing), b(C::vaultMissing)},
      {VaultError(VaultError::Kind::InvalidPinFormat), b(C::invalidPinFormat)},
      {VaultError(VaultError::Kind::DeviceSecretInvalid), b(C::deviceSecretInvalid)},
      {VaultError::WrongCredential(3), wrong},
      {VaultError::LockedOut(1ull << 40), out},
      {VaultError(VaultError::Kind::KeyRejected), b(C::biometricKeyRejected)},
      {VaultError(VaultError::Kind::InvalidRecoveryCode), b(C::invalidRecoveryCode)},
      {VaultError(VaultError::Kind::RecoveryCodeMismatch), b(C::recoveryCodeMismatch)},
      {VaultError(VaultError::Kind::CorruptRecord), d(C::storage, "the vault record is corrupted")},
      {VaultError::Storage(StorageError::undecryptable()), d(C::storage, "stored data cannot be decrypted")},
      {VaultError::Crypto(CryptoError::DecryptionFailed), d(C::internal, "decryption failed")},
      {StorageError::database("disk I/O error"), d(C::storage, "database error: disk I/O error")},
      {StorageError::resealed(), d(C::storage, "the storage was sealed again under another key, or wiped")},
      {StorageError::crypto(CryptoError::RandomUnavailable),
       d(C::storage, "the system random generator is unavailable")},
      {foundation::preferences::PreferenceError::TooLarge(), b(C::invalidInput)},
      {foundation::preferences::PreferenceError::Storage(StorageError::database("full")),
       d(C::storage, "database error: full")},
      {foundation::sync::RelayUrlError::Invalid, b(C::invalidRelayUrl)},
      {foundation::sync::RelayUrlError::UnsupportedScheme, b(C::invalidRelayUrl)},
      {foundation::sync::RelayUrlError::Insecure, b(C::insecureRelayUrl)},
  };
  for (const auto& c : cases) EXPECT_EQ(interop::to_core(c.error), c.expected) << c.error.message();

  // These errors are mapped directly, without an AppError around them. A document error that wraps
  // a storage error passes on the storage text, while one of its own brings its own text.
  EXPECT_EQ(interop::to_core(CryptoError::InvalidKey), d(C::internal, "invalid key material"));
  EXPECT_EQ(interop::to_core(foundation::crdt::DocumentError::invalid()),
            d(C::storage, "the document content is invalid"));
  EXPECT_EQ(interop::to_core(foundation::crdt::DocumentError(StorageError::undecryptable())),
            d(C::storage, "stored data cannot be decrypted"));
}

}  // namespace
