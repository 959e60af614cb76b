// An entry's input as the client sends it, through the conversion that checks it: only
// the conversion's five codes may come out, bare, and an accepted input reads back into
// an input that converts to the same content.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "api/codec.h"
#include "interop/procedure_log/procedure_log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  api::Reader r(data, size);
  api::ProcedureInput input;
  if (!api::get(r, input)) return 0;
  const auto content = interop::procedure_log::content_from(input);
  if (!content) {
    using C = api::CoreErrorCode;
    const auto& e = content.error();
    const bool known = e.code == C::invalidDate || e.code == C::invalidInput || e.code == C::invalidDuration ||
                       e.code == C::invalidActCoding || e.code == C::invalidAmount;
    if (!known || e.attempts_left || e.retry_after_seconds || e.detail) std::abort();
    return 0;
  }
  const auto again = interop::procedure_log::content_from(interop::procedure_log::input_from(*content));
  if (!again || !(*again == *content)) std::abort();
  return 0;
}
