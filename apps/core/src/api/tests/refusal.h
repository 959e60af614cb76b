// Whether a call answered a bare refusal: shared by the in-process frame tests and the
// client-library scenarios, which cannot include each other's headers (the C boundary's
// types are declared on both sides).
#pragma once

#include <cstdio>

#include "interop/errors/errors.h"

namespace refusal {

// Whether `r` is the bare refusal `code`; says what came instead when it is not.
template <class T>
bool fails_with(const result::Result<T, api::CoreError>& r, api::CoreErrorCode code) {
  if (r) return false;
  if (r.error() != interop::bare(code))
    std::fprintf(stderr, "code %s, detail %s\n", api::name_of(r.error().code), r.error().detail.value_or("").c_str());
  return r.error() == interop::bare(code);
}

}  // namespace refusal
