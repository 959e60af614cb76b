/*
 * Inflates a gzip trace into memory and picks out its final text and its patches by searching for
 * their key names, without parsing the JSON as a whole. The helpers share a cursor into the text
 * and leave it just past what they read, so each call must start where the last one stopped. The
 * input has to be well formed and of the expected shape.
 */
#include "trace_json.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>

#include "record/utf8.h"

namespace bench_crdt {

namespace {

std::optional<std::string> gunzip(const std::string& path) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (f == nullptr) return std::nullopt;
  std::string out;
  char buf[1 << 16];
  for (int n; (n = gzread(f, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  gzclose(f);
  return out;
}

// A JSON string starting at s[i] == '"'; leaves i after the closing quote.
std::string parse_string(const std::string& s, std::size_t& i) {
  std::string out;
  ++i;
  while (i < s.size() && s[i] != '"') {
    if (s[i] != '\\') {
      out.push_back(s[i++]);
      continue;
    }
    const char e = s[i + 1];
    i += 2;
    switch (e) {
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'r': out.push_back('\r'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'u': {
        std::uint32_t c = static_cast<std::uint32_t>(std::strtoul(s.substr(i, 4).c_str(), nullptr, 16));
        i += 4;
        // Characters beyond U+FFFF come as two escapes that make one code point: D83D then DE00
        // gives 10000 + F400 + 200 = 1F600, in hex.
        if (c >= 0xD800 && c < 0xDC00 && s.compare(i, 2, "\\u") == 0) {
          const auto lo = static_cast<std::uint32_t>(std::strtoul(s.substr(i + 2, 4).c_str(), nullptr, 16));
          c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
          i += 6;
        }
        record::append_utf8(out, c);
        break;
      }
      // A quote, backslash or slash stands for itself.
      default: out.push_back(e); break;
    }
  }
  ++i;
  return out;
}

// Commas count as space, so array elements can be read one after another.
void skip_space(const std::string& s, std::size_t& i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t' || s[i] == ',')) ++i;
}

}  // namespace

std::optional<Trace> read_trace(const std::string& gz_path) {
  auto json = gunzip(gz_path);
  if (!json) return std::nullopt;
  const std::string& s = *json;
  Trace t;
  std::size_t at = s.find("\"endContent\"");
  if (at == std::string::npos) return std::nullopt;
  // The key with its quotes is 12 characters; skipping them makes the next quote the one that
  // opens the value.
  at = s.find('"', at + 12);
  t.end_content = parse_string(s, at);
  // Every patch is an array [pos, del, "text"] inside a "patches" array.
  for (std::size_t p = s.find("\"patches\""); p != std::string::npos; p = s.find("\"patches\"", p)) {
    // The next search resumes where this array ended, so patch text that contains the key name is
    // not matched.
    p = s.find('[', p) + 1;
    for (;;) {
      skip_space(s, p);
      if (s[p] == ']') break;
      ++p;  // '['
      Patch patch;
      char* end = nullptr;
      patch.pos = std::strtoull(s.c_str() + p, &end, 10);
      p = static_cast<std::size_t>(end - s.c_str());
      skip_space(s, p);
      patch.del = std::strtoull(s.c_str() + p, &end, 10);
      p = static_cast<std::size_t>(end - s.c_str());
      skip_space(s, p);
      if (s[p] == '"') patch.insert = parse_string(s, p);
      skip_space(s, p);
      ++p;  // ']'
      t.patches.push_back(std::move(patch));
    }
  }
  return t;
}

}  // namespace bench_crdt
