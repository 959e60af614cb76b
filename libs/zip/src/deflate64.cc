/*
 * Decodes raw deflate and Deflate64 streams into a ring buffer and hands the output out in pieces
 * of the size the caller asks for. read() copies pending bytes from the ring and calls run() when
 * none are left; run() moves through the phases, from block header to stored or coded data and
 * back, until 64 KiB are pending or the stream ends. Bits come through refill(), bits() and
 * decode(), which share one 64-bit buffer. The running totals produced and delivered tie both
 * sides together: their difference is what is pending. An error from run() goes through fail() and
 * is repeated by later reads.
 */
#include <algorithm>
#include <bit>
#include <cstring>

#include "zip/inflate.h"

namespace zip {

namespace {

// refill() copies eight input bytes straight into a word and needs the first of them in the lowest
// bits.
static_assert(std::endian::native == std::endian::little, "the bit reader loads little-endian words");

using result::Result;
using result::unexpected;

// The table has 1024 entries; codes of 11 to 15 bits are found by slow().
constexpr unsigned kLutBits = 10;
constexpr unsigned kMaxBits = 15;
// History of 64 KiB plus up to 64 KiB produced and not yet delivered.
constexpr std::size_t kRingSize = std::size_t{1} << 17;
// The size is a power of two, so masking an ever-growing byte count gives its place in the ring.
constexpr std::size_t kRingMask = kRingSize - 1;
constexpr std::size_t kMaxPending = std::size_t{1} << 16;

// Indexed by symbol - 257. Symbol 266 is entry 9: base 13 with 1 extra bit, so length 13 or 14.
// The last entry serves symbol 285 in plain deflate only; run() handles it apart in Deflate64.
constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// The last entry with its 14 extra bits reaches 49,153 + 16,383 = 65,536, the whole Deflate64
// window. Entries 30 and 31 are refused in plain deflate.
constexpr std::uint32_t kDistBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                         49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                         2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::uint8_t kDistExtra[32] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                         7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// The order in which a dynamic block sends the lengths of its code-length code. Lengths left off
// the end count as zero.
constexpr std::uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// A canonical Huffman code: a direct table for codes up to kLutBits long, and the counts
// and sorted symbols to walk the longer ones.
struct Huffman {
  // Indexed by the next 10 bits of input. Symbol 65 with an 8-bit code is stored as 65 * 16 + 8 =
  // 1048; a real entry is never 0 because its length is at least 1.
  std::uint16_t lut[1u << kLutBits];  // (symbol << 4) | length; 0 when longer or absent
  std::uint16_t count[kMaxBits + 1];
  std::uint16_t symbol[288];

