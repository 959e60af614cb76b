#include "text_diff.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>

namespace crdt::detail {

namespace {

// Beyond this many differing clusters the middle is replaced whole: the diff's memory
// grows with the square of the distance.
constexpr std::ptrdiff_t kMaxDistance = 2048;

// Cluster boundaries in code points: 0, ..., size.
std::vector<std::size_t> clusters(const std::u32string& text) {
  std::vector<std::size_t> bounds{0};
  if (text.empty()) return bounds;
  icu::UnicodeString u = icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(text.data()),
                                                       static_cast<std::int32_t>(text.size()));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !it) {
    for (std::size_t i = 1; i <= text.size(); ++i) bounds.push_back(i);
    return bounds;
  }
  it->setText(u);
  std::int32_t prev = 0;
  std::size_t cp = 0;
  for (std::int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) {
    cp += static_cast<std::size_t>(u.countChar32(prev, b - prev));
    prev = b;
    bounds.push_back(cp);
  }
  if (bounds.back() != text.size()) bounds.push_back(text.size());
  return bounds;
}

struct Seq {
  const std::u32string* text;
  std::vector<std::size_t> bounds;
  std::size_t size() const { return bounds.size() - 1; }
  std::u32string_view at(std::size_t i) const {
    return std::u32string_view(*text).substr(bounds[i], bounds[i + 1] - bounds[i]);
  }
};

}  // namespace

std::vector<TextEdit> grapheme_diff(const std::u32string& old_text, const std::u32string& new_text) {
  const Seq a{&old_text, clusters(old_text)};
  const Seq b{&new_text, clusters(new_text)};
  std::size_t lo = 0;
  while (lo < a.size() && lo < b.size() && a.at(lo) == b.at(lo)) ++lo;
  std::size_t ea = a.size(), eb = b.size();
  while (ea > lo && eb > lo && a.at(ea - 1) == b.at(eb - 1)) --ea, --eb;

  // Hunks as cluster ranges: [a0, a1) replaced by [b0, b1).
  struct Hunk {
    std::size_t a0, a1, b0, b1;
  };
  std::vector<Hunk> hunks;
  const auto n = static_cast<std::ptrdiff_t>(ea - lo);
  const auto m = static_cast<std::ptrdiff_t>(eb - lo);
  auto same = [&](std::ptrdiff_t x, std::ptrdiff_t y) {
    return a.at(lo + static_cast<std::size_t>(x)) == b.at(lo + static_cast<std::size_t>(y));
  };
  if (n > 0 || m > 0) {
    // Myers' greedy algorithm, keeping each round's furthest reaching paths for the walk back.
    const std::ptrdiff_t max_d = std::min(n + m, kMaxDistance);
    const std::ptrdiff_t offset = max_d + 1;
    std::vector<std::ptrdiff_t> v(static_cast<std::size_t>(2 * offset + 1), 0);
    std::vector<std::vector<std::ptrdiff_t>> trace;
    std::ptrdiff_t found = -1;
    for (std::ptrdiff_t d = 0; d <= max_d && found < 0; ++d) {
      trace.emplace_back(v.begin() + (offset - d), v.begin() + (offset + d + 1));
      for (std::ptrdiff_t k = -d; k <= d; k += 2) {
        std::ptrdiff_t x;
        if (k == -d || (k != d && v[static_cast<std::size_t>(offset + k - 1)] <
                                      v[static_cast<std::size_t>(offset + k + 1)]))
          x = v[static_cast<std::size_t>(offset + k + 1)];
        else
          x = v[static_cast<std::size_t>(offset + k - 1)] + 1;
        std::ptrdiff_t y = x - k;
        while (x < n && y < m && same(x, y)) ++x, ++y;
        v[static_cast<std::size_t>(offset + k)] = x;
        if (x >= n && y >= m) {
          found = d;
          break;
        }
      }
    }
    if (found < 0) {
      hunks.push_back({lo, ea, lo, eb});
    } else {
      // Walk back from (n, m), one edit per round, collecting single-cluster edits.
      std::vector<Hunk> edits;
      std::ptrdiff_t x = n, y = m;
      for (std::ptrdiff_t d = found; d > 0; --d) {
        const auto& prev = trace[static_cast<std::size_t>(d)];  // v as it was before round d
        auto pv = [&](std::ptrdiff_t diag) { return prev[static_cast<std::size_t>(diag + d)]; };
        const std::ptrdiff_t k = x - y;
        const bool down = k == -d || (k != d && pv(k - 1) < pv(k + 1));
        const std::ptrdiff_t pk = down ? k + 1 : k - 1;
        const std::ptrdiff_t px = pv(pk);
        const std::ptrdiff_t py = px - pk;
        while (x > px + (down ? 0 : 1) && y > py + (down ? 1 : 0)) --x, --y;
        if (down)
          edits.push_back({lo + static_cast<std::size_t>(px), lo + static_cast<std::size_t>(px),
                           lo + static_cast<std::size_t>(py), lo + static_cast<std::size_t>(py) + 1});
        else
          edits.push_back({lo + static_cast<std::size_t>(px), lo + static_cast<std::size_t>(px) + 1,
                           lo + static_cast<std::size_t>(py), lo + static_cast<std::size_t>(py)});
        x = px;
        y = py;
      }
      std::reverse(edits.begin(), edits.end());
      for (const Hunk& e : edits) {
        if (!hunks.empty() && hunks.back().a1 == e.a0 && hunks.back().b1 == e.b0) {
          hunks.back().a1 = e.a1;
          hunks.back().b1 = e.b1;
        } else {
          hunks.push_back(e);
        }
      }
    }
  }

  std::vector<TextEdit> out;
  for (const Hunk& h : hunks) {
    TextEdit e;
    e.pos = a.bounds[h.a0];
    e.del = a.bounds[h.a1] - a.bounds[h.a0];
    e.insert = new_text.substr(b.bounds[h.b0], b.bounds[h.b1] - b.bounds[h.b0]);
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace crdt::detail
