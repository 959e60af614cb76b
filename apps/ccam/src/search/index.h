// The word index of the act search and its ranking: word starts, plurals, slightly
// misspelt long words, code prefixes, a few everyday synonyms, and rare words
// weighing more than frequent ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "domain/act.h"
#include "domain/date.h"

namespace ccam::search {

struct Term {
  std::string word;                       // folded
  std::vector<std::uint32_t> long_acts;   // positions of acts with the word in a long label
  std::vector<std::uint32_t> short_acts;  // ... in a short label
};

// The sort key of one candidate act.
struct Rank {
  bool code_match = false;  // the whole query, read as an act code, is this act's code
  bool indexed = false;     // found through the word index rather than the substring pass
  double score = 0;
  std::size_t label_length = 0;  // bytes of the folded latest long label
  domain::ActCode code;
};

// Best first: code match, index before substring, score, shorter label, code.
bool ranks_before(const Rank& a, const Rank& b);

using Scores = std::unordered_map<std::uint32_t, double>;

struct Synonym {
  std::string_view key;
  std::vector<std::vector<std::string_view>> groups;  // every word of a group must match
};

// The 16 fixed entries, keys and words folded.
const std::vector<Synonym>& synonyms();

class SearchIndex {
 public:
  // Every version of every act is indexed (acts given in their reference order).
  static SearchIndex build(const std::vector<domain::Act>& acts);

  // Adds the acts of every term starting with `word`: an exact word scores `weight`
  // in long labels and half in short ones, a longer word 0.7 and 0.35 of it. An act
  // keeps its highest score.
  static void prefix_matches(const std::vector<Term>& terms, std::string_view word, Scores& scores,
                             double weight);

  // Everything one token matches, already weighed by its rarity.
  Scores word_matches(std::string_view word) const;

  // Positions of the best acts in force at the date (any act when no date), best
  // first, at most `limit`.
  std::vector<std::uint32_t> search(const std::vector<domain::Act>& acts, std::string_view query,
                                    std::size_t limit, const std::optional<domain::Date>& date) const;

  const std::vector<Term>& terms() const { return terms_; }
  std::size_t act_count() const { return entries_.size(); }

 private:
  struct Entry {
    std::string code;   // lower case
    std::string label;  // folded long label of the latest version
  };
  std::vector<Term> terms_;
  std::vector<Entry> entries_;
};

}  // namespace ccam::search
