/*
 * Exercises Result through small parsing functions: parse produces values and errors, while twice
 * and check pass its errors on through the RESULT_TRY macros. The tests then look at the results
 * with gtest matchers and direct access.
 */
#include "result/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "testing/result_matchers.h"

namespace {

using result::Result;
using result::unexpected;

enum class ParseError { empty, not_a_number };

std::ostream& operator<<(std::ostream& out, ParseError e) {
  return out << (e == ParseError::empty ? "empty" : "not a number");
}

Result<int, ParseError> parse(const std::string& s) {
  if (s.empty()) return unexpected(ParseError::empty);
  // Only digits pass, so a sign is refused too: "-1" gives not_a_number.
  if (s.find_first_not_of("0123456789") != std::string::npos) return unexpected(ParseError::not_a_number);
  return std::stoi(s);
}

struct WideError {
  std::string text;
  WideError(ParseError e) : text(e == ParseError::empty ? "empty" : "nan") {}  // NOLINT: converts upward
  bool operator==(const WideError&) const = default;
};

Result<int, WideError> twice(const std::string& s) {
  // For "21" v is 21 and the result 42; for "x" the ParseError becomes a WideError with text
  // "nan".
  RESULT_TRY(int v, parse(s));
  return v * 2;
}

Result<void, ParseError> check(const std::string& s) {
  RESULT_TRY_VOID(parse(s));
  return {};
}

TEST(Result, ValuesErrorsAndPropagation) {
  EXPECT_THAT(parse("12"), IsOkAnd(12));
  EXPECT_THAT(parse(""), IsError(ParseError::empty));
  EXPECT_THAT(twice("21"), IsOkAnd(42));
  EXPECT_EQ(twice("x").error().text, "nan");
  EXPECT_THAT(check("7"), IsOk());
  EXPECT_THAT(check("?"), IsError(ParseError::not_a_number));
  EXPECT_EQ(parse("?").value_or(-1), -1);
}

TEST(Result, SameTypeForValueAndErrorAndMoveOnlyValues) {
  Result<std::string, std::string> ok = std::string("v");
  // Only the unexpected wrapper marks this string as the error.
  Result<std::string, std::string> bad = unexpected(std::string("e"));
  EXPECT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, "v");
  EXPECT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "e");

  Result<std::unique_ptr<int>, ParseError> p = std::make_unique<int>(5);
  // The move selects the rvalue value(); a unique_ptr cannot be copied out of an lvalue Result.
  auto owned = std::move(p).value();
  EXPECT_EQ(*owned, 5);
}

TEST(Result, MatcherExplainsTheError) {
  testing::StringMatchResultListener listener;
  EXPECT_FALSE(testing::ExplainMatchResult(IsOk(), parse("abc"), &listener));
  // The ending comes from the operator<< for ParseError above.
  EXPECT_EQ(listener.str(), "is error not a number");
}

}  // namespace
