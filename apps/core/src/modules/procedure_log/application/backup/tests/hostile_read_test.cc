// Backups of a few kilobytes that once ended the import or held it for minutes: each is
// refused with the not-valid-backup error, or read, in a child process whose address
// space and CPU time are capped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostile_workbooks.h"
#include "modules/procedure_log/application/backup/tests/backup_fixture.h"
#include "modules/procedure_log/application/backup/workbook/read/read.h"
#include "testing/bounded_memory.h"

namespace procedure_log::application::backup {
namespace {

using namespace xlsx_hostile;

// Builds workbooks that are small as files but costly to expand, and reads each one in a child
// process under limits on memory and time. The closure run there returns true only for the
// expected outcome, so a wrong message fails the test just as a crash or an overrun does.
constexpr std::size_t kMiB = std::size_t{1} << 20;
const calendar::UtcDateTime kReadAt = fixture::at(2025, 6, 1, 0);

// The smallest backup sheet giving format and version. It goes first in the books whose fault lies
// elsewhere, so that the reader gets past it to that fault.
Sheet meta() {
  return {"backup", [](PartWriter& out) {
            out(inline_row({"key", "value"}) + inline_row({"format", "tallis_backup"}) + inline_row({"version", "1"}));
          }};
}

// The not-valid-backup error holding `detail`, or success when `detail` is empty.
struct Case {
  std::string label;
  Book book;
  std::string detail;
};

TEST(BackupHostile, SmallFilesAreRefusedOrReadWithinBounds) {
  // The text is stored once but used by 100,000 cells: a copy of its 65,536 characters for each
  // would take about 6.5 GB.
  Book strings = shared_string_cells("backup", {"key", "value"}, 64 * 1024, 100'000);
  Book token_before_texts = token_in_strings(Token::comment, 8 * kMiB);
  token_before_texts.sheets = {meta()};
  Book token_in_data = token_in_sheet(Token::start_tag, 8 * kMiB, "procedures");
  token_in_data.sheets.insert(token_in_data.sheets.begin(), meta());
  Book digits = long_number(4'000'000, "catalog");
  digits.sheets.insert(digits.sheets.begin(), meta());
  Book styles{{meta()}, {}, many_formats(2'000'000)};
  const std::vector<Case> cases = {
      {"a 64 KiB shared string in 100,000 cells", strings, "a text longer than 32767 characters"},
      {"an 8 MiB comment before the texts' root", token_before_texts, "damaged texts"},
      {"an 8 MiB tag in a sheet", token_in_data, "a token longer than 1048576 bytes"},
      {"a number of 4,000,000 digits", digits, "a text longer than 32767 characters"},
      {"a million one-cell rows in the backup sheet",
       Book{{{"backup",
              [](PartWriter& out) {
                out(inline_row({"key", "value"}));
                // With the header this makes 1,048,576 rows, the most an XLSX sheet can have.
                out.repeat(inline_row({"k"}), 1'048'575);
              }}},
            {},
            {}},
       "backup: more than 1000 rows"},
      {"two million cell formats", styles, "more than 1000000 elements"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto bytes = build(c.book);
    // The memory allowance grows with the file, at four times its size over a fixed 256 MiB.
    EXPECT_WITHIN_MEMORY_AND_TIME(256 * kMiB + 4 * bytes.size(), 1, [&] {
      auto snapshot = read::read(bytes, kReadAt);
      if (c.detail.empty()) return snapshot.has_value();
      if (snapshot) return false;
      const std::string message = snapshot.error().message();
      // The length bound keeps the oversized content itself from being echoed in the message.
      return message.starts_with("this file is not a valid backup: ") && message.find(c.detail) != std::string::npos &&
             message.size() < 200;
    });
  }
}

}  // namespace
}  // namespace procedure_log::application::backup