  // False for an over-subscribed set, or an incomplete one unless it is a single code of
  // one bit (allowed for literal/length and distance codes). An empty set builds and
  // fails when first used.
  bool build(const std::uint8_t* lengths, unsigned n, bool single_allowed) {
    std::fill(std::begin(count), std::end(count), 0);
    // Lengths must be at most 15 and n at most 288, the sizes of the arrays they index.
    for (unsigned i = 0; i < n; ++i) ++count[lengths[i]];
    count[0] = 0;
    unsigned max = kMaxBits;
    while (max > 0 && count[max] == 0) --max;
    // Cleared before the early return, so that an empty set finds nothing in the table, falls
    // through to slow() and gets -1.
    std::fill(std::begin(lut), std::end(lut), 0);
    if (max == 0) return true;
    // Counts the codes still free at each length. Lengths 1, 2, 2 give 2 - 1 = 1, then 2 - 2 = 0,
    // a complete set; three codes of one bit give -1.
    int left = 1;
    for (unsigned len = 1; len <= kMaxBits; ++len) {
      left = left * 2 - count[len];
      if (left < 0) return false;
    }
    if (left > 0 && !(single_allowed && max == 1)) return false;

    std::uint16_t offset[kMaxBits + 2];
    offset[1] = 0;
    for (unsigned len = 1; len <= kMaxBits; ++len) offset[len + 1] = offset[len] + count[len];
    // A moving copy for the sort; offset itself must stay intact, as the table below is filled
    // from it.
    std::uint16_t next[kMaxBits + 2];
    std::copy(std::begin(offset), std::end(offset), std::begin(next));
    // Going through the symbols in ascending order keeps them sorted within each length, as
    // canonical codes require.
    for (unsigned s = 0; s < n; ++s) {
      if (lengths[s] != 0) symbol[next[lengths[s]]++] = static_cast<std::uint16_t>(s);
    }
    // Canonical codes in order of (length, symbol), bit-reversed for LSB-first reading.
    unsigned code = 0;
    for (unsigned len = 1; len <= kLutBits; ++len) {
      for (unsigned k = 0; k < count[len]; ++k, ++code) {
        const std::uint16_t s = symbol[offset[len] + k];
        unsigned reversed = 0;
        // Codes are sent highest bit first but the buffer is read from its lowest bit, so the code
        // 110 is looked up as 011.
        for (unsigned b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
        // The bits above a short code may be anything, so its entry is repeated for each of their
        // values: an 8-bit code fills 1024 / 256 = 4 entries.
        for (unsigned at = reversed; at < (1u << kLutBits); at += 1u << len) {
          lut[at] = static_cast<std::uint16_t>((s << 4) | len);
        }
      }
      code <<= 1;
    }
    return true;
  }

  // Decodes from up to 15 peeked bits; returns the symbol and sets `used`, or -1.
  int slow(std::uint64_t bits, unsigned& used) const {
    // first is the lowest code of the current length and index the place of its symbol. With
    // lengths 1, 2, 2 and input bits 1, 1: at length 1, code 1 lies past the only code, so index
    // becomes 1 and first 2; at length 2, code 3 falls within the two codes and gives symbol[1 + 3
    // - 2], the third symbol.
    int code = 0;
    int first = 0;
    int index = 0;
    for (unsigned len = 1; len <= kMaxBits; ++len) {
      code |= static_cast<int>((bits >> (len - 1)) & 1u);
      const int c = count[len];
      if (code - c < first) {
        used = len;
        return symbol[index + (code - first)];
      }
      index += c;
      first = (first + c) << 1;
      code <<= 1;
    }
    // Reached only for bits that no code covers, which takes an incomplete or empty set.
    return -1;
  }
};

enum class Phase : std::uint8_t { header, stored, block, done, failed };

}  // namespace

struct Inflater::State {
  // Borrowed, so the input must stay alive and unchanged while the inflater is in use.
  std::span<const std::uint8_t> in;
  InflateMode mode;
  // The next byte to load, which runs ahead of decoding by the whole bytes still in bitbuf.
  std::size_t pos = 0;
  std::uint64_t bitbuf = 0;
  unsigned bitcount = 0;
  std::size_t padded = 0;  // zero bytes supplied past the end of the input

  Phase phase = Phase::header;
  bool final_block = false;
  // Totals since the start of the stream, not ring positions; they are masked when used.
  std::uint64_t produced = 0;
  std::uint64_t delivered = 0;
  // The rest of a match that did not fit in the pending space; run() finishes it before it decodes
  // anything more.
  std::size_t copy_len = 0;
  std::size_t copy_dist = 0;
  std::size_t stored_left = 0;
  std::size_t consumed = 0;
  std::string failure;

  // The tables of the current block, not owned: they point at either the dynamic or the fixed pair
  // below.
  const Huffman* lit = nullptr;
  const Huffman* dist = nullptr;
  std::unique_ptr<Huffman> dyn_lit = std::make_unique<Huffman>();
  std::unique_ptr<Huffman> dyn_dist = std::make_unique<Huffman>();
  std::unique_ptr<Huffman> fixed_lit;
  std::unique_ptr<Huffman> fixed_dist;
  std::unique_ptr<std::uint8_t[]> ring = std::make_unique<std::uint8_t[]>(kRingSize);

  State(std::span<const std::uint8_t> input, InflateMode m) : in(input), mode(m) {}

  // Leaves at least 56 bits in the buffer, enough for a 15-bit code and 16 extra bits without
  // another load.
  void refill() {
    if (pos + 8 <= in.size()) {
      std::uint64_t word;
      std::memcpy(&word, in.data() + pos, 8);
      bitbuf |= word << bitcount;
      // Counts only the whole bytes that fit: with 10 bits held, 6 bytes are taken and 10 | 56 =
      // 58 bits are held. Bits of the next byte may already lie above the count; the next refill
      // ORs the same bits onto them, which changes nothing.
      pos += (63 - bitcount) >> 3;
      bitcount |= 56;
      return;
    }
    while (bitcount <= 56) {
      if (pos < in.size()) {
        bitbuf |= std::uint64_t{in[pos++]} << bitcount;
      } else {
        // Zeros are supplied so that a short last code can still be looked up. They sit at the top
        // of the buffer, so with 2 padded bytes and 12 bits left, 4 made-up bits have been used,
        // and overrun() reports it.
        ++padded;
      }
      bitcount += 8;
    }
  }

