// Opens arbitrary bytes as a password-sealed file under a fixed password. Header costs
// heavier than 8/1/1 are lowered to 8/1/1 in the stretching (the header, and so the
// associated data, stays as given), so that every input runs in microseconds. Whatever
// opens must be 78 bytes shorter than the file and seal again to a file that opens back.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "foundation/crypto/password_file.h"

using foundation::crypto::CryptoError;
using foundation::crypto::KdfParams;
using foundation::crypto::Password;
using foundation::crypto::PasswordFileError;
using foundation::crypto::SecretKey;
namespace kdf = foundation::crypto::kdf;
namespace password_file = foundation::crypto::password_file;

namespace {

result::Result<SecretKey, CryptoError> light_stretch(std::span<const std::uint8_t> password,
                                                     std::span<const std::uint8_t> salt, const KdfParams& params) {
  const KdfParams light{8, 1, 1};
  const bool heavier = params.m_cost > light.m_cost || params.t_cost > light.t_cost || params.p_cost > light.p_cost;
  return kdf::stretch(password, salt, params.is_valid() && heavier ? light : params);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Password password("fuzz password");
  const std::span<const std::uint8_t> file(data, size);
  auto opened = password_file::open(file, password, &light_stretch);
  if (!opened) {
    const auto kind = opened.error().kind();
    if (kind == PasswordFileError::Kind::Crypto || kind == PasswordFileError::Kind::PasswordTooShort) std::abort();
    if (!password_file::is_sealed(file) && kind != PasswordFileError::Kind::NotSealed) std::abort();
    return 0;
  }
  if (!password_file::is_sealed(file) || opened->size() + password_file::kOverhead != size) std::abort();
  auto again = password_file::seal(opened->span(), password, {8, 1, 1});
  if (!again) std::abort();
  auto back = password_file::open(*again, password);
  if (!back || !(*back == *opened)) std::abort();
  return 0;
}
