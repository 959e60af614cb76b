// Our inflater on arbitrary streams: in Deflate64 mode it must end or fail cleanly; in
// plain-Deflate mode it must accept exactly what zlib's raw inflate accepts and produce
// the same bytes.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "zip/inflate.h"

namespace {

constexpr std::size_t kCap = std::size_t{1} << 18;

enum class Outcome { accepted, refused, too_long };

Outcome ours(const std::uint8_t* data, std::size_t size, zip::InflateMode mode, std::vector<std::uint8_t>& out) {
  zip::Inflater inflater({data, size}, mode);
  std::uint8_t piece[3000];
  for (;;) {
    auto n = inflater.read(piece);
    if (!n) return Outcome::refused;
    // An empty read counts as the end only if the inflater says it finished; the value after the
    // comma just gives the conditional its type.
    if (*n == 0) return inflater.finished() ? Outcome::accepted : (std::abort(), Outcome::refused);
    out.insert(out.end(), piece, piece + *n);
    if (out.size() > kCap) return Outcome::too_long;
  }
}

Outcome zlibs(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out) {
  z_stream zs{};
  // Negative window bits select raw Deflate with a 32 KiB window, so zlib expects no header or
  // checksum.
  if (inflateInit2(&zs, -15) != Z_OK) std::abort();
  zs.next_in = const_cast<Bytef*>(data);
  zs.avail_in = static_cast<uInt>(size);
  std::uint8_t piece[5000];
  Outcome outcome = Outcome::refused;
  for (;;) {
    zs.next_out = piece;
    zs.avail_out = sizeof piece;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    // Appended before `rc` is checked, so bytes produced ahead of an error still enter the prefix
    // comparison.
    out.insert(out.end(), piece, piece + (sizeof piece - zs.avail_out));
    if (rc == Z_STREAM_END) {
      outcome = Outcome::accepted;
      break;
    }
    if (out.size() > kCap) {
      outcome = Outcome::too_long;
      break;
    }
    // A truncated stream ends here too: with no input left, inflate makes no progress and returns
    // Z_BUF_ERROR, and the outcome stays refused.
    if (rc != Z_OK) break;
  }
  inflateEnd(&zs);
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> wide;
  ours(data, size, zip::InflateMode::deflate64, wide);

  std::vector<std::uint8_t> mine;
  std::vector<std::uint8_t> theirs;
  const Outcome a = ours(data, size, zip::InflateMode::deflate, mine);
  const Outcome b = zlibs(data, size, theirs);
  const std::size_t common = std::min(mine.size(), theirs.size());
  if (!std::equal(mine.begin(), mine.begin() + static_cast<std::ptrdiff_t>(common), theirs.begin())) std::abort();
  // Near the cap the outcomes may differ for a valid stream: with 263,000 bytes of output, zlibs
  // gets its last piece together with Z_STREAM_END and accepts before testing the cap, while ours
  // returns too_long once past 262,144.
  if (a == Outcome::too_long || b == Outcome::too_long) return 0;
  if (a != b) std::abort();
  if (a == Outcome::accepted && mine != theirs) std::abort();
  return 0;
}
