/*
 * Checks the folding of search text on its own, then the term matching built on it. Both tables
 * hold UTF-16 literals, so the combining marks, surrogate pairs and no-break spaces reach the
 * functions exactly as spelled.
 */
#include "client_foundation/formatting/search_text.h"

#include <gtest/gtest.h>

namespace client {
namespace {

TEST(SearchText, Folds) {
  struct Case {
    const char16_t* text;
    const char16_t* folded;
  };
  // The last two rows take the path that lower-cases the whole string: U+10400 is a surrogate
  // pair, and İ yields two units. The others are folded unit by unit.
  for (const Case& c : std::initializer_list<Case>{
           {u"Hôpital Européen", u"hopital europeen"},
           {u"Œdème", u"oedeme"},
           {u"ÆSTHÉTIQUE", u"aesthetique"},
           {u"É", u"e"},
           {u"àáâãäå çñ ìíîï òóôõöø ùúûü ýÿ", u"aaaaaa cn iiii oooooo uuuu yy"},
           {u"Straße", u"straße"},            // ß is not in the table
           {u"Łódź", u"łodź"},                // nor ł or ź
           {u"e\u0301", u"e\u0301"},          // a combining accent stays
           {u"\U00010400x", u"\U00010428x"},  // a surrogate pair is lower-cased whole
           {u"İ", u"i\u0307"},                // full lower case: two units
       }) {
    EXPECT_EQ(foldForSearch(QString::fromUtf16(c.text)), QString::fromUtf16(c.folded))
        << QString::fromUtf16(c.text).toStdString();
  }
}

TEST(SearchText, Matches) {
  struct Case {
    const char16_t* text;
    const char16_t* query;
    bool matches;
  };
  // Terms may come in any order and need not start a word. Each is searched in the whole text, so
  // "ab" and "ba" can share letters of "abab". White space alone gives no terms and matches.
  for (const Case& c : std::initializer_list<Case>{
           {u"Hôpital Européen", u"hop eur", true},
           {u"Hôpital Européen", u"eur hop", true},
           {u"Hôpital", u"hôpital  ", true},
           {u"anything", u"", true},
           {u"anything", u"  \t ", true},
           {u"Œdème", u"oed", true},
           {u"ÆSTHÉTIQUE", u"aesthe", true},
           {u"abc", u"abd", false},
           {u"Hôpital Européen", u"hop\u00A0eur", true},  // no-break space separates terms
           {u"Hôpital Européen", u"hop\u202Feur", true},
           {u"Hôpital Européen", u"hop\u00A0xyz", false},
           {u"Straße", u"strasse", false},
           {u"abab", u"ab ba", true},  // overlapping terms
       }) {
    EXPECT_EQ(matchesSearch(QString::fromUtf16(c.text), QString::fromUtf16(c.query)), c.matches)
        << QString::fromUtf16(c.text).toStdString() << " / " << QString::fromUtf16(c.query).toStdString();
  }
}

}  // namespace
}  // namespace client
