// The one error of reading an official CCAM release: twelve kinds in a fixed order,
// each with its fixed English text. The first failure ends the whole import.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace ccam::ingest {

struct ReadError;

struct IngestError {
  enum class Kind : std::uint8_t {
    NotZip,
    TooLarge,
    TooManyEntries,
    Encrypted,
    UnsupportedEntry,
    DuplicateTable,
    MissingTables,
    MissingColumn,
    Corrupted,
    InvalidValue,
    TooFewActs,
    Io,
  };
  Kind kind = Kind::NotZip;
  std::string table;   // DuplicateTable, MissingColumn, Corrupted, InvalidValue
  std::string column;  // MissingColumn, InvalidValue
  // Encrypted: the entry name; UnsupportedEntry, Corrupted: the reason; InvalidValue: the
  // value as read; Io: the read error's text.
  std::string text;
  std::vector<std::string> tables;  // MissingTables
  std::uint64_t count = 0;          // TooFewActs: the acts in force

  static IngestError not_zip() { return of(Kind::NotZip); }
  static IngestError too_large() { return of(Kind::TooLarge); }
  static IngestError too_many_entries() { return of(Kind::TooManyEntries); }
  static IngestError encrypted(std::string entry) { return of(Kind::Encrypted, {}, {}, std::move(entry)); }
  static IngestError unsupported_entry(std::string reason) {
    return of(Kind::UnsupportedEntry, {}, {}, std::move(reason));
  }
  static IngestError duplicate_table(std::string name) { return of(Kind::DuplicateTable, std::move(name)); }
  static IngestError missing_tables(std::vector<std::string> names) {
    IngestError e = of(Kind::MissingTables);
    e.tables = std::move(names);
    return e;
  }
  static IngestError missing_column(std::string name, std::string column_name) {
    return of(Kind::MissingColumn, std::move(name), std::move(column_name));
  }
  static IngestError corrupted(std::string name, std::string reason) {
    return of(Kind::Corrupted, std::move(name), {}, std::move(reason));
  }
  static IngestError invalid_value(std::string name, std::string column_name, std::string value) {
    return of(Kind::InvalidValue, std::move(name), std::move(column_name), std::move(value));
  }
  static IngestError too_few_acts(std::uint64_t in_force) {
    IngestError e = of(Kind::TooFewActs);
    e.count = in_force;
    return e;
  }
  static IngestError io(std::string message) { return of(Kind::Io, {}, {}, std::move(message)); }
  // A read error: over a cap or the budget, TooLarge; any other, Io with its text.
  static IngestError from_io(const ReadError& error);

  std::string message() const;
  bool operator==(const IngestError&) const = default;

 private:
  static IngestError of(Kind kind, std::string table = {}, std::string column = {}, std::string text = {}) {
    IngestError e;
    e.kind = kind;
    e.table = std::move(table);
    e.column = std::move(column);
    e.text = std::move(text);
    return e;
  }
};
std::ostream& operator<<(std::ostream& out, const IngestError& e);  // the message

}  // namespace ccam::ingest
