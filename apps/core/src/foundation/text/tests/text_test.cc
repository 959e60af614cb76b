#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/text/fold.h"
#include "foundation/text/label.h"

namespace foundation::text {
namespace {

using testing::ElementsAre;

TEST(CleanLabel, CollapsesEveryKindOfWhiteSpace) {
  struct Case {
    std::string input;
    std::optional<std::string> cleaned;
  };
  const Case cases[] = {
      {"  Dr  Martin\tDupont \n", "Dr Martin Dupont"},
      {"   ", std::nullopt},
      {"", std::nullopt},
      {"\u00A0\u202F\u3000\u2028", std::nullopt},
      {"Clinique\u00A0du\u202FParc", "Clinique du Parc"},  // no-break and narrow no-break spaces
      {"a\u2003\u2003b\u0085c", "a b c"},                  // em spaces, next line
      {"Élodie  DUPONT", "Élodie DUPONT"},                 // case and accents stay
      {"a\u200Bb", "a\u200Bb"},                            // zero-width space is not white space
      {"x\x01y", "x\x01y"},                                // other control characters stay
      {"e\u0301 \u0301", "e\u0301 \u0301"},                // combining marks stay
      {"bad \xFF\xFE  bytes", "bad \xFF\xFE bytes"},       // ill-formed bytes pass through
  };
  for (const auto& c : cases) EXPECT_EQ(clean_label(c.input), c.cleaned) << c.input;

  EXPECT_EQ(clean_optional(std::nullopt), std::nullopt);
  EXPECT_EQ(clean_optional(std::string(" \t")), std::nullopt);
  EXPECT_EQ(clean_optional(std::string(" a  b ")), "a b");
}

TEST(CleanLabel, ListsAndFreeTexts) {
  EXPECT_THAT(clean_lines("  Genou \n\n\t\nHanche  droite\r\n Épaule"),
              ElementsAre("Genou", "Hanche droite", "Épaule"));
  EXPECT_THAT(clean_lines(""), ElementsAre());
  EXPECT_THAT(clean_lines("a\na"), ElementsAre("a", "a"));

  EXPECT_EQ(trim_end("  first line\n  second\u00A0 \n\t"), "  first line\n  second");
  EXPECT_EQ(trim_end(" \u3000"), "");
  EXPECT_EQ(trim("\u00A0\n a b\u2003\t"), "a b");
  EXPECT_EQ(trim(" \u3000"), "");
  EXPECT_EQ(trim("\xFF "), "\xFF");
  EXPECT_EQ(char_count("Œdème"), 5u);
  EXPECT_EQ(char_count("e\u0301"), 2u);
  EXPECT_EQ(char_count(""), 0u);
}

TEST(Fold, IgnoresAccentsCaseAndSpacing) {
  struct Case {
    std::string input;
    std::string folded;
  };
  const Case cases[] = {
      {"  Élodie   DUPONT ", "elodie dupont"},
      {"Énucléation", "enucleation"},
      {"E\u0301nucle\u0301ation", "enucleation"},  // already decomposed
      {"Œdème", "œdeme"},                          // ligatures are not expanded
      {"ŒDÈME", "œdeme"},
      {"Straße", "straße"},
      {"ÇA VA\u00A0?", "ca va ?"},
      {"İstanbul", "istanbul"},  // dotted capital I: the dot is a mark once decomposed
      {"ΟΔΟΣ", "οδοσ"},          // each letter lowered on its own: no final sigma
      {"ǅ", "ǆ"},                // title-case digraph
      {"\u00A0\t\u3000", ""},
      {"", ""},
      {"\u0301\u0327", ""},  // marks alone leave nothing
      {"A\u20DDB", "ab"},    // enclosing mark (Me)
      {"ka\u0903", "ka"},    // spacing mark (Mc)
      {"PLAIN ascii\tTEXT", "plain ascii text"},
  };
  for (const auto& c : cases) EXPECT_EQ(fold(c.input), c.folded) << c.input;
  EXPECT_EQ(fold("Énucléation"), fold("enucleation"));
}

TEST(Fold, CompositionAndUpperCase) {
  EXPECT_EQ(nfc("e\u0301"), "é");
  EXPECT_EQ(nfc("é"), "é");
  EXPECT_EQ(nfc(""), "");
  EXPECT_EQ(to_upper("qzfa001 straße"), "QZFA001 STRASSE");
  EXPECT_EQ(to_upper("éœ"), "ÉŒ");
}

}  // namespace
}  // namespace foundation::text
