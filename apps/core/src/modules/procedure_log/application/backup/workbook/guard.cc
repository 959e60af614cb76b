#include "modules/procedure_log/application/backup/workbook/guard.h"

#include <expat.h>

#include <array>
#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zip/reader.h"

namespace procedure_log::application::backup::guard {

namespace {

using result::Result;
using result::unexpected;

constexpr std::string_view kSharedStrings = "sharedstrings.xml";
// Bytes the texts part may hold before its root element without any event; no
// declaration, comment or white space of a real workbook comes near.
constexpr std::size_t kMaxPending = 1'048'576;

BackupError fail(std::string_view text) { return BackupError::invalid(std::string(text)); }

// One entry read against the budget that all entries share.
class Limited {
 public:
  Limited(zip::EntryStream& entry, std::uint64_t& budget) : entry_(entry), budget_(budget) {}

  // Up to 8 KiB; 0 at the end. Fails with the entry's error, or "size limit reached" when
  // the entry gives more bytes than the budget has left.
  Result<std::size_t, std::string> read(std::span<std::uint8_t, kReadBuffer> buffer) {
    auto got = entry_.read(buffer);
    if (!got) return unexpected(std::move(got).error().text);
    if (*got > budget_) return unexpected(std::string("size limit reached"));
    budget_ -= *got;
    return *got;
  }

 private:
  zip::EntryStream& entry_;
  std::uint64_t& budget_;
};

// Whether the lower-cased entry name ends with the shared-strings part's name. Lower
// casing outside ASCII cannot produce these ASCII letters except from the Kelvin sign,
// which gives a "k" that the name does not hold, so an ASCII comparison decides alike.
bool is_shared_strings(std::string_view name) {
  if (name.size() < kSharedStrings.size()) return false;
  const std::string_view tail = name.substr(name.size() - kSharedStrings.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kSharedStrings[i]) return false;
  }
  return true;
}

enum class Texts : std::uint8_t { pending, accepted, damaged, too_many };

struct SstScan {
  XML_Parser parser = nullptr;
  std::uint64_t limit = 0;
  Texts state = Texts::pending;
  bool progressed = false;  // an event during the last parse call
};

// An optional "+" and decimal digits only, within 64 bits.
std::optional<std::uint64_t> unique_count(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void XMLCALL on_other(void* data, const XML_Char*, int) { static_cast<SstScan*>(data)->progressed = true; }

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto& scan = *static_cast<SstScan*>(data);
  scan.progressed = true;
  std::string_view local(name);
  if (const auto colon = local.find(':'); colon != std::string_view::npos) local.remove_prefix(colon + 1);
  if (local != "sst") return;
  scan.state = Texts::accepted;
  for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) {
    if (std::string_view(a[0]) != "uniqueCount") continue;
    const auto count = unique_count(a[1]);
    if (!count) {
      scan.state = Texts::damaged;
    } else if (*count > scan.limit) {
      scan.state = Texts::too_many;
    }
    break;
  }
  XML_StopParser(scan.parser, XML_FALSE);
}

struct ParserFree {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

// Parses the shared-strings table up to its root element and judges its declared count.
//
// Expat rescans an unfinished token from its start on every call, so a huge comment or
// tag fed 8 KiB at a time costs quadratic time. While calls report no event, the bytes
// read are gathered and parsed only once they match what is already pending (the rescans
// then stay linear); more than kMaxPending bytes without an event is damage.
Result<void, BackupError> check_texts(Limited& part, std::span<std::uint8_t, kReadBuffer> buffer,
                                      std::uint64_t limit) {
  const std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree> parser(XML_ParserCreate("UTF-8"));
  if (!parser) return unexpected(fail("damaged texts"));
  SstScan scan{parser.get(), limit, Texts::pending};
  XML_SetUserData(parser.get(), &scan);
  XML_SetStartElementHandler(parser.get(), &on_start);
  XML_SetDefaultHandlerExpand(parser.get(), &on_other);
  std::vector<char> gathered;
  std::size_t pending = 0;  // bytes parsed since the last event, at most
  bool stalled = false;
  while (scan.state == Texts::pending) {
    auto got = part.read(buffer);
    if (!got) return unexpected(fail("damaged texts"));
    const bool final = *got == 0;
    gathered.insert(gathered.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got));
    if (!final && stalled && gathered.size() < pending) continue;
    scan.progressed = false;
    const auto status = XML_Parse(parser.get(), gathered.data(), static_cast<int>(gathered.size()), final);
    if (scan.state != Texts::pending) break;
    if (status != XML_STATUS_OK || final) return unexpected(fail("damaged texts"));
    stalled = !scan.progressed;
    pending = stalled ? pending + gathered.size() : gathered.size();
    gathered.clear();
    if (stalled && pending > kMaxPending) return unexpected(fail("damaged texts"));
  }
  if (scan.state == Texts::damaged) return unexpected(fail("damaged texts"));
  if (scan.state == Texts::too_many) return unexpected(fail("too many texts"));
  return {};
}

}  // namespace

Result<void, BackupError> check_within(std::span<const std::uint8_t> bytes, const Limits& limits) {
  if (bytes.size() > limits.file_bytes) return unexpected(fail("the file is too large"));
  auto archive = zip::Archive::open(bytes);
  if (!archive) return unexpected(fail("not a workbook"));
  const auto& entries = archive->entries();
  if (entries.size() > limits.parts) return unexpected(fail("too many parts"));

  std::uint64_t budget = limits.expanded_bytes;
  std::array<std::uint8_t, kReadBuffer> buffer{};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto entry = archive->open_entry(i);
    if (!entry) return unexpected(fail("unreadable part"));
    Limited part(*entry, budget);
    if (is_shared_strings(entries[i].name)) {
      RESULT_TRY_VOID(check_texts(part, buffer, limits.unique_texts));
    }
    while (true) {
      auto got = part.read(buffer);
      if (!got) return unexpected(fail("the content is too large or damaged"));
      if (*got == 0) break;
    }
  }
  return {};
}

}  // namespace procedure_log::application::backup::guard
