// A backup of one vault's register imported into other vaults, on real data folders:
// plain and sealed, equal content, and a second import that changes no document.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/session.h"
#include "foundation/clock/fake_clock.h"
#include "app_runtime_fixture.h"
#include "foundation/storage/tests/storage_fixture.h"
#include "modules/procedure_log/application/backup/tests/backup_fixture.h"
#include "runtime/runtime.h"
#include "testing/result_matchers.h"

namespace app {
namespace {

using procedure_log::application::backup::BackupService;
using procedure_log::application::backup::BackupSnapshot;
using procedure_log::application::backup::ImportReport;
using testing_support::IsOk;
using testing_support::IsOkAnd;

constexpr std::string_view kImportPin = "246810";
constexpr std::string_view kBackupPassword = "sauvegarde du cabinet";

class BackupImportAppTest : public app_tests::AppRuntimeTest {
 protected:

  // A new vault in its own folder, unlocked, with light PIN stretching.
  std::shared_ptr<Session> vault(const std::string& folder) {
    AppConfig c;
    c.data_dir = dir_ / folder;
    c.platform = "linux";
    c.device_name = "Bureau";
    c.pin_kdf = {8, 1, 1};
    auto opened = App::open(c, clock_, handle_);
    EXPECT_THAT(opened, IsOk());
    if (!opened) return nullptr;
    apps_.push_back(std::move(*opened));
    EXPECT_THAT(apps_.back()->create_vault(kImportPin), IsOk());
    auto session = apps_.back()->session();
    EXPECT_THAT(session, IsOk());
    return session ? *session : nullptr;
  }

};

// Every list kind and field, archived items, a text long enough to continue over parts,
// every profile piece and favourite chapters, and a soft-deleted entry (never backed up).
void fill(const Session& session) {
  using namespace procedure_log::application::backup::fixture;
  BackupSnapshot s = rich();
  s.catalog[4].code = "ZZZZ001";
  s.catalog[0].archived = true;
  auto& e = s.entries[0];
  e.content.clinical.notes = std::string(40'000, 'a') + "é" + std::string(40'000, 'b');
  e.content = std::move(e.content).normalized();
  auto gone = entry(2, day(2023, 1, 1));
  gone.deleted_at = at(2024, 1, 1);
  s.entries.push_back(gone);
  for (auto& t : s.templates) {
    t.content = procedure_log::domain::templates::TemplateContent::from_procedure(t.content.to_procedure({}).normalized());
  }
  const auto& r = session.procedure_log.repositories;
  ASSERT_THAT(r.catalogs->save_all(s.catalog), IsOk());
  ASSERT_THAT(r.templates->save_all(s.templates), IsOk());
  ASSERT_THAT(r.procedures->save_all(s.entries), IsOk());
  ASSERT_THAT(r.profile->save(*s.billing_profile), IsOk());
  ASSERT_THAT(r.profile->save_redevance(*s.redevance), IsOk());
  ASSERT_THAT(r.profile->save_engagement(*s.optam_engagement), IsOk());
  ASSERT_THAT(r.profile->save_payment_delay(*procedure_log::domain::values::PaymentDelay::from_days(30)), IsOk());
  const std::vector<std::uint32_t> chapters(s.favorite_chapters.begin(), s.favorite_chapters.end());
  ASSERT_THAT(r.favorites->add_chapters(chapters), IsOk());
}

std::map<std::string, std::vector<::crdt::ChangeHash>> heads_of(const Session& session) {
  std::map<std::string, std::vector<::crdt::ChangeHash>> out;
  for (const auto& name : procedure_log::modules::documents()) out[name] = session.documents->expect(name).heads();
  return out;
}

TEST_F(BackupImportAppTest, ABackupImportsIntoAnotherVaultWithEqualContentAndOnlyOnce) {
  auto source = vault("source");
  ASSERT_NE(source, nullptr);
  fill(*source);
  const auto& backup = *source->procedure_log.backup;
  const auto expected = backup.snapshot();
  ASSERT_THAT(expected, IsOk());
  ASSERT_EQ(expected->entries.size(), 1u);
  const auto plain = backup.create_workbook();
  ASSERT_THAT(plain, IsOk());
  // Sealed under light key stretching: the costs travel in the file's header.
  const auto& r = source->procedure_log.repositories;
  const BackupService light(r.procedures, r.templates, r.catalogs, r.profile, r.favorites, clock_, {8, 1, 1});
  const auto sealed = light.create_encrypted(kBackupPassword);
  ASSERT_THAT(sealed, IsOk());

  for (const bool is_sealed : {false, true}) {
    SCOPED_TRACE(is_sealed ? "sealed" : "plain");
    auto target = vault(is_sealed ? "sealed" : "plain");
    ASSERT_NE(target, nullptr);
    const auto& bytes = is_sealed ? *sealed : *plain;
    const auto password = is_sealed ? std::optional(kBackupPassword) : std::nullopt;
    const auto& service = *target->procedure_log.backup;
    // A new vault already holds the default adverse-event types, which the backup's match.
    const auto held = target->procedure_log.repositories.catalogs->all();
    ASSERT_THAT(held, IsOk());
    const std::size_t added = expected->catalog.size() - (*held)->size();
    EXPECT_THAT(service.import(bytes, password), IsOkAnd(ImportReport{1, 0, 1, added, true}));
    EXPECT_THAT(service.snapshot(), IsOkAnd(*expected));

    const auto heads = heads_of(*target);
    EXPECT_THAT(service.import(bytes, password), IsOkAnd(ImportReport{0, 1, 0, 0, false}));
    EXPECT_EQ(heads_of(*target), heads);
  }
}

}  // namespace
}  // namespace app
