/*
 * Checks how a release's tables and texts are found and read, either from zip archives held in
 * memory or from a folder on disk. File names become keys made of an upper-case stem and a kind,
 * and a source indexes these keys first, then opens an entry when table() or metadata() asks for
 * it. The helpers build archives, damage chosen header fields and keep the bytes alive, since an
 * archive source only borrows them. The size tests depend on call order, because nested archives,
 * tables and texts all draw on one budget per source.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ingest/dbf.h"
#include "ingest/source.h"
#include "support/dbf_writer.h"
#include "testing/result_matchers.h"
#include "testing/temp_folder.h"
#include "zip/reader.h"
#include "zip/writer.h"

namespace ccam::ingest {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A key comes from the last path component, with either slash as separator and with case ignored.
// Only the final extension decides the kind, so "R_ACTE.dbf.bak" has no key, while a bare ".dbf"
// has one with an empty stem. The trailing slash of "dossier.dbf/" marks a folder, which has no
// key whatever its name looks like.
TEST(IngestSource, KeysAndLookup) {
  const struct {
    const char* name;
    std::optional<Key> key;
  } keys[] = {
      {"CCAM/R_ACTE.DBF", Key{"R_ACTE", Kind::Dbf}},
      {"ccam\\r_acte.dbf", Key{"R_ACTE", Kind::Dbf}},
      {"R_ACTE.txt", Key{"R_ACTE", Kind::Txt}},
      {".dbf", Key{"", Kind::Dbf}},
      {"R_ACTE.dbf.bak", std::nullopt},
      {"R_ACTE", std::nullopt},
      {"R_ACTE.", std::nullopt},
      {"release.zip", std::nullopt},
      {"dossier.dbf/", std::nullopt},
  };
  for (const auto& c : keys) EXPECT_EQ(source::key(c.name), c.key) << c.name;

  // R_PHASE and PHASE hold different values, so the lookups show that the exact name wins.
  // R_ACTE.dbf is absent, and asking for it falls back to ACTE, giving 1. The prefix is dropped
  // from a request but not added to one: ACTE as Txt stays absent although R_ACTE is there as Txt.
  std::map<Key, int> map{{{"ACTE", Kind::Dbf}, 1}, {{"R_PHASE", Kind::Dbf}, 2}, {{"PHASE", Kind::Dbf}, 3},
                         {{"R_ACTE", Kind::Txt}, 4}};
  const struct {
    const char* name;
    Kind kind;
    int found;  // 0: absent
  } lookups[] = {
      {"R_ACTE", Kind::Dbf, 1},  {"r_acte", Kind::Dbf, 1}, {"R_PHASE", Kind::Dbf, 2}, {"PHASE", Kind::Dbf, 3},
      {"R_ACTE", Kind::Txt, 4},  {"ACTE", Kind::Txt, 0},   {"R_MENU", Kind::Dbf, 0},
  };
  for (const auto& c : lookups) {
    // An absent key gives a null pointer, mapped to 0 on the next line; the map's values therefore
    // start at 1.
    const int* at = source::lookup(map, c.name, c.kind);
    EXPECT_EQ(at ? *at : 0, c.found) << c.name;
  }
}

// Entries are written in the order given. The result can itself be the data of an entry in another
// call, which is how the nested archives below are made.
Bytes zip_of(const std::vector<std::pair<std::string, Bytes>>& entries) {
  zip::Writer writer;
  for (const auto& [name, data] : entries) EXPECT_THAT(writer.add(name, data), IsOk());
  return *writer.finish();
}

Bytes text(std::string_view t) { return Bytes(t.begin(), t.end()); }

// Patches the central record of the named entry (flags at 8, method at 10).
void patch_central(Bytes& zip, std::string_view name, std::size_t field, std::uint16_t value) {
  // The end record is 22 bytes long when the archive has no trailing comment, as here, so it can
  // be found by counting back from the end. At offset 16 it holds the start of the central
  // directory, as four little-endian bytes.
  const std::size_t end = zip.size() - 22;
  std::size_t at = zip[end + 16] | zip[end + 17] << 8 | zip[end + 18] << 16 | zip[end + 19] << 24;
  while (at < end) {
    // The name's length is at offset 28 of a central record, and the name follows the 46 fixed
    // bytes.
    const std::size_t n = zip[at + 28] | zip[at + 29] << 8;
    if (std::string_view(reinterpret_cast<const char*>(&zip[at + 46]), n) == name) {
      // Two bytes are written, low byte first: method 14 becomes 0E 00. A four-byte field such as
      // the CRC has only its low half replaced.
      zip[at + field] = static_cast<std::uint8_t>(value);
      zip[at + field + 1] = static_cast<std::uint8_t>(value >> 8);
      return;
    }
    // The step counts the fixed part and the name only, so it lands on the next record only while
    // entries carry no extra field and no comment.
    at += 46 + n;
  }
  // Without this failure a misspelt name would leave the archive intact, and the caller would be
  // testing an undamaged file.
  ADD_FAILURE() << "no entry " << name;
}

// In order: bytes of the archives, entries per archive, bytes of one entry, and bytes of the
// budget shared by all reads. These values are far above what the small archives here need, so
// limits don't interfere with tests about something else.
const ArchiveLimits kRoomy{1 << 20, 100, 1 << 20, 1 << 22};

IngestResult<ArchiveSource> source_of(std::vector<Bytes> archives, ArchiveLimits limits = kRoomy) {
  // Being static, it outlives every source returned. When the outer list grows, the inner vectors
  // are moved and keep their heap buffers, so the archives that earlier sources borrowed stay at
  // the same address.
  static std::vector<std::vector<Bytes>> keep;  // the source borrows the archives
  keep.push_back(std::move(archives));
  return archive_source(keep.back(), limits);
}

TEST(ArchiveSource, NestedArchivesFoldersAndDuplicates) {
  // This archive ends up two levels down, inside nested, which is inside outer. Only the first
  // level of nesting is opened, so its table must not be indexed.
  const Bytes inner_zip = zip_of({{"ignored.dbf", text("x")}});
  const Bytes nested = zip_of({{"R_PHASE.dbf", text("phases")}, {"deeper.zip", inner_zip}});
  // "notes.zip/" is a folder despite its extension and must not be opened as an archive, whereas
  // "release.ZIP" must be, whatever its case. The PDF is passed over without an error.
  const Bytes outer = zip_of({{"CCAM/", {}},
                              {"CCAM/R_ACTE.DBF", text("actes")},
                              {"CCAM/R_ACTE.txt", text("CCAM\n7600\n")},
                              {"notes.zip/", {}},
                              {"release.ZIP", nested},
                              {"lisez-moi.pdf", text("...")}});
  auto source = source_of({outer});
  ASSERT_THAT(source, IsOk());
  std::vector<std::string> stems;
  // The entries come out in key order, not archive order. R_ACTE appears twice because its table
  // and its text are separate keys that share a stem.
  for (const auto& [key, at] : source->entries()) stems.push_back(key.stem);
  EXPECT_THAT(stems, ::testing::ElementsAre("R_ACTE", "R_ACTE", "R_PHASE"));  // not IGNORED
  EXPECT_TRUE(source->contains("r_phase"));
  EXPECT_FALSE(source->contains("IGNORED"));
  EXPECT_THAT(source->metadata("R_ACTE"), IsOkAnd(std::optional<std::string>("CCAM\n7600\n")));
  // A table without a text is normal: the call succeeds with an empty optional. Only a missing
  // table is an error, as with R_MENU below.
  EXPECT_THAT(source->metadata("R_PHASE"), IsOkAnd(std::optional<std::string>()));
  auto reader = source->table("R_PHASE");
  ASSERT_THAT(reader, IsOk());
  EXPECT_THAT(read_to_end(**reader), IsOkAnd(text("phases")));
  EXPECT_THAT(source->table("R_MENU"), IsError(IngestError::missing_tables({"R_MENU"})));

  // The same key in the archive and in its nested archive, then in two archives.
  const Bytes twice = zip_of({{"CCAM/R_ACTE.DBF", text("a")}, {"n.zip", zip_of({{"r_acte.dbf", text("b")}})}});
  // The names differ in folder and case but give the same key, so the source is refused when it is
  // built and neither table silently wins.
  EXPECT_THAT(source_of({twice}), IsError(IngestError::duplicate_table("R_ACTE")));
  EXPECT_THAT(source_of({zip_of({{"ACTE.dbf", text("a")}}), zip_of({{"x/acte.DBF", text("b")}})}),
              IsError(IngestError::duplicate_table("ACTE")));
}

TEST(ArchiveSource, RefusedArchives) {
  Bytes encrypted = zip_of({{"R_ACTE.dbf", text("a")}, {"docs/LISEZMOI.txt", text("b")}});
  // Bit 0 of the flags marks an encrypted entry. It is set on the text, not on the table, to show
  // that one encrypted entry is enough to refuse the whole archive.
  patch_central(encrypted, "docs/LISEZMOI.txt", 8, 1);
  Bytes lzma = zip_of({{"R_ACTE.dbf", text("a")}});
  patch_central(lzma, "R_ACTE.dbf", 10, 14);
  Bytes nested_lzma = zip_of({{"release.zip", zip_of({{"R_ACTE.dbf", text("a")}})}});
  // A nested archive has to be read to index what it holds, so its unsupported method already
  // fails in source_of. The same method on a table goes unnoticed until table() is called.
  patch_central(nested_lzma, "release.zip", 10, 14);

  EXPECT_THAT(source_of({text("PK not really")}), IsError(IngestError::not_zip()));
  EXPECT_THAT(source_of({encrypted}), IsError(IngestError::encrypted("docs/LISEZMOI.txt")));
  EXPECT_THAT(source_of({nested_lzma}),
              IsError(IngestError::unsupported_entry(
                  "release.zip uses compression method 14 (LZMA), which is not supported")));
  auto source = source_of({lzma});
  ASSERT_THAT(source, IsOk());  // the table is opened only when read
  EXPECT_THAT(source->table("R_ACTE"), IsError(IngestError::unsupported_entry(
                                           "R_ACTE.dbf uses compression method 14 (LZMA), which is not supported")));
  // A nested archive that fails while read whole is corrupted under its name.
  Bytes broken = zip_of({{"release.zip", Bytes(5000, 'z')}});
  // The 5000 bytes of 'z' are no archive either, but the checksum fails while they are being read,
  // before they could be parsed. Hence the error is Corrupted and not NotZip.
  patch_central(broken, "release.zip", 16, 0x1234);  // its CRC
  EXPECT_THAT(source_of({broken}), IsErrorThat(::testing::Field(&IngestError::kind, IngestError::Kind::Corrupted)));
}

TEST(ArchiveSource, EntryCounts) {
  // Makes an archive of n entries in all: the folder is the first, so the loop starts at 1. The
  // folder counts towards the limit like a file.
  auto archive_of = [](std::size_t n) {
    zip::Writer writer;
    EXPECT_THAT(writer.add("dossier/", std::string_view(), zip::Method::stored), IsOk());
    for (std::size_t i = 1; i < n; ++i) {
      EXPECT_THAT(writer.add("f" + std::to_string(i) + ".bin", std::string_view(), zip::Method::stored), IsOk());
    }
    return *writer.finish();
  };
  // 400 MiB of archives, 4,096 entries, 2 GiB per entry and 4 GiB of budget. The entries are
  // empty, so only the second limit can be reached here.
  const ArchiveLimits core{419'430'400, 4'096, 2'147'483'648, 4'294'967'296};
  EXPECT_THAT(source_of({archive_of(4'096)}, core), IsOk());
  EXPECT_THAT(source_of({archive_of(4'097)}, core), IsError(IngestError::too_many_entries()));
  // A nested archive counts its entries on its own.
  EXPECT_THAT(source_of({zip_of({{"n.zip", archive_of(4'097)}})}, core), IsError(IngestError::too_many_entries()));
}

// Reads a table whole through the source, as the dBASE reader would.
IngestResult<Bytes> read_table(ArchiveSource& source, std::string_view name) {
  RESULT_TRY(auto reader, source.table(name));
  auto bytes = read_to_end(*reader);
  // Crossing a size limit while reading turns into too_large here, so a test can expect the same
  // error whether table() or the reading itself fails.
  if (!bytes) return result::unexpected(IngestError::from_io(bytes.error()));
  return *bytes;
}

TEST(ArchiveSource, CapsAndTheSharedBudget) {
  // The figures below come from these sizes: 1000 bytes for the table and 300 for the text, both
  // counted uncompressed.
  const Bytes table(1000, 'a');
  const Bytes archive = zip_of({{"R_ACTE.dbf", table}, {"R_ACTE.txt", Bytes(300, 'b')}});
  {
    // An entry of exactly its cap reads; one byte less of cap fails.
    auto at_cap = source_of({archive}, {1 << 20, 10, 1000, 1 << 20});
    ASSERT_THAT(at_cap, IsOk());
    EXPECT_THAT(read_table(*at_cap, "R_ACTE"), IsOk());
    // With a cap of 999 the table of 1000 bytes fails, yet the text of 300 still reads: one
    // oversized entry does not spoil the source for the others.
    auto past = source_of({archive}, {1 << 20, 10, 999, 1 << 20});
    EXPECT_THAT(read_table(*past, "R_ACTE"), IsError(IngestError::too_large()));
    EXPECT_THAT(past->metadata("R_ACTE"), IsOk());
  }
  {
    // The archives' summed length: equal passes, one byte more fails before opening.
    EXPECT_THAT(source_of({archive, archive}, {2 * archive.size(), 10, 1 << 20, 1 << 20}), IsError(
                                                                                              IngestError::duplicate_table("R_ACTE")));
    // The duplicate error above is the proof that the equal length passed, since keys are compared
    // only after that check. One byte less gives too_large in its place.
    EXPECT_THAT(source_of({archive, archive}, {2 * archive.size() - 1, 10, 1 << 20, 1 << 20}),
                IsError(IngestError::too_large()));
  }
  const Bytes nested_archive = zip_of({{"release.zip", archive}});
  {
    // A nested archive of exactly max_archive_bytes reads; one byte less of cap fails.
    EXPECT_THAT(source_of({nested_archive}, {archive.size() + 10'000, 10, 1 << 20, 1 << 20}), IsOk());
    auto tight = ArchiveLimits{archive.size() - 1, 10, 1 << 20, 1 << 20};
    // The sources borrow these bytes, so the vector is declared before them and destroyed after
    // them. Calling add() directly leaves the nested archive's own length as the one measured
    // against the cap; through source_of the outer archive would be measured too.
    std::vector<Bytes> one{nested_archive};
    ArchiveSource source(tight);
    EXPECT_THAT(source.add(one[0], true), IsError(IngestError::too_large()));
    tight.max_archive_bytes = archive.size();
    ArchiveSource exact(tight);
    EXPECT_THAT(exact.add(one[0], true), IsOk());
  }
  {
    // The budget: crossed by the nested archive, then by the table, then by the text.
    EXPECT_THAT(source_of({nested_archive}, {1 << 20, 10, 1 << 20, archive.size() - 1}),
                IsError(IngestError::too_large()));
    // Reading the nested archive costs archive.size(), which leaves 999 for a table of 1000.
    // Building the source therefore succeeds and only the table's reading fails.
    auto by_table = source_of({nested_archive}, {1 << 20, 10, 1 << 20, archive.size() + 999});
    ASSERT_THAT(by_table, IsOk());
    EXPECT_THAT(read_table(*by_table, "R_ACTE"), IsError(IngestError::too_large()));
    // After the nested archive 1299 bytes are left; the table takes 1000, and the remaining 299
    // are one short of the text's 300. Reading the text first would move the failure to the table.
    auto by_text = source_of({nested_archive}, {1 << 20, 10, 1 << 20, archive.size() + 1000 + 299});
    ASSERT_THAT(by_text, IsOk());
    EXPECT_THAT(read_table(*by_text, "R_ACTE"), IsOk());
    EXPECT_THAT(by_text->metadata("R_ACTE"), IsError(IngestError::too_large()));
    // A refused text takes nothing from the budget: the 299 bytes are still there.
    EXPECT_EQ(by_text->budget_left(), 299u);
  }
}

// A release as 7-Zip writes it with Deflate64, a nested archive inside: the tables read
// back record by record as they were written.
TEST(ArchiveSource, ReadsDeflate64ReleasesFromSevenZip) {
  if (!std::filesystem::exists("/usr/bin/7zz")) GTEST_SKIP() << "missing /usr/bin/7zz (Debian package 7zip)";
  testing_support::TempFolder folder;
  std::vector<ccam::testing::DbfRow> rows;
  for (int i = 0; i < 3'000; ++i) {
    // The codes repeat every 900 rows, but the labels do not: 7919 and 10007 are primes and i
    // stays below 10007, so each label's number is different. A lost or misplaced record therefore
    // shows up in the comparison below.
    rows.push_back({{"AAFA" + std::to_string(100 + i % 900), "Exérèse de lésion n° " + std::to_string(i * 7919 % 10007)}});
  }
  const Bytes acts = ccam::testing::dbf_table({{"COD_ACTE", 7}, {"LIBELLE", 40}}, rows);
  folder.write("R_ACTE.DBF", acts);
  folder.write("R_PHASE.dbf", ccam::testing::dbf_table({{"COD_PHASE", 1}, {"LIBELLE", 20}}, {{{"0", "Phase unique"}}}));
  const std::string dir = testing_support::shell_quote(folder.path().string());
  // The output of 7zz is discarded so that standard output holds only the bytes of release.zip.
  // The && chain makes the status 0 only when every step succeeded.
  const auto made = testing_support::run_command(
      "cd " + dir + " && /usr/bin/7zz a -tzip -mm=Deflate64 inner.zip R_PHASE.dbf >/dev/null 2>&1 && "
      "/usr/bin/7zz a -tzip -mm=Deflate64 release.zip R_ACTE.DBF inner.zip >/dev/null 2>&1 && cat release.zip");
  ASSERT_EQ(made.status, 0);
  const Bytes release(made.out.begin(), made.out.end());
  auto listed = zip::Archive::open(release);
  ASSERT_THAT(listed, IsOk());
  // Method 9 is Deflate64. Without this check, a 7zz that chose another method for a small entry
  // would leave the decoder untested while the test still passed.
  for (const auto& entry : listed->entries()) EXPECT_EQ(entry.method, 9) << entry.name;
  auto source = source_of({release});
  ASSERT_THAT(source, IsOk());
  EXPECT_TRUE(source->contains("R_PHASE"));
  auto reader = source->table("R_ACTE");
  ASSERT_THAT(reader, IsOk());
  auto table = dbf::Table::open("R_ACTE", std::move(*reader));
  ASSERT_THAT(table, IsOk());
  const auto label = *table->column("LIBELLE");
  std::size_t n = 0;
  for (;;) {
    auto record = table->next_record();
    ASSERT_THAT(record, IsOk());
    // An empty optional marks the end of the table and is not an error. The count checked after
    // the loop catches a table that ends too early, and the ASSERT_LT below one that runs too
    // long.
    if (!*record) break;
    ASSERT_LT(n, rows.size());
    EXPECT_EQ((*record)->text(label), rows[n].values[1]);
    ++n;
  }
  EXPECT_EQ(n, rows.size());
}

TEST(IngestSource, ReadErrorsAndAnEmptyList) {
  EXPECT_EQ(IngestError::from_io(ReadError::size_limit()), IngestError::too_large());
  EXPECT_EQ(IngestError::from_io(ReadError::other("disque illisible")), IngestError::io("disque illisible"));
  // from_io knows no table and gives a plain Io error, while read_error blames the named table and
  // gives Corrupted. A size limit becomes too_large in both.
  EXPECT_EQ(source::read_error(ReadError::size_limit(), "R_ACTE"), IngestError::too_large());
  EXPECT_EQ(source::read_error(ReadError::other("bad CRC"), "R_ACTE"), IngestError::corrupted("R_ACTE", "bad CRC"));
  // No archive: nothing is indexed, and the assembly will find every table missing.
  auto empty = archive_source({}, ArchiveLimits{});
  ASSERT_THAT(empty, IsOk());
  EXPECT_TRUE(empty->entries().empty());
}

TEST(DirectorySource, WalkDuplicatesAndLinks) {
  namespace fs = std::filesystem;
  testing_support::TempFolder folder;
  const fs::path root = folder.path();
  fs::create_directories(root / "a");
  fs::create_directories(root / "b" / "c");
  folder.write("a/R_ACTE.DBF", std::string_view("dbf"));
  folder.write("a/R_ACTE.TXT", std::string_view("CCAM\n7600\n"));
  folder.write("b/c/R_PHASE.dbf", std::string_view("phase"));
  folder.write("b/release.zip", std::string_view("ignored"));
  // Links back to a parent: the walk ends and reads nothing twice.
  fs::create_directory_symlink(root, root / "b" / "c" / "up");
  // This link leads to a sibling folder, not a parent, so it makes no endless loop by itself.
  // Following it would meet R_PHASE a second time and fail as a duplicate.
  fs::create_directory_symlink(root / "b", root / "a" / "sideways");
  auto source = directory_source(root);
  ASSERT_THAT(source, IsOk());
  // Three files are the R_ACTE table, its text and R_PHASE. Unlike a zip nested in an archive,
  // release.zip in a folder is not opened, so its invalid content does no harm.
  EXPECT_EQ(source->files().size(), 3u);
  EXPECT_TRUE(source->contains("R_PHASE"));
  EXPECT_THAT(source->metadata("r_acte"), IsOkAnd(std::optional<std::string>("CCAM\n7600\n")));
  auto reader = source->table("R_PHASE");
  ASSERT_THAT(reader, IsOk());
  EXPECT_THAT(read_to_end(**reader), IsOkAnd(text("phase")));
  EXPECT_THAT(source->table("R_MENU"), IsError(IngestError::missing_tables({"R_MENU"})));

  folder.write("b/c/r_acte.dbf", std::string_view("again"));
  // The folder is walked when the source is built, so a new source is needed to see the added
  // file. A different folder and case still give the key R_ACTE.
  EXPECT_THAT(directory_source(root), IsError(IngestError::duplicate_table("R_ACTE")));
  // Only the kind is compared, because the error's text comes from the system.
  EXPECT_THAT(directory_source(root / "absent"),
              IsErrorThat(::testing::Field(&IngestError::kind, IngestError::Kind::Io)));
}

}  // namespace
}  // namespace ccam::ingest
