/*
 * Orders dotted chapter numbers and navigates the chapter tree, held as a map by id in which each
 * chapter names its parent. path climbs the parent links, while children and select scan the whole
 * map and sort what they find with publication_order. The pointers returned aim into the map and
 * are valid only as long as it is.
 */
#include "domain/chapter.h"

#include <algorithm>
#include <set>

namespace ccam::domain {

namespace {

// An optional "+" and one or more ASCII digits, at most 4,294,967,295.
std::optional<std::uint32_t> part_number(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing at each digit keeps v small enough that the next multiplication cannot overflow 64
    // bits, however long the text.
    if (v > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

std::vector<std::optional<std::uint32_t>> parts(std::string_view s) {
  std::vector<std::optional<std::uint32_t>> out;
  while (true) {
    const auto dot = s.find('.');
    out.push_back(part_number(s.substr(0, dot)));
    if (dot == std::string_view::npos) return out;
    s.remove_prefix(dot + 1);
  }
}

void sort_published(std::vector<const Chapter*>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const Chapter* a, const Chapter* b) { return publication_order(a->number, b->number) < 0; });
}

}  // namespace

// 2.10 comes after 2.9, since 10 exceeds 9. When one number is the start of the other, the shorter
// comes first. 01 and 1 have equal parts, so the text decides and 01 comes first.
int publication_order(std::string_view a, std::string_view b) {
  const auto pa = parts(a);
  const auto pb = parts(b);
  for (std::size_t i = 0; i < pa.size() && i < pb.size(); ++i) {
    if (pa[i] == pb[i]) continue;
    if (!pa[i]) return -1;
    if (!pb[i]) return 1;
    return *pa[i] < *pb[i] ? -1 : 1;
  }
  if (pa.size() != pb.size()) return pa.size() < pb.size() ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

Chapters::Chapters(std::vector<Chapter> chapters) {
  for (auto& c : chapters) by_id_.insert_or_assign(c.id, std::move(c));
}

const Chapter* Chapters::get(std::uint32_t id) const {
  auto it = by_id_.find(id);
  return it == by_id_.end() ? nullptr : &it->second;
}

std::vector<const Chapter*> Chapters::path(std::uint32_t id) const {
  std::vector<const Chapter*> out;
  std::set<std::uint32_t> seen;
  const Chapter* c = get(id);
  while (c) {
    out.push_back(c);
    seen.insert(c->id);
    if (!c->parent) break;
    const Chapter* up = get(*c->parent);
    // Ends a loop of parents: if 1 and 2 name each other, path(1) climbs 1, 2, stops, and returns
    // 2, 1.
    if (!up || seen.contains(up->id)) break;
    c = up;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::vector<const Chapter*> Chapters::children(std::optional<std::uint32_t> parent) const {
  std::vector<const Chapter*> out;
  for (const auto& [id, c] : by_id_)
    if (c.parent == parent) out.push_back(&c);
  sort_published(out);
  return out;
}

std::vector<const Chapter*> Chapters::select(const std::vector<std::uint32_t>& ids) const {
  std::vector<const Chapter*> out;
  for (const auto& [id, c] : by_id_)
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) out.push_back(&c);
  sort_published(out);
  return out;
}

}  // namespace ccam::domain
