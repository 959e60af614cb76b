/*
 * Carries the register into backup files and back. Creating goes from the snapshot to a rendered
 * workbook, a check against the import's limits and, if asked, sealing. Importing reads the file,
 * looks at the register, plans the additions and writes them, so an unreadable file or a wrong
 * password ends it before the register is touched. The first failure of a step is returned to the
 * caller. The service keeps no state of its own between calls beyond its repositories, clock and
 * settings.
 */
#include "modules/procedure_log/application/backup/service.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>

#include "foundation/crypto/password_file.h"
#include "foundation/crypto/wipe.h"
#include "foundation/text/fold.h"
#include "modules/procedure_log/application/backup/workbook/read/read.h"
#include "modules/procedure_log/application/backup/workbook/write.h"

namespace procedure_log::application::backup {

namespace {

using result::unexpected;

// A ZIP local file header begins with these bytes, "PK" then 3 and 4. An archive without any file
// starts differently and is not taken for a workbook.
constexpr std::array<std::uint8_t, 4> kZipMagic = {0x50, 0x4B, 0x03, 0x04};
constexpr std::string_view kTooLarge = "too large to import: ";

// Sorts by a key computed once per element.
template <class T, class KeyOf>
void sort_by_key(std::vector<T>& items, KeyOf key_of) {
  using Key = decltype(key_of(items.front()));
  // The index makes equal keys keep their input order and spares T a comparison operator. The
  // front() above is only examined for its type, so an empty list is fine.
  std::vector<std::pair<Key, std::size_t>> keys;
  keys.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) keys.emplace_back(key_of(items[i]), i);
  std::sort(keys.begin(), keys.end());
  std::vector<T> sorted;
  sorted.reserve(items.size());
  // Each index occurs once, so no element is moved from twice.
  for (auto& [key, i] : keys) sorted.push_back(std::move(items[i]));
  items = std::move(sorted);
}

// Wipes the whole allocation of a plain workbook when it goes.
struct WipeOnExit {
  // A reference, so the guard must be declared after its vector: locals are destroyed in reverse
  // order, and the wipe needs the allocation to be still there.
  std::vector<std::uint8_t>& bytes;
  ~WipeOnExit() { foundation::crypto::wipe(std::span(bytes.data(), bytes.capacity())); }
};

}  // namespace

result::Result<BackupFileKind, BackupError> file_kind_of(std::span<const std::uint8_t> bytes) {
  if (foundation::crypto::password_file::is_sealed(bytes)) return BackupFileKind::Encrypted;
  // The size test must come first, or the comparison would read past the end of a shorter file.
  if (bytes.size() >= kZipMagic.size() && std::equal(kZipMagic.begin(), kZipMagic.end(), bytes.begin())) {
    return BackupFileKind::Workbook;
  }
  return unexpected(BackupError::invalid("unknown file type"));
}

BackupService::BackupService(std::shared_ptr<domain::repository::ProcedureRepository> entries,
                             std::shared_ptr<domain::repository::TemplateRepository> templates,
                             std::shared_ptr<domain::repository::CatalogRepository> catalogs,
                             std::shared_ptr<domain::repository::ProfileRepository> profile,
                             std::shared_ptr<domain::repository::FavoriteRepository> favorites,
                             std::shared_ptr<const foundation::clock::Clock> clock, foundation::crypto::KdfParams kdf,
                             guard::Limits import_limits)
    : entries_(std::move(entries)),
      templates_(std::move(templates)),
      catalogs_(std::move(catalogs)),
      profile_(std::move(profile)),
      favorites_(std::move(favorites)),
      clock_(std::move(clock)),
      kdf_(kdf),
      import_limits_(import_limits) {}

