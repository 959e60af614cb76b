/*
 * Checks the text form of the journal column layout in two tables of cases, one per direction. The
 * encoding cases compare the exact text and then decode it again, so each layout must survive the
 * round trip. The decoding cases feed absent, broken or partly valid text and expect a usable
 * layout each time, falling back to the standard one when nothing in the text can be applied.
 */
#include <gtest/gtest.h>

#include "modules/procedure_log/data/journal_table_layout_codec.h"

namespace client::procedure_log {
namespace {

using C = JournalTableColumn;
using Layout = JournalTableLayout;
using Codec = JournalTableLayoutCodec;

TEST(JournalTableLayoutCodec, Encode) {
  struct Case {
    const char* name;
    Layout layout;
    const char* text;
  };
  // Only departures from the standard are written: the standard layout gives just the version,
  // while swapping its first two columns lists all eleven.
  const Case cases[] = {
      {"standard", Layout::standard(), R"({"v":1})"},
      {"one width", Layout::standard().withWidth(C::tags, 200), R"({"v":1,"widths":{"tags":200}})"},
      {"standard columns reordered", Layout::standard().reordered(1, 0),
       R"({"v":1,"columns":["patient","date","tags","pathology","side","surgery","laboratory","codification","over_fee","payment","follow_up"]})"},
      {"widths in the fixed order, hidden ones kept",
       Layout::create(std::vector{C::adverseEvent, C::birthDate}, {{C::ccamTotal, 80}, {C::date, 600}}),
       R"({"v":1,"columns":["adverse_event","birth_date"],"widths":{"date":600,"ccam_total":80}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Codec::encode(c.layout), c.text);
    EXPECT_EQ(Codec::decode(Codec::encode(c.layout)), c.layout);
  }
}

TEST(JournalTableLayoutCodec, Decode) {
  struct Case {
    const char* name;
    std::optional<std::string_view> text;
    Layout expected;
  };
  const Layout standard = Layout::standard();
  // A wrong version discards the columns beside it, whereas a bad entry inside a valid list is
  // dropped alone. Widths are rounded and kept within 60 to 600: 30 becomes 60, 99.5 becomes 100,
  // and 900.4 and 1e300 become 600.
  const Case cases[] = {
      {"no text", std::nullopt, standard},
      {"empty", "", standard},
      {"not JSON", "{\"v\":1", standard},
      {"an array", "[]", standard},
      {"a number", "1", standard},
      {"another version", R"({"v":2,"columns":["age"]})", standard},
      {"version as text", R"({"v":"1","columns":["age"]})", standard},
      {"version written as a decimal", R"({"v":1.0,"columns":["age"]})", Layout::create(std::vector{C::age})},
      {"unknown keys and repeats skipped", R"({"v":1,"columns":["patient","date","nope","patient",3,null]})",
       Layout::create(std::vector{C::patient, C::date})},
      {"empty columns", R"({"v":1,"columns":[]})", standard},
      {"columns not a list", R"({"v":1,"columns":"date"})", standard},
      {"widths filtered and clamped", R"({"v":1,"widths":{"date":30,"tags":900.4,"patient":"x","nope":100}})",
       standard.withWidth(C::date, 60).withWidth(C::tags, 600)},
      {"widths not an object", R"({"v":1,"widths":[100]})", standard},
      {"a huge width", R"({"v":1,"widths":{"age":1e300}})", standard.withWidth(C::age, 600)},
      {"other entries ignored", R"({"x":[],"v":1,"widths":{"age":99.5}})", standard.withWidth(C::age, 100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Codec::decode(c.text), c.expected);
  }
}

}  // namespace
}  // namespace client::procedure_log
