/*
 * Seals content under a password, opens it again and damages it on purpose, to pin the file format
 * and its errors. A sealed file is a 37-byte header (magic, version, three costs, salt) followed
 * by an AEAD box that takes the header as associated data. Opening checks the header, then
 * stretches the password, then opens the box, and the tests tell these stages apart by the error
 * and by whether the stretch ran. The stretch and the entropy source are passed in as functions,
 * which lets counting_stretch and failing_entropy replace the real ones.
 */
#include "foundation/crypto/password_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/crypto/aead.h"
#include "foundation/crypto/tests/support.h"
#include "testing/result_matchers.h"

namespace foundation::crypto {
namespace {

using test_support::bytes_of;
using test_support::key_of;

using Bytes = std::vector<std::uint8_t>;
using Kind = PasswordFileError::Kind;
namespace pf = password_file;


const KdfParams kLight{32, 1, 1};

// Counts stretches and keeps them light whatever the header asks, so that costs at the
// bounds can be tried without 128 MiB of Argon2.
int g_stretches = 0;
result::Result<SecretKey, CryptoError> counting_stretch(std::span<const std::uint8_t> password,
                                                        std::span<const std::uint8_t> salt,
                                                        const KdfParams& params) {
  // Counted before the validity check, so a call that Argon2id refuses still shows up as an
  // attempt.
  ++g_stretches;
  if (!params.is_valid()) return kdf::stretch(password, salt, params);
  // The lanes are kept, and valid costs stay valid for up to 4 of them: with p = 4, m is at least
  // 32, and 32 = 8 × 4 still holds after the cut.
  return kdf::stretch(password, salt, {std::min(params.m_cost, 32u), std::min(params.t_cost, 1u), params.p_cost});
}

int failing_entropy(void*, std::size_t) { return -1; }

// Overwrites four bytes in place, lowest first: 131072 = 0x00020000 becomes 00 00 02 00. The file
// must already reach offset + 4.
void put_u32(Bytes& file, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) file[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

TEST(PasswordFile, LayoutIsHeaderThenABoxBoundToIt) {
  const Password password("correct horse");
  const Bytes content = bytes_of("PK\x03\x04 workbook");
  const auto file = pf::seal(content, password, {64, 2, 1});
  ASSERT_THAT(file, IsOk());
  ASSERT_EQ(file->size(), content.size() + pf::kOverhead);
  EXPECT_EQ(Bytes(file->begin(), file->begin() + 9), bytes_of("TALLISF\x1A\x01"));
  // The costs m, t and p as 32-bit little-endian numbers at offsets 9, 13 and 17.
  EXPECT_EQ(Bytes(file->begin() + 9, file->begin() + 21),
            (Bytes{64, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_TRUE(pf::is_sealed(*file));

  // Opened by hand from the documented layout, not through `open`.
  const std::span<const std::uint8_t> all(*file);
  const auto key = kdf::stretch(password.bytes(), all.subspan(21, 16), {64, 2, 1});
  ASSERT_THAT(key, IsOk());
  // The header goes in as associated data, so a change to its bytes makes the box fail to open.
  const auto body = aead::open(*key, all.subspan(37), all.first(37));
  ASSERT_THAT(body, IsOk());
  EXPECT_EQ(Bytes(body->begin(), body->end()), content);

  const auto opened = pf::open(*file, password);
  ASSERT_THAT(opened, IsOk());
  EXPECT_EQ(Bytes(opened->begin(), opened->end()), content);

  // A fresh salt and nonce every time.
  EXPECT_NE(pf::seal(content, password, {64, 2, 1}).value(), *file);
}

// 37 header bytes, then a box of 41 without ciphertext: 25 bytes of box version and nonce, and a
// 16-byte tag.
TEST(PasswordFile, EmptyContentGivesSeventyEightBytes) {
  const auto file = pf::seal({}, Password("12345678"), kLight);
  ASSERT_THAT(file, IsOk());
  EXPECT_EQ(file->size(), 78u);
  const auto opened = pf::open(*file, Password("12345678"));
  ASSERT_THAT(opened, IsOk());
  EXPECT_TRUE(opened->empty());
}

TEST(PasswordFile, HeaderAndBodyTampering) {
  const Password password("mot de passe");
  const Bytes content = bytes_of("some content to protect");
  const Bytes sealed = pf::seal(content, password, kLight).value();
  struct Case {
    const char* name;
    std::function<void(Bytes&)> change;
    PasswordFileError error;
    // Whether opening got as far as the password stretch; a malformed or out-of-range header has
    // to be refused before that cost is paid.
    bool stretched;
  };
  // The file is sealed with {32, 1, 1}. With m_cost changed to 131072 or t_cost to 16,
  // counting_stretch cuts the costs back to {32, 1, 1} and so derives the original key; the box
  // still fails, because the header it is bound to has changed. Values one past a bound are
  // refused without a stretch.
  const Case cases[] = {
      {"magic", [](Bytes& f) { f[0] = 'X'; }, Kind::NotSealed, false},
      {"0x1A", [](Bytes& f) { f[7] = 0x1B; }, Kind::NotSealed, false},
      {"version 0", [](Bytes& f) { f[8] = 0; }, Kind::NotSealed, false},
      {"version 2", [](Bytes& f) { f[8] = 2; }, Kind::NewerVersion, false},
      {"version 255", [](Bytes& f) { f[8] = 255; }, Kind::NewerVersion, false},
      {"m_cost 131072", [](Bytes& f) { put_u32(f, 9, 131'072); }, Kind::WrongPassword, true},
      {"m_cost 131073", [](Bytes& f) { put_u32(f, 9, 131'073); }, Kind::NotSealed, false},
      {"m_cost 8", [](Bytes& f) { put_u32(f, 9, 8); }, Kind::WrongPassword, true},
      {"m_cost 7", [](Bytes& f) { put_u32(f, 9, 7); }, Kind::NotSealed, false},
      {"t_cost 16", [](Bytes& f) { put_u32(f, 13, 16); }, Kind::WrongPassword, true},
      {"t_cost 17", [](Bytes& f) { put_u32(f, 13, 17); }, Kind::NotSealed, false},
      {"t_cost 0", [](Bytes& f) { put_u32(f, 13, 0); }, Kind::NotSealed, false},
      {"p_cost 4", [](Bytes& f) { put_u32(f, 17, 4); }, Kind::WrongPassword, true},
      {"p_cost 5", [](Bytes& f) { put_u32(f, 17, 5); }, Kind::NotSealed, false},
      {"p_cost 0", [](Bytes& f) { put_u32(f, 17, 0); }, Kind::NotSealed, false},
      // Within the bounds but refused by Argon2id (m < 8 × p).
      {"m_cost 8 with p_cost 4",
       [](Bytes& f) {
         // Each value passes its own bound, so the refusal comes from the stretch, as 8 < 32, and
         // is reported as NotSealed although a stretch was counted.
         put_u32(f, 9, 8);
         put_u32(f, 17, 4);
       },
       Kind::NotSealed, true},
      {"36 bytes", [](Bytes& f) { f.resize(36); }, Kind::NotSealed, false},
      {"header alone", [](Bytes& f) { f.resize(37); }, Kind::WrongPassword, true},
      {"salt", [](Bytes& f) { f[21] ^= 1; }, Kind::WrongPassword, true},
      {"box version", [](Bytes& f) { f[37] ^= 1; }, Kind::WrongPassword, true},
      {"nonce", [](Bytes& f) { f[40] ^= 0x80; }, Kind::WrongPassword, true},
      {"body", [](Bytes& f) { f[37 + 25 + 3] ^= 1; }, Kind::WrongPassword, true},
      {"tag", [](Bytes& f) { f.back() ^= 1; }, Kind::WrongPassword, true},
      {"one byte cut", [](Bytes& f) { f.pop_back(); }, Kind::WrongPassword, true},
  };
  for (const auto& c : cases) {
    Bytes file = sealed;
    c.change(file);
    // Reset for each case, since the counter is a global that earlier cases and tests have raised.
    g_stretches = 0;
    EXPECT_THAT(pf::open(file, password, &counting_stretch), IsError(c.error)) << c.name;
    EXPECT_EQ(g_stretches > 0, c.stretched) << c.name;
  }
  EXPECT_THAT(pf::open(sealed, Password("mot de passf")), IsError(Kind::WrongPassword));
  EXPECT_THAT(pf::open(sealed, password), IsOk());
}

TEST(PasswordFile, OnlyTheMagicMakesAFileSealed) {
  const Bytes workbook = bytes_of("PK\x03\x04\x14\x00\x06\x00 and the rest of a workbook");
  EXPECT_FALSE(pf::is_sealed(workbook));
  EXPECT_THAT(pf::open(workbook, Password("whatever it is")), IsError(Kind::NotSealed));
  // Seven bytes of the magic are not enough; the eighth, 0x1A, completes it, and is_sealed asks
  // for nothing after it.
  EXPECT_FALSE(pf::is_sealed(bytes_of("TALLISF")));
  EXPECT_TRUE(pf::is_sealed(bytes_of("TALLISF\x1A")));
  EXPECT_FALSE(pf::is_sealed({}));
}

TEST(PasswordFile, PasswordLengthCountsComposedCharacters) {
  // Seven characters but 14 bytes in UTF-8, so a minimum of eight counted in bytes would let it
  // through.
  const std::string seven_e = "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9";
  const std::string seven_combining = "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301";
  EXPECT_EQ(Password(seven_e).characters(), 7u);
  EXPECT_EQ(Password(seven_combining).characters(), 7u);  // 14 before composition
  EXPECT_THAT(pf::seal({}, Password(seven_e), kLight), IsError(Kind::PasswordTooShort));
  EXPECT_THAT(pf::seal({}, Password(seven_combining), kLight), IsError(Kind::PasswordTooShort));
  EXPECT_THAT(pf::seal({}, Password(seven_e + "\u00e8"), kLight), IsOk());
  EXPECT_THAT(pf::seal({}, Password("1234567"), kLight), IsError(Kind::PasswordTooShort));
  EXPECT_THAT(pf::seal({}, Password("12345678"), kLight), IsOk());
  // Opening does not look at the length.
  const Bytes content = bytes_of("x");
  // A short password gets WrongPassword here, not PasswordTooShort: the minimum applies to sealing
  // alone.
  auto file = pf::seal(content, Password("12345678"), kLight).value();
  EXPECT_THAT(pf::open(file, Password("1234567")), IsError(Kind::WrongPassword));
}

TEST(PasswordFile, PrecomposedAndCombiningAccentsGiveTheSameKey) {
  const Password precomposed("Caf\u00e9 cr\u00e8me br\u00fbl\u00e9e");
  const Password combining("Cafe\u0301 cre\u0300me bru\u0302le\u0301e");
  // The key is stretched from these bytes, so their equality is what lets either spelling open the
  // other's file.
  EXPECT_TRUE(std::ranges::equal(precomposed.bytes(), combining.bytes()));
  const Bytes content = bytes_of("sealed one way, opened the other");
  const auto file = pf::seal(content, precomposed, kLight).value();
  const auto opened = pf::open(file, combining);
  ASSERT_THAT(opened, IsOk());
  EXPECT_EQ(Bytes(opened->begin(), opened->end()), content);
  const auto back = pf::seal(content, combining, kLight).value();
  EXPECT_THAT(pf::open(back, precomposed), IsOk());

  // Text that is not UTF-8 is kept as it is, so two such passwords stay apart.
  EXPECT_FALSE(std::ranges::equal(Password("abcdefg\xff").bytes(), Password("abcdefg\xfe").bytes()));
  EXPECT_TRUE(std::ranges::equal(Password("abcdefg\xff").bytes(), bytes_of("abcdefg\xff")));
}

TEST(PasswordFile, SealingRefusesCostsThatOpeningWouldRefuse) {
  // The 5-lane entry has m = 64, above 8 × 5 = 40, so Argon2id would take it; the file format's
  // own limit of 4 is what refuses it.
  const KdfParams refused[] = {{131'073, 1, 1}, {64, 17, 1}, {64, 1, 5}, {7, 1, 1}, {64, 0, 1}, {64, 1, 0}};
  for (const auto& params : refused) {
    g_stretches = 0;
    EXPECT_THAT(pf::seal({}, Password("12345678"), params, &system_entropy, &counting_stretch),
                IsError(PasswordFileError::Crypto(CryptoError::InvalidKdfParams)))
        << params;
    EXPECT_EQ(g_stretches, 0) << params;
  }
  // At the bounds: sealed, and the file opens.
  for (const KdfParams params : {KdfParams{131'072, 1, 1}, KdfParams{32, 16, 4}}) {
    // Sealing and opening must share counting_stretch here. The header stores the costs as asked
    // while the key comes from the reduced ones, so opening with the real stretch would derive
    // another key.
    const auto file = pf::seal({}, Password("12345678"), params, &system_entropy, &counting_stretch);
    ASSERT_THAT(file, IsOk()) << params;
    EXPECT_THAT(pf::open(*file, Password("12345678"), &counting_stretch), IsOk()) << params;
  }
  // Within the bounds but not valid for Argon2id.
  EXPECT_THAT(pf::seal({}, Password("12345678"), {8, 1, 4}),
              IsError(PasswordFileError::Crypto(CryptoError::InvalidKdfParams)));
  EXPECT_THAT(pf::seal({}, Password("12345678"), kLight, &failing_entropy),
              IsError(PasswordFileError::Crypto(CryptoError::RandomUnavailable)));
}

// A wrong password and a damaged body share one error and one text, because a box that fails to
// open does not tell which it was.
TEST(PasswordFile, TextsAndSecretsStayHidden) {
  const std::pair<PasswordFileError, const char*> texts[] = {
      {Kind::NotSealed, "not a password-protected file"},
      {Kind::NewerVersion, "the file comes from a newer version"},
      {Kind::WrongPassword, "wrong password or damaged file"},
      {Kind::PasswordTooShort, "the password is too short"},
      {PasswordFileError::Crypto(CryptoError::RandomUnavailable), "the system random generator is unavailable"},
  };
  for (const auto& [error, text] : texts) EXPECT_EQ(error.message(), text);
  std::ostringstream out;
  out << Password("hunter22");
  EXPECT_EQ(out.str(), "Password(***)");
  EXPECT_EQ(testing::PrintToString(Password("hunter22")), "Password(***)");
}

}  // namespace
}  // namespace foundation::crypto
