// Sets, while it lives, when saves write a text as derived from the history: every text
// they can, however small (so that small documents reach the form large texts take), or none.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../src/derived_text.h"

namespace crdt_test {

class DeriveTexts {
 public:
  enum Rule { every, none };
  explicit DeriveTexts(Rule rule)
      : DeriveTexts(rule == every ? 1 : SIZE_MAX, rule == every ? UINT64_MAX : 1) {}
  ~DeriveTexts() {
    crdt::detail::derive_min_elements = min_;
    crdt::detail::derive_history_ratio = ratio_;
  }
  DeriveTexts(const DeriveTexts&) = delete;
  DeriveTexts& operator=(const DeriveTexts&) = delete;

 private:
  DeriveTexts(std::size_t min, std::uint64_t ratio)
      : min_(crdt::detail::derive_min_elements.exchange(min)),
        ratio_(crdt::detail::derive_history_ratio.exchange(ratio)) {}
  std::size_t min_;
  std::uint64_t ratio_;
};

}  // namespace crdt_test
