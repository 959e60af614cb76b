/*
 * Checks the form encoding in both directions: fixed expectations for encoding and for parsing,
 * then a round trip that ties the two together.
 */
#include "url/form.h"

#include <gtest/gtest.h>

namespace {

TEST(Form, EncodesBytesAsTheStandardSays) {
  EXPECT_EQ(url::form_encode("aZ09*-._"), "aZ09*-._");
  // A space becomes '+', so a literal plus has to be escaped. '~' is escaped as well, unlike '-',
  // '.' and '_'.
  EXPECT_EQ(url::form_encode("a b+c&d=e/~%"), "a+b%2Bc%26d%3De%2F%7E%25");
  EXPECT_EQ(url::form_encode("é\n"), "%C3%A9%0A");
  EXPECT_EQ(url::form_serialize({{"code", "AB-CD"}, {"sync", "1"}, {"relay", "wss://h:1/v?x=1"}}),
            "code=AB-CD&sync=1&relay=wss%3A%2F%2Fh%3A1%2Fv%3Fx%3D1");
  EXPECT_EQ(url::form_serialize({}), "");
}

TEST(Form, ParsesPairs) {
  struct Case {
    const char* query;
    url::FormPairs pairs;
  };
  // Empty stretches between '&' give no pair, but a lone "=v" gives one with an empty name. Only
  // the first '=' splits, and "%2B" stays a plus because '+' is turned into a space before escapes
  // are decoded.
  const Case cases[] = {
      {"", {}},
      {"&&", {}},
      {"a=1&&b=2", {{"a", "1"}, {"b", "2"}}},
      {"a", {{"a", ""}}},
      {"=v", {{"", "v"}}},
      {"a=b=c", {{"a", "b=c"}}},
      {"a+b=c+d%20e", {{"a b", "c d e"}}},
      {"x=%2B%2b", {{"x", "++"}}},
      // malformed escapes stay as written
      {"x=%&y=%4&z=%G1&w=100%", {{"x", "%"}, {"y", "%4"}, {"z", "%G1"}, {"w", "100%"}}},
      // bytes that are not UTF-8, raw or escaped, become U+FFFD, one per ill-formed part
      {"x=%C3%A9", {{"x", "é"}}},
      {"x=%FF%C3", {{"x", "\uFFFD\uFFFD"}}},
      {"x=%E2%82", {{"x", "\uFFFD"}}},
      {"x=%E2%82A", {{"x", "\uFFFDA"}}},
      {"x=%ED%A0%80", {{"x", "\uFFFD\uFFFD\uFFFD"}}},
      {"x=\xC0\xAF", {{"x", "\uFFFD\uFFFD"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(url::form_parse(c.query), c.pairs) << c.query;
}

TEST(Form, RoundTripsUtf8Pairs) {
  // Covers separators inside values, a four-byte character, and a pair that is empty on both
  // sides, which must survive.
  const url::FormPairs pairs = {{"code", "0123-ABCD"}, {"é à", "+&=%?#"}, {"", ""}, {"\xF0\x9F\x98\x80", "\x7F"}};
  EXPECT_EQ(url::form_parse(url::form_serialize(pairs)), pairs);
}

}  // namespace
