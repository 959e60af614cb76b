/*
 * Picks the priced rows out of the CSV text with matchers of its own, sharing just the record
 * splitter csv_records with the reader that builds the reference. carried_table gives the text of
 * the source tree's table; tariff_rows walks its records in order. The last act code seen is
 * carried down to the rows below it until a heading clears it, so the order of the records
 * matters.
 */
#include "support/tariff_table.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string_view>
#include <tuple>

#include "release_table.h"

namespace ccam::testing {

namespace {

// Strips spaces and line feeds alone; a no-break space or a tab at either end stays in the text.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

bool digits(std::string_view s, std::size_t n) {
  return s.size() == n && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_code(std::string_view s) {
  return s.size() == 7 && std::all_of(s.begin(), s.begin() + 4, [](char c) { return c >= 'A' && c <= 'Z'; }) &&
         digits(s.substr(4), 3);
}

bool is_heading(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

}  // namespace

std::string carried_table() {
  std::ifstream in(std::string(VELDRIN_SOURCE_DIR) + "/apps/ccam/data/release81/ccam.csv", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<TariffRow> tariff_rows(const std::string& table) {
  std::vector<TariffRow> out;
  auto records = tools::csv_records(table);
  if (!records) return out;
  std::set<std::tuple<std::string, unsigned, unsigned>> seen;
  std::string act;
  for (auto& r : *records) {
    // Short records are padded with empty cells, so the fixed indexes up to 6 below exist in each
    // record.
    r.fields.resize(11);
    const auto first = trimmed(r.fields[0]);
    const auto activity = trimmed(r.fields[3]);
    const auto phase = trimmed(r.fields[4]);
    if (is_code(first)) act = std::string(first);
    // A lone number in the first column is a heading only when the activity cell is empty too.
    if (is_heading(first) && activity.empty()) act.clear();
    if (act.empty() || !digits(activity, 1) || !digits(phase, 1)) continue;
    const unsigned a = static_cast<unsigned>(activity[0] - '0');
    const unsigned p = static_cast<unsigned>(phase[0] - '0');
    if (!seen.insert({act, a, p}).second) continue;
    out.push_back({r.line, act, a, p, std::string(trimmed(r.fields[5])), std::string(trimmed(r.fields[6]))});
  }
  return out;
}

}  // namespace ccam::testing
