/*
 * Builds archives in memory with zip::Writer and checks both the bytes it returns and the errors
 * it reports. The round trip feeds entries whole through add or piecewise through begin, write and
 * end, then has Python read the finished file back and compares digests. The other tests drive a
 * writer past its limits, call it out of order, or make zlib fail, and match on the error text.
 * Rewording a message in the writer therefore breaks tests here.
 */
#include "zip/writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/result_matchers.h"
#include "testing/temp_folder.h"

namespace {

using testing::HasSubstr;
using testing_support::run_command;
using testing_support::shell_quote;
using testing_support::TempFolder;

// Numbers restart every 1000 lines, so the text compresses well. Each 1000 lines take 9890 bytes,
// so 50'000 lines give 494,500.
std::string repeated(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += "ligne " + std::to_string(i % 1000) + "\n";
  return text;
}

// Bytes 50 4B 03 04 give 0x04034B50. The top byte is cast first because shifting it by 24 as a
// promoted int could reach the sign bit. The caller must ensure that at + 3 is inside the vector.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Python's zipfile is an independent reader: it checks every CRC and prints each entry as
// name, method and the SHA-256 of its contents.
TEST(ZipWriter, ReadsBackInPythonsZipfile) {
  const std::string big = repeated(50'000);
  zip::Writer writer;
  ASSERT_THAT(writer.add("empty", std::string_view()), IsOk());
  ASSERT_THAT(writer.add("stored.txt", std::string_view("bonjour"), zip::Method::stored), IsOk());
  ASSERT_THAT(writer.add("dossier/données é.xml", std::string_view(big)), IsOk());
  ASSERT_THAT(writer.begin("pieces.bin"), IsOk());
  // 494,500 bytes make eight writes: seven of 70,001 and a last one of 4,493, since substr stops
  // at the end of the text.
  for (std::size_t at = 0; at < big.size(); at += 70'001) {
    ASSERT_THAT(writer.write(std::string_view(big).substr(at, 70'001)), IsOk());
  }
  ASSERT_THAT(writer.end(), IsOk());
  auto bytes = writer.finish();
  ASSERT_THAT(bytes, IsOk());
  // The large text is in the archive twice, so this fails unless both the add and the streamed
  // path compress.
  EXPECT_LT(bytes->size(), big.size() / 4);
  EXPECT_EQ(le32(*bytes, 0), 0x04034B50u);

  // The checks above still run on machines without Python.
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "missing /usr/bin/python3";
  TempFolder folder;
  const auto file = folder.write("a.zip", *bytes);
  const auto out = run_command(
      "/usr/bin/python3 -c " +
      shell_quote("import sys, zipfile, hashlib\n"
                  "z = zipfile.ZipFile(sys.argv[1])\n"
                  "assert z.testzip() is None\n"
                  "for i in z.infolist():\n"
                  "    print(i.filename, i.compress_type, hashlib.sha256(z.read(i)).hexdigest()[:12])\n") +
      " " + shell_quote(file.string()));
  ASSERT_EQ(out.status, 0) << out.out;
  // cut keeps the newline after the 12 digits, which matches the one print adds, so the expected
  // lines join up without separators.
  const auto digest = [&](const std::string& text) {
    folder.write("x", text);
    return run_command("sha256sum " + shell_quote((folder.path() / "x").string()) + " | cut -c1-12").out;
  };
  EXPECT_EQ(out.out, "empty 8 " + digest("") + "stored.txt 0 " + digest("bonjour") +
                         "dossier/données é.xml 8 " + digest(big) + "pieces.bin 8 " + digest(big));
}

TEST(ZipWriter, RefusesWhatTheClassicFormatCannotHold) {
  const auto too_large = IsErrorThat(testing::Field(&zip::Error::text, HasSubstr("too large")));
  {
    // An entry past the limit.
    zip::Writer writer(zip::WriterOptions{.level = 6, .size_limit = 1000});
    EXPECT_THAT(writer.add("a", std::string_view(std::string(1001, 'x')), zip::Method::stored), too_large);
    // The archive is abandoned: nothing more is accepted and nothing is returned.
    EXPECT_THAT(writer.add("b", std::string_view("y")), too_large);
    EXPECT_THAT(writer.finish(), too_large);
  }
  {
    // Entries within the limit whose central directory starts past it.
    zip::Writer writer(zip::WriterOptions{.level = 6, .size_limit = 1000});
    ASSERT_THAT(writer.add("a", std::string_view(std::string(900, 'x')), zip::Method::stored), IsOk());
    // Each entry is under 1000 bytes, but together their data takes 1100, so only finish can
    // notice.
    ASSERT_THAT(writer.add("b", std::string_view(std::string(200, 'y')), zip::Method::stored), IsOk());
    EXPECT_THAT(writer.finish(), too_large);
  }
  {
    zip::Writer writer;
    // 0x10000 is one more than a 16-bit name length can hold.
    EXPECT_THAT(writer.add(std::string(0x10000, 'n'), std::string_view("x")),
                IsErrorThat(testing::Field(&zip::Error::text, HasSubstr("name is too long"))));
  }
  {
    zip::Writer writer;
    // Names "0" to "65534" fill all 65,535 places, and the next entry is refused.
    for (int i = 0; i < 0xFFFF; ++i) {
      ASSERT_THAT(writer.add(std::to_string(i), std::string_view(), zip::Method::stored), IsOk());
    }
    EXPECT_THAT(writer.add("one more", std::string_view(), zip::Method::stored),
                IsErrorThat(testing::Field(&zip::Error::text, HasSubstr("too many entries"))));
  }
}

TEST(ZipWriter, RefusesCallsOutOfOrder) {
  zip::Writer writer;
  EXPECT_THAT(writer.write(std::string_view("x")), IsErrorThat(testing::Field(&zip::Error::text, "no entry is open")));
  // A fresh writer, so the refused write above cannot be what makes finish fail.
  zip::Writer second;
  ASSERT_THAT(second.begin("a"), IsOk());
  EXPECT_THAT(second.finish(), IsErrorThat(testing::Field(&zip::Error::text, "an entry is still open")));
}

// Every failing call of deflate or allocation of zlib gives an error and no archive.
TEST(ZipWriter, FailuresOfZlibGiveAnErrorAndNoBytes) {
  const std::string big = repeated(20'000);
  const auto build = [&]() -> result::Result<std::vector<std::uint8_t>, zip::Error> {
    zip::Writer writer(zip::WriterOptions{.level = 1});
    RESULT_TRY_VOID(writer.add("a", std::string_view(big)));
    RESULT_TRY_VOID(writer.add("b", std::string_view("petit")));
    return writer.finish();
  };
  for (int which = 0; which < 2; ++which) {
    int n = 1;
    // Moves the failure one call later on each pass until a build succeeds, which means n lies
    // beyond the last call made.
    for (;; ++n) {
      if (which == 0) zip::fault_injection::fail_deflate_call(n);
      if (which == 1) zip::fault_injection::fail_zlib_allocation(n);
      auto built = build();
      // Both are reset before the break, so no fault carries over into the next round or another
      // test.
      zip::fault_injection::fail_deflate_call(0);
      zip::fault_injection::fail_zlib_allocation(0);
      if (built.has_value()) break;
      EXPECT_THAT(built.error().text, testing::AnyOf("compression failed", "out of memory")) << n;
    }
    // At least two builds must have failed, or the injection was not reaching zlib.
    EXPECT_GT(n, 2) << which;
  }
}

}  // namespace