ProcedureLogResult<BackupSnapshot> BackupService::snapshot() const {
  BackupSnapshot s;

  RESULT_TRY(const auto items, catalogs_->all());
  // Copied because the sort below rearranges the list.
  s.catalog = *items;
  // Groups by kind, then by folded name; the id bytes make the order complete, so an unchanged
  // list is always written in the same order.
  sort_by_key(s.catalog, [](const domain::catalog::CatalogItem& item) {
    return std::tuple(item.kind, foundation::text::fold(item.display()), item.id.bytes());
  });

  RESULT_TRY(const auto entries, entries_->all());
  s.entries.reserve(entries->size());
  for (const auto& entry : *entries) {
    // Soft-deleted entries stay out of the backup, although local_data() still reports their ids.
    if (!entry.deleted_at) s.entries.push_back(entry);
  }
  std::stable_sort(s.entries.begin(), s.entries.end(), [](const auto& a, const auto& b) {
    return std::tie(a.content.surgery_date, a.created_at, a.id) < std::tie(b.content.surgery_date, b.created_at, b.id);
  });

  RESULT_TRY(s.templates, templates_->all());
  sort_by_key(s.templates, [](const domain::templates::ProcedureTemplate& t) {
    return std::pair(foundation::text::fold(t.name), t.id.bytes());
  });

  s.created_at = clock_->now();
  RESULT_TRY(s.billing_profile, profile_->get());

  RESULT_TRY(auto redevance, profile_->redevance());
  // A schedule with base 0 and no changes counts as none. This test and those for the engagement
  // and the delay must agree with the flags in local_data(), or a default value could pass for a
  // real one in an import.
  if (redevance.base().basis_points() != 0 || !redevance.changes().empty()) s.redevance = std::move(redevance);

  RESULT_TRY(auto engagement, profile_->engagement());
  if (!engagement.steps().empty()) s.optam_engagement = std::move(engagement);

  RESULT_TRY(const auto delay, profile_->payment_delay());
  if (delay.days() != domain::values::PaymentDelay::kDefaultDays) s.payment_delay_days = delay.days();

  RESULT_TRY(const auto chapters, favorites_->chapters());
  s.favorite_chapters.insert(chapters.begin(), chapters.end());
  return s;
}

ProcedureLogResult<std::vector<std::uint8_t>> BackupService::workbook(std::size_t overhead) const {
  RESULT_TRY(const auto s, snapshot());
  auto bytes = write::write(s);
  if (!bytes) return unexpected(std::move(bytes).error());
  // A backup that the import would refuse is no backup: fail now rather than at restore.
  auto fail = [&](const std::string& why) {
    // The bytes hold patient data in the clear, so a refused workbook is wiped before its memory
    // is released.
    foundation::crypto::wipe(std::span(bytes->data(), bytes->capacity()));
    // With the message's own prefix this reads, for example, "the backup could not be written: too
    // large to import: the file is too large".
    return unexpected(BackupError::write(std::string(kTooLarge) + why));
  };
  if (auto checked = guard::check_within(*bytes, import_limits_); !checked) return fail(checked.error().detail());
  // Counts the size the finished file will have. With a limit of 1,000 bytes and an overhead of
  // 40, a workbook of 970 is refused (1,010) and one of 960 just passes.
  if (bytes->size() + overhead > import_limits_.file_bytes) return fail("the file is too large");
  // Hands over the allocation itself, so wiping it becomes the caller's task.
  return std::move(*bytes);
}

ProcedureLogResult<std::vector<std::uint8_t>> BackupService::create_workbook() const { return workbook(0); }

ProcedureLogResult<std::vector<std::uint8_t>> BackupService::create_encrypted(std::string_view password) const {
  const foundation::crypto::Password composed(password);
  // Checked before the register is read, so a short password costs no work.
  if (!composed.is_long_enough()) return unexpected(BackupError::of(BackupError::Kind::PasswordTooShort));
  RESULT_TRY(auto plain, workbook(foundation::crypto::password_file::kOverhead));
  // Covers the failed seal as well as the successful one; only the sealed bytes leave this method.
  const WipeOnExit wipe{plain};
  auto sealed = foundation::crypto::password_file::seal(plain, composed, kdf_);
  if (!sealed) return unexpected(BackupError::from(sealed.error()));
  return std::move(*sealed);
}