  // Bits read past the end of the input were zeros made up by refill().
  bool overrun() const { return padded != 0 && bitcount < 8 * padded; }

  std::uint32_t bits(unsigned n) {
    if (bitcount < n) refill();
    // With n = 0 the mask is empty, so codes without extra bits can call this too: it returns 0
    // and takes nothing.
    const auto v = static_cast<std::uint32_t>(bitbuf & ((std::uint64_t{1} << n) - 1));
    bitbuf >>= n;
    bitcount -= n;
    return v;
  }

  // Decodes one symbol; at least 15 bits must be buffered.
  int decode(const Huffman& h) {
    const std::uint16_t e = h.lut[bitbuf & ((1u << kLutBits) - 1)];
    if (e != 0) {
      const unsigned len = e & 15u;
      bitbuf >>= len;
      bitcount -= len;
      return e >> 4;
    }
    // A zero entry means a longer code or none. On failure no bits are taken.
    unsigned used = 0;
    const int s = h.slow(bitbuf, used);
    if (s >= 0) {
      bitbuf >>= used;
      bitcount -= used;
    }
    return s;
  }

  Result<std::size_t, std::string> fail(std::string text) {
    phase = Phase::failed;
    // Kept so that read() can return the same text on later calls.
    failure = std::move(text);
    return unexpected(failure);
  }

  // The caller must have checked space() first.
  void put(std::uint8_t b) { ring[produced++ & kRingMask] = b; }

  // The distance must be from 1 to produced, and n at most space().
  void copy_match(std::size_t distance, std::size_t n) {
    std::uint8_t* r = ring.get();
    const std::size_t dst = produced & kRingMask;
    const std::size_t src = (produced - distance) & kRingMask;
    // The fast copies need both ranges to lie in the ring without wrapping; otherwise each index
    // is masked.
    if (dst + n <= kRingSize && src + n <= kRingSize) {
      if (distance >= n) {
        std::memcpy(r + dst, r + src, n);
      } else if (distance == 1) {
        std::memset(r + dst, r[src], n);
      } else {
        // An overlapping match repeats bytes it has just written, so it must go forward byte by
        // byte: after "ab", distance 2 and length 5 give "ababa".
        for (std::size_t i = 0; i < n; ++i) r[dst + i] = r[src + i];
      }
    } else {
      for (std::size_t i = 0; i < n; ++i) r[(dst + i) & kRingMask] = r[(src + i) & kRingMask];
    }
    produced += n;
  }

  // What run() may still add before 64 KiB are pending; 0 makes it stop.
  std::size_t space() const { return kMaxPending - static_cast<std::size_t>(produced - delivered); }

  void use_fixed() {
    // Built on first use and kept, since these tables are the same for each fixed block.
    if (!fixed_lit) {
      std::uint8_t lengths[288];
      std::fill(lengths, lengths + 144, 8);
      std::fill(lengths + 144, lengths + 256, 9);
      // Symbols 286 and 287 get codes only to complete the set; run() refuses them as it does
      // distance codes 30 and 31 in plain deflate.
      std::fill(lengths + 256, lengths + 280, 7);
      std::fill(lengths + 280, lengths + 288, 8);
      fixed_lit = std::make_unique<Huffman>();
      fixed_lit->build(lengths, 288, true);
      std::fill(lengths, lengths + 32, 5);
      fixed_dist = std::make_unique<Huffman>();
      fixed_dist->build(lengths, 32, true);
    }
    lit = fixed_lit.get();
    dist = fixed_dist.get();
  }

