#include "text_diff.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>

namespace crdt::detail {

namespace {

// The diff's work grows with the texts' length times the distance between them; past this
// many steps a span is replaced whole, so that rewriting a very long text stays quick.
constexpr std::uint64_t kMaxSteps = std::uint64_t{1} << 28;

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

// Hunks as cluster ranges: [a0, a1) replaced by [b0, b1).
struct Hunk {
  std::size_t a0, a1, b0, b1;
};

// Myers' diff in linear space: the middle snake of the shortest edit script splits the
// problem in two, recursively, so memory stays proportional to the texts whatever their
// distance, and only the differing runs are changed.
class Differ {
 public:
  Differ(const Seq& a, const Seq& b) : a_(a), b_(b) {}

  std::vector<Hunk> run() {
    diff(0, a_.size(), 0, b_.size());
    return std::move(hunks_);
  }

 private:
  struct Snake {
    std::size_t x0, y0, x1, y1;  // relative to the span
    std::uint64_t d;
    bool found;
  };

  bool same(std::size_t x, std::size_t y) const { return a_.at(x) == b_.at(y); }

  void emit(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1) {
    if (a0 == a1 && b0 == b1) return;
    if (!hunks_.empty() && hunks_.back().a1 == a0 && hunks_.back().b1 == b0) {
      hunks_.back().a1 = a1;
      hunks_.back().b1 = b1;
    } else {
      hunks_.push_back({a0, a1, b0, b1});
    }
  }

  void diff(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1) {
    while (a0 < a1 && b0 < b1 && same(a0, b0)) ++a0, ++b0;
    while (a1 > a0 && b1 > b0 && same(a1 - 1, b1 - 1)) --a1, --b1;
    if (a0 == a1 || b0 == b1) {
      emit(a0, a1, b0, b1);
      return;
    }
    const Snake s = middle_snake(a0, a1, b0, b1);
    if (!s.found) {
      emit(a0, a1, b0, b1);
      return;
    }
    diff(a0, a0 + s.x0, b0, b0 + s.y0);
    diff(a0 + s.x1, a1, b0 + s.y1, b1);
  }

  // Both ends of the middle snake of a span with no common first or last cluster.
  Snake middle_snake(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1) {
    const auto n = static_cast<std::ptrdiff_t>(a1 - a0);
    const auto m = static_cast<std::ptrdiff_t>(b1 - b0);
    const std::ptrdiff_t delta = n - m;
    const bool odd = (delta & 1) != 0;
    const std::ptrdiff_t max_d = (n + m + 1) / 2;
    const std::ptrdiff_t offset = max_d + 1;
    // Forward: the furthest x on each diagonal k = x - y from (0, 0). Backward: the same on
    // the reversed texts from (n, m), where diagonal k stands for delta - k.
    forward_.assign(static_cast<std::size_t>(2 * offset + 1), 0);
    backward_.assign(static_cast<std::size_t>(2 * offset + 1), 0);
    auto fv = [&](std::ptrdiff_t k) -> std::ptrdiff_t& {
      return forward_[static_cast<std::size_t>(k + offset)];
    };
    auto bv = [&](std::ptrdiff_t k) -> std::ptrdiff_t& {
      return backward_[static_cast<std::size_t>(k + offset)];
    };
    auto fsame = [&](std::ptrdiff_t x, std::ptrdiff_t y) {
      return same(a0 + static_cast<std::size_t>(x), b0 + static_cast<std::size_t>(y));
    };
    auto bsame = [&](std::ptrdiff_t x, std::ptrdiff_t y) {
      return same(a1 - 1 - static_cast<std::size_t>(x), b1 - 1 - static_cast<std::size_t>(y));
    };
    const auto span = static_cast<std::uint64_t>(n + m);
    for (std::ptrdiff_t d = 0; d <= max_d; ++d) {
      if (static_cast<std::uint64_t>(d) * span > kMaxSteps) break;
      for (std::ptrdiff_t k = -d; k <= d; k += 2) {
        std::ptrdiff_t x = (k == -d || (k != d && fv(k - 1) < fv(k + 1))) ? fv(k + 1) : fv(k - 1) + 1;
        std::ptrdiff_t y = x - k;
        const std::ptrdiff_t x0 = x, y0 = y;
        while (x < n && y < m && fsame(x, y)) ++x, ++y;
        fv(k) = x;
        const std::ptrdiff_t kb = delta - k;
        if (odd && kb >= -(d - 1) && kb <= d - 1 && x + bv(kb) >= n)
          return {static_cast<std::size_t>(x0),          static_cast<std::size_t>(y0),
                  static_cast<std::size_t>(x),           static_cast<std::size_t>(y),
                  static_cast<std::uint64_t>(2 * d - 1), true};
      }
      for (std::ptrdiff_t k = -d; k <= d; k += 2) {
        std::ptrdiff_t x = (k == -d || (k != d && bv(k - 1) < bv(k + 1))) ? bv(k + 1) : bv(k - 1) + 1;
        std::ptrdiff_t y = x - k;
        const std::ptrdiff_t x0 = x, y0 = y;
        while (x < n && y < m && bsame(x, y)) ++x, ++y;
        bv(k) = x;
        const std::ptrdiff_t kf = delta - k;
        if (!odd && kf >= -d && kf <= d && fv(kf) + x >= n)
          return {static_cast<std::size_t>(n - x),   static_cast<std::size_t>(m - y),
                  static_cast<std::size_t>(n - x0),  static_cast<std::size_t>(m - y0),
                  static_cast<std::uint64_t>(2 * d), true};
      }
    }
    return {0, 0, 0, 0, 0, false};
  }

  const Seq& a_;
  const Seq& b_;
  std::vector<Hunk> hunks_;
  std::vector<std::ptrdiff_t> forward_, backward_;
};

}  // namespace

std::vector<TextEdit> grapheme_diff(const std::u32string& old_text, const std::u32string& new_text) {
  const Seq a{&old_text, clusters(old_text)};
  const Seq b{&new_text, clusters(new_text)};
  const std::vector<Hunk> hunks = Differ(a, b).run();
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
