// Releases built to exhaust the import while staying small on disk: central records that
// all point at one nested archive of zeros, and a table of one record repeated millions of
// times. Shared by the import's tests and the benchmark that measures them at full size.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/release.h"
#include "zip/writer.h"

namespace ccam::testing {

// An archive whose `copies` central records all point at one nested "n.zip" entry of
// `bytes` zeros.
inline Bytes nested_zeros(std::size_t copies, std::size_t bytes) {
  zip::Writer writer({.level = 9});
  if (!writer.begin("n.zip")) std::abort();
  const std::string run(std::size_t{1} << 20, '\0');
  for (std::size_t done = 0; done < bytes; done += run.size()) {
    if (!writer.write(std::string_view(run).substr(0, std::min(run.size(), bytes - done)))) std::abort();
  }
  if (!writer.end()) std::abort();
  auto one = writer.finish();
  if (!one) std::abort();
  const Bytes& b = *one;
  const std::size_t end = b.size() - 22;
  const std::size_t start = b[end + 16] | b[end + 17] << 8 | b[end + 18] << 16 | std::size_t{b[end + 19]} << 24;
  Bytes out(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(start));
  const auto first = b.begin() + static_cast<std::ptrdiff_t>(start);
  const auto last = b.begin() + static_cast<std::ptrdiff_t>(end);
  for (std::size_t i = 0; i < copies; ++i) out.insert(out.end(), first, last);
  const std::size_t directory = (end - start) * copies;
  Bytes record(last, b.end());
  for (const std::size_t at : {8, 10}) {
    record[at] = static_cast<std::uint8_t>(copies);
    record[at + 1] = static_cast<std::uint8_t>(copies >> 8);
  }
  for (int i = 0; i < 4; ++i) record[12 + i] = static_cast<std::uint8_t>(directory >> (8 * i));
  out.insert(out.end(), record.begin(), record.end());
  return out;
}

// The synthetic release in one archive, its R_ACTE_IVITE_PHASE table declaring `declared`
// records and holding one record that the import keeps `records` times.
inline Bytes repeated_phase_release(std::uint32_t declared, std::size_t records) {
  const TextRelease release = synthetic_release({.acts = 1000});
  auto files = release.files();
  const Bytes& phases = files.at("R_ACTE_IVITE_PHASE");
  const std::size_t header = phases[8] | phases[9] << 8;
  const std::size_t length = phases[10] | phases[11] << 8;
  Bytes head(phases.begin(), phases.begin() + static_cast<std::ptrdiff_t>(header));
  for (int i = 0; i < 4; ++i) head[4 + i] = static_cast<std::uint8_t>(declared >> (8 * i));
  std::string run;
  const std::size_t per_run = std::max<std::size_t>(1, (std::size_t{1} << 20) / length);
  // The last record: the first act has an earlier version, whose phases the import leaves out.
  const std::size_t count = phases[4] | phases[5] << 8 | phases[6] << 16 | std::size_t{phases[7]} << 24;
  const std::size_t last = header + (count - 1) * length;
  for (std::size_t i = 0; i < per_run; ++i) run.append(reinterpret_cast<const char*>(&phases[last]), length);
  files.erase("R_ACTE_IVITE_PHASE");

  zip::Writer writer({.level = 9});
  bool ok = !release.text || writer.add("R_ACTE.txt", *release.text).has_value();
  for (const auto& [name, bytes] : files) ok = ok && writer.add(name + ".dbf", bytes).has_value();
  ok = ok && writer.begin("R_ACTE_IVITE_PHASE.dbf").has_value() &&
       writer.write(std::span<const std::uint8_t>(head)).has_value();
  for (std::size_t done = 0; ok && done < records; done += per_run) {
    ok = writer.write(std::string_view(run).substr(0, std::min(per_run, records - done) * length)).has_value();
  }
  ok = ok && writer.end().has_value();
  auto bytes = writer.finish();
  if (!ok || !bytes) std::abort();
  return std::move(*bytes);
}

}  // namespace ccam::testing