  Result<void, std::string> read_dynamic() {
    const unsigned nlen = bits(5) + 257;
    const unsigned ndist = bits(5) + 1;
    const unsigned ncode = bits(4) + 4;
    // The 5-bit fields can give up to 288 and 32, so the counts are checked before anything is
    // stored.
    if (nlen > 286 || ndist > (mode == InflateMode::deflate64 ? 32u : 30u)) {
      return unexpected(std::string("too many length or distance codes"));
    }
    std::uint8_t lengths[288 + 32] = {};
    for (unsigned i = 0; i < ncode; ++i) lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(bits(3));
    if (overrun()) return unexpected(std::string("the compressed data ends early"));
    // This table is overwritten by the literal/length code further down, so its last use must come
    // before that build.
    Huffman& codes = *dyn_lit;  // borrowed for the code-length code
    if (!codes.build(lengths, 19, false)) return unexpected(std::string("invalid code-length code"));
    std::uint8_t all[288 + 32] = {};
    unsigned at = 0;
    // Literal/length and distance lengths form one sequence, and a repeat may run from the first
    // group into the second.
    while (at < nlen + ndist) {
      refill();
      const int s = decode(codes);
      if (s < 0) return unexpected(std::string("invalid code-length code"));
      if (s < 16) {
        all[at++] = static_cast<std::uint8_t>(s);
        continue;
      }
      unsigned repeat = 0;
      std::uint8_t value = 0;
      // Symbol 16 repeats the previous length 3 to 6 times, 17 writes 3 to 10 zeros and 18 writes
      // 11 to 138.
      if (s == 16) {
        if (at == 0) return unexpected(std::string("a length repeat has nothing to repeat"));
        value = all[at - 1];
        repeat = 3 + bits(2);
      } else if (s == 17) {
        repeat = 3 + bits(3);
      } else {
        repeat = 11 + bits(7);
      }
      // Also keeps the fill inside the array: the two counts add up to at most 286 + 32 = 318 of
      // its 320 places.
      if (at + repeat > nlen + ndist) return unexpected(std::string("a length repeat runs past the codes"));
      std::fill(all + at, all + at + repeat, value);
      at += repeat;
    }
    // One check after the loop is enough: each symbol adds at least one length, so the loop ends
    // even on made-up zeros.
    if (overrun()) return unexpected(std::string("the compressed data ends early"));
    if (all[256] == 0) return unexpected(std::string("the block has no end-of-block code"));
    if (!dyn_lit->build(all, nlen, true)) return unexpected(std::string("invalid literal/length code"));
    if (!dyn_dist->build(all + nlen, ndist, true)) return unexpected(std::string("invalid distance code set"));
    lit = dyn_lit.get();
    dist = dyn_dist.get();
    return {};
  }

  // Produces output until 64 KiB are pending or the stream ends.
  Result<void, std::string> run() {
    const bool wide = mode == InflateMode::deflate64;
    while (space() != 0) {
      // Comes before the phases because a match cut short by a full buffer must be completed
      // before the next symbol or block.
      if (copy_len != 0) {
        const std::size_t n = std::min(copy_len, space());
        copy_match(copy_dist, n);
        copy_len -= n;
        continue;
      }
      switch (phase) {
        case Phase::done:
        case Phase::failed:
          return {};
        case Phase::header: {
          final_block = bits(1) != 0;
          const unsigned type = bits(2);
          if (overrun()) return unexpected(std::string("the compressed data ends early"));
          if (type == 0) {
            // Back to a byte boundary: return the whole buffered bytes to the input.
            bitbuf >>= bitcount & 7u;
            bitcount &= ~7u;
            const std::size_t buffered = bitcount / 8;
            if (buffered < padded) return unexpected(std::string("the compressed data ends early"));
            // Only real input bytes are given back: with pos at 20 and 4 bytes buffered, none of
            // them padding, reading goes on at 16.
            pos -= buffered - padded;
            padded = 0;
            bitbuf = 0;
            bitcount = 0;
            if (in.size() - pos < 4) return unexpected(std::string("the compressed data ends early"));
            const unsigned len = in[pos] | in[pos + 1] << 8;
            const unsigned nlen = in[pos + 2] | in[pos + 3] << 8;
            pos += 4;
            // The second length must be the bitwise complement of the first. A length of 0 is
            // valid and ends the block at once.
            if ((len ^ 0xFFFFu) != nlen) return unexpected(std::string("invalid stored block lengths"));
            stored_left = len;
            phase = Phase::stored;
          } else if (type == 1) {
            use_fixed();
            phase = Phase::block;
          } else if (type == 2) {
            auto header = read_dynamic();
            if (!header) return header;
            phase = Phase::block;
          } else {
            return unexpected(std::string("invalid block type"));
          }
          break;
        }
        case Phase::stored: {
          // Tested before the end of the input, so a block that finishes exactly on the last byte
          // is not an error.
          if (stored_left == 0) {
            end_block();
            break;
          }
          if (pos == in.size()) return unexpected(std::string("the compressed data ends early"));
          std::size_t n = std::min({stored_left, space(), in.size() - pos});
          const std::size_t dst = produced & kRingMask;
          // Stops at the end of the ring; the next round copies the rest from its start.
          n = std::min(n, kRingSize - dst);
          std::memcpy(ring.get() + dst, in.data() + pos, n);
          pos += n;
          produced += n;
          stored_left -= n;
          break;
        }
        case Phase::block: {
          const Huffman& lt = *lit;
          const Huffman& dt = *dist;
          while (space() != 0) {
            refill();
            const int s = decode(lt);
            if (s < 0) return unexpected(std::string("invalid literal/length code"));
            if (s < 256) {
              // Checked before the byte is stored, so a literal decoded from made-up zeros never
              // becomes output.
              if (overrun()) return unexpected(std::string("the compressed data ends early"));
              put(static_cast<std::uint8_t>(s));
              continue;
            }
            if (s == 256) {
              if (overrun()) return unexpected(std::string("the compressed data ends early"));
              end_block();
              // Leaves only the inner loop; the outer one goes on with the phase that end_block()
              // chose.
              break;
            }
            if (s > 285) return unexpected(std::string("invalid literal/length code"));
            std::size_t length;
            if (s == 285 && wide) {
              length = 3 + bits(16);
            } else {
              length = kLengthBase[s - 257] + bits(kLengthExtra[s - 257]);
            }
            // decode() does not load bits itself, so the buffer is topped up before the distance
            // code.
            refill();
            const int d = decode(dt);
            if (d < 0 || (d >= 30 && !wide)) return unexpected(std::string("invalid distance code"));
            const std::size_t distance = kDistBase[d] + bits(kDistExtra[d]);
            if (overrun()) return unexpected(std::string("the compressed data ends early"));
            // Before that many bytes exist, the ring holds no output there.
            if (distance > produced) return unexpected(std::string("a distance reaches before the start"));
            // A match may not fit: with 65,000 bytes pending, one of 1,000 copies 536 now and
            // leaves 464 for copy_len.
            const std::size_t n = std::min(length, space());
            copy_match(distance, n);
            if (n < length) {
              copy_len = length - n;
              copy_dist = distance;
              break;
            }
          }
          break;
        }
      }
    }
    return {};
  }

