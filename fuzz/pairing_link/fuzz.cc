// Reads arbitrary text as a query's form pairs and as a pairing link. Decoded pairs
// are UTF-8 and survive encoding and decoding again; a link that is read answers a
// canonical code that reads back to itself, and a relay already normalised; the renewal
// proofs it carries read back the same once written again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/sync/settings.h"
#include "interop/vault/vault.h"
#include "url/form.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const url::FormPairs pairs = url::form_parse(text);
  if (url::form_parse(url::form_serialize(pairs)) != pairs) std::abort();
  if (const interop::vault::PairingText read(text); read.proofs) {
    const auto written = foundation::vault::renewal::proofs_text(*read.proofs);
    if (foundation::vault::renewal::proofs_of(written) != *read.proofs) std::abort();
  }
  if (auto info = interop::vault::parse_pairing(text)) {
    auto again = interop::vault::parse_pairing(info->recovery_code.view());
    if (!again || !(again->recovery_code == info->recovery_code)) std::abort();
    if (info->relay) {
      auto normalized = foundation::sync::settings::normalize_relay_url(*info->relay);
      if (!normalized || *normalized != *info->relay) std::abort();
    }
  }
  return 0;
}
