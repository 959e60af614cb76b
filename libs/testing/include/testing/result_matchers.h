// GoogleTest matchers for Result values that print the error of a failed result:
//   EXPECT_THAT(open(path), IsOk());
//   EXPECT_THAT(decode(bytes), IsError(DecodeError::truncated));
//   EXPECT_THAT(parse("12"), IsOkAnd(12));
#pragma once

#include <gmock/gmock.h>

#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>

#include "result/result.h"

namespace testing_support {

template <class T, class = void>
struct has_message : std::false_type {};
template <class T>
struct has_message<T, std::void_t<decltype(std::declval<const T&>().message())>> : std::true_type {};

template <class T, class = void>
struct has_stream : std::false_type {};
template <class T>
struct has_stream<T, std::void_t<decltype(std::declval<std::ostream&>() << std::declval<const T&>())>>
    : std::true_type {};

// Describes an error as readably as its type allows.
template <class E>
std::string describe_error(const E& e) {
  if constexpr (has_message<E>::value) {
    std::ostringstream out;
    out << e.message();
    return out.str();
  } else if constexpr (has_stream<E>::value) {
    std::ostringstream out;
    out << e;
    return out.str();
  } else {
    return ::testing::PrintToString(e);
  }
}

MATCHER(IsOk, negation ? "is an error" : "is ok") {
  if (arg.has_value()) return true;
  *result_listener << "is error " << describe_error(arg.error());
  return false;
}

// Descriptions name the inner matcher against the Result's value or error type, so that
// polymorphic matchers (ElementsAre, Optional, Property...) describe themselves too.
MATCHER_P(IsOkAnd, inner,
          "is ok and " +
              ::testing::DescribeMatcher<const typename std::remove_cvref_t<arg_type>::value_type&>(inner, negation)) {
  if (!arg.has_value()) {
    *result_listener << "is error " << describe_error(arg.error());
    return false;
  }
  return ::testing::ExplainMatchResult(inner, arg.value(), result_listener);
}

MATCHER_P(IsError, expected, std::string(negation ? "is not error " : "is error ") + ::testing::PrintToString(expected)) {
  if (arg.has_value()) {
    *result_listener << "is ok";
    return false;
  }
  if (::testing::ExplainMatchResult(::testing::Eq(expected), arg.error(), result_listener)) return true;
  *result_listener << "is error " << describe_error(arg.error());
  return false;
}

// Matches the error with any matcher (a field, a message, a predicate).
MATCHER_P(IsErrorThat, inner,
          "is error that " +
              ::testing::DescribeMatcher<const typename std::remove_cvref_t<arg_type>::error_type&>(inner, negation)) {
  if (arg.has_value()) {
    *result_listener << "is ok";
    return false;
  }
  *result_listener << "is error " << describe_error(arg.error()) << " ";
  return ::testing::ExplainMatchResult(inner, arg.error(), result_listener);
}

}  // namespace testing_support

using testing_support::IsError;
using testing_support::IsErrorThat;
using testing_support::IsOk;
using testing_support::IsOkAnd;
