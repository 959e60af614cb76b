// The area `backup`: the kind of a picked file, the backup workbook, plain or sealed under
// a password, and the import of a backup into the register. Passwords arrive in wiping
// types and are handed on as views.
#include "api/dispatch.h"
#include "api/handlers.h"
#include "api/procedure_log/register_call.h"
#include "app/session.h"
#include "interop/backup/backup.h"
#include "interop/errors/errors.h"

namespace core_api::handlers {

namespace {

namespace backup = ::procedure_log::application::backup;

Outcome<backup::BackupFileKind> kind_of_file(const std::vector<std::uint8_t>& bytes) {
  auto kind = backup::file_kind_of(bytes);
  if (!kind)
    return result::unexpected(
        interop::to_core(::procedure_log::application::ProcedureLogError(kind.error())));
  return *kind;
}

}  // namespace

Outcome<api::BackupFileKind> backup_file_kind(interop::Frame&, api::backup_file_kind_args& args) {
  RESULT_TRY(auto kind, kind_of_file(args.bytes));
  return interop::backup::kind_to(kind);
}

Outcome<std::vector<std::uint8_t>> create_backup_workbook(interop::Frame& frame,
                                                          api::create_backup_workbook_args&) {
  RESULT_TRY(auto session, with_session(frame));
  return lift(session->procedure_log.backup->create_workbook());
}

Outcome<std::vector<std::uint8_t>> create_encrypted_backup(interop::Frame& frame,
                                                           api::create_encrypted_backup_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  return lift(session->procedure_log.backup->create_encrypted(args.password.view()));
}

Outcome<api::BackupImportReport> import_backup(interop::Frame& frame, api::import_backup_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  std::optional<std::string_view> password;
  if (args.password) password = args.password->view();
  RESULT_TRY(auto report, lift(session->procedure_log.backup->import(args.bytes, password)));
  return interop::backup::report_to(report);
}

}  // namespace core_api::handlers
