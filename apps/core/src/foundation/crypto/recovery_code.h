// The recovery code: the master key as a text the user writes down, with a format
// version and a checksum so that a mistyped code is refused before any key is tried.
#pragma once

#include <string_view>

#include "foundation/crypto/error.h"
#include "foundation/crypto/secret_key.h"
#include "foundation/crypto/wipe.h"
#include "result/result.h"

namespace foundation::crypto::recovery_code {

// 56 Crockford base32 symbols in 14 groups of 4 joined by "-", upper case. The code is the
// master key itself, so it is held in wiped memory.
SecretText encode(const SecretKey& master_key);

// Accepts the code in either case, with dashes, Unicode white space or nothing
// between symbols, and the handwriting aliases O (0) and I, L (1). Every defect
// is InvalidRecoveryCode, with no hint of which check failed.
[[nodiscard]] result::Result<SecretKey, CryptoError> decode(std::string_view text);

}  // namespace foundation::crypto::recovery_code
