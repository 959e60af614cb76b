/*
 * Checks column keys, the cleaning done on creation, each change operation, and equality with
 * hashing. The creation and operation tests run through tables of named cases and compare both the
 * shown columns and the stored widths, so a change to one that disturbs the other is noticed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

#include "modules/procedure_log/domain/journal_table_layout.h"

namespace client::procedure_log {
namespace {

using C = JournalTableColumn;
using Layout = JournalTableLayout;
using Columns = Layout::Columns;

// Inputs that no layout may store; they are used both on creation and in `withWidth`.
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(JournalTableLayout, StandardAndKeys) {
  const Columns standard{C::date,         C::patient, C::tags,    C::pathology, C::side,    C::surgery,
                         C::laboratory,   C::codification, C::overFee, C::payment, C::followUp};
  // The order matters here as well as the membership: both lists must follow the fixed order of
  // the enum.
  EXPECT_EQ(Layout::standard().columns(), standard);
  EXPECT_TRUE(Layout::standard().widths().empty());
  EXPECT_TRUE(Layout().isStandard());
  EXPECT_EQ(Layout::standard().hidden(), (Columns{C::birthDate, C::age, C::sex, C::duration, C::ccamTotal, C::total,
                                                   C::received, C::outstanding, C::adverseEvent}));
  // Every key reads back to its column; the stored names are fixed.
  for (C column : allJournalTableColumns()) EXPECT_EQ(journalColumnOfKey(journalColumnKey(column)), column);
  EXPECT_EQ(journalColumnKey(C::birthDate), "birth_date");
  EXPECT_EQ(journalColumnKey(C::ccamTotal), "ccam_total");
  EXPECT_EQ(journalColumnKey(C::adverseEvent), "adverse_event");
  // The lookup takes the stored spelling only, not the enumerator's name.
  EXPECT_EQ(journalColumnOfKey("birthDate"), std::nullopt);
}

TEST(JournalTableLayout, Creation) {
  struct Case {
    const char* name;
    std::optional<Columns> columns;
    Layout::Widths widths;
    Columns expectedColumns;
    Layout::Widths expectedWidths;
  };
  const Columns standard = Layout::standard().columns();
  // In the width case only age is shown, yet the widths of the four other columns are expected
  // back, since creation does not tie widths to visibility. 99.49 rounds down to 99, 123.5 rounds
  // up to 124, and -123.5 is raised to 60.
  const Case cases[] = {
      {"none", std::nullopt, {}, standard, {}},
      {"empty", Columns{}, {}, standard, {}},
      {"repeats", Columns{C::patient, C::date, C::patient}, {}, {C::patient, C::date}, {}},
      {"widths clamped and rounded",
       Columns{C::age},
       {{C::date, 30}, {C::tags, 900.4}, {C::age, 123.5}, {C::sex, -123.5}, {C::side, 99.49}},
       {C::age},
       {{C::date, 60}, {C::tags, 600}, {C::age, 124}, {C::sex, 60}, {C::side, 99}}},
      {"not finite dropped", std::nullopt, {{C::date, kNaN}, {C::tags, kInf}, {C::age, -kInf}}, standard, {}},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message, which would otherwise point at the same line for the
    // whole table.
    SCOPED_TRACE(c.name);
    const Layout layout = Layout::create(c.columns, c.widths);
    EXPECT_EQ(layout.columns(), c.expectedColumns);
    EXPECT_EQ(layout.widths(), c.expectedWidths);
  }
}

TEST(JournalTableLayout, Operations) {
  const Layout standard = Layout::standard();
  // Carries a width on tags, so the cases built on it also show whether an operation leaves
  // existing widths alone.
  const Layout three = Layout::create(Columns{C::date, C::patient, C::tags}, {{C::tags, 200}});
  // Ends with `followUp`, which only `adverseEvent` follows in the fixed order, so showing that
  // one must append it.
  const Layout lastFollowUp = Layout::create(Columns{C::date, C::followUp});
  struct Case {
    const char* name;
    Layout result;
    Columns columns;
    Layout::Widths widths;
  };
  // The operations run while this table is built; the loop below only compares. Refused changes
  // expect the starting columns and widths back. In the `birthDate` case tags is listed first, but
  // sex comes earlier in the fixed order, so the new column lands before sex. The reorder cases
  // try -1 and 3 on three columns, the nearest positions outside 0 to 2.
  const Case cases[] = {
      {"width rounded", standard.withWidth(C::tags, 123.5), standard.columns(), {{C::tags, 124}}},
      {"width raised", standard.withWidth(C::tags, 59), standard.columns(), {{C::tags, 60}}},
      {"width infinite", three.withWidth(C::tags, kInf), three.columns(), {{C::tags, 200}}},
      {"width NaN", three.withWidth(C::date, kNaN), three.columns(), {{C::tags, 200}}},
      {"width of a hidden column", three.withWidth(C::age, 100), three.columns(), {{C::tags, 200}, {C::age, 100}}},
      {"auto width", three.withAutoWidth(C::tags), three.columns(), {}},
      {"auto width without one", three.withAutoWidth(C::date), three.columns(), {{C::tags, 200}}},
      {"showing age before tags",
       standard.showing(C::age),
       {C::date, C::patient, C::age, C::tags, C::pathology, C::side, C::surgery, C::laboratory, C::codification,
        C::overFee, C::payment, C::followUp},
       {}},
      {"showing after the last", lastFollowUp.showing(C::adverseEvent), {C::date, C::followUp, C::adverseEvent}, {}},
      {"showing before the earliest following, not the first listed",
       Layout::create(Columns{C::tags, C::sex, C::date}).showing(C::birthDate),
       {C::tags, C::birthDate, C::sex, C::date},
       {}},
      {"showing a shown column", three.showing(C::patient), three.columns(), {{C::tags, 200}}},
      {"hiding keeps the width", three.hiding(C::tags), {C::date, C::patient}, {{C::tags, 200}}},
      {"hiding a hidden column", three.hiding(C::age), three.columns(), {{C::tags, 200}}},
      {"hiding the last shown", Layout::create(Columns{C::sex}).hiding(C::sex), {C::sex}, {}},
      {"reordered forward", three.reordered(0, 2), {C::patient, C::tags, C::date}, {{C::tags, 200}}},
      {"reordered back", three.reordered(2, 0), {C::tags, C::date, C::patient}, {{C::tags, 200}}},
      {"reordered negative", three.reordered(-1, 1), three.columns(), {{C::tags, 200}}},
      {"reordered past the end", three.reordered(0, 3), three.columns(), {{C::tags, 200}}},
      {"reordered in place", three.reordered(1, 1), three.columns(), {{C::tags, 200}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result.columns(), c.columns);
    EXPECT_EQ(c.result.widths(), c.widths);
  }
  // Clearing the width must remove its map entry altogether; a leftover entry would make the
  // layout differ from the standard one.
  EXPECT_TRUE(standard.withWidth(C::tags, 100).withAutoWidth(C::tags).isStandard());
  // The same columns in another order are no longer standard.
  EXPECT_FALSE(standard.reordered(0, 1).isStandard());
}

TEST(JournalTableLayout, EqualityAndHash) {
  // The same two widths are set in opposite orders, which must not show in the result.
  const Layout a = Layout::standard().withWidth(C::tags, 100).withWidth(C::date, 200);
  const Layout b = Layout::standard().withWidth(C::date, 200).withWidth(C::tags, 100);
  EXPECT_EQ(a, b);
  // Required by unordered containers: equal layouts with different hashes could both be stored.
  EXPECT_EQ(std::hash<Layout>{}(a), std::hash<Layout>{}(b));
  // A difference of 1 in a single width is enough to make two layouts unequal.
  EXPECT_NE(a, Layout::standard().withWidth(C::tags, 101).withWidth(C::date, 200));
  EXPECT_NE(Layout::standard(), Layout::standard().reordered(0, 1));
  const std::unordered_set<Layout> set{a, b, Layout::standard()};
  // `a` and `b` collapse into one element, and the standard layout is the second.
  EXPECT_EQ(set.size(), 2u);
}

}  // namespace
}  // namespace client::procedure_log
