// The workbook guard on archives built in memory: every limit at its edge, the
// shared-strings table's declared count, and the parts that cannot be read.
#include "modules/procedure_log/application/backup/workbook/guard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "testing/result_matchers.h"
#include "zip/writer.h"

namespace procedure_log::application::backup {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing_support::IsError;
using testing_support::IsOk;

// Builds small ZIP archives in memory, damages some of them by overwriting header fields, and
// checks that the guard passes them or refuses them with the exact message expected. The damage
// relies on the ZIP layout, where each part is described twice, in a local header before its data
// and in a central-directory record near the end. Both copies are changed together so that they
// still agree. Limits are tested on either side of their edge, and some cases combine two faults
// so that the message shows which check ran first.
struct Part {
  std::string name;
  std::string data;
  zip::Method method = zip::Method::deflated;
};

Bytes archive(const std::vector<Part>& parts) {
  zip::Writer writer;
  // Parts are written in the order given, so the local header of the first one starts at offset 0,
  // which patched() relies on.
  for (const Part& p : parts) EXPECT_THAT(writer.add(p.name, p.data, p.method), IsOk());
  auto bytes = writer.finish();
  EXPECT_THAT(bytes, IsOk());
  return *bytes;
}

void put16(Bytes& b, std::size_t at, std::uint16_t v) {
  // ZIP numbers are little-endian: 0x1234 is stored as 34 then 12.
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// The offset of the first central-directory record.
std::size_t central(const Bytes& b) {
  // The scan needs an archive of at least four bytes, or the subtraction would wrap around. It
  // goes backwards because the directory lies near the end of the file.
  for (std::size_t i = b.size() - 4; i-- > 0;) {
    if (b[i] == 'P' && b[i + 1] == 'K' && b[i + 2] == 1 && b[i + 3] == 2) {
      // Keep going back: the first record is wanted.
      std::size_t first = i;
      // Each earlier match replaces the last, down to offset 0. Part data must not contain the
      // signature itself, or it would be taken for a record.
      for (std::size_t j = i; j-- > 0;) {
        if (b[j] == 'P' && b[j + 1] == 'K' && b[j + 2] == 1 && b[j + 3] == 2) first = j;
      }
      return first;
    }
  }
  ADD_FAILURE() << "no central directory";
  return 0;
}

// The first entry's field at `local` in its local header and `record` in its central record.
Bytes patched(Bytes b, std::size_t local, std::size_t record, std::uint16_t value) {
  // Fields sit two bytes further in the central record than in the local header, because of its
  // extra version field: flags at 6 and 8, method at 8 and 10, checksum at 14 and 16.
  const std::size_t c = central(b);
  put16(b, local, value);
  put16(b, c + record, value);
  return b;
}

BackupError invalid(const char* text) { return BackupError::invalid(text); }

std::string sst(std::string_view attributes) {
  // The attributes are pasted in as they are and need a leading space. The table holds a single
  // text whatever count it declares, so the cases show that the declared number is what gets
  // judged.
  return "<?xml version=\"1.0\"?><sst xmlns=\"x\"" + std::string(attributes) + "><si><t>a</t></si></sst>";
}

TEST(BackupGuard, FileSizeAndPartCountAreBoundedBeforeAnyPartIsOpened) {
  // 67,108,864 bytes are 64 MiB. Zeros aren't an archive, so at the limit the error comes from
  // opening the file, and one byte more changes it to the size error.
  const Bytes at_limit(67'108'864, 0);
  EXPECT_THAT(guard::check_within(at_limit), IsError(invalid("not a workbook")));
  const Bytes over(67'108'865, 0);
  EXPECT_THAT(guard::check_within(over), IsError(invalid("the file is too large")));

  // Parts whose method no reader knows: opening any of them fails, so the count check
  // must come first.
  const auto parts = [](std::size_t n) {
    std::vector<Part> list;
    // The one-letter stored content can't contain a header signature, which the byte scan below
    // would otherwise overwrite.
    for (std::size_t i = 0; i < n; ++i) list.push_back({"p" + std::to_string(i), "x", zip::Method::stored});
    Bytes b = archive(list);
    // Method 99 on every local header and central record.
    for (std::size_t i = 0; i + 4 <= b.size(); ++i) {
      if (b[i] != 'P' || b[i + 1] != 'K') continue;
      if (b[i + 2] == 3 && b[i + 3] == 4) put16(b, i + 8, 99);
      if (b[i + 2] == 1 && b[i + 3] == 2) put16(b, i + 10, 99);
    }
    return b;
  };
  // 256 parts pass the count and fail when a part is opened; with 257 the count is reported
  // instead, so it was checked before opening.
  EXPECT_THAT(guard::check_within(parts(256)), IsError(invalid("unreadable part")));
  EXPECT_THAT(guard::check_within(parts(257)), IsError(invalid("too many parts")));
}

TEST(BackupGuard, Cases) {
  const Bytes plain = archive({{"xl/worksheets/sheet1.xml", std::string(1000, 'a')}});
  struct Case {
    const char* what;
    Bytes bytes;
    guard::Limits limits;
    const char* error;  // null: passes
  };
  // Only the expanded size is changed; the other limits keep their defaults.
  const auto budget = [](std::uint64_t n) {
    guard::Limits l;
    l.expanded_bytes = n;
    return l;
  };
  // The root is never closed, so a passing count check would show that its start tag is enough.
  const std::string head = "<?xml version=\"1.0\"?><sst uniqueCount=\"1\">";
  // The two budget cases hold 700 deflated and 300 stored bytes: 1000 is enough and 999 isn't, so
  // the budget covers the sum of expanded sizes. With a budget one byte short of the head, the
  // root's closing bracket is never reached, which counts as damaged texts rather than as excess.
  // 18446744073709551616 is 2 to the power 64, the first value that no longer fits in 64 bits.
  const std::vector<Case> cases = {
      {"not a ZIP archive", Bytes{'P', 'K', 3, 4, 0, 0}, {}, "not a workbook"},
      {"empty archive", archive({}), {}, nullptr},
      {"budget exactly spent",
       archive({{"a", std::string(700, 'a')}, {"b", std::string(300, 'b'), zip::Method::stored}}),
       budget(1000),
       nullptr},
      {"budget one byte short",
       archive({{"a", std::string(700, 'a')}, {"b", std::string(300, 'b'), zip::Method::stored}}),
       budget(999),
       "the content is too large or damaged"},
      {"excess in the texts before their root", archive({{"xl/sharedStrings.xml", head}}),
       budget(head.size() - 1), "damaged texts"},
      // Past the first read, which holds the root.
      {"excess in the texts after their root", archive({{"xl/sharedStrings.xml", head + std::string(20'000, ' ')}}),
       budget(head.size() + 10'000), "the content is too large or damaged"},
      {"count at the limit", archive({{"xl/sharedStrings.xml", sst(" uniqueCount=\"1000000\"")}}), {}, nullptr},
      {"count with a plus sign", archive({{"xl/sharedStrings.xml", sst(" uniqueCount=\"+1000000\"")}}), {}, nullptr},
      {"count over the limit", archive({{"xl/sharedStrings.xml", sst(" uniqueCount=\"1000001\"")}}), {},
       "too many texts"},
      {"count past 64 bits", archive({{"xl/sharedStrings.xml", sst(" uniqueCount=\"18446744073709551616\"")}}), {},
       "damaged texts"},
      {"empty count", archive({{"xl/sharedStrings.xml", sst(" uniqueCount=\"\"")}}), {}, "damaged texts"},
      {"negative count", archive({{"xl/sharedStrings.xml", sst(" uniqueCount=\"-1\"")}}), {}, "damaged texts"},
      {"letter among the digits", archive({{"xl/sharedStrings.xml", sst(" uniqueCount=\"10a0\"")}}), {},
       "damaged texts"},
      {"plus sign alone", archive({{"xl/sharedStrings.xml", sst(" uniqueCount=\"+\"")}}), {}, "damaged texts"},
      {"no count", archive({{"xl/sharedStrings.xml", sst("")}}), {}, nullptr},
      {"prefixed root", archive({{"xl/sharedStrings.xml", "<x:sst xmlns:x=\"y\" uniqueCount=\"2000000\"/>"}}), {},
       "too many texts"},
      {"name differing in case", archive({{"XL/SharedStrings.XML", sst(" uniqueCount=\"1000001\"")}}), {},
       "too many texts"},
      {"other part with a large count", archive({{"xl/strings.xml", sst(" uniqueCount=\"1000001\"")}}), {}, nullptr},
      {"texts without root", archive({{"xl/sharedStrings.xml", "<?xml version=\"1.0\"?><other/>"}}), {},
       "damaged texts"},
      {"empty texts", archive({{"xl/sharedStrings.xml", ""}}), {}, "damaged texts"},
      {"broken XML before the root", archive({{"xl/sharedStrings.xml", "<a><b></a><sst/>"}}), {}, "damaged texts"},
      {"unsupported method", patched(plain, 8, 10, 99), {}, "unreadable part"},
      {"encrypted part", patched(plain, 6, 8, 1), {}, "unreadable part"},
      {"checksum mismatch", patched(plain, 14, 16, 0x1234), {}, "the content is too large or damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto checked = guard::check_within(c.bytes, c.limits);
    if (c.error) {
      EXPECT_THAT(checked, IsError(invalid(c.error)));
    } else {
      EXPECT_THAT(checked, IsOk());
    }
  }
}

}  // namespace
}  // namespace procedure_log::application::backup
