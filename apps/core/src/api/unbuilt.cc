// The handlers of the areas not built yet: each answers its gates, then a fault that
// names it, so the client sees the function exists and what it needs.
#include "api/dispatch.h"
#include "api/handlers.h"

namespace core_api::handlers {

namespace {

template <class R>
Outcome<R> unbuilt(interop::Frame& frame, api::Needs needs, const char* name) {
  auto gates = pass_gates(frame, needs);
  if (!gates) return result::unexpected(std::move(gates).error());
  raise_fault(frame, std::string(name) + " is not available yet");
}

}  // namespace

#define UNBUILT(name, needs)                                                   \
  Outcome<api::name##_result> name(interop::Frame& frame, api::name##_args&) { \
    return unbuilt<api::name##_result>(frame, api::Needs::needs, #name);       \
  }

// backup
UNBUILT(backup_file_kind, nothing)
UNBUILT(create_backup_workbook, session)
UNBUILT(create_encrypted_backup, session)
UNBUILT(import_backup, session)

// erase
UNBUILT(data_inventory, session)
UNBUILT(erase_data, session)
UNBUILT(preview_erase, session)


// vault: key renewal and erasing everywhere come with the erasure work
UNBUILT(adopt_recovery_key, session)
UNBUILT(erase_everywhere, session)
UNBUILT(renew_recovery_key, session)

#undef UNBUILT

}  // namespace core_api::handlers
