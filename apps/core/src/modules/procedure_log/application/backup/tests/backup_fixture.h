// Small builders of register values for the backup tests, and a reader that turns a
// workbook back into its sheets' tables.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "calendar/date.h"
#include "calendar/date_time.h"
#include "modules/procedure_log/application/backup/snapshot.h"
#include "modules/procedure_log/application/backup/workbook/format.h"
#include "modules/procedure_log/application/backup/workbook/table.h"
#include "modules/procedure_log/domain/catalog/catalog.h"
#include "uuid/uuid.h"
#include "xlsx/reader.h"

namespace procedure_log::application::backup::fixture {

using domain::catalog::CatalogItem;
using domain::catalog::CatalogKind;

inline calendar::CalendarDate day(int y, unsigned m, unsigned d) { return *calendar::CalendarDate::from_ymd(y, m, d); }
inline calendar::UtcDateTime at(int y, unsigned m, unsigned d, std::uint32_t second = 0, std::uint32_t millis = 0) {
  return *calendar::UtcDateTime::from_parts(day(y, m, d), second, millis * 1'000'000);
}
inline uuid::Uuid id(std::uint8_t n, std::uint8_t high = 0) {
  uuid::Uuid::Bytes b{};
  b[0] = high;
  b[15] = n;
  return uuid::Uuid(b);
}

inline CatalogItem item(std::uint8_t n, CatalogKind kind, std::string label, std::optional<std::string> code = {}) {
  CatalogItem i;
  i.id = id(n, 0xC0);
  i.kind = kind;
  i.label = std::move(label);
  i.code = std::move(code);
  i.created_at = at(2024, 1, 2, 3600, 5);
  return i;
}

inline domain::entry::ProcedureEntry entry(std::uint8_t n, calendar::CalendarDate date) {
  domain::entry::ProcedureEntry e;
  e.id = id(n, 0xE0);
  e.content.surgery_date = date;
  e.content.patient_last_name = "Martin";
  e.created_at = at(2024, 3, 1, 9 * 3600 + 5 * 60 + 7, 250);
  e.updated_at = at(2024, 3, 2);
  return e;
}

// Every sheet of the format that the workbook holds, read as a table.
struct ReadBack {
  std::vector<std::string> sheet_names;
  std::map<std::string, std::vector<Row>> tables;

  const std::vector<Row>& rows(std::string_view sheet) const {
    static const std::vector<Row> none;
    const auto at = tables.find(std::string(sheet));
    return at == tables.end() ? none : at->second;
  }
};

inline ReadBack read_back(const std::vector<std::uint8_t>& bytes) {
  ReadBack out;
  auto book = spreadsheet::WorkbookReader::open(bytes);
  EXPECT_TRUE(book.has_value());
  if (!book) return out;
  for (const auto& s : book->sheets()) out.sheet_names.push_back(s.name);
  for (const auto& name : out.sheet_names) {
    auto table = read::table(*book, name, format::columns_of(name));
    EXPECT_TRUE(table.has_value()) << name;
    if (table && *table) out.tables.emplace(name, std::move(**table));
  }
  return out;
}

}  // namespace procedure_log::application::backup::fixture
