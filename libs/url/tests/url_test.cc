/*
 * Tests URL parsing through the text that comes out: each input is parsed, serialised with href
 * and compared with an expected string. The expectations come from fixed tables and, where node is
 * available, from Node's own URL class, run as a separate process over a generated list of inputs.
 * The scheme setter is tested on parsed URLs in the same way.
 */
#include "url/url.h"

#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

// Refusals become the word "failure", so a table can hold both outcomes as plain strings. No real
// href can equal it, since each contains a colon.
std::string href_of(const std::string& input) {
  auto url = url::parse(input);
  return url ? url->href() : "failure";
}

TEST(Url, ParsesAndSerialises) {
  struct Case {
    const char* input;
    const char* href;
  };
  const Case cases[] = {
      // schemes, default ports, slashes
      {"WSS://Host/", "wss://host/"},
      {"https://h:443", "https://h/"},
      {"https://h:80", "https://h:80/"},
      {"ftp://h:21/", "ftp://h/"},
      {"wss:h", "wss://h/"},
      {"wss:///h", "wss://h/"},
      {"wss://", "failure"},
      {"wss://h:65536", "failure"},
      {"wss://h:8x", "failure"},
      {"1wss://h", "failure"},
      {"no scheme", "failure"},
      {" \twss://h\n/p ", "wss://h/p"},
      // IPv4 in its number forms
      {"ws://0x7f.1", "ws://127.0.0.1/"},
      {"http://2130706433/", "http://127.0.0.1/"},
      {"http://0177.0.0.1/", "http://127.0.0.1/"},
      {"http://127.1", "http://127.0.0.1/"},
      {"http://10.0.0.1.", "http://10.0.0.1/"},
      {"http://1.2.3.4.5", "failure"},
      {"http://256.0.0.1", "failure"},
      {"http://1.2.3.09", "failure"},
      {"http://foo.09", "failure"},
      {"http://foo.0x", "failure"},
      {"http://4294967296", "failure"},
      // IPv6
      {"ws://[::1]:8080/", "ws://[::1]:8080/"},
      {"ws://[0:0:0:0:0:0:0:1]", "ws://[::1]/"},
      {"ws://[1:0:0:2:0:0:0:3]", "ws://[1:0:0:2::3]/"},
      {"ws://[1:0:0:2:0:0:3:4]", "ws://[1::2:0:0:3:4]/"},
      {"ws://[::ffff:1.2.3.4]", "ws://[::ffff:102:304]/"},
      {"ws://[FE80::A]", "ws://[fe80::a]/"},
      {"ws://[::1", "failure"},
      {"ws://[1::2::3]", "failure"},
      {"ws://[1:2:3:4:5:6:7:8:9]", "failure"},
      {"ws://[::1.2.3.256]", "failure"},
      // domains
      {"wss://bücher.example/", "wss://xn--bcher-kva.example/"},
      {"wss://\xEF\xBC\xA5\xEF\xBC\xB8.com", "wss://ex.com/"},
      {"wss://ex%41mple.com", "wss://example.com/"},
      {"wss://exa mple.com", "failure"},
      {"wss://a%25b", "failure"},
      {"wss://a<b", "failure"},
      // user information, paths, query, fragment
      {"wss://user:pa ss@h/", "wss://user:pa%20ss@h/"},
      {"wss://a@b@h/", "wss://a%40b@h/"},
      {"wss://@h/", "wss://h/"},
      {"wss://u@/", "failure"},
      {"wss://h/a/./b/../c", "wss://h/a/c"},
      {"wss://h/%2e%2E/x/..", "wss://h/"},
      {"wss://h\\a\\b", "wss://h/a/b"},
      {"wss://h/{é}", "wss://h/%7B%C3%A9%7D"},
      {"wss://h?q='a b#f g", "wss://h/?q=%27a%20b#f%20g"},
      // other schemes
      {"foo://Host/P?'", "foo://Host/P?'"},
      {"foo://", "foo://"},
      {"mailto:x@y", "mailto:x@y"},
      {"file:///tmp/x", "file:///tmp/x"},
      {"file://localhost/x", "file:///x"},
  };
  for (const auto& c : cases) EXPECT_EQ(href_of(c.input), c.href) << c.input;
  // The byte 0xFF cannot occur in UTF-8, so the whole input is refused although the rest of it is
  // a good URL.
  EXPECT_FALSE(url::parse("wss://h/\xff"));  // not UTF-8
}

