/*
 * Checks the hasher against three independent references: published test vectors, the b3sum
 * program, and its own baseline batch functions. The first two run the hash, keyed and derive-key
 * modes through the same helpers, comparing incremental hashing, one-shot calls and extended
 * output as hex strings. The level tests go beneath the hasher and compare the batch function
 * tables directly, then confirm which level is chosen. The remaining tests cover seeking in the
 * output, reuse of a hasher's state, and what keyed calls leave on the stack. Random data comes
 * from fixed seeds, so a failing case can be repeated, and tests whose tool or processor level is
 * absent are skipped.
 */
#include "blake3/blake3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../src/batch.h"
#include "testing/shared_data.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes two lowercase digits per byte, high half first, so 0x0f becomes "0f". The comparisons are
// plain string equality, so the case and the leading zero matter.
std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  for (std::uint8_t b : bytes) {
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

// The result is a view of the caller's characters, so the string must outlive it.
std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The input the test vectors are defined over. Because 251 divides neither 64 nor 1024,
// neighbouring blocks and chunks differ: byte 1024 is 1024 % 251 = 20, not 0, so chunks taken in
// the wrong order change the hash.
Bytes pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i % 251);
  return b;
}

// Takes one draw from the generator per byte, so changing a length or the order of calls changes
// all the data drawn afterwards.
Bytes random_bytes(std::mt19937_64& rng, std::size_t n) {
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

// Finalizing works on a const hasher, so a test can call this repeatedly on one state with
// different lengths and offsets.
std::string xof_hex(const blake3::Hasher& h, std::size_t len, std::uint64_t seek = 0) {
  Bytes out(len);
  h.finalize_xof(out, seek);
  return hex(out);
}

// Feeds `input` split at the given offsets (sorted, within the input).
void update_split(blake3::Hasher& h, std::span<const std::uint8_t> input,
                  const std::vector<std::size_t>& cuts) {
  // Start of the piece not yet fed. Repeated cuts give empty updates: cuts {3, 3} over 5 bytes
  // feed pieces of 3, 0 and 2 bytes.
  std::size_t at = 0;
  for (std::size_t cut : cuts) {
    h.update(input.subspan(at, cut - at));
    at = cut;
  }
  h.update(input.subspan(at));
}

enum class Mode { hash, keyed, derive };

// Holds the key and context once, so that the incremental and one-shot forms of a mode are built
// from the same inputs and their results can be compared.
struct Modes {
  blake3::Key key{};
  std::string context;

  blake3::Hasher make(Mode m) const {
    switch (m) {
      case Mode::hash: return blake3::Hasher();
      case Mode::keyed: return blake3::Hasher::keyed(key);
      case Mode::derive: return blake3::Hasher::derive_key(context);
    }
    // Reached only by a value outside the three enumerators; it gives the function a result on
    // that path.
    return blake3::Hasher();
  }

  blake3::Hash one_shot(Mode m, std::span<const std::uint8_t> input) const {
    switch (m) {
      case Mode::hash: return blake3::hash(input);
      case Mode::keyed: return blake3::keyed_hash(key, input);
      case Mode::derive: return blake3::derive_key(context, input);
    }
    return {};
  }
};

constexpr Mode kModes[] = {Mode::hash, Mode::keyed, Mode::derive};
// Parallel to kModes, index for index. The names are also the field names looked up in the vector
// file, so they are not free to change.
constexpr const char* kModeNames[] = {"hash", "keyed_hash", "derive_key"};

// The value of the first string field `name` at or after `from`.
std::string json_string(const std::string& json, const std::string& name, std::size_t from) {
  // The closing quote is part of the search, so looking for "key" does not stop at "keyed_hash".
  const std::string needle = "\"" + name + "\"";
  std::size_t at = json.find(needle, from);
  if (at == std::string::npos) return {};
  // Finds the colon after the name, then the quote that opens the value. In "key": "ab" the name
  // starts at 0, the colon is at 5 and the opening quote at 7, so the value is the two characters
  // from 8. Escaped quotes are not interpreted.
  at = json.find('"', json.find(':', at + needle.size()));
  const std::size_t end = json.find('"', at + 1);
  return json.substr(at + 1, end - at - 1);
}

TEST(Blake3, OfficialVectorsInEveryMode) {
  REQUIRE_SHARED_DATA(path, "vectors/blake3_test_vectors.json");
  std::ifstream file(path);
  std::stringstream buffer;
  buffer << file.rdbuf();
  const std::string json = buffer.str();

  Modes modes;
  const std::string key = json_string(json, "key", 0);
  // The key is used as its raw characters, not decoded from hex. Checking the length first keeps
  // the copy within the fixed-size array.
  ASSERT_EQ(key.size(), blake3::kKeyLen);
  std::copy(key.begin(), key.end(), modes.key.begin());
  modes.context = json_string(json, "context_string", 0);
  ASSERT_FALSE(modes.context.empty());

  int cases = 0;
  // Each case begins at its input_len field, and the hashes are searched for from that position
  // onwards. Continuing at at + 1 steps off the current match.
  for (std::size_t at = json.find("\"input_len\""); at != std::string::npos;
       at = json.find("\"input_len\"", at + 1)) {
    // stoul skips the space after the colon and stops at the first character that is not a digit,
    // so the rest of the file can follow the number.
    const std::size_t len = std::stoul(json.substr(json.find(':', at) + 1));
    const Bytes input = pattern(len);
    for (std::size_t m = 0; m < 3; ++m) {
      SCOPED_TRACE("input_len " + std::to_string(len) + " " + kModeNames[m]);
      const std::string expected = json_string(json, kModeNames[m], at);
      // 131 bytes of extended output make 262 hex digits, and the first 64 of them are the
      // ordinary 32-byte hash. A missing field comes back empty and fails here.
      ASSERT_EQ(expected.size(), 262u);

      blake3::Hasher whole = modes.make(kModes[m]);
      whole.update(input);
      EXPECT_EQ(xof_hex(whole, 131), expected);
      EXPECT_EQ(hex(whole.finalize()), expected.substr(0, 64));
      EXPECT_EQ(hex(modes.one_shot(kModes[m], input)), expected.substr(0, 64));

      // Byte-at-a-time crosses every block and chunk boundary with a buffered block.
      blake3::Hasher bytewise = modes.make(kModes[m]);
      for (std::uint8_t b : input) bytewise.update(std::span(&b, 1));
      EXPECT_EQ(xof_hex(bytewise, 131), expected);
    }
    ++cases;
  }
  // Without this count, a file in which no case was found would pass with nothing compared.
  EXPECT_EQ(cases, 35);
}

// Runs b3sum over the files with extra arguments; one hex line per file.
std::vector<std::string> b3sum(const std::string& args, const std::vector<std::filesystem::path>& files) {
  std::string command = "b3sum --no-names " + args;
  // Quoting each path lets the shell accept spaces in the temporary directory's name.
  for (const auto& f : files) command += " '" + f.string() + "'";
  std::vector<std::string> lines;
  // A failed start returns no lines, which the caller's comparison with the number of files turns
  // into a test failure.
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return lines;
  std::string line;
  // The character is kept as an int so that EOF stays distinct from every byte value.
  for (int c; (c = std::fgetc(pipe)) != EOF;) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  pclose(pipe);
  return lines;
}

// Owns a randomly named directory: the destructor deletes it with its contents, so paths returned
// by write are valid only while the object lives.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("blake3_test_" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

  std::filesystem::path write(const std::string& name, std::span<const std::uint8_t> bytes) const {
    const auto p = path_ / name;
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before another process is given its path.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return p;
  }

 private:
  std::filesystem::path path_;
};