ProcedureLogResult<BackupSnapshot> BackupService::read_file(std::span<const std::uint8_t> bytes,
                                                            std::optional<std::string_view> password) const {
  RESULT_TRY(const auto kind, file_kind_of(bytes));
  if (kind == BackupFileKind::Workbook) {
    auto read = read::read(bytes, clock_->now());
    if (!read) return unexpected(std::move(read).error());
    return std::move(*read);
  }
  // Reported apart from a wrong password, so a caller can try a file without one and ask for it
  // only when needed.
  if (!password) return unexpected(BackupError::of(BackupError::Kind::PasswordRequired));
  // Both the password and the opened workbook wipe themselves, whatever the outcome.
  const foundation::crypto::Password composed(*password);
  auto opened = foundation::crypto::password_file::open(bytes, composed);
  if (!opened) return unexpected(BackupError::from(opened.error()));
  // Reads from the opened buffer, which has to stay alive until the snapshot is complete.
  auto read = read::read(opened->span(), clock_->now());
  if (!read) return unexpected(std::move(read).error());
  return std::move(*read);
}

ProcedureLogResult<LocalData> BackupService::local_data() const {
  LocalData local;
  RESULT_TRY(const auto items, catalogs_->all());
  local.catalog = *items;
  RESULT_TRY(const auto entries, entries_->all());
  local.entry_ids.reserve(entries->size());
  // Deleted entries are included, so an import does not bring back what was deleted here.
  for (const auto& entry : *entries) local.entry_ids.insert(entry.id);
  RESULT_TRY(const auto templates, templates_->all());
  for (const auto& item : templates) local.template_ids.insert(item.id);
  RESULT_TRY(const auto profile, profile_->get());
  local.has_billing_profile = profile.has_value();
  RESULT_TRY(const auto redevance, profile_->redevance());
  local.has_redevance = redevance.base().basis_points() != 0 || !redevance.changes().empty();
  RESULT_TRY(const auto engagement, profile_->engagement());
  local.has_optam_engagement = !engagement.steps().empty();
  RESULT_TRY(const auto delay, profile_->payment_delay());
  local.has_payment_delay = delay.days() != domain::values::PaymentDelay::kDefaultDays;
  RESULT_TRY(const auto chapters, favorites_->chapters());
  local.favorite_chapters.insert(chapters.begin(), chapters.end());
  return local;
}

ProcedureLogResult<void> BackupService::write(const ImportPlan& plan) const {
  // List items go first because templates and entries refer to them by id: a failure in between
  // leaves unused items, not references to items yet to be saved. The batches are views into the
  // plan. For example, 450 items of 600 bytes each go out as 200, 200 and 50.
  for (auto batch : batches(std::span(plan.catalog), &item_size)) RESULT_TRY_VOID(catalogs_->save_all(batch));
  for (auto batch : batches(std::span(plan.templates), &template_size)) RESULT_TRY_VOID(templates_->save_all(batch));
  for (auto batch : batches(std::span(plan.entries), &entry_size)) RESULT_TRY_VOID(entries_->save_all(batch));
  // Pieces not reached because of an earlier failure are still absent from the register, so the
  // next import of the file plans them again.
  if (plan.billing_profile) RESULT_TRY_VOID(profile_->save(*plan.billing_profile));
  if (plan.optam_engagement) RESULT_TRY_VOID(profile_->save_engagement(*plan.optam_engagement));
  if (plan.redevance) RESULT_TRY_VOID(profile_->save_redevance(*plan.redevance));
  if (plan.payment_delay_days) {
    // The reader accepts only delays the register can hold.
    if (auto delay = domain::values::PaymentDelay::from_days(*plan.payment_delay_days)) {
      RESULT_TRY_VOID(profile_->save_payment_delay(*delay));
    }
  }
  if (!plan.favorite_chapters.empty()) RESULT_TRY_VOID(favorites_->add_chapters(plan.favorite_chapters));
  return {};
}

ProcedureLogResult<ImportReport> BackupService::import(std::span<const std::uint8_t> bytes,
                                                       std::optional<std::string_view> password) const {
  RESULT_TRY(const auto snapshot, read_file(bytes, password));
  RESULT_TRY(const auto local, local_data());
  const ImportPlan planned = plan(snapshot, local);
  RESULT_TRY_VOID(write(planned));
  // The counts come from the plan and hold because every write has succeeded by now. Of the
  // profile pieces only the billing profile is reported.
  return ImportReport{planned.entries.size(), planned.skipped, planned.templates.size(), planned.catalog.size(),
                      planned.billing_profile.has_value()};
}

}  // namespace procedure_log::application::backup
