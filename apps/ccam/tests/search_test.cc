/*
 * Checks search from the bottom up: text folding and tokens, then the index over a few hand-made
 * acts, then the complete search over the bundled reference. SearchIndex::build reads a list of
 * acts, and search returns positions in that list, so the same unchanged list has to be passed to
 * both. The last tests go through the reference itself, which holds its index and returns pairs of
 * act and version pointers.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "search/index.h"
#include "search/tokenizer.h"
#include "storage/snapshot.h"
#include "support/builders.h"
#include "testing/result_matchers.h"

namespace ccam::search {
namespace {

using namespace ccam::testing;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

TEST(Tokenizer, FoldsAccentsLigaturesQuotesAndCase) {
  // Folding does not reduce text to ASCII: "ß" stays, while "œ" and "æ" become two letters. The
  // invalid input is written as two adjacent literals because a "b" directly after \xff would be
  // read as part of the hex escape.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Ostéosynthèse", "osteosynthese"},
      {"cœur", "coeur"},
      {"ŒSOPHAGE", "oesophage"},
      {"Æ æ", "ae ae"},
      {"l’épaule ‘x’", "l'epaule 'x'"},
      {"Ça, 2-3 / ÉÈ", "ca, 2-3 / ee"},
      {"Straße", "straße"},
      {std::string("a\xff"
                   "b"),
       "a\xEF\xBF\xBD"
       "b"},  // invalid UTF-8 reads as U+FFFD
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(tokenizer::fold(in), out) << in;
}

TEST(Tokenizer, SplitsAtSeparatorsAndDropsStopWordsUnlessNothingIsLeft) {
  EXPECT_THAT(tokenizer::tokens("fracture de la rotule"), ElementsAre("fracture", "rotule"));
  // A query made only of stop words keeps them, so it can still be searched.
  EXPECT_THAT(tokenizer::tokens("de la"), ElementsAre("de", "la"));
  EXPECT_THAT(tokenizer::tokens("l’épaule"), ElementsAre("epaule"));
  // Repeated words are kept, and so are single letters and digits.
  EXPECT_THAT(tokenizer::tokens("  Genou/genou-x, 3e  "), ElementsAre("genou", "genou", "x", "3e"));
  EXPECT_THAT(tokenizer::tokens("α-βήτα ٣"), ElementsAre("α", "βητα", "٣"));
  EXPECT_THAT(tokenizer::tokens(" ,;- "), IsEmpty());
  EXPECT_THAT(tokenizer::tokens(""), IsEmpty());
}

// A tiny reference whose scores can be worked out by hand (N = 5).
std::vector<domain::Act> tiny_acts() {
  const auto make = [](std::string_view c, std::string_view long_label, std::string_view short_label) {
    auto v = version(day(2025, 1, 1), std::nullopt, long_label);
    v.short_label = domain::SharedText(std::string(short_label));
    return act(c, {v});
  };
  // The order fixes the positions used as score keys below: 0 and 1 are the two fracture acts, 2
  // is "Œsophagite".
  return {make("AAAA001", "Fracture du genou", "fract genou"),
          make("AAAA002", "Fractures multiples", "fractures"), make("BBBB001", "Œsophagite", "oesophage"),
          make("CCCC001", "Rétinographie", "retino"), make("CCCC002", "Angiographie", "angio")};
}

std::vector<std::string> codes_at(const std::vector<domain::Act>& acts,
                                  const std::vector<std::uint32_t>& positions) {
  std::vector<std::string> out;
  for (const auto p : positions) out.push_back(acts[p].code().str());
  return out;
}

TEST(SearchIndex, ScoresExactWordsLongerWordsAndRarity) {
  const auto acts = tiny_acts();
  const auto index = SearchIndex::build(acts);
  // "fractures" is looked up as "fracture": exact in AAAA001 (1.0), a longer word in
  // AAAA002 (0.7); two acts found out of five.
  const auto m = index.word_matches("fractures");
  ASSERT_EQ(m.size(), 2u);
  // The divisor 3 is the two acts found plus one. The rarity is ln(5/3 + 1), about 0.98, so the
  // acts score about 0.98 and 0.69.
  const double rarity = std::log(5.0 / 3.0 + 1.0);
  EXPECT_DOUBLE_EQ(m.at(0), 1.0 * rarity);
  EXPECT_DOUBLE_EQ(m.at(1), 0.7 * rarity);
  // Short labels weigh half; "os" and "pus" keep their "s".
  Scores s;
  // Called directly, prefix_matches gives plain weights without the rarity factor. "oesophage"
  // equals the short-label word, 1.0 halved to 0.5, and is not a prefix of "oesophagite" in the
  // long label.
  SearchIndex::prefix_matches(index.terms(), "oesophage", s, 1.0);
  EXPECT_DOUBLE_EQ(s.at(2), 0.5);
  s.clear();
  // "oesophag" begins a word in both labels: 0.7 from the long one and 0.35 from the short one.
  // The result is 0.7 and not 1.05, so an act keeps its best weight instead of a sum.
  SearchIndex::prefix_matches(index.terms(), "oesophag", s, 1.0);
  EXPECT_DOUBLE_EQ(s.at(2), 0.7);
  // A misspelling after the fifth character still finds the word at half weight.
  EXPECT_DOUBLE_EQ(index.word_matches("fractuxx").at(0), 0.35 * std::log(5.0 / 3.0 + 1.0));
  EXPECT_TRUE(index.word_matches("genoux").contains(0));
  // Cut to "o", this query would be the beginning of "oesophagite" and find an act.
  EXPECT_TRUE(index.word_matches("os").empty());
}

TEST(SearchIndex, RanksIndexResultsThenSubstringsAndHonoursTheLimit) {
  const auto acts = tiny_acts();
  const auto index = SearchIndex::build(acts);
  const auto find = [&](std::string_view q, std::size_t limit = 10) {
    return codes_at(acts, index.search(acts, q, limit, day(2025, 6, 1)));
  };
  EXPECT_THAT(find("fractures"), ElementsAre("AAAA001", "AAAA002"));
  // Every word of the query has to match: the second fracture act has no "genou" and is left out.
  EXPECT_THAT(find("genou fracture"), ElementsAre("AAAA001"));
  EXPECT_THAT(find("œsophagite"), ElementsAre("BBBB001"));
  EXPECT_EQ(find("oesophagite"), find("Œsophagite"));
  // Only inside longer words: the substring pass, shorter label first.
  EXPECT_THAT(find("graphie"), ElementsAre("CCCC002", "CCCC001"));
  // The index alone fills the limit: no substring pass.
  EXPECT_THAT(find("fract", 1), ElementsAre("AAAA001"));
  EXPECT_THAT(find("fract", 0), IsEmpty());
  // A query with no tokens finds nothing rather than everything.
  EXPECT_THAT(find(" - "), IsEmpty());
  EXPECT_THAT(find("zzz"), IsEmpty());
  // The query read as a code comes first whatever the scores.
  EXPECT_THAT(find(" cccc002 "), ElementsAre("CCCC002"));
  // The start of a code works as a query too, in either case, and lists its acts in code order.
  EXPECT_THAT(find("aaaa"), ElementsAre("AAAA001", "AAAA002"));
}

TEST(SearchIndex, FiltersByDateAndTiesOnLabelLengthThenCode) {
  // Both versions carry the same label, so these acts are in force on any date from 2025-01-01 and
  // their label length does not change.
  const auto old_and_new = [](std::string_view c, std::string_view label) {
    return act(
        c, {version(day(2025, 1, 1), day(2026, 1, 1), label), version(day(2026, 1, 1), std::nullopt, label)});
  };
  std::vector<domain::Act> acts = {
      act("AAAA001", {version(day(2025, 1, 1), day(2025, 7, 1), "Exérèse de kyste")}),
      act("AAAA002", {version(day(2026, 1, 1), std::nullopt, "Exérèse de kyste synovial")}),
      old_and_new("BBBB002", "Kyste opéré"),
      old_and_new("BBBB001", "Kyste opéré"),
  };
  // Sorting must come before build, because the index refers to acts by position. It also moves
  // BBBB001 ahead of BBBB002, which were listed the other way round.
  std::sort(acts.begin(), acts.end(), [](const auto& a, const auto& b) { return a.code() < b.code(); });
  const auto index = SearchIndex::build(acts);
  const auto find = [&](std::optional<domain::Date> d) {
    return codes_at(acts, index.search(acts, "kyste", 10, d));
  };
  // Equal scores: the shorter latest label first, then the smaller code.
  EXPECT_THAT(find(day(2025, 6, 1)), ElementsAre("BBBB001", "BBBB002", "AAAA001"));
  // AAAA001 ended on 2025-07-01 and AAAA002 starts in 2026, so both drop out on this date.
  EXPECT_THAT(find(day(2025, 8, 1)), ElementsAre("BBBB001", "BBBB002"));
  EXPECT_THAT(find(day(2026, 2, 1)), ElementsAre("BBBB001", "BBBB002", "AAAA002"));
  EXPECT_THAT(find(day(2024, 1, 1)), IsEmpty());
  // Without a date nothing is filtered, so acts that have ended are found too.
  EXPECT_THAT(find(std::nullopt), ElementsAre("BBBB001", "BBBB002", "AAAA001", "AAAA002"));
}

TEST(Search, SynonymsPluralsAndCodesOverTheBuiltInReference) {
  const auto reference = storage::bundled();
  ASSERT_THAT(reference, IsOk());
  const auto codes = [&](std::string_view q, std::optional<domain::Date> d = std::nullopt) {
    std::vector<std::string> out;
    for (const auto& [act, version] : reference->search(q, 50, d)) out.push_back(act->code().str());
    return out;
  };
  // No result gives an empty string, so a failing query shows up as a mismatch instead of a read
  // from an empty vector.
  const auto first = [&](std::string_view q) {
    const auto found = codes(q, day(2026, 2, 1));
    return found.empty() ? std::string() : found.front();
  };
  // The expected codes depend on the acts in the bundled data. A reference with more acts can rank
  // another first: over the CSV data "lca" leads with NFCA001.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"AHQP008", "AHQP008"},
      {" ahqp008\n", "AHQP008"},
      {"rotule", "NFCA001"},
      {"perone", "NDCA002"},
      {"cubitus", "MDCA002"},
      {"omoplate", "MEQH001"},
      {"pth", "NEKA020"},
      {"ptg", "NFKA007"},
      {"lca", "NFMC003"},
      {"hanche", "NEKA020"},
      {"celioscopie", "HMFC004"},
      {"genoux prothese", "NFKA007"},
      {"fracture col femur", "NBCA005"},
  };
  for (const auto& [q, expected] : cases) EXPECT_EQ(first(q), expected) << q;
  EXPECT_THAT(codes("ahqp"), UnorderedElementsAre("AHQP008", "AHQP010", "AHQP011"));
  EXPECT_THAT(codes("vesicule"), Each(StartsWith("HMF")));
  EXPECT_THAT(codes("kyste synovial", day(2025, 8, 1)), IsEmpty());  // ended on 2025-07-01

  // The version in force at the date, or the latest one.
  const auto at = reference->search("NEKA020", 1, day(2025, 6, 1));
  ASSERT_EQ(at.size(), 1u);
  // These are pointer comparisons: a result points at the version held by the reference, so the
  // reference must outlive it.
  EXPECT_EQ(at[0].second, at[0].first->version_at(day(2025, 6, 1)));
  EXPECT_EQ(reference->search("NEKA020", 1, std::nullopt)[0].second, &at[0].first->versions().back());
  // Confirms that the act has a later version, without which the two checks above could not tell
  // the dated choice from the latest one.
  EXPECT_NE(at[0].second, &at[0].first->versions().back());
}

TEST(Search, TheFirstSearchesOfManyThreadsShareOneIndex) {
  const auto reference = storage::bundled();
  ASSERT_THAT(reference, IsOk());
  std::vector<std::thread> threads;
  // Sized before the threads start, so the vector never reallocates while they run. Each thread
  // writes its own element, and the elements are read only after every join.
  std::vector<std::size_t> found(8);
  for (std::size_t i = 0; i < found.size(); ++i)
    threads.emplace_back([&, i] { found[i] = reference->search("prothese", 50, std::nullopt).size(); });
  for (auto& t : threads) t.join();
  EXPECT_THAT(found, Each(found.front()));
  EXPECT_GT(found.front(), 0u);
  // The same address twice means that the index is kept by the reference and not built anew for
  // each call.
  EXPECT_EQ(&reference->search_index(), &reference->search_index());
}

}  // namespace
}  // namespace ccam::search