  void end_block() {
    if (!final_block) {
      phase = Phase::header;
      return;
    }
    phase = Phase::done;
    // Whole unused input bytes still in the buffer are not counted, and padding never is: with pos
    // at 100, 19 bits left and no padding, 98 bytes were used. A partly used byte counts as used.
    consumed = pos - (bitcount / 8 - std::min<std::size_t>(padded, bitcount / 8));
  }

  Result<std::size_t, std::string> read(std::span<std::uint8_t> out) {
    if (phase == Phase::failed) return unexpected(failure);
    std::size_t written = 0;
    // Goes on until out is full or the stream is done, so a short count means the end. An error in
    // run() fails the call at once, even if output came before it.
    while (written < out.size()) {
      if (produced == delivered) {
        if (phase == Phase::done) break;
        auto step = run();
        if (!step) return fail(std::move(step).error());
        // run() can succeed without output, as for an empty final block; the loop then looks at
        // the phase again.
        if (produced == delivered) continue;
      }
      const std::size_t from = delivered & kRingMask;
      std::size_t n = std::min<std::size_t>(produced - delivered, out.size() - written);
      // Pending bytes may wrap round the ring, in which case they are copied in two rounds.
      n = std::min(n, kRingSize - from);
      std::memcpy(out.data() + written, ring.get() + from, n);
      written += n;
      delivered += n;
    }
    return written;
  }
};

Inflater::Inflater(std::span<const std::uint8_t> input, InflateMode mode)
    : state_(std::make_unique<State>(input, mode)) {}
// Defined here, where State is a complete type, as destroying the unique_ptr requires.
Inflater::~Inflater() = default;
Inflater::Inflater(Inflater&&) noexcept = default;
Inflater& Inflater::operator=(Inflater&&) noexcept = default;

// Needs a live state_, so an inflater that was moved from must not be read.
Result<std::size_t, std::string> Inflater::read(std::span<std::uint8_t> out) { return state_->read(out); }

// Both conditions are needed: decoding can reach the end while up to 64 KiB still wait in the
// ring.
bool Inflater::finished() const { return state_->phase == Phase::done && state_->produced == state_->delivered; }

// Stays 0 until the final block has ended.
std::size_t Inflater::consumed() const { return state_->consumed; }

}  // namespace zip