TEST(Blake3, AgreesWithB3sumOnRandomInputsAndSplits) {
  if (std::system("b3sum --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "b3sum is not installed";
  std::mt19937_64 rng(20261216);
  Modes modes;
  const Bytes key = random_bytes(rng, blake3::kKeyLen);
  std::copy(key.begin(), key.end(), modes.key.begin());
  modes.context = "Veldrin test 2026-12-16 key derivation context";

  // Mostly sizes on and either side of the 64-byte block and 1024-byte chunk boundaries, with some
  // whole numbers of chunks and a few long inputs. They must stay distinct, since each length
  // names its input file.
  const std::size_t lengths[] = {0,
                                 1,
                                 63,
                                 64,
                                 65,
                                 127,
                                 128,
                                 129,
                                 1023,
                                 1024,
                                 1025,
                                 2047,
                                 2048,
                                 2049,
                                 3072,
                                 3073,
                                 4096,
                                 7169,
                                 8192,
                                 8193,
                                 9216,
                                 16385,
                                 31744,
                                 65537,
                                 100000,
                                 (1u << 20) + 17,
                                 8 * 1024 * 9 + 5};
  TempDir dir;
  const auto key_file = dir.write("key", key);
  std::vector<Bytes> inputs;
  std::vector<std::filesystem::path> files;
  for (std::size_t len : lengths) {
    inputs.push_back(random_bytes(rng, len));
    files.push_back(dir.write("in" + std::to_string(len), inputs.back()));
  }
  // In the order of kModes. The keyed mode reads its key from standard input; the shell accepts
  // the redirection in the middle of a command, so the file names can still be appended after it.
  const std::string args[] = {"--length 131", "--length 131 --keyed < '" + key_file.string() + "'",
                              "--length 131 --derive-key '" + modes.context + "'"};

  for (std::size_t m = 0; m < 3; ++m) {
    // One process hashes all the files, and its lines come back in the order of files, so
    // expected[i] belongs to inputs[i].
    const auto expected = b3sum(args[m], files);
    ASSERT_EQ(expected.size(), files.size()) << kModeNames[m];
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      const Bytes& input = inputs[i];
      SCOPED_TRACE(std::string(kModeNames[m]) + " length " + std::to_string(input.size()));
      blake3::Hasher whole = modes.make(kModes[m]);
      whole.update(input);
      EXPECT_EQ(xof_hex(whole, 131), expected[i]);
      EXPECT_EQ(hex(modes.one_shot(kModes[m], input)), expected[i].substr(0, 64));

      // Random cuts, plus pieces that end exactly on chunk boundaries, where the
      // buffered chunk is full when the next piece arrives.
      std::vector<std::vector<std::size_t>> splits;
      for (int trial = 0; trial < 4; ++trial) {
        std::vector<std::size_t> cuts(1 + rng() % 6);
        // The range includes both 0 and the input's size, and cuts may repeat, so empty pieces
        // occur at the start, middle and end. For empty input the modulus is 1 and each cut is 0.
        for (auto& c : cuts) c = rng() % (input.size() + 1);
        std::sort(cuts.begin(), cuts.end());
        splits.push_back(cuts);
      }
      // The third size is three chunks and one block, so its cuts drift through the chunk: the
      // first lands 64 bytes into a chunk, the second 128.
      for (std::size_t piece : {std::size_t{1024}, std::size_t{4096}, std::size_t{3 * 1024 + 64}}) {
        std::vector<std::size_t> cuts;
        // Stopping short of the input's size leaves a last piece that is not empty: 3072 bytes in
        // pieces of 1024 are cut at 1024 and 2048.
        for (std::size_t at = piece; at < input.size(); at += piece) cuts.push_back(at);
        splits.push_back(cuts);
      }
      for (const auto& cuts : splits) {
        blake3::Hasher split = modes.make(kModes[m]);
        update_split(split, input, cuts);
        EXPECT_EQ(xof_hex(split, 131), expected[i]) << "split at " << ::testing::PrintToString(cuts);
      }
    }
  }
}

using blake3::detail::BatchFunctions;
using blake3::detail::Level;

// Ordered from narrow to wide. The dispatch test keeps the last entry that runs, so a new level
// has to go in its place by width.
constexpr std::pair<Level, const char*> kWideLevels[] = {{Level::avx2, "avx2"}, {Level::avx512, "avx512"}};

// Runs `call(first, count)` over n items in batches of at most 16, as the hasher does.
template <typename Call>
void in_batches(std::size_t n, Call call) {
  // For n = 40 the calls are (0, 16), (16, 16) and (32, 8).
  for (std::size_t first = 0; first < n; first += 16) call(first, std::min<std::size_t>(16, n - first));
}

// Each wider level gives the baseline's bytes, for every batch size (each lane width and its
// partly filled forms), counters that carry into their high word within a batch, and each
// mode's flags, parents written over their children included. A level the processor cannot
// run is skipped (the disassembly of the shipped binaries checks that no other code reaches
// it); a processor that runs it runs this comparison.
class Blake3Levels : public ::testing::TestWithParam<std::pair<Level, const char*>> {};

TEST_P(Blake3Levels, MatchesTheBaseline) {
  const auto [level, name] = GetParam();
  const BatchFunctions* base = blake3::detail::batch_functions(Level::baseline);
  const BatchFunctions* wide = blake3::detail::batch_functions(level);
  ASSERT_NE(base, nullptr);
  // A null table must be ruled out before the table is used, and a level that is built may still
  // be one this processor cannot execute, so both checks come before the first call.
  if (wide == nullptr) GTEST_SKIP() << name << " is not built for this processor's architecture";
  if (!blake3::detail::runs_here(level)) GTEST_SKIP() << name << " is not run by this processor";
  std::mt19937_64 rng(20261218);
  const Bytes input = random_bytes(rng, 40 * blake3::kChunkLen);
  // 80 children of 8 words each are enough for the 40 parents of the largest n.
  std::vector<std::uint32_t> key(8), block(16), children(80 * 8);
  for (auto& w : key) w = static_cast<std::uint32_t>(rng());
  for (auto& w : block) w = static_cast<std::uint32_t>(rng());
  for (auto& w : children) w = static_cast<std::uint32_t>(rng());
  std::vector<const std::uint8_t*> chunks(40);
  for (std::size_t i = 0; i < 40; ++i) chunks[i] = input.data() + i * blake3::kChunkLen;
  // The last value is 7 below 2^32, so item 7 is the first whose counter has a high word of 1.
  // From n = 8 on, the carry falls between lanes of the first batch.
  const std::uint64_t counters[] = {0, 5, (std::uint64_t{1} << 32) - 7};
  // No flag for plain hashing, then the bits of kKeyedHash and kDeriveKeyMaterial.
  const std::uint32_t flags[] = {0, 1u << 4, 1u << 6};

  for (std::size_t n = 1; n <= 40; ++n) {
    for (const std::uint64_t counter : counters) {
      for (const std::uint32_t flag : flags) {
        SCOPED_TRACE("n=" + std::to_string(n) + " counter=" + std::to_string(counter) +
                     " flags=" + std::to_string(flag));
        // The filler differs from what the baseline is expected to write, so a lane that the wide
        // code leaves unwritten shows up as a mismatch.
        std::vector<std::uint32_t> expected(8 * n), got(8 * n, 0xdeadbeef);
        in_batches(n, [&](std::size_t first, std::size_t count) {
          base->hash_chunks(chunks.data() + first, count, key.data(), counter + first, flag,
                            &expected[8 * first]);
          wide->hash_chunks(chunks.data() + first, count, key.data(), counter + first, flag, &got[8 * first]);
        });
        ASSERT_EQ(got, expected) << "chunks";

        in_batches(n, [&](std::size_t first, std::size_t count) {
          base->hash_parents(&children[16 * first], count, key.data(), flag, &expected[8 * first]);
          wide->hash_parents(&children[16 * first], count, key.data(), flag, &got[8 * first]);
        });
        ASSERT_EQ(got, expected) << "parents";

        Bytes expected_out(64 * n), got_out(64 * n, 0xa5);
        in_batches(n, [&](std::size_t first, std::size_t count) {
          // The block length varies with the flag: 0 gives 64, 16 gives 48, and 64 gives 61
          // because 64 % 61 is 3. The last is not a whole number of words.
          base->root_blocks(key.data(), block.data(), counter + first, 64 - flag % 61, flag, count,
                            &expected_out[64 * first]);
          wide->root_blocks(key.data(), block.data(), counter + first, 64 - flag % 61, flag, count,
                            &got_out[64 * first]);
        });
        ASSERT_EQ(got_out, expected_out) << "root blocks";
      }
    }
  }
  // A full batch of 16 parents reads 256 words and writes 128 over the first half of them. Working
  // on a copy keeps children intact for the baseline, and the comparison covers just the 128 words
  // written.
  std::vector<std::uint32_t> apart(8 * 16), in_place = children;
  base->hash_parents(children.data(), 16, key.data(), 0, apart.data());
  wide->hash_parents(in_place.data(), 16, key.data(), 0, in_place.data());
  EXPECT_TRUE(std::equal(apart.begin(), apart.end(), in_place.begin()));
}

// The level's name becomes the suffix of the test's name, so a single level can be selected with a
// filter.
INSTANTIATE_TEST_SUITE_P(Wide, Blake3Levels, ::testing::ValuesIn(kWideLevels),
                         [](const auto& level) { return std::string(level.param.second); });

// The level in use is the widest that runs here. A run under an emulated processor names
// the level it must reach (VELDRIN_EXPECT_BLAKE3_LEVEL), so that it cannot pass on the
// baseline alone.
TEST(Blake3Dispatch, TheWidestLevelThatRunsHereIsChosen) {
  Level widest = Level::baseline;
  for (const auto& [level, name] : kWideLevels) {
    // A later entry overwrites an earlier one, which leaves the widest level that is built and
    // runs.
    if (blake3::detail::batch_functions(level) != nullptr && blake3::detail::runs_here(level)) widest = level;
  }
  EXPECT_EQ(blake3::detail::chosen_level(), widest);
  // The variable is optional; when it is unset, the comparison with the widest level above is the
  // whole test.
  if (const char* expected = std::getenv("VELDRIN_EXPECT_BLAKE3_LEVEL")) {
    const char* chosen = "baseline";
    for (const auto& [level, name] : kWideLevels) {
      if (blake3::detail::chosen_level() == level) chosen = name;
    }
    EXPECT_STREQ(chosen, expected);
  }
}

TEST(Blake3, XofAtAnySeekIsTheTailOfALongerOutput) {
  const Modes modes{blake3::Key{7, 7, 7}, "seek context"};
  for (std::size_t len : {0u, 65u, 1025u, 5000u}) {
    const Bytes input = pattern(len);
    for (Mode m : kModes) {
      blake3::Hasher h = modes.make(m);
      h.update(input);
      Bytes whole(700);
      h.finalize_xof(whole);
      // The ordinary hash is the first 32 bytes of the extended output.
      EXPECT_EQ(hex(std::span(whole).first(32)), hex(h.finalize()));
      // The offsets fall on, just before and just after 64-byte output blocks, and the last leaves
      // a single byte of the reference output.
      for (std::size_t seek : {0u, 1u, 31u, 63u, 64u, 65u, 128u, 300u, 699u}) {
        for (std::size_t n : {0u, 1u, 64u, 133u}) {
          // Clamps the read to the 700 reference bytes: at seek 699, asking for 133 bytes takes 1.
          const std::size_t take = std::min(n, whole.size() - seek);
          EXPECT_EQ(xof_hex(h, take, seek), hex(std::span(whole).subspan(seek, take)))
              << "len " << len << " seek " << seek << " n " << n;
        }
      }
    }
  }

  // Far into the stream, the block counter needs its high word.
  blake3::Hasher h;
  h.update("far");
  // Byte 2^40 lies in output block 2^40 / 64 = 2^34, whose low 32 bits are zero. If the high word
  // were dropped, the read would come from block 0 and equal the output at offset 3, which the
  // last check excludes.
  const std::uint64_t far = (std::uint64_t{1} << 40) + 3;
  Bytes longer(100);
  // Starting 64 bytes earlier makes the same 36 bytes appear at offset 64 of a longer read, so the
  // two reads reach block 2^34 from different starting blocks.
  h.finalize_xof(longer, far - 64);
  EXPECT_EQ(xof_hex(h, 36, far), hex(std::span(longer).subspan(64, 36)));
  EXPECT_NE(xof_hex(h, 36, far), xof_hex(h, 36, 3));
}

TEST(Blake3, HasherStateIsReusableCopyableAndResettable) {
  const Bytes input = pattern(3000);
  const blake3::Key key{1, 2, 3, 4};

  // Finalizing does not consume the state: more input may follow.
  blake3::Hasher h = blake3::Hasher::keyed(key);
  // 1500 bytes are one whole chunk and 476 bytes of the next, so the finalize that follows happens
  // in the middle of a chunk.
  h.update(std::span(input).first(1500));
  const blake3::Hash prefix = h.finalize();
  // Copied before more input arrives: the copy must still give the prefix's hash after the
  // original has moved on.
  blake3::Hasher copy = h;
  h.update(std::span(input).subspan(1500));
  EXPECT_EQ(prefix, blake3::keyed_hash(key, std::span(input).first(1500)));
  EXPECT_EQ(copy.finalize(), prefix);
  EXPECT_EQ(h.finalize(), blake3::keyed_hash(key, input));

  // Reset keeps the mode and key.
  h.reset();
  // Straight after a reset the result must be that of empty input under the same key, with nothing
  // left from the 3000 bytes before.
  EXPECT_EQ(h.finalize(), blake3::keyed_hash(key, {}));
  h.update(input);
  EXPECT_EQ(h.finalize(), blake3::keyed_hash(key, input));

  blake3::Hasher d = blake3::Hasher::derive_key("ctx");
  d.update("material");
  // Reset has to drop the material but keep the context, so the result matches a fresh derivation
  // from "ctx".
  d.reset();
  d.update("other");
  EXPECT_EQ(d.finalize(), blake3::derive_key("ctx", as_bytes("other")));

  // The string_view overload hashes the same bytes, and the modes are distinct.
  EXPECT_EQ(blake3::Hasher().update("abc").finalize(), blake3::hash(as_bytes("abc")));
  EXPECT_NE(blake3::hash(as_bytes("abc")), blake3::keyed_hash(key, as_bytes("abc")));
  // Both calls hold the same characters in sequence, "abc", split at different points; the
  // boundary between context and material has to count.
  EXPECT_NE(blake3::derive_key("a", as_bytes("bc")), blake3::derive_key("ab", as_bytes("c")));
}

// Reads the stack just below the caller's frame, where a call made just before left
// whatever it did not clear. The reads are volatile: the bytes are stale on purpose.
[[gnu::noinline]] bool dead_stack_holds(std::span<const std::uint8_t> needle) {
  volatile std::uint8_t area[32768];
  std::vector<std::uint8_t> seen(sizeof area);
  for (std::size_t i = 0; i < seen.size(); ++i) seen[i] = area[i];
  return std::search(seen.begin(), seen.end(), needle.begin(), needle.end()) != seen.end();
}

// Not inlined, so the derivation runs in frames that have been given up by the time the caller
// scans the stack.
[[gnu::noinline]] blake3::Key derive_here(std::span<const std::uint8_t> material) {
  return blake3::derive_key("veldrin test 2026-01-01 stack", material);
}

[[gnu::noinline]] blake3::Hash keyed_here(const blake3::Key& key, std::span<const std::uint8_t> input) {
  return blake3::keyed_hash(key, input);
}

// A derivation's output is the key it makes and its last input block is key material:
// neither may stay behind on the stack once the call returns.
TEST(Blake3, KeyedModesLeaveNoOutputOrInputOnTheStack) {
  // The sizes cover a part block, one full block, a block with a remainder, and an input of
  // several chunks. Each is at least 32, which the 32-byte tail below needs.
  for (const std::size_t size : {std::size_t{32}, std::size_t{64}, std::size_t{100}, std::size_t{3000}}) {
    SCOPED_TRACE(size);
    Bytes material(size);
    std::mt19937 random(static_cast<unsigned>(size));
    for (auto& b : material) b = static_cast<std::uint8_t>(random());
    // The end of the input is what the last block holds, so these are the bytes searched for.
    const Bytes tail(material.end() - 32, material.end());

    const blake3::Key derived = derive_here(material);
    EXPECT_FALSE(dead_stack_holds(derived)) << "derived key";
    EXPECT_FALSE(dead_stack_holds(tail)) << "key material";

    // The derived key now serves as the hashing key, so the keyed mode is checked with the same
    // material and the same tail.
    const blake3::Hash keyed = keyed_here(derived, material);
    EXPECT_FALSE(dead_stack_holds(keyed)) << "keyed hash";
    EXPECT_FALSE(dead_stack_holds(tail)) << "keyed input";
  }
}

}  // namespace