// Covers the two effects of a change, dropping a port that is the new default and folding case,
// and the refusals, where href must come out unchanged.
TEST(Url, SchemeSetter) {
  struct Case {
    const char* input;
    const char* scheme;
    bool changed;
    const char* href;
  };
  const Case cases[] = {
      {"https://h:80", "wss", true, "wss://h:80/"},
      {"https://h:443", "wss", true, "wss://h/"},
      {"http://h:443/p", "ws", true, "ws://h:443/p"},
      {"wss://h:80", "WS", true, "ws://h/"},
      {"https://h", "foo", false, "https://h/"},
      {"foo://h", "ws", false, "foo://h"},
      {"https://h", "w s", false, "https://h/"},
  };
  for (const auto& c : cases) {
    auto url = url::parse(c.input);
    // Stops the test here on a failed parse, because the lines below use the optional's value.
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->set_scheme(c.scheme), c.changed) << c.input;
    EXPECT_EQ(url->href(), c.href) << c.input;
  }
}

// Node's URL as an independent reference, where node is installed.
TEST(Url, AgreesWithNode) {
  // The shell's exit status tells whether node can be found; without it the test is skipped and
  // does not fail.
  if (std::system("command -v node >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed: skipped";
  std::vector<std::string> inputs;
  const char* schemes[] = {"ws://", "wss://", "HTTP://", "https:", "foo://", "wss:///"};
  const char* userinfo[] = {"", "u@", "u:p@", "a b:c@"};
  // Mixes number forms of IPv4, an address out of range, compressed IPv6, international names,
  // escapes, an empty label and an empty host, so that refusals are compared as well as results.
  const char* hosts[] = {"Example.COM", "0x7f.1", "127.1", "0177.0.0.01", "4294967295", "10.0.0.256",
                         "[::1]", "[1:0:0:0:2:0:0:0]", "[::ffff:10.0.0.1]", "bücher.de", "xn--bcher-kva.de",
                         "a..b", "h%2Eb", "", "EX%41MPLE.org", "1.2.3.4."};
  const char* ports[] = {"", ":", ":80", ":443", ":0", ":65535", ":65536"};
  const char* rests[] = {"", "/", "/a/./b/../c", "/%2e%2E/x", "/ä b", "\\x\\..\\y", "?q= 'a", "#f`g", "/p?q#f"};
  // Hosts are combined with ports, and user information with paths, but not all four with each
  // other. That gives 6 * (16 * 7 + 4 * 9) = 888 inputs.
  for (const char* s : schemes) {
    for (const char* h : hosts) {
      for (const char* p : ports) inputs.push_back(std::string(s) + h + p);
    }
    for (const char* u : userinfo) {
      for (const char* r : rests) inputs.push_back(std::string(s) + u + "host" + r);
    }
  }
  const testing_support::TempFolder temp;
  const std::filesystem::path folder = temp.path();
  {
    // The inner block closes the stream, so all the inputs are on disk before node reads them. One
    // input per line works because none contains a newline.
    std::ofstream out(folder / "inputs.txt");
    for (const auto& input : inputs) out << input << '\n';
  }
  // The temporary stream is closed at the end of this statement. The script drops the empty piece
  // after the last newline and prints "failure" when URL throws, the same word href_of uses, so
  // both sides can be compared line by line.
  std::ofstream(folder / "run.js") << R"(
const lines = require('fs').readFileSync(process.argv[2], 'utf8').split('\n');
lines.pop();
for (const line of lines) {
  let href = 'failure';
  try { href = new URL(line).href; } catch (e) {}
  process.stdout.write(href + '\n');
})";
  const std::string command = "node " + (folder / "run.js").string() + " " + (folder / "inputs.txt").string() +
                              " > " + (folder / "hrefs.txt").string();
  // A nonzero status means that node did not finish properly, so its output would not be worth
  // comparing.
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(folder / "hrefs.txt");
  std::size_t compared = 0;
  for (std::string expected; std::getline(in, expected); ++compared) {
    // Guards the index below in case node printed more lines than it was given.
    ASSERT_LT(compared, inputs.size());
    EXPECT_EQ(href_of(inputs[compared]), expected) << inputs[compared];
  }
  // Catches the opposite case: output that is too short would end the loop early and leave inputs
  // unchecked.
  EXPECT_EQ(compared, inputs.size());
}

}  // namespace
