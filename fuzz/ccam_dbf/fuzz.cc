// Opens the input as a dBASE table and reads every record, every column as text, date,
// number and decimal: each either gives a value or an error, never more memory than a
// record.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "ingest/byte_reader.h"
#include "ingest/dbf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ccam::ingest;
  auto table = dbf::Table::open("R_FUZZ", std::make_unique<MemoryReader>(std::span(data, size)));
  if (!table) return 0;
  (void)table->split_column();
  // Columns of no width make records of one byte: the fields read per input are bounded,
  // not the records alone, so that one input stays a fraction of a second.
  const std::size_t columns = std::max<std::size_t>(1, table->columns().size());
  for (std::size_t fields = 0; fields < 200'000; fields += columns) {
    auto record = table->next_record();
    if (!record || !*record) break;
    const dbf::Record& r = **record;
    for (const auto& c : table->columns()) {
      const std::string text = r.text(c);
      (void)r.date(c);
      (void)r.optional(c);
      (void)r.parse<ccam::domain::ActCode>(c);
      (void)r.parse<ccam::domain::PhaseCode>(c);
      (void)dbf::parse_decimal(text, 2);
      (void)dbf::parse_decimal(text, 3);
    }
    (void)r.joined(table->columns());
  }
  return 0;
}
