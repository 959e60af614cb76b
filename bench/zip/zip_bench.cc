// Inflate speed on a table-like file of 8 MiB (codes, dates, labels): zlib's inflate on
// its own Deflate stream; our inflater on the same stream (plain mode); and our inflater
// on the Deflate64 stream 7-Zip makes of the same file (skipped without /usr/bin/7zz).
// The goal: Deflate64 at least half as fast as zlib.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/temp_folder.h"
#include "zip/inflate.h"
#include "zip/reader.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes& table() {
  static const Bytes data = [] {
    std::string text;
    std::uint32_t x = 12345;
    static const char* const kWords[] = {"Exérèse", "de", "lésion", "superficielle", "de la peau", "par abord",
                                         "direct", "Réparation", "du tendon", "fléchisseur", "sur un rayon", "de la main"};
    // Whole records are appended until the size reaches 8 MiB, so the text may run over by part of
    // a record. Code that needs the exact length must ask table().size().
    while (text.size() < (std::size_t{8} << 20)) {
      x = x * 1103515245 + 12345;
      char code[32];
      // Fifteen characters: three letters, an A, three digits, then a date with a year from 2010
      // to 2024, a month from 01 to 12 and day 01.
      std::snprintf(code, sizeof code, "%c%c%cA%03u20%02u%02u01", 'A' + (x >> 8) % 26, 'A' + (x >> 13) % 26,
                    'A' + (x >> 18) % 26, (x >> 4) % 1000, 10 + (x >> 22) % 15, 1 + (x >> 26) % 12);
      text += code;
      for (int w = 0; w < 6; ++w) {
        x = x * 1103515245 + 12345;
        text += kWords[(x >> 16) % 12];
        text += ' ';
      }
      // x >> 27 leaves 0 to 31, and the remainder by 20 is 0 to 19, so the padding is 11 to 30
      // spaces and the count cannot go below zero.
      text.append(30 - (x >> 27) % 20, ' ');
    }
    return Bytes(text.begin(), text.end());
  }();
  return data;
}

Bytes zlib_stream() {
  const Bytes& data = table();
  z_stream zs{};
  // Negative window bits ask for raw Deflate with a 32 KiB window and no zlib header or trailer.
  // BM_ZlibInflate must pass the same -15 to read it back.
  deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives room for the worst case, which lets a single Z_FINISH call complete the
  // stream; any other outcome aborts.
  Bytes out(deflateBound(&zs, data.size()));
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  if (deflate(&zs, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// The Deflate64 entry of a 7-Zip archive of the table, empty without 7-Zip.
Bytes deflate64_stream() {
  if (!std::filesystem::exists("/usr/bin/7zz")) return {};
  bench::TempFolder folder;
  const auto dir = folder.file().parent_path();
  {
    // The braces close the file, and so flush it, before 7-Zip reads it.
    std::ofstream out(dir / "table.dbf", std::ios::binary);
    out.write(reinterpret_cast<const char*>(table().data()), static_cast<std::streamsize>(table().size()));
  }
  const std::string command =
      "cd '" + dir.string() + "' && /usr/bin/7zz a -tzip -mm=Deflate64 t.zip table.dbf >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream in(dir / "t.zip", std::ios::binary);
  const Bytes archive((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto opened = zip::Archive::open(archive);
  // Method 9 is Deflate64 in the ZIP format. An archive with another method or more than one entry
  // gives an empty result, as a failed command does.
  if (!opened || opened->entries().size() != 1 || opened->entries()[0].method != 9) return {};
  // The stream itself: the local header's length is known once the entry is located.
  const auto& e = opened->entries()[0];
  const std::uint8_t* h = archive.data() + e.local_offset;
  // A local header has 30 fixed bytes, then the name and the extra field, whose little-endian
  // lengths sit at offsets 26 and 28. With the 9-byte name table.dbf and no extra field, the data
  // would start 39 bytes after the header.
  const std::size_t start = e.local_offset + 30 + (h[26] | h[27] << 8) + (h[28] | h[29] << 8);
  return Bytes(archive.begin() + static_cast<std::ptrdiff_t>(start),
               archive.begin() + static_cast<std::ptrdiff_t>(start + e.compressed_size));
}

void BM_ZlibInflate(benchmark::State& state) {
  const Bytes stream = zlib_stream();
  Bytes piece(64 * 1024);
  for (auto _ : state) {
    z_stream zs{};
    inflateInit2(&zs, -15);
    zs.next_in = const_cast<Bytef*>(stream.data());
    zs.avail_in = static_cast<uInt>(stream.size());
    int rc;
    do {
      // The same 64 KiB piece is overwritten each round, so the output is never kept whole;
      // run_ours reads in pieces of the same size, which keeps the two comparable.
      zs.next_out = piece.data();
      zs.avail_out = static_cast<uInt>(piece.size());
      rc = inflate(&zs, Z_NO_FLUSH);
    } while (rc == Z_OK);
    if (rc != Z_STREAM_END) state.SkipWithError("zlib failed");
    inflateEnd(&zs);
  }
  // Counted in expanded bytes, as in run_ours, so the speeds compare directly even though the
  // Deflate and Deflate64 streams differ in length.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * table().size()));
}
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);

void run_ours(benchmark::State& state, const Bytes& stream, zip::InflateMode mode) {
  Bytes piece(64 * 1024);
  for (auto _ : state) {
    zip::Inflater inflater(stream, mode);
    std::size_t total = 0;
    for (;;) {
      auto n = inflater.read(piece);
      if (!n) {
        state.SkipWithError("inflate failed");
        return;
      }
      // A read of zero bytes is the end of the stream, while an error comes back as an empty
      // result above.
      if (*n == 0) break;
      total += *n;
    }
    if (total != table().size()) state.SkipWithError("wrong size");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * table().size()));
}

// The stream is made as an argument, before the timed loop starts, and the temporary lives until
// run_ours returns, so the reference held by the inflater stays valid.
void BM_OursDeflate(benchmark::State& state) { run_ours(state, zlib_stream(), zip::InflateMode::deflate); }
BENCHMARK(BM_OursDeflate)->Unit(benchmark::kMillisecond);

void BM_OursDeflate64(benchmark::State& state) {
  const Bytes stream = deflate64_stream();
  // Stops before an empty stream reaches the inflater; the other two benchmarks still run.
  if (stream.empty()) {
    state.SkipWithError("no Deflate64 stream: /usr/bin/7zz (Debian package 7zip) is missing");
    return;
  }
  run_ours(state, stream, zip::InflateMode::deflate64);
}
BENCHMARK(BM_OursDeflate64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
