/*
 * Gives each import error its English wording and folds read errors into the import's own kinds.
 * The message is built on demand from the fields that the kind fills in, and the stream operator
 * prints that same message.
 */
#include "ingest/error.h"

#include <ostream>

#include "domain/text.h"
#include "ingest/byte_reader.h"

namespace ccam::ingest {

std::string IngestError::message() const {
  switch (kind) {
    case Kind::NotZip: return "the file is not a zip archive";
    case Kind::TooLarge: return "the archive exceeds the size limits";
    case Kind::TooManyEntries: return "the archive has too many entries";
    case Kind::Encrypted: return text + " is encrypted";
    case Kind::UnsupportedEntry: return "unsupported archive entry: " + text;
    case Kind::DuplicateTable: return "the table " + table + " appears more than once";
    case Kind::MissingTables: {
      std::string names;
      for (const auto& name : tables) {
        if (!names.empty()) names += ", ";
        names += name;
      }
      return "tables are missing: " + names;
    }
    case Kind::MissingColumn: return "the table " + table + " has no column " + column;
    case Kind::Corrupted: return "the table " + table + " is corrupted: " + text;
    case Kind::InvalidValue:
      return "the table " + table + " has an invalid " + column + ": " + domain::quoted(text);
    case Kind::TooFewActs:
      return "only " + std::to_string(count) + " acts are in force: this is not a CCAM release";
    // Io adds no wording: it falls out to the stored text below. With no default label, compilers
    // can warn about a kind without a case.
    case Kind::Io: break;
  }
  return text;
}

IngestError IngestError::from_io(const ReadError& error) {
  // The reader's own text is dropped here, so a size limit reads the same wherever it was hit.
  if (error.kind == ReadError::Kind::size_limit) return too_large();
  return io(error.text);
}

std::ostream& operator<<(std::ostream& out, const IngestError& e) { return out << e.message(); }

}  // namespace ccam::ingest
