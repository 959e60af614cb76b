// Builds the built-in snapshot: from the readable stand-in reference; from the CNAM tariff
// table (CSV) over the rules and labels of a file in the stand-in's syntax and the reading
// of its modifiers (release_table.h); or from the ZIP
// archives of an official release imported as the application imports one (the same
// limits), keeping its history from SINCE (YYYY-MM-DD) on.
//   ccam_make_snapshot STANDIN.txt OUTPUT.ccam
//   ccam_make_snapshot --table RULES.txt MODIFIERS.txt TABLE.csv OUTPUT.ccam
//   ccam_make_snapshot --release SINCE OUTPUT.ccam ARCHIVE.zip...
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "ingest/entry.h"
#include "release_table.h"
#include "standin.h"
#include "storage/snapshot.h"

namespace {

// Binary mode keeps the bytes as they are on disk, which the archives need. An empty file gives an
// empty string, while one that cannot be opened gives nothing.
std::optional<std::string> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reads the archives into memory in the order of the command line and imports them in one call.
// Each failure is reported here on stderr, so main has only to turn an empty result into exit
// status 1; from_table works the same way.
std::optional<ccam::domain::Nomenclature> from_release(const char* since_text, int count, char** paths) {
  const auto since = ccam::domain::Date::parse(since_text);
  if (!since) {
    std::fprintf(stderr, "ccam_make_snapshot: %s is not a date (YYYY-MM-DD)\n", since_text);
    return std::nullopt;
  }
  std::vector<std::vector<std::uint8_t>> archives;
  for (int i = 0; i < count; ++i) {
    const auto bytes = read_file(paths[i]);
    if (!bytes) {
      std::fprintf(stderr, "ccam_make_snapshot: cannot read %s\n", paths[i]);
      return std::nullopt;
    }
    // Copying through iterators turns each char into an unsigned byte: a char of -1 becomes 255.
    archives.emplace_back(bytes->begin(), bytes->end());
  }
  auto reference = ccam::ingest::from_archives(archives, *since, ccam::ingest::kReleaseLimits);
  if (!reference) {
    std::fprintf(stderr, "ccam_make_snapshot: %s\n", reference.error().message().c_str());
    return std::nullopt;
  }
  const auto& release = reference->release();
  // The temporary string behind the release number lives until the end of the whole printf call,
  // so its c_str() is still valid when it is printed.
  std::printf("CCAM release %s: %zu acts, effective %s, history from %s\n",
              release.number ? std::to_string(*release.number).c_str() : "without a number",
              reference->acts().size(), release.effective_date.to_string().c_str(),
              release.history_start.to_string().c_str());
  // Moves the reference out of the result, so `release`, which points into it, must not be used
  // from here on.
  return std::move(reference).value();
}

std::optional<ccam::domain::Nomenclature> from_table(const char* rules_path, const char* readings_path,
                                                     const char* table_path) {
  const auto rules_text = read_file(rules_path);
  const auto readings_text = read_file(readings_path);
  const auto table = read_file(table_path);
  if (!rules_text || !readings_text || !table) {
    // The first unreadable path in argument order is the one named, even when several are missing.
    std::fprintf(stderr, "ccam_make_snapshot: cannot read %s\n",
                 !rules_text      ? rules_path
                 : !readings_text ? readings_path
                                  : table_path);
    return std::nullopt;
  }
  auto base = ccam::tools::parse_standin(*rules_text);
  if (!base) {
    std::fprintf(stderr, "%s:%s\n", rules_path, base.error().c_str());
    return std::nullopt;
  }
  auto readings = ccam::tools::parse_readings(*readings_text, readings_path);
  if (!readings) {
    // Unlike the two other errors here, this one gets no path in front: parse_readings already
    // starts its message with the name it was given.
    std::fprintf(stderr, "%s\n", readings.error().c_str());
    return std::nullopt;
  }
  auto reference = ccam::tools::read_tariff_table(*table, *base, *readings);
  if (!reference) {
    std::fprintf(stderr, "%s:%s\n", table_path, reference.error().c_str());
    return std::nullopt;
  }
  return std::move(reference).value();
}

}  // namespace

int main(int argc, char** argv) {
  // At least five arguments means the program, the option, SINCE, OUTPUT and one archive or more;
  // the archives are then the argc - 4 arguments from argv[4] on.
  const bool release = argc >= 5 && std::string(argv[1]) == "--release";
  const bool table = argc == 6 && std::string(argv[1]) == "--table";
  if (argc != 3 && !release && !table) {
    std::fprintf(stderr,
                 "usage: ccam_make_snapshot STANDIN.txt OUTPUT.ccam\n"
                 "       ccam_make_snapshot --table RULES.txt MODIFIERS.txt TABLE.csv OUTPUT.ccam\n"
                 "       ccam_make_snapshot --release SINCE OUTPUT.ccam ARCHIVE.zip...\n");
    // Status 2 stands for a wrong command line, 1 for a failure to read, build or write.
    return 2;
  }
  const char* output = release ? argv[3] : table ? argv[5] : argv[2];
  std::optional<ccam::domain::Nomenclature> reference;
  if (table) {
    reference = from_table(argv[2], argv[3], argv[4]);
    if (!reference) return 1;
  } else if (release) {
    reference = from_release(argv[2], argc - 4, argv + 4);
    if (!reference) return 1;
  } else {
    const auto text = read_file(argv[1]);
    if (!text) {
      std::fprintf(stderr, "ccam_make_snapshot: cannot read %s\n", argv[1]);
      return 1;
    }
    auto parsed = ccam::tools::parse_standin(*text);
    if (!parsed) {
      std::fprintf(stderr, "%s:%s\n", argv[1], parsed.error().c_str());
      return 1;
    }
    reference = std::move(parsed).value();
  }
  // Encoding and the check of the round trip come before the output is opened, because opening
  // truncates it: a failure up to here leaves an earlier snapshot as it was.
  const auto bytes = ccam::storage::encode(*reference);
  // The embedded bytes must decode to what was read.
  auto back = ccam::storage::decode(bytes);
  if (!back || !(*back == *reference)) {
    std::fprintf(stderr, "ccam_make_snapshot: the snapshot does not decode to the reference read\n");
    return 1;
  }
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what the stream still buffers and records a failure in its state, so the test
  // has to follow it; tested earlier, a full disk could go unnoticed.
  out.close();
  if (!out) {
    std::fprintf(stderr, "ccam_make_snapshot: cannot write %s\n", output);
    return 1;
  }
  return 0;
}
