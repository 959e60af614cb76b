// Row values: what each accessor accepts of each cell kind, the two row errors, lists,
// sides, codes, long texts and their continuation parts.
#include "modules/procedure_log/application/backup/workbook/read/rows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "testing/result_matchers.h"

namespace procedure_log::application::backup {
namespace {

using testing_support::IsError;
using testing_support::IsOk;
using testing_support::IsOkAnd;
using Kind = Value::Kind;

// A row of sheet "procedures" numbered 12 whose column "c" holds `value`.
Row row_with(Value value, std::vector<std::string> columns = {"c"}, std::uint32_t number = 12) {
  // The sheet name and columns are held behind a shared pointer. The row finds its cells through
  // them and builds its error texts from them.
  auto names = std::make_shared<TableColumns>(TableColumns{"procedures", std::move(columns)});
  Row row(names, number);
  // The value lands in the first column, whatever that is called; further columns would stay
  // empty.
  row.set(0, std::move(value));
  return row;
}

// An unreadable cell gives this same error from every accessor: sheet, row number and column,
// without the value or the reason.
const BackupError kBad = BackupError::invalid("procedures row 12: c");

TEST(BackupRowValues, ErrorTexts) {
  // The cell is empty here: the error text depends on the sheet, the row number and the column
  // asked for, not on the contents.
  const Row row = row_with(Value(), {"surgery_date"});
  EXPECT_EQ(row.error("surgery_date").message(), "this file is not a valid backup: procedures row 12: surgery_date");
  // A domain refusal puts the domain's own text where the column name would be, since it concerns
  // the row's meaning and not one cell.
  EXPECT_EQ(row.rejected(domain::DomainError::LabelTooLong).message(),
            "this file is not a valid backup: procedures row 12: the label is too long");
  EXPECT_EQ(read::invalid("not a backup").message(), "this file is not a valid backup: not a backup");
}

TEST(BackupRowValues, Text) {
  EXPECT_THAT(row_with(Value()).text("c"), IsOkAnd(std::nullopt));
  // Text comes back with its spaces. The other accessors trim for themselves, and long texts rely
  // on the spaces being kept.
  EXPECT_THAT(row_with(Value::text(" a ")).text("c"), IsOkAnd(std::optional<std::string>(" a ")));
  // Number cells become the shortest plain decimal: 5.0 loses its fraction, and 1e20 is written
  // out in digits without an exponent.
  const std::vector<std::pair<double, std::string>> numbers = {
      {5.0, "5"}, {2.5, "2.5"}, {12345.0, "12345"}, {0.1, "0.1"}, {-3, "-3"}, {1e20, "100000000000000000000"}};
  for (const auto& [number, text] : numbers) {
    EXPECT_THAT(row_with(Value::number(number)).text("c"), IsOkAnd(std::optional(text))) << number;
  }
  for (const Value& bad : {Value::number(std::nan("")), Value::number(std::numeric_limits<double>::infinity()),
                           Value::boolean(true), Value::date({}), Value::unsupported()}) {
    EXPECT_THAT(row_with(bad).text("c"), IsError(kBad));
  }
}

TEST(BackupRowValues, DatesAndTimestamps) {
  const auto march1 = *calendar::CalendarDate::from_ymd(2024, 3, 1);
  // A timestamp is accepted where a date is wanted, and its time is dropped.
  for (const Value& good : {Value::text(" 2024-03-01 "), Value::text("2024-03-01T10:20:30.5"),
                            Value::text("2024-03-01T10:20:30"), Value::date(march1)}) {
    EXPECT_THAT(row_with(good).date("c"), IsOkAnd(std::optional(march1))) << ::testing::PrintToString(good.kind());
  }
  EXPECT_THAT(row_with(Value()).date("c"), IsOkAnd(std::nullopt));
  // The dropped time must still be valid: hour 25 fails, and so does a dot with no digits after
  // it. A bare number is not taken for a date, although spreadsheets store dates as numbers.
  for (const Value& bad : {Value::number(45000), Value::text("2024-3-1"), Value::text("2024-03-01T25:00:00"),
                           Value::text("2024-03-01T10:20:30."), Value::text("01/03/2024"), Value::boolean(false)}) {
    EXPECT_THAT(row_with(bad).date("c"), IsError(kBad));
  }

  // The offset is applied: 23:30 at +02:00 is 21:30 UTC, which is 77,400 seconds into the same
  // day.
  EXPECT_THAT(row_with(Value::text("2024-03-01T23:30:00+02:00")).timestamp("c"),
              IsOkAnd(calendar::UtcDateTime::from_parts(march1, 21 * 3600 + 30 * 60, 0)));
  // A date cell counts as midnight UTC, yet the same date given as text is refused below, since a
  // text must carry its time.
  EXPECT_THAT(row_with(Value::date(march1)).timestamp("c"),
              IsOkAnd(std::optional(calendar::UtcDateTime::midnight(march1))));
  EXPECT_THAT(row_with(Value()).timestamp("c"), IsOkAnd(std::nullopt));
  for (const Value& bad : {Value::text("2024-03-01"), Value::number(1)}) {
    EXPECT_THAT(row_with(bad).timestamp("c"), IsError(kBad));
  }
}

TEST(BackupRowValues, Uuid) {
  const auto id = uuid::Uuid::parse("0190a4b2-7c3d-7e4f-8a1b-2c3d4e5f6071");
  // Four spellings of one id: hyphenated with spaces around it, bare upper-case digits, in braces,
  // and as a URN.
  for (const char* text : {" 0190a4b2-7c3d-7e4f-8a1b-2c3d4e5f6071 ", "0190A4B27C3D7E4F8A1B2C3D4E5F6071",
                           "{0190a4b2-7c3d-7e4f-8a1b-2c3d4e5f6071}", "urn:uuid:0190a4b2-7c3d-7e4f-8a1b-2c3d4e5f6071"}) {
    EXPECT_THAT(row_with(Value::text(text)).uuid("c"), IsOkAnd(id)) << text;
  }
  EXPECT_THAT(row_with(Value()).uuid("c"), IsOkAnd(std::nullopt));
  for (const Value& bad : {Value::number(12), Value::text("0190a4b2"), Value::boolean(true)}) {
    EXPECT_THAT(row_with(bad).uuid("c"), IsError(kBad));
  }
}

TEST(BackupRowValues, Amount) {
  // Amounts are rounded to the nearest cent: 0.125 is 12.5 cents and gives 13. 1.005 gives 100,
  // because the nearest double lies just below it and comes to slightly under 100.5 cents. The
  // limits apply after rounding, so -0.001 becomes 0 and passes. The highest amount is 1,000,000,
  // or 100,000,000 cents.
  const std::vector<std::pair<Value, std::int64_t>> good = {
      {Value::text("12,50"), 1250},    {Value::text("0.125"), 13},          {Value::text("1.005"), 100},
      {Value::text("-0.001"), 0},      {Value::text(" +1,5 "), 150},        {Value::text("1e2"), 10000},
      {Value::number(1000000), 100'000'000}, {Value::number(0), 0},
  };
  for (const auto& [value, cents] : good) {
    EXPECT_THAT(row_with(value).amount("c"), IsOkAnd(std::optional(cents)));
  }
  EXPECT_THAT(row_with(Value()).amount("c"), IsOkAnd(std::nullopt));
  // -0.01 is a whole cent below zero and 1000000.01 a cent above the top, so both fail. A comma
  // may stand for the decimal point only once.
  for (const Value& bad : {Value::text("-0.01"), Value::text("1000000.01"), Value::text("inf"), Value::text("nan"),
                           Value::text("12 €"), Value::text("+-1"), Value::text("1,2,3"), Value::boolean(true),
                           Value::date({}), Value::number(-1)}) {
    EXPECT_THAT(row_with(bad).amount("c"), IsError(kBad));
  }
}

TEST(BackupRowValues, BooleanAndInteger) {
  // An empty cell reads as false here, where the other single-value accessors return no value.
  const std::vector<std::pair<Value, bool>> booleans = {
      {Value(), false},           {Value::text("TRUE "), true}, {Value::text("0"), false}, {Value::text("False"), false},
      {Value::number(1), true},   {Value::boolean(true), true}, {Value::text("1"), true},
  };
  for (const auto& [value, expected] : booleans) EXPECT_THAT(row_with(value).boolean("c"), IsOkAnd(expected));
  // Two spaces are a text and not an empty cell, so they are an error and not false.
  for (const Value& bad : {Value::text("yes"), Value::text("  "), Value::number(2), Value::date({})}) {
    EXPECT_THAT(row_with(bad).boolean("c"), IsError(kBad));
  }

  // Text covers the full 64-bit range, down to its lowest value. Number cells are doubles and are
  // held to a narrower range: fifteen nines pass and 1e15 below does not.
  const std::vector<std::pair<Value, std::int64_t>> integers = {
      {Value::text(" 42"), 42},
      {Value::text("+7"), 7},
      {Value::text("-12"), -12},
      {Value::number(4.0), 4},
      {Value::text("9223372036854775807"), std::numeric_limits<std::int64_t>::max()},
      {Value::text("-9223372036854775808"), std::numeric_limits<std::int64_t>::min()},
      {Value::number(-999999999999999), -999999999999999},
  };
  for (const auto& [value, expected] : integers) {
    EXPECT_THAT(row_with(value).integer("c"), IsOkAnd(std::optional(expected)));
  }
  EXPECT_THAT(row_with(Value()).integer("c"), IsOkAnd(std::nullopt));
  // "4.0" is refused as text though the number 4.0 is accepted, because text must be digits with
  // at most one sign. 9223372036854775808 is one past the largest 64-bit value.
  for (const Value& bad : {Value::text("4.0"), Value::text("-"), Value::text("+"), Value::text("+-1"),
                           Value::text("9223372036854775808"), Value::text("1 2"), Value::number(4.5),
                           Value::number(1e15), Value::boolean(true)}) {
    EXPECT_THAT(row_with(bad).integer("c"), IsError(kBad));
  }
}

TEST(BackupRowValues, ListsSidesAndCodes) {
  using domain::values::Laterality;
  using domain::values::LimbSide;
  // One item per line: blank lines are dropped, the ends are trimmed and inner runs of spaces
  // become one.
  EXPECT_THAT(row_with(Value::text("Alpha\n\n  beta  gamma \n")).list("c"),
              IsOkAnd(std::vector<std::string>{"Alpha", "beta gamma"}));
  // Repeats are kept; removing them is left to whoever uses the list.
  EXPECT_THAT(row_with(Value::text("a\na")).list("c"), IsOkAnd(std::vector<std::string>{"a", "a"}));
  EXPECT_THAT(row_with(Value()).list("c"), IsOkAnd(std::vector<std::string>{}));

  using Sides = std::vector<std::optional<LimbSide>>;
  // Sides are matched by place, so a line without a side must keep its position: "-" stands for
  // none.
  EXPECT_THAT(row_with(Value::text("left\n-\nright")).sides("c"),
              IsOkAnd(Sides{LimbSide::left, std::nullopt, LimbSide::right}));
  // Unlike in a list, an empty line counts. The text after the final line break is a second
  // position with no side.
  EXPECT_THAT(row_with(Value::text(" right \n")).sides("c"), IsOkAnd(Sides{LimbSide::right, std::nullopt}));
  EXPECT_THAT(row_with(Value()).sides("c"), IsOkAnd(Sides{}));
  EXPECT_THAT(row_with(Value::text("Left")).sides("c"), IsError(kBad));

  // Codes are trimmed but their case must match, as "Left" shows below.
  EXPECT_THAT(row_with(Value::text(" bilateral ")).code<Laterality>("c"), IsOkAnd(Laterality::bilateral));
  EXPECT_THAT(row_with(Value()).code<Laterality>("c"), IsOkAnd(std::nullopt));
  EXPECT_THAT(row_with(Value::text("Left")).code<Laterality>("c"), IsError(kBad));
}

TEST(BackupRowValues, TextPartsAndLongTexts) {
  const auto owner = *uuid::Uuid::parse("0190a4b2-7c3d-7e4f-8a1b-2c3d4e5f6071");
  const auto other = *uuid::Uuid::parse("0190a4b2-7c3d-7e4f-8a1b-2c3d4e5f6072");
  auto names = std::make_shared<TableColumns>(TableColumns{"text_parts", {"owner_id", "field", "part", "text"}});
  const auto part = [&](const uuid::Uuid& id, std::string field, Value number, std::string text) {
    Row row(names, 2);
    row.set(0, Value::text(id.to_string()));
    row.set(1, Value::text(std::move(field)));
    row.set(2, std::move(number));
    // An empty argument leaves the text cell unset, which makes a part that has no text.
    if (!text.empty()) row.set(3, Value::text(std::move(text)));
    return row;
  };
  // The parts are shuffled on purpose. They are ordered by number, and equal numbers keep their
  // sheet order, so A1 stays before A2. Part -5 comes first and adds nothing, having no text. A
  // number may be given as text, and " notes " is trimmed to the same field.
  const std::vector<Row> rows = {
      part(owner, "notes", Value::number(3), "C"), part(owner, " notes ", Value::number(1), "A1"),
      part(owner, "notes", Value::text("2"), "B"), part(owner, "notes", Value::number(1), "A2"),
      part(owner, "notes", Value::number(-5), ""), part(other, "notes", Value::number(1), "other"),
  };
  auto parts = TextParts::read(rows);
  ASSERT_THAT(parts, IsOk());
  const Row entry = row_with(Value::text("start "), {"notes"});
  // The cell's own text comes first, with its trailing space, then the parts: "start " + "A1" +
  // "A2" + "B" + "C".
  EXPECT_THAT(entry.long_text("notes", owner, *parts), IsOkAnd(std::string("start A1A2BC")));
  // An owner without parts gets just the cell's text.
  EXPECT_THAT(entry.long_text("notes", *uuid::Uuid::parse("0190a4b2-7c3d-7e4f-8a1b-2c3d4e5f6073"), *parts),
              IsOkAnd(std::string("start ")));
  // Parts are used even when the cell itself is empty, and the result is a string rather than no
  // value.
  EXPECT_THAT(row_with(Value(), {"notes"}).long_text("notes", other, *parts), IsOkAnd(std::string("other")));

  // Each required cell missing, in the order they are read.
  for (std::size_t missing = 0; missing < 3; ++missing) {
    Row row = part(owner, "notes", Value::number(1), "x");
    // Setting an empty value clears a cell that was already filled.
    row.set(missing, Value());
    EXPECT_THAT(TextParts::read(std::vector<Row>{row}),
                IsError(BackupError::invalid("text_parts row 2: " + names->names[missing])));
  }
}

}  // namespace
}  // namespace procedure_log::application::backup
