// What the register's areas share: their failures as CoreError values.
#pragma once

#include "api/outcome.h"
#include "interop/errors/errors.h"
#include "modules/procedure_log/application/error/procedure_log_error.h"

namespace core_api {

template <class T>
Outcome<T> lift(::procedure_log::application::ProcedureLogResult<T> r) {
  if (!r) return result::unexpected(interop::to_core(r.error()));
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(*r);
}

template <class T>
Outcome<T> failed(const ::procedure_log::application::ProcedureLogError& e) {
  return result::unexpected(interop::to_core(e));
}

}  // namespace core_api
