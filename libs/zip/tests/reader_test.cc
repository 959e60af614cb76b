/*
 * Checks the ZIP reader and the inflater on archives made by 7-Zip, archives from zip::Writer, and
 * archives and bit streams assembled by hand, with zlib as a second opinion. read_entries and
 * inflate_all drive the streams through small buffers and return the output or the first error.
 * Handmade and BitWriter produce input that the usual encoders do not, while Sample is one good
 * archive that the damage test alters field by field. Archive only views its bytes, so the tests
 * keep the buffer alive while they use one.
 */
#include "zip/reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "testing/result_matchers.h"
#include "testing/temp_folder.h"
#include "zip/inflate.h"
#include "zip/writer.h"

namespace {

using testing::HasSubstr;
using testing_support::run_command;
using testing_support::shell_quote;
using testing_support::TempFolder;
using Bytes = std::vector<std::uint8_t>;

// A fixed seed gives the same bytes on each run. They hardly compress, so shrinking has to come
// from repeats added on purpose.
Bytes random_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(gen());
  return out;
}

Bytes as_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Overwrites in place and needs both bytes to exist; append16 makes the room first. Bits above 16
// are dropped.
void put16(Bytes& b, std::size_t at, std::uint64_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(Bytes& b, std::size_t at, std::uint64_t v) {
  put16(b, at, v);
  put16(b, at + 2, v >> 16);
}
std::uint32_t get32(const Bytes& b, std::size_t at) {
  // The top byte is widened before its shift, as a value of 0x80 or more shifted by 24 would not
  // fit a signed int.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
void append16(Bytes& b, std::uint64_t v) {
  b.resize(b.size() + 2);
  put16(b, b.size() - 2, v);
}
void append32(Bytes& b, std::uint64_t v) {
  b.resize(b.size() + 4);
  put32(b, b.size() - 4, v);
}
// Low half first, in little-endian order; append32 ignores the upper bits of v.
void append64(Bytes& b, std::uint64_t v) {
  append32(b, v);
  append32(b, v >> 32);
}

// Every entry of an archive, read through small pieces so that streams resume often.
result::Result<std::vector<Bytes>, zip::ReadError> read_entries(const Bytes& bytes) {
  RESULT_TRY(const auto archive, zip::Archive::open(bytes));
  std::vector<Bytes> out;
  for (std::size_t i = 0; i < archive.entries().size(); ++i) {
    RESULT_TRY(auto stream, archive.open_entry(i));
    Bytes data;
    std::uint8_t piece[7919];
    for (;;) {
      RESULT_TRY(const std::size_t n, stream.read(piece));
      if (n == 0) break;
      data.insert(data.end(), piece, piece + n);
    }
    out.push_back(std::move(data));
  }
  return out;
}

// Runs the inflater alone, with no archive around it, and gives the whole output or the error
// text.
result::Result<Bytes, std::string> inflate_all(const Bytes& stream, zip::InflateMode mode) {
  zip::Inflater inflater(stream, mode);
  Bytes out;
  std::uint8_t piece[4096];
  for (;;) {
    RESULT_TRY(const std::size_t n, inflater.read(piece));
    if (n == 0) break;
    out.insert(out.end(), piece, piece + n);
  }
  return out;
}

// Test data that 7-Zip's Deflate64 encoder codes with distances past 32 KiB, long runs and
// stored blocks.
std::vector<std::pair<std::string, Bytes>> sample_files() {
  std::vector<std::pair<std::string, Bytes>> files;
  // A distance of 50,000 is beyond Deflate's window of 32,768 bytes but within Deflate64's 65,536.
  Bytes far = random_bytes(50'000, 1);
  far.insert(far.end(), far.begin(), far.end());  // the same 50,000 bytes again, 50,000 back
  files.emplace_back("far.bin", far);
  Bytes runs(300'000, 'a');
  // The result is 100,000 a, 70,000 b and 130,000 a: runs far longer than a single plain Deflate
  // match, which ends at 258 bytes.
  std::fill(runs.begin() + 100'000, runs.begin() + 170'000, 'b');
  files.emplace_back("runs.bin", runs);
  files.emplace_back("random.bin", random_bytes(200'000, 2));
  files.emplace_back("empty.txt", Bytes{});
  std::string text;
  // 10,007 is prime, so the numbers pass through each value from 0 to 10,006 before they repeat;
  // 40,000 lines make nearly four rounds.
  for (int i = 0; i < 40'000; ++i) text += "acte " + std::to_string(i * 7919 % 10007) + " séance\n";
  files.emplace_back("dossier/texte.txt", as_bytes(text));
  return files;
}

TEST(ZipReader, ReadsWhatSevenZipWrites) {
  // Skips the test, and does not fail it, on a machine without the tool.
  if (!std::filesystem::exists("/usr/bin/7zz")) GTEST_SKIP() << "missing /usr/bin/7zz (Debian package 7zip)";
  TempFolder folder;
  const auto files = sample_files();
  std::filesystem::create_directories(folder.path() / "dossier");
  std::string names;
  for (const auto& [name, data] : files) {
    folder.write(name, data);
    names += " " + shell_quote(name);
  }
  // code is the method number that the archive should record for a file that compresses well.
  for (const auto& [method, code] : {std::pair{"Deflate64", 9}, {"Deflate", 8}, {"Copy", 0}}) {
    SCOPED_TRACE(method);
    const auto archive = folder.path() / (std::string(method) + ".zip");
    // Run from inside the folder so that the archive holds relative names, which are compared
    // below with those in files.
    const auto out = run_command("cd " + shell_quote(folder.path().string()) + " && /usr/bin/7zz a -tzip -mm=" +
                                 method + " " + shell_quote(archive.string()) + names + " 2>&1");
    ASSERT_EQ(out.status, 0) << out.out;
    const auto bytes = run_command("cat " + shell_quote(archive.string())).out;
    // Has to outlive opened, whose entries are read from this buffer.
    const Bytes zip_bytes = as_bytes(bytes);
    auto opened = zip::Archive::open(zip_bytes);
    ASSERT_THAT(opened, IsOk());
    std::vector<std::string> seen;
    for (const auto& entry : opened->entries()) {
      seen.push_back(entry.name);
      // 7-Zip stores what does not compress, whatever the method asked for; Deflate64
      // reaches the copy 50,000 bytes back, which Deflate cannot.
      if (code == 9 && entry.name == "far.bin") {
        EXPECT_EQ(entry.method, 9);
        // The first 50,000 bytes are random and stay about that size, so less than 60,000 for all
        // 100,000 shows that the second half was coded as matches.
        EXPECT_LT(entry.compressed_size, 60'000u);
      }
      if (entry.name == "runs.bin") {
        EXPECT_EQ(entry.method, code);
      }
    }
    auto contents = read_entries(zip_bytes);
    ASSERT_THAT(contents, IsOk());
    for (const auto& [name, data] : files) {
      // Looked up by name, so the order in which 7-Zip stores the files does not matter. seen and
      // contents share the same index.
      const auto at = std::find(seen.begin(), seen.end(), name);
      ASSERT_NE(at, seen.end()) << name;
      EXPECT_TRUE((*contents)[at - seen.begin()] == data) << name;
    }
  }
}

// A round trip through both methods, with an empty entry, a folder name and a non-ASCII name. The
// entries have to come back in the order they were added.
TEST(ZipReader, ReadsTheWritersOutput) {
  zip::Writer writer;
  const Bytes big = random_bytes(100'000, 3);
  ASSERT_THAT(writer.add("vide", std::string_view()), IsOk());
  ASSERT_THAT(writer.add("dossier/", std::string_view(), zip::Method::stored), IsOk());
  ASSERT_THAT(writer.add("dossier/données é.bin", big), IsOk());
  ASSERT_THAT(writer.add("brut.txt", std::string_view("bonjour"), zip::Method::stored), IsOk());
  auto bytes = writer.finish();
  ASSERT_THAT(bytes, IsOk());
  auto archive = zip::Archive::open(*bytes);
  ASSERT_THAT(archive, IsOk());
  const auto& e = archive->entries();
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[2].name, "dossier/données é.bin");
  EXPECT_EQ(e[2].method, 8);
  EXPECT_EQ(e[2].size, big.size());
  EXPECT_TRUE(e[1].folder());
  EXPECT_FALSE(e[2].folder());
  EXPECT_FALSE(e[2].encrypted());
  EXPECT_EQ(e[3].method, 0);
  auto contents = read_entries(*bytes);
  ASSERT_THAT(contents, IsOk());
  EXPECT_TRUE((*contents)[0].empty());
  EXPECT_TRUE((*contents)[2] == big);
  EXPECT_EQ((*contents)[3], as_bytes("bonjour"));
  // The limit is inclusive: 100,000 bytes pass a limit of 100,000 and fail one of 99,999.
  EXPECT_THAT(archive->read_all(2, big.size()), IsOk());
  EXPECT_THAT(archive->read_all(2, big.size() - 1),
              IsErrorThat(testing::Field(&zip::ReadError::text, HasSubstr("larger than the limit"))));
}

// Writes Deflate bit streams by hand: fixed-code blocks and stored blocks.
class BitWriter {
 public:
  // Header fields and extra bits go least significant bit first, so bits(1, 2) pushes a 1 and then
  // a 0.
  void bits(std::uint32_t value, unsigned n) {
    for (unsigned i = 0; i < n; ++i) push((value >> i) & 1u);
  }
  // Huffman codes go most significant bit first.
  void code(std::uint32_t value, unsigned n) {
    for (unsigned i = n; i-- > 0;) push((value >> i) & 1u);
  }
  // The fixed Huffman table, used for length symbols and the end of block as well: 'a' (97)
  // becomes 0x91 in 8 bits, 265 becomes 9 in 7 bits, and 285 becomes 0xC5 in 8 bits.
  void literal(unsigned symbol) {
    if (symbol < 144) code(0x30 + symbol, 8);
    else if (symbol < 256) code(0x190 + symbol - 144, 9);
    else if (symbol < 280) code(symbol - 256, 7);
    else code(0xC0 + symbol - 280, 8);
  }
  // Takes at most 65,535 bytes, since the length field has 16 bits.
  void stored(const Bytes& data, bool final) {
    bits(final ? 1 : 0, 1);
    bits(0, 2);
    // The length starts on a byte boundary; the unused bits of the current byte stay zero.
    if (fill_ != 0) {
      out_.push_back(acc_);
      acc_ = 0;
      fill_ = 0;
    }
    out_.push_back(static_cast<std::uint8_t>(data.size()));
    out_.push_back(static_cast<std::uint8_t>(data.size() >> 8));
    // The complement of the length, which a decoder compares with it: 1,000 is written as E8 03,
    // then 17 FC.
    out_.push_back(static_cast<std::uint8_t>(~data.size()));
    out_.push_back(static_cast<std::uint8_t>(~data.size() >> 8));
    out_.insert(out_.end(), data.begin(), data.end());
  }
  // Sends out the last partial byte, its missing high bits left at zero.
  Bytes finish() {
    if (fill_ != 0) out_.push_back(acc_);
    fill_ = 0;
    return out_;
  }

 private:
  void push(unsigned bit) {
    // Fills each byte from its lowest bit upwards, the order in which Deflate reads bits.
    acc_ |= static_cast<std::uint8_t>(bit << fill_);
    if (++fill_ == 8) {
      out_.push_back(acc_);
      acc_ = 0;
      fill_ = 0;
    }
  }
  Bytes out_;
  std::uint8_t acc_ = 0;
  unsigned fill_ = 0;
};

// What 7-Zip never emits: length code 285 with its 16 extra bits, distance codes 30 and 31.
TEST(Deflate64, LongLengthsAndFarDistances) {
  // 65,535 bytes are the most that one stored block holds. With the 1,000 of the second block, the
  // history is already longer than the 65,536 bytes that the farthest match reaches back.
  const Bytes first = random_bytes(65'535, 4);
  const Bytes second = random_bytes(1'000, 5);
  BitWriter w;
  w.stored(first, false);
  w.stored(second, false);
  w.bits(1, 1);  // final, fixed codes
  w.bits(1, 2);
  Bytes expected = first;
  expected.insert(expected.end(), second.begin(), second.end());
  auto match = [&](std::size_t length, std::size_t distance) {
    // Copies one byte at a time because the source may overlap what is being added: distance 1
    // repeats the last byte over the whole 65,538.
    for (std::size_t i = 0; i < length; ++i) expected.push_back(expected[expected.size() - distance]);
  };
  w.literal(285);  // 3 + 65,535
  // Plain Deflate has no extra bits after 285, so such a decoder takes the first five of these
  // ones for distance code 31, which it does not define. That is where the two plain decoders
  // below give up.
  w.bits(65'535, 16);
  w.code(0, 5);  // distance 1
  match(65'538, 1);
  w.literal(285);  // 3 + 100
  w.bits(100, 16);
  w.code(30, 5);  // 32,769 + 7,231
  w.bits(7'231, 14);
  match(103, 40'000);
  w.literal(265);  // 11 + 1
  w.bits(1, 1);
  w.code(31, 5);  // 49,153 + 16,383: the whole window
  w.bits(16'383, 14);
  match(12, 65'536);
  w.literal(256);
  const Bytes stream = w.finish();

  auto out = inflate_all(stream, zip::InflateMode::deflate64);
  ASSERT_THAT(out, IsOk());
  EXPECT_TRUE(*out == expected);

  // Plain Deflate knows no distance code 30, and zlib agrees.
  EXPECT_THAT(inflate_all(stream, zip::InflateMode::deflate), IsErrorThat(HasSubstr("invalid distance code")));
  z_stream zs{};
  ASSERT_EQ(inflateInit2(&zs, -15), Z_OK);
  // More than the 132,188 bytes that the stream describes, so zlib cannot stop for lack of room
  // and the result depends on the data alone.
  Bytes sink(400'000);
  zs.next_in = const_cast<Bytef*>(stream.data());
  zs.avail_in = static_cast<uInt>(stream.size());
  zs.next_out = sink.data();
  zs.avail_out = static_cast<uInt>(sink.size());
  EXPECT_EQ(inflate(&zs, Z_FINISH), Z_DATA_ERROR);
  inflateEnd(&zs);

  // A distance one past what was produced is refused.
  BitWriter bad;
  bad.bits(1, 1);
  bad.bits(1, 2);
  bad.literal('a');
  // A match of length 3 when one byte has been produced, so distance 2 points before the start of
  // the output.
  bad.literal(257);
  bad.code(1, 5);  // distance 2
  bad.literal(256);
  EXPECT_THAT(inflate_all(bad.finish(), zip::InflateMode::deflate64), IsErrorThat(HasSubstr("before the start")));
}

// In plain mode, code 285 is a length of 258 and the output equals zlib's.
TEST(Deflate64, PlainModeMatchesZlib) {
  Bytes data = random_bytes(30'000, 6);
  for (int i = 0; i < 20; ++i) data.insert(data.end(), data.begin() + i * 100, data.begin() + i * 100 + 5'000);
  // A run this long is coded mostly as matches of 258 bytes, which is the case of code 285.
  data.insert(data.end(), 100'000, 'z');
  for (int level : {1, 6, 9}) {
    z_stream zs{};
    ASSERT_EQ(deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound allows for the worst case, so a single call with Z_FINISH has to end the
    // stream.
    Bytes stream(deflateBound(&zs, data.size()));
    zs.next_in = data.data();
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = stream.data();
    zs.avail_out = static_cast<uInt>(stream.size());
    ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    stream.resize(zs.total_out);
    deflateEnd(&zs);
    auto out = inflate_all(stream, zip::InflateMode::deflate);
    ASSERT_THAT(out, IsOk());
    EXPECT_TRUE(*out == data) << level;
    // Without its last byte the stream has no proper end, which must give an error and not a
    // shorter result.
    stream.pop_back();
    EXPECT_THAT(inflate_all(stream, zip::InflateMode::deflate), IsErrorThat(HasSubstr("ends early")));
  }
}

// A one-entry archive built field by field, to say what the writer never does.
struct Handmade {
  std::string name = "R_ACTE.DBF";
  Bytes data = as_bytes("contenu de la table");
  // Written to the local header and the central record alike; the value 8 is added when descriptor
  // is set.
  std::uint16_t flags = 0;
  // Leaves CRC and sizes at zero in the local header and puts them after the data instead.
  bool descriptor = false;
  // Moves sizes, offsets and counts to the ZIP64 structures and fills the classic fields with all
  // ones.
  bool zip64 = false;

  // Lays out the local header, data, optional descriptor, central record, optional ZIP64 end
  // record and locator, and end record. The entry is stored, so both of its sizes are data.size(),
  // and its local header lies at offset 0.
  Bytes build() const {
    const auto crc = static_cast<std::uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
    const bool hidden = descriptor;
    Bytes b;
    append32(b, 0x04034B50);
    append16(b, 45);
    append16(b, flags | (descriptor ? 8 : 0));
    append16(b, 0);  // stored
    append32(b, 0);
    append32(b, hidden ? 0 : crc);
    append32(b, hidden ? 0 : data.size());
    append32(b, hidden ? 0 : data.size());
    append16(b, name.size());
    append16(b, 0);
    b.insert(b.end(), name.begin(), name.end());
    b.insert(b.end(), data.begin(), data.end());
    if (descriptor) {
      append32(b, 0x08074B50);
      append32(b, crc);
      append32(b, data.size());
      append32(b, data.size());
    }
    const std::size_t directory = b.size();
    append32(b, 0x02014B50);
    append16(b, 45);
    append16(b, 45);
    append16(b, flags | (descriptor ? 8 : 0));
    append16(b, 0);
    append32(b, 0);
    append32(b, crc);
    // All ones sends the reader to the extra field below for the real value.
    append32(b, zip64 ? 0xFFFF'FFFF : data.size());
    append32(b, zip64 ? 0xFFFF'FFFF : data.size());
    append16(b, name.size());
    // A 4-byte block header and three values of 8 bytes, 28 in all.
    append16(b, zip64 ? 4 + 24 : 0);
    append16(b, 0);
    append16(b, 0);
    append16(b, 0);
    append32(b, 0);
    append32(b, zip64 ? 0xFFFF'FFFF : 0);
    b.insert(b.end(), name.begin(), name.end());
    if (zip64) {
      append16(b, 1);
      append16(b, 24);
      // The order matters, as apply_zip64 takes size, compressed size and local offset one after
      // the other.
      append64(b, data.size());
      append64(b, data.size());
      append64(b, 0);
    }
    const std::size_t directory_size = b.size() - directory;
    if (zip64) {
      const std::size_t record = b.size();
      append32(b, 0x06064B50);
      // The record's length without its first 12 bytes: 56 - 12 = 44.
      append64(b, 44);
      append16(b, 45);
      append16(b, 45);
      append32(b, 0);
      append32(b, 0);
      append64(b, 1);
      append64(b, 1);
      append64(b, directory_size);
      append64(b, directory);
      // The locator has to come directly before the classic end record, because the reader looks
      // for it 20 bytes ahead of that record and follows its offset back.
      append32(b, 0x07064B50);
      append32(b, 0);
      append64(b, record);
      append32(b, 1);
    }
    append32(b, 0x06054B50);
    append16(b, 0);
    append16(b, 0);
    append16(b, zip64 ? 0xFFFF : 1);
    append16(b, zip64 ? 0xFFFF : 1);
    append32(b, zip64 ? 0xFFFF'FFFF : directory_size);
    append32(b, zip64 ? 0xFFFF'FFFF : directory);
    append16(b, 0);
    return b;
  }
};

// The four combinations have to give the same content. With a descriptor that works only if the
// sizes come from the central record, since the local ones are zero.
TEST(ZipReader, Zip64AndDataDescriptors) {
  for (const bool zip64 : {false, true}) {
    for (const bool descriptor : {false, true}) {
      Handmade h;
      h.zip64 = zip64;
      h.descriptor = descriptor;
      // read_entries returns copies of the data, so the temporary archive may go away after this
      // statement.
      auto contents = read_entries(h.build());
      ASSERT_THAT(contents, IsOk()) << zip64 << descriptor;
      EXPECT_EQ(contents->at(0), h.data);
    }
  }
}

// One deflated entry from the writer, its compressed data at a known place.
struct Sample {
  Bytes bytes;
  std::size_t directory = 0;  // the central record
  std::size_t data = 0;       // the compressed data
  std::size_t compressed = 0;

  Sample() {
    zip::Writer writer;
    std::string text;
    for (int i = 0; i < 3'000; ++i) text += "ligne " + std::to_string(i) + "\n";
    EXPECT_THAT(writer.add("table.dbf", text), IsOk());
    bytes = *writer.finish();
    // The directory offset is at byte 16 of the 22-byte end record, thus 6 bytes before the end,
    // as the writer adds no comment.
    directory = get32(bytes, bytes.size() - 6);
    // The fixed local header and the 9 characters of table.dbf; the writer adds no extra field.
    data = 30 + 9;
    // Byte 18 of the local header, which starts the archive because there is a single entry.
    compressed = get32(bytes, 18);
  }
};

TEST(ZipReader, RefusesDamagedLyingAndUnsupportedArchives) {
  using Kind = zip::ReadErrorKind;
  // One way to spoil the archive, with the kind of error and a part of the text that must come
  // out.
  struct Case {
    const char* what;
    std::function<Bytes()> make;
    Kind kind;
    const char* text;
  };
  const Sample s;
  // Returns a maker that owns its copy of the good archive, so the change made for one case does
  // not reach another.
  auto patched = [&](std::function<void(Bytes&)> change) {
    return [change, b = s.bytes]() mutable {
      change(b);
      return b;
    };
  };
  const std::size_t end = s.bytes.size() - 22;
  // The two counts are changed together, since find_directory takes unequal ones for a split
  // archive. Dropping 20 bytes at the start keeps the directory range within bounds but shifts its
  // content, so the offset misses the signature of record 1. Setting the bits 0x06 in the first
  // compressed byte gives block type 3, which Deflate does not define. Flags 0x41 and method 99
  // both have to be reported as encrypted, not as unsupported.
  const std::vector<Case> cases = {
      {"empty", [] { return Bytes{}; }, Kind::damaged, "no end record"},
      {"text", [] { return as_bytes("ceci n'est pas une archive, loin de là"); }, Kind::damaged, "no end record"},
      {"cut in the end record", [&] { return Bytes(s.bytes.begin(), s.bytes.end() - 5); }, Kind::damaged,
       "no end record"},
      {"bytes missing at the start", [&] { return Bytes(s.bytes.begin() + 20, s.bytes.end()); }, Kind::damaged,
       "record 1"},
      {"more entries counted than present", patched([&](Bytes& b) { put16(b, end + 10, 2), put16(b, end + 8, 2); }),
       Kind::damaged, "fewer entries"},
      {"a huge count", patched([&](Bytes& b) { put16(b, end + 10, 0xFFFE), put16(b, end + 8, 0xFFFE); }),
       Kind::damaged, "fewer entries"},
      {"directory offset past the end", patched([&](Bytes& b) { put32(b, end + 16, 0xFFFF'FF00); }), Kind::damaged,
       "outside the archive"},
      {"directory signature", patched([&](Bytes& b) { b[s.directory] = 'X'; }), Kind::damaged, "record 1"},
      {"name runs past the directory", patched([&](Bytes& b) { put16(b, s.directory + 28, 0xFFFF); }),
       Kind::damaged, "runs past"},
      {"ZIP64 sizes missing", patched([&](Bytes& b) { put32(b, s.directory + 24, 0xFFFF'FFFF); }), Kind::damaged,
       "ZIP64"},
      {"split over disks", patched([&](Bytes& b) { put16(b, end + 4, 1); }), Kind::unsupported, "several disks"},
      {"local header signature", patched([&](Bytes& b) { b[0] = 'X'; }), Kind::damaged, "local header"},
      {"local header past the end", patched([&](Bytes& b) { put32(b, s.directory + 42, 0x7FFF'FFFF); }),
       Kind::damaged, "local header"},
      {"compressed size past the end", patched([&](Bytes& b) { put32(b, s.directory + 20, 0x7FFF'FFFF); }),
       Kind::damaged, "runs past the end"},
      {"compressed size short", patched([&](Bytes& b) { put32(b, s.directory + 20, s.compressed - 3); }),
       Kind::read, "ends early"},
      {"size declared smaller", patched([&](Bytes& b) { put32(b, s.directory + 24, 100); }), Kind::read,
       "larger than its declared size"},
      {"size declared larger", patched([&](Bytes& b) { put32(b, s.directory + 24, get32(b, s.directory + 24) + 1); }),
       Kind::read, "shorter than its declared size"},
      {"CRC", patched([&](Bytes& b) { b[s.directory + 16] ^= 1; }), Kind::read, "CRC-32"},
      {"corrupt stream", patched([&](Bytes& b) { b[s.data] |= 0x06; }), Kind::read, "damaged"},
      {"bzip2", patched([&](Bytes& b) { put16(b, s.directory + 10, 12); }), Kind::unsupported,
       "table.dbf uses compression method 12 (bzip2), which is not supported"},
      {"LZMA", patched([&](Bytes& b) { put16(b, s.directory + 10, 14); }), Kind::unsupported, "(LZMA)"},
      {"patch data", patched([&](Bytes& b) { put16(b, s.directory + 8, 0x20); }), Kind::unsupported, "patch"},
      {"encrypted", patched([&](Bytes& b) { put16(b, s.directory + 8, 1); }), Kind::encrypted,
       "table.dbf is encrypted"},
      {"strong encryption", patched([&](Bytes& b) { put16(b, s.directory + 8, 0x41); }), Kind::encrypted,
       "encrypted"},
      {"AES", patched([&](Bytes& b) { put16(b, s.directory + 10, 99); }), Kind::encrypted, "encrypted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The error may come from open, open_entry or a later read; whichever occurs first is
    // returned.
    auto read = read_entries(c.make());
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind, c.kind) << read.error();
    EXPECT_THAT(read.error().text, HasSubstr(c.text));
  }
  // Every truncation of a small archive fails cleanly or reads what is left intact.
  for (std::size_t n = 0; n < s.bytes.size(); ++n) {
    // Each of these prefixes has to fail: the end record is the last part of the archive, so
    // losing a single byte already leaves no complete one.
    auto read = read_entries(Bytes(s.bytes.begin(), s.bytes.begin() + n));
    EXPECT_FALSE(read.has_value()) << n;
  }
}

// The encrypted flag is told before the entry is opened; locate checks the local header only.
TEST(ZipReader, EncryptedEntriesAreListedAndLocated) {
  Handmade h;
  h.flags = 1;
  // Kept in a variable because archive reads from it in the checks below.
  const Bytes bytes = h.build();
  auto archive = zip::Archive::open(bytes);
  ASSERT_THAT(archive, IsOk());
  EXPECT_TRUE(archive->entries()[0].encrypted());
  // locate goes through data, which does not look at the flags; it is open_entry that refuses
  // encryption.
  EXPECT_THAT(archive->locate(0), IsOk());
  EXPECT_FALSE(archive->open_entry(0).has_value());
}

}  // namespace
