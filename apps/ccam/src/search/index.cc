/*
 * Builds a sorted word index over the labels of a list of acts and answers queries from it. Each
 * query word becomes a map from act position to score, synonyms widen that map, and the maps of
 * successive words are intersected with their scores added. A substring pass over folded labels
 * tops up a short result before the candidates are ranked. Positions tie terms, entries and acts
 * together, so a search needs the same act list, in the same order, as the build.
 */
#include "search/index.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <map>
#include <memory>

#include "domain/nomenclature.h"
#include "search/tokenizer.h"

namespace ccam::search {

namespace {

// UTF-8 continuation bytes (binary 10xxxxxx) are skipped, so a two-byte letter counts as one
// character in the length thresholds of word_matches.
std::size_t char_count(std::string_view s) {
  return static_cast<std::size_t>(std::count_if(
      s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The first n characters of s.
std::string_view first_chars(std::string_view s, std::size_t n) {
  // With n = 5, "prothese" is cut when its sixth character is met at i = 5, giving "proth".
  // Cutting only at a lead byte never splits a character.
  std::size_t seen = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && seen++ == n) return s.substr(0, i);
  }
  return s;
}

// ASCII lower-case letters then digits: 4 letters and 0 to 3 digits, or 2 to 4
// letters and no digit.
bool code_like(std::string_view w) {
  // Seven is four letters plus three digits, so this bound also caps the digits once four letters
  // are found.
  if (w.size() < 2 || w.size() > 7) return false;
  std::size_t letters = 0;
  while (letters < w.size() && w[letters] >= 'a' && w[letters] <= 'z') ++letters;
  for (std::size_t i = letters; i < w.size(); ++i)
    if (w[i] < '0' || w[i] > '9') return false;
  const std::size_t digits = w.size() - letters;
  // "abcd002" and "abcd" pass, and so does "ab" as bare letters, but "ab1" is refused because
  // digits need four letters first.
  return letters == 4 || (digits == 0 && letters >= 2 && letters <= 4);
}

bool version_in_force(const domain::Act& act, const std::optional<domain::Date>& date) {
  return !date || act.version_at(*date) != nullptr;
}

}  // namespace

bool ranks_before(const Rank& a, const Rank& b) {
  if (a.code_match != b.code_match) return a.code_match;
  if (a.indexed != b.indexed) return a.indexed;
  // The < operator on doubles gives no total order once a NaN occurs; strong_order keeps the
  // comparator consistent, as sorting requires.
  if (const auto c = std::strong_order(a.score, b.score); c != 0) return c > 0;
  if (a.label_length != b.label_length) return a.label_length < b.label_length;
  return a.code < b.code;
}

// Expansion goes one way, from key to groups. Group words are looked up as prefixes, so stems
// work: "patell" reaches both "patella" and "patellaire". Keys are compared for equality with
// folded tokens, so an accent in a key would stop it from matching.
const std::vector<Synonym>& synonyms() {
  static const std::vector<Synonym> table = {
      {"rotule", {{"patell"}}},
      {"perone", {{"fibula"}}},
      {"astragale", {{"talus"}}},
      {"omoplate", {{"scapula"}}},
      {"cubitus", {{"ulna"}}},
      {"apophyse", {{"processus"}}},
      {"hanche", {{"coxofemoral"}}},
      {"vesicule", {{"cholecyst"}}},
      {"laparoscopie", {{"coelioscopi"}}},
      {"celioscopie", {{"coelioscopi"}}},
      {"lca", {{"ligament", "croise", "anterieur"}}},
      {"lcp", {{"ligament", "croise", "posterieur"}}},
      {"pth", {{"prothese", "coxofemoral"}}},
      {"ptg", {{"prothese", "genou"}}},
      {"ptc", {{"prothese", "coude"}}},
      {"pte", {{"prothese", "epaule"}}},
  };
  return table;
}

SearchIndex SearchIndex::build(const std::vector<domain::Act>& acts) {
  struct Lists {
    std::vector<std::uint32_t> long_acts;
    std::vector<std::uint32_t> short_acts;
  };
  // The map's ascending order carries over to terms_, which prefix_matches needs for its binary
  // search.
  std::map<std::string, Lists, std::less<>> words;
  // Positions come in ascending order, so a duplicate is always the last one added.
  const auto add = [](std::vector<std::uint32_t>& list, std::uint32_t p) {
    if (list.empty() || list.back() != p) list.push_back(p);
  };

  SearchIndex index;
  index.entries_.reserve(acts.size());
  for (std::size_t i = 0; i < acts.size(); ++i) {
    const auto p = static_cast<std::uint32_t>(i);
    for (const auto& v : acts[i].versions()) {
      for (auto& t : tokenizer::tokens(v.long_label.view())) add(words[std::move(t)].long_acts, p);
      for (auto& t : tokenizer::tokens(v.short_label.view())) add(words[std::move(t)].short_acts, p);
    }
    std::string code(acts[i].code().as_str());
    std::transform(code.begin(), code.end(), code.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    // The versions all feed the terms, but only the last one supplies the label used for
    // substrings and length. back() needs an act with at least one version.
    index.entries_.push_back({std::move(code), tokenizer::fold(acts[i].versions().back().long_label.view())});
  }
  index.terms_.reserve(words.size());
  for (auto& [word, lists] : words)
    index.terms_.push_back({word, std::move(lists.long_acts), std::move(lists.short_acts)});
  return index;
}

void SearchIndex::prefix_matches(const std::vector<Term>& terms, std::string_view word, Scores& scores,
                                 double weight) {
  const auto keep = [&](std::uint32_t p, double s) {
    auto [it, fresh] = scores.try_emplace(p, s);
    if (!fresh && s > it->second) it->second = s;
  };
  // Words sharing a prefix are contiguous in sorted terms, so the scan starts at the first word
  // not below the prefix and stops at the first that lacks it.
  auto it = std::lower_bound(terms.begin(), terms.end(), word,
                             [](const Term& t, std::string_view w) { return std::string_view(t.word) < w; });
  for (; it != terms.end() && std::string_view(it->word).starts_with(word); ++it) {
    const bool exact = it->word.size() == word.size();
    for (const auto p : it->long_acts) keep(p, exact ? weight : 0.7 * weight);
    for (const auto p : it->short_acts) keep(p, exact ? 0.5 * weight : 0.35 * weight);
  }
}

Scores SearchIndex::word_matches(std::string_view w) const {
  Scores scores;
  std::string_view stem = w;
  // A final "s" goes only if three characters remain: "hanches" is looked up as "hanche", while
  // "os" stays whole.
  if (!w.empty() && w.back() == 's' && char_count(w.substr(0, w.size() - 1)) >= 3) stem.remove_suffix(1);
  prefix_matches(terms_, stem, scores, 1.0);
  // A misspelt ending still matches through the first five characters: "protheze" finds "prothese"
  // by "proth", at 0.7 * 0.5 = 0.35 in a long label. Better scores from the first pass stand.
  if (char_count(w) >= 6) prefix_matches(terms_, first_chars(w, 5), scores, 0.5);

  if (code_like(w)) {
    // This binary search relies on the entries being in ascending code order, hence on the acts
    // having been given that way to build.
    auto it = std::lower_bound(entries_.begin(), entries_.end(), w, [](const Entry& e, std::string_view x) {
      return std::string_view(e.code) < x;
    });
    for (; it != entries_.end() && std::string_view(it->code).starts_with(w); ++it) {
      // A new position starts at 0 and is raised to 1.0, the score of an exact word in a long
      // label.
      auto& s = scores[static_cast<std::uint32_t>(it - entries_.begin())];
      s = std::max(s, 1.0);
    }
  }

  // With 1000 acts, 9 matches weigh ln(101), about 4.6, and 499 matches ln(3), about 1.1. Adding 1
  // to the divisor avoids a division by zero, and adding 1 inside the logarithm keeps the weight
  // from going negative.
  const double rarity =
      std::log(static_cast<double>(entries_.size()) / static_cast<double>(scores.size() + 1) + 1.0);
  for (auto& [p, s] : scores) s *= rarity;
  return scores;
}

std::vector<std::uint32_t> SearchIndex::search(const std::vector<domain::Act>& acts, std::string_view query,
                                               std::size_t limit,
                                               const std::optional<domain::Date>& date) const {
  if (limit == 0) return {};
  const auto words = tokenizer::tokens(query);
  if (words.empty()) return {};
  const auto query_code = domain::ActCode::from_str(query);

  Scores running;
  for (std::size_t i = 0; i < words.size(); ++i) {
    Scores m = word_matches(words[i]);
    const auto& table = synonyms();
    const auto synonym =
        std::find_if(table.begin(), table.end(), [&](const Synonym& s) { return s.key == words[i]; });
    if (synonym != table.end()) {
      for (const auto& group : synonym->groups) {
        // The optional tells "no word looked up yet" from "the words so far share no act", which
        // must stay empty.
        std::optional<Scores> common;
        for (const auto word : group) {
          Scores found = word_matches(word);
          if (!common) {
            common = std::move(found);
            continue;
          }
          for (auto it = common->begin(); it != common->end();) {
            auto other = found.find(it->first);
            if (other == found.end()) {
              it = common->erase(it);
            } else {
              // A group is only as strong as its weakest word.
              it->second = std::min(it->second, other->second);
              ++it;
            }
          }
        }
        if (!common) continue;
        for (const auto& [p, s] : *common) {
          // A synonym counts for 0.9 of its score and never lowers a direct match: 4.0 through the
          // synonym becomes 3.6.
          auto& mine = m[p];
          mine = std::max(mine, 0.9 * s);
        }
      }
    }
    if (i == 0) {
      running = std::move(m);
      continue;
    }
    // An act must match each word of the query to stay; its score is the sum over the words.
    for (auto it = running.begin(); it != running.end();) {
      auto other = m.find(it->first);
      if (other == m.end()) {
        it = running.erase(it);
      } else {
        it->second += other->second;
        ++it;
      }
    }
  }

  struct Candidate {
    std::uint32_t position;
    Rank rank;
  };
  std::vector<Candidate> candidates;
  const auto rank_of = [&](std::uint32_t p, bool indexed, double score) {
    const auto& code = acts[p].code();
    return Rank{query_code && *query_code == code, indexed, score, entries_[p].label.size(), code};
  };
  for (const auto& [p, score] : running)
    if (version_in_force(acts[p], date)) candidates.push_back({p, rank_of(p, true, score)});

  // The substring pass reads the labels one by one, so it runs only when the index leaves room. It
  // finds word middles, such as "scopie" in "arthroscopie", and its score of 0 ranks below indexed
  // hits unless the code matches.
  if (candidates.size() < limit) {
    std::vector<bool> taken(acts.size(), false);
    for (const auto& c : candidates) taken[c.position] = true;
    for (std::uint32_t p = 0; p < acts.size(); ++p) {
      if (taken[p] || !version_in_force(acts[p], date)) continue;
      const std::string& label = entries_[p].label;
      const bool contains_all = std::all_of(words.begin(), words.end(), [&](const std::string& w) {
        return label.find(w) != std::string::npos;
      });
      if (contains_all) candidates.push_back({p, rank_of(p, false, 0.0)});
    }
  }

  // The order is total (codes are unique), so a partial sort keeps the same first k.
  const std::size_t kept = std::min(limit, candidates.size());
  std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(kept),
                    candidates.end(),
                    [](const Candidate& a, const Candidate& b) { return ranks_before(a.rank, b.rank); });
  std::vector<std::uint32_t> out;
  out.reserve(kept);
  for (std::size_t i = 0; i < kept; ++i) out.push_back(candidates[i].position);
  return out;
}

}  // namespace ccam::search

namespace ccam::domain {

const search::SearchIndex& Nomenclature::search_index() const {
  // The index is built from acts_ itself, so the positions it returns are valid in acts_.
  return *search_index_.get(
      [&] { return std::make_shared<const search::SearchIndex>(search::SearchIndex::build(acts_)); });
}

std::vector<std::pair<const Act*, const ActVersion*>> Nomenclature::search(
    std::string_view query, std::size_t limit, const std::optional<Date>& date) const {
  const auto& index = search_index();
  std::vector<std::pair<const Act*, const ActVersion*>> out;
  for (const auto p : index.search(acts_, query, limit, date)) {
    const Act& act = acts_[p];
    // version_at cannot give null here, because the search kept only acts with a version at this
    // same date. Both pointers lead into this nomenclature and must not outlive it.
    out.emplace_back(&act, date ? act.version_at(*date) : &act.versions().back());
  }
  return out;
}

}  // namespace ccam::domain
