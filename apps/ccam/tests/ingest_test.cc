/*
 * Pins the wording of the ingest errors and the default start date of an import. Both are plain
 * functions of their input, so the tests are tables of values with no shared state.
 */
#include <gtest/gtest.h>

#include "ingest/error.h"
#include "ingest/ingest.h"
#include "support/builders.h"

namespace ccam::ingest {
namespace {

using testing::day;

// Payloads are inserted as they are, with two exceptions: lists are joined by a comma and a space,
// and an invalid value is quoted with its quotes, backslashes and line breaks escaped, which keeps
// the message on one line.
TEST(IngestError, EveryKindShowsItsTextWithItsPayloadInOrder) {
  const struct {
    IngestError error;
    const char* text;
  } cases[] = {
      {IngestError::not_zip(), "the file is not a zip archive"},
      {IngestError::too_large(), "the archive exceeds the size limits"},
      {IngestError::too_many_entries(), "the archive has too many entries"},
      {IngestError::encrypted("ccam/R_ACTE.dbf"), "ccam/R_ACTE.dbf is encrypted"},
      {IngestError::unsupported_entry("compression method 14"),
       "unsupported archive entry: compression method 14"},
      {IngestError::duplicate_table("R_ACTE"), "the table R_ACTE appears more than once"},
      {IngestError::missing_tables({"R_ACTE", "R_PHASE"}), "tables are missing: R_ACTE, R_PHASE"},
      {IngestError::missing_tables({"R_ACTE"}), "tables are missing: R_ACTE"},
      {IngestError::missing_column("R_ACTE", "SEXE"), "the table R_ACTE has no column SEXE"},
      {IngestError::corrupted("R_ACTE", "the file is truncated"),
       "the table R_ACTE is corrupted: the file is truncated"},
      {IngestError::invalid_value("R_ACTE", "SEXE", "4"), "the table R_ACTE has an invalid SEXE: \"4\""},
      {IngestError::invalid_value("R_ACTE", "DT_MODIF", "a\"b\\c\n"),
       "the table R_ACTE has an invalid DT_MODIF: \"a\\\"b\\\\c\\n\""},
      {IngestError::too_few_acts(12), "only 12 acts are in force: this is not a CCAM release"},
      // A read error shows its own text alone.
      {IngestError::io("No such file or directory"), "No such file or directory"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
  // Io closes a list of twelve kinds numbered from 0. A kind inserted before it changes this
  // number, a reminder to add its text to the cases above.
  EXPECT_EQ(static_cast<int>(IngestError::Kind::Io), 11);
}

TEST(IngestSince, IsTheFirstOfJanuaryOfThePreviousYear) {
  // Only the year counts: any day of 2026, the first of January included, gives 2025-01-01.
  EXPECT_EQ(default_since(day(2026, 3, 15)), day(2025, 1, 1));
  EXPECT_EQ(default_since(day(2026, 1, 1)), day(2025, 1, 1));
  EXPECT_EQ(default_since(day(2024, 12, 31)), day(2023, 1, 1));
  // No year before the first representable one: the date itself.
  EXPECT_EQ(default_since(day(0, 6, 1)), day(0, 6, 1));
}

}  // namespace
}  // namespace ccam::ingest
