// The areas `backup` and `erase` through the library as the client loads it, one scenario
// per child process: the file kinds, the backups a session makes, the inventory, and the
// erasure's scope, PIN and report.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "client_support.h"

namespace {

using api::CatalogKind;
using api::CoreErrorCode;
using client_support::ClientScenario;
using Bytes = std::vector<std::uint8_t>;

// The length is explicit, so the literal's closing zero stays out and a signature can be cut short
// on purpose.
Bytes bytes_of(const char* text, std::size_t n) {
  return Bytes(reinterpret_cast<const std::uint8_t*>(text), reinterpret_cast<const std::uint8_t*>(text) + n);
}

// True only for a failure with exactly this code and this detail, and without an attempts_left
// count. Leaving out the detail means that the error must carry none. The values received are
// printed on a mismatch, because CHILD_CHECK shows only the text of the failed expression.
template <class T>
bool refused_with(const result::Result<T, api::CoreError>& r, CoreErrorCode code,
                std::optional<std::string> detail = std::nullopt) {
  if (r) return false;
  if (r.error().code != code || r.error().detail != detail)
    std::fprintf(stderr, "code %s, detail %s\n", api::name_of(r.error().code),
                 r.error().detail.value_or("").c_str());
  return r.error().code == code && r.error().detail == detail && !r.error().attempts_left;
}

// The scenarios are members because they need the fixture's protected helpers. Each one runs in a
// child process and leaves through _Exit, so nothing after its last line is reached.
class BackupApi : public ClientScenario {
 protected:
  result::Result<api::BackupFileKind, api::CoreError> kind(Bytes bytes) {
    return invoke<api::BackupFileKind>(api::Fn::backup_file_kind,
                                       api::backup_file_kind_args{std::move(bytes)});
  }
  result::Result<Bytes, api::CoreError> sealed(const char* password) {
    return invoke<Bytes>(api::Fn::create_encrypted_backup,
                         api::create_encrypted_backup_args{api::SecretText(password)});
  }
  // No password and an empty password are different requests: nullopt leaves the secret out
  // altogether.
  result::Result<api::BackupImportReport, api::CoreError> import(Bytes bytes,
                                                                 std::optional<const char*> password) {
    std::optional<api::SecretText> secret;
    if (password) secret = api::SecretText(*password);
    return invoke<api::BackupImportReport>(api::Fn::import_backup,
                                           api::import_backup_args{std::move(bytes), std::move(secret)});
  }
  void kinds_and_backups();
  void make_backups();
  void restore_backups();
};

// The status carries the verdict: the scenario ends with 0 after its last check, and a failed
// CHILD_CHECK ends it with 1. The empty pattern accepts whatever was printed to stderr.
TEST_F(BackupApi, FileKindsAndBackups) { EXPECT_EXIT(kinds_and_backups(), ::testing::ExitedWithCode(0), ""); }

void BackupApi::kinds_and_backups() {
  // The kind is told from the first bytes only, before init_core.
  const std::string unknown = "unknown file type";
  // A signature counts only when it is whole: no bytes, three of the workbook's four, or seven of
  // the encrypted file's eight are all unknown. The signature alone is enough, with no content
  // behind it.
  CHILD_CHECK(refused_with(kind({}), CoreErrorCode::invalidBackupFile, unknown));
  CHILD_CHECK(refused_with(kind(bytes_of("PK\x03", 3)), CoreErrorCode::invalidBackupFile, unknown));
  CHILD_CHECK(kind(bytes_of("PK\x03\x04", 4)).value() == api::BackupFileKind::workbook);
  CHILD_CHECK(refused_with(kind(bytes_of("TALLISF", 7)), CoreErrorCode::invalidBackupFile, unknown));
  CHILD_CHECK(kind(bytes_of("TALLISF\x1A", 8)).value() == api::BackupFileKind::encrypted);
  CHILD_CHECK(refused_with(invoke<Bytes>(api::Fn::create_backup_workbook, api::create_backup_workbook_args{}),
                         CoreErrorCode::notInitialized));
  // The bytes carry a valid workbook signature, so the refusal comes from the missing app and not
  // from the file kind.
  CHILD_CHECK(refused_with(import(bytes_of("PK\x03\x04", 4), std::nullopt), CoreErrorCode::notInitialized));

  CHILD_CHECK(client_support::init_core(client(), data(), "linux"));
  // After init_core but before a vault is open, the answer changes from notInitialized to locked.
  CHILD_CHECK(refused_with(sealed("motdepasse"), CoreErrorCode::locked));
  open_session();
  auto workbook = invoke<Bytes>(api::Fn::create_backup_workbook, api::create_backup_workbook_args{});
  CHILD_CHECK(workbook && kind(*workbook).value() == api::BackupFileKind::workbook);

  // Characters, not bytes: "é" counts once.
  CHILD_CHECK(refused_with(sealed("abcdefg"), CoreErrorCode::backupPasswordTooShort));
  // Six ASCII letters and a two-byte character make 8 bytes but 7 characters. A check on the byte
  // length would let this one through.
  CHILD_CHECK(refused_with(sealed("abcdef\xC3\xA9"), CoreErrorCode::backupPasswordTooShort));
  // Exactly eight characters, the shortest password accepted.
  auto file = sealed("abcdefgh");
  CHILD_CHECK(file && file->size() > workbook->size() &&
              kind(*file).value() == api::BackupFileKind::encrypted);
  // The testing library stretches backup passwords lightly: its costs stand in the header.
  std::uint32_t m_cost = 0;
  // The cost starts at offset 9, after the eight signature bytes and one more byte. That address
  // need not be aligned for a 32-bit read, hence the memcpy.
  std::memcpy(&m_cost, file->data() + 9, 4);
  CHILD_CHECK(m_cost == 8);

  // The import refuses what it cannot open before reading anything.
  CHILD_CHECK(refused_with(import(*file, std::nullopt), CoreErrorCode::invalidInput));
  // A password does not make up for a broken signature: the file is refused for its kind.
  CHILD_CHECK(
      refused_with(import(bytes_of("TALLISF", 7), "abcdefgh"), CoreErrorCode::invalidBackupFile, unknown));

  // Locked: the kind still answers, the session's functions do not.
  CHILD_CHECK(api::calls::lock(client()));
  CHILD_CHECK(kind(*file).value() == api::BackupFileKind::encrypted);
  CHILD_CHECK(refused_with(invoke<Bytes>(api::Fn::create_backup_workbook, api::create_backup_workbook_args{}),
                         CoreErrorCode::locked));
  CHILD_CHECK(refused_with(import(*workbook, std::nullopt), CoreErrorCode::locked));
  // Ends the child at once, without running destructors, so the open App is never torn down.
  // Reaching this line means that every check held.
  std::_Exit(0);
}

// One identifier for both children: make_backups saves the entry under it and restore_backups
// looks it up in the other vault.
const char* const kEntryId = "0190a5b2-7c4e-7d3a-9f21-3b5c8e6d4a99";

// A folder both children find: each death-test child runs the test again with a fixture of
// its own, so the files go beside the parent's process number.
std::filesystem::path shared_folder() {
  // The flag is non-empty only in a death-test child. If the test process is 100 and its child
  // 101, the parent takes its own number and the child its parent's, so both arrive at the folder
  // ending in 100. The call can be repeated, since create_directories accepts a folder that
  // exists.
  const bool child = !GTEST_FLAG_GET(internal_run_death_test).empty();
  const auto parent = child ? getppid() : getpid();
  auto path = std::filesystem::temp_directory_path() / ("veldrin-backup-api-" + std::to_string(parent));
  std::filesystem::create_directories(path);
  return path;
}

// Meant for use inside a child: a failed write ends the process with status 1.
void save_file(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  CHILD_CHECK(out.good());
}

// A file that cannot be opened comes back as empty bytes, which the import then refuses as an
// unknown kind.
Bytes load_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Made in one process, restored in another's new vault: the file carries everything the
// import needs, its password included.
TEST_F(BackupApi, SealedBackupRestoresInAnotherVault) {
  // The order matters, as the second child reads the files the first one wrote. EXPECT_EXIT does
  // not stop the test on failure, so the parent still removes the folder. The children exit inside
  // their scenario and never get to the removal.
  EXPECT_EXIT(make_backups(), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(restore_backups(), ::testing::ExitedWithCode(0), "");
  std::filesystem::remove_all(shared_folder());
}

// The two vaults have different PINs, 123456 here and 654321 in restore_backups, so a successful
// restore cannot depend on the PIN of the vault that made the file. The vault is created by hand
// because open_session would put it in the fixture's default folder.
void BackupApi::make_backups() {
  CHILD_CHECK(client_support::init_core(client(), (folder_.path() / "a").string(), "linux"));
  CHILD_CHECK(client_support::wait_for<api::Enrollment>(
      [&](auto done) { api::calls::create_vault(client(), api::SecretText("123456"), std::move(done)); }));
  auto urgent = invoke<api::CatalogItem>(api::Fn::ensure_catalog_item,
                                         api::ensure_catalog_item_args{CatalogKind::tag, "Urgent", {}});
  CHILD_CHECK(urgent);
  api::ProcedureInput entry;
  entry.surgery_date = {2025, 3, 12};
  entry.patient_last_name = "Durand";
  // The entry refers to the tag by the identifier this vault gave it. The other vault knows no
  // such tag until the import brings it.
  entry.tag_ids = {urgent->id};
  CHILD_CHECK(
      (invoke<api::ProcedureRecord>(api::Fn::save_procedure, api::save_procedure_args{kEntryId, entry})));
  // The last character is a two-byte one, so the restore also shows that a non-ASCII password
  // survives the trip from one process to the other.
  auto file = sealed("mot de passe \xC3\xA9");
  CHILD_CHECK(file);
  save_file(shared_folder() / "sealed.bin", *file);
  // Taken from the same vault content as the sealed file, so importing it second must bring
  // nothing new.
  auto plain = invoke<Bytes>(api::Fn::create_backup_workbook, api::create_backup_workbook_args{});
  CHILD_CHECK(plain);
  save_file(shared_folder() / "plain.bin", *plain);
  std::_Exit(0);
}

void BackupApi::restore_backups() {
  CHILD_CHECK(client_support::init_core(client(), (folder_.path() / "b").string(), "linux"));
  CHILD_CHECK(client_support::wait_for<api::Enrollment>(
      [&](auto done) { api::calls::create_vault(client(), api::SecretText("654321"), std::move(done)); }));
  const Bytes file = load_file(shared_folder() / "sealed.bin");
  CHILD_CHECK(refused_with(import(file, std::nullopt), CoreErrorCode::invalidInput));
  // The password differs only by the accent on its last letter. It is refused as wrong, not folded
  // to the plain letter.
  CHILD_CHECK(refused_with(import(file, "mot de passe e"), CoreErrorCode::wrongBackupPassword));
  // The tag is new here; the default adverse-event types are the ones this vault has.
  auto report = import(file, "mot de passe \xC3\xA9");
  CHILD_CHECK(report && *report == (api::BackupImportReport{1, 0, 0, 1, false}));
  // A plain workbook needs no password, and one given with it does no harm. The same entry is now
  // present, so its 1 moves from the first count to the second, and the tag is no longer counted
  // as new.
  report = import(load_file(shared_folder() / "plain.bin"), "ignored");
  CHILD_CHECK(report && *report == (api::BackupImportReport{0, 1, 0, 0, false}));
  auto got =
      invoke<std::optional<api::ProcedureRecord>>(api::Fn::get_procedure, api::get_procedure_args{kEntryId});
  // The outer result is checked first, then the optional inside it, before either is read. The tag
  // is compared by its label, which is what has to survive the move between vaults.
  CHILD_CHECK(got && got->has_value() && (*got)->labels.tags.size() == 1 &&
              (*got)->labels.tags[0].label == "Urgent");
  std::_Exit(0);
}

class EraseApi : public ClientScenario {
 protected:
  result::Result<api::DataInventory, api::CoreError> inventory() {
    return invoke<api::DataInventory>(api::Fn::data_inventory, api::data_inventory_args{});
  }
  result::Result<api::EraseReport, api::CoreError> preview(api::EraseScope scope) {
    return invoke<api::EraseReport>(api::Fn::preview_erase, api::preview_erase_args{std::move(scope)});
  }
  // The secret is copied into the request, so the one from the enrolment can serve several calls.
  result::Result<api::EraseReport, api::CoreError> erase(api::EraseScope scope, const char* pin,
                                                         const api::SecretBytes& secret) {
    return invoke<api::EraseReport>(api::Fn::erase_data,
                                    api::erase_data_args{std::move(scope), api::SecretText(pin), secret});
  }
  // Returns the identifier the vault gave the tag, which an entry needs to refer to it.
  std::string tag(const char* label) {
    auto item = invoke<api::CatalogItem>(api::Fn::ensure_catalog_item,
                                         api::ensure_catalog_item_args{CatalogKind::tag, label, {}});
    CHILD_CHECK(item);
    return item->id;
  }
  void inventory_scope_and_pin();
};

TEST_F(EraseApi, InventoryScopeAndPin) {
  EXPECT_EXIT(inventory_scope_and_pin(), ::testing::ExitedWithCode(0), "");
}

// The expected inventory in kind order, with adverse-event types last. Comparing whole vectors
// checks the order and the zeros as well as the two counts that vary.
std::vector<api::CatalogCount> counts(std::uint32_t tags, std::uint32_t adverse_events) {
  return {{CatalogKind::pathology, 0},  {CatalogKind::surgeryType, 0},
          {CatalogKind::laboratory, 0}, {CatalogKind::codification, 0},
          {CatalogKind::tag, tags},     {CatalogKind::adverseEventType, adverse_events}};
}

void EraseApi::inventory_scope_and_pin() {
  // Names the same kind twice and leaves the entries out of the scope. It serves first for the
  // gate and later for the preview.
  const api::EraseScope tags_twice{false, false, {CatalogKind::tag, CatalogKind::tag}, false};
  CHILD_CHECK(refused_with(erase(tags_twice, "123456", api::SecretBytes()), CoreErrorCode::notInitialized));
  const auto enrolled = open_session();
  // A reference into enrolled, which therefore has to live until the last erase call.
  const auto& secret = enrolled.device_secret;

  // Every kind is listed, in kind order, zeros included; a new vault holds only the
  // default adverse-event types.
  auto held = inventory();
  CHILD_CHECK(held && held->procedures == 0 && held->deleted_procedures == 0 && held->templates == 0);
  CHILD_CHECK(!held->billing_profile && held->catalogs.size() == 6);
  // Read from the vault instead of written here, so the test does not depend on how many defaults
  // there are. Index 5 is the last of the six kinds checked above.
  const std::uint32_t defaults = held->catalogs[5].count;
  CHILD_CHECK(defaults > 0 && held->catalogs == counts(0, defaults));

  const std::string urgent = tag("Urgent");
  // A second tag that no entry uses, so a preview can tell a tag in use from a free one.
  tag("Revoir");
  // One entry, deleted, still refers to a tag: the counts land in their own fields.
  api::ProcedureInput entry;
  entry.surgery_date = {2025, 3, 12};
  entry.patient_last_name = "Durand";
  entry.tag_ids = {urgent};
  const std::string id = "0190a5b2-7c4e-7d3a-9f21-3b5c8e6d4a99";
  CHILD_CHECK((invoke<api::ProcedureRecord>(api::Fn::save_procedure, api::save_procedure_args{id, entry})));
  CHILD_CHECK((invoke<void>(api::Fn::delete_procedure, api::delete_procedure_args{id})));
  // Deleting the entry does not take it out of the total: the one entry counts both as held and as
  // deleted.
  held = inventory();
  CHILD_CHECK(held && held->procedures == 1 && held->deleted_procedures == 1 &&
              held->catalogs == counts(2, defaults));
  // A kind named twice is one kind; the kinds come back in their order whatever the scope's.
  auto report = preview(tags_twice);
  // Of the two tags, the unused one would go and the other would stay, because the deleted entry
  // still refers to it. Hence 1 and 1.
  CHILD_CHECK(report && report->catalogs == (std::vector<api::CatalogErasure>{{CatalogKind::tag, 1, 1}}));
  CHILD_CHECK(report->procedures == 0 && report->deleted_procedures == 0);
  const api::EraseScope both{
      true, false, {CatalogKind::adverseEventType, CatalogKind::tag, CatalogKind::tag}, false};
  // With the entries in the scope too, nothing refers to a tag any more, so both go and none
  // stays: 2 and 0. The scope lists adverse-event types first, yet tags come first in the report.
  const std::vector<api::CatalogErasure> both_report{{CatalogKind::tag, 2, 0},
                                                     {CatalogKind::adverseEventType, defaults, 0}};
  report = preview(both);
  CHILD_CHECK(report && report->catalogs == both_report && report->procedures == 1 &&
              report->deleted_procedures == 1);
  CHILD_CHECK(report->templates == 0 && report->unlinked_surgery_types == 0 && !report->billing_profile);

  // A wrong PIN or secret erases nothing, and counts as a failed attempt.
  auto wrong = erase(both, "654321", secret);
  CHILD_CHECK(!wrong && wrong.error().code == CoreErrorCode::wrongPin &&
              wrong.error().attempts_left.has_value());
  // The PIN is right this time, so the 31-byte secret is what gets refused.
  CHILD_CHECK(
      refused_with(erase(both, "123456", api::SecretBytes(Bytes(31, 0))), CoreErrorCode::deviceSecretInvalid));
  // Neither the previews nor the refused erasures changed anything: the entry, both tags and the
  // defaults are still counted.
  held = inventory();
  CHILD_CHECK(held && held->procedures == 1 && held->catalogs == counts(2, defaults));

  // The erasure reports the same catalog figures as its preview did.
  report = erase(both, "123456", secret);
  CHILD_CHECK(report && report->catalogs == both_report && report->procedures == 1);
  held = inventory();
  // The default adverse-event types are gone too and are not filled in again.
  CHILD_CHECK(held && held->procedures == 0 && held->catalogs == counts(0, 0));

  CHILD_CHECK(api::calls::lock(client()));
  CHILD_CHECK(refused_with(inventory(), CoreErrorCode::locked));
  CHILD_CHECK(refused_with(preview(both), CoreErrorCode::locked));
  // Even the right PIN and secret do not open the way once the vault is locked.
  CHILD_CHECK(refused_with(erase(both, "123456", secret), CoreErrorCode::locked));
  std::_Exit(0);
}

}  // namespace
