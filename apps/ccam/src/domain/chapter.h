// The numbered chapter tree of a release. Nothing is assumed of the data: parents
// may be missing, links may loop, numbers may not be numeric.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/text.h"

namespace ccam::domain {

struct Chapter {
  std::uint32_t id = 0;
  std::optional<std::uint32_t> parent;
  std::string number;  // dotted, as published: 01.01.02
  SharedText label;
  bool operator==(const Chapter&) const = default;
};

// Dotted numbers compared part by part as numbers; a part that is not a number
// comes first; equal parts fall back on the texts. Negative, zero or positive.
int publication_order(std::string_view a, std::string_view b);

class Chapters {
 public:
  Chapters() = default;
  // One chapter an id: the last one given wins.
  explicit Chapters(std::vector<Chapter> chapters);

  const Chapter* get(std::uint32_t id) const;
  // From the outermost chapter found down to the chapter itself; stops at a
  // missing parent or a loop. Empty when the id is absent.
  std::vector<const Chapter*> path(std::uint32_t id) const;
  // Direct sub-chapters, or the top-level chapters, in publication order.
  std::vector<const Chapter*> children(std::optional<std::uint32_t> parent) const;
  // The chapters with those ids, each once, in publication order.
  std::vector<const Chapter*> select(const std::vector<std::uint32_t>& ids) const;

  const std::map<std::uint32_t, Chapter>& all() const { return by_id_; }
  std::size_t size() const { return by_id_.size(); }
  bool operator==(const Chapters&) const = default;

 private:
  std::map<std::uint32_t, Chapter> by_id_;
};

}  // namespace ccam::domain
