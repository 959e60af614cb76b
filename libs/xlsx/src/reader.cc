/*
 * Opens a zipped workbook, resolves its parts and streams the cells of a sheet. Opening parses the
 * relationships, workbook, styles and shared strings completely, each with a handler fed by a
 * stream that decompresses a part into expat piece by piece. A cell stream uses the same machinery
 * lazily: cells parsed from one piece queue up in its handler, and another piece is fed once the
 * queue is empty. Handlers report an error by stopping the parser, and the stream turns that into
 * a result naming the part. Cell streams borrow the reader's strings and format classes and draw
 * on one shared text budget.
 */
#include "xlsx/reader.h"

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <new>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "xlsx/text.h"
#include "zip/reader.h"

namespace spreadsheet {

namespace {

using result::Result;

constexpr std::size_t kChunk = 16 * 1024;

// Raw bytes a cell's or shared string's text may take before decoding: escapes (_xHHHH_,
// twice for a character outside the BMP) spend up to 14 bytes on one character.
constexpr std::size_t kRawBytesPerCharacter = 16;

// Returns the error side alone, so one helper serves functions whose results hold different value
// types.
auto fail(std::string text) { return result::unexpected(Error{std::move(text)}); }

// Input quoted in an error: its first few dozen characters only.
std::string excerpt(std::string_view text) {
  constexpr std::size_t kShown = 32;
  // The cut is measured in characters, so a multi-byte character is not split.
  const std::size_t cut = prefix_length(text, kShown);
  return cut == text.size() ? std::string(text) : std::string(text.substr(0, cut)) + "\u2026";
}

// The parser is created without namespace processing, so names arrive as written; x:row and row
// both give row. The prefix is dropped without looking up its namespace.
std::string_view local_name(const XML_Char* name) {
  std::string_view n(name);
  const auto colon = n.rfind(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// The attribute whose local name is `name` (a prefixed one when `prefixed`).
const XML_Char* attribute(const XML_Char** atts, std::string_view name, bool prefixed = false) {
  // Expat passes names and values alternately and ends the list with a null pointer, hence the
  // step of two.
  for (std::size_t i = 0; atts[i] != nullptr; i += 2) {
    const std::string_view full(atts[i]);
    // The prefix test separates r:id from a plain id, which have the same local name.
    if ((full.find(':') != std::string_view::npos) == prefixed && local_name(atts[i]) == name) return atts[i + 1];
  }
  return nullptr;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Surrounding white space is allowed, but a sign, an empty text, trailing characters or overflow
// give false. On failure the output may still have changed: 12a stores 12 before the end check
// refuses it, so callers must not use the value then.
template <typename T>
bool parse_unsigned(std::string_view text, T& out) {
  text = trim(text);
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size();
}

// The folder of a part name, with its final slash ("xl/" for "xl/workbook.xml").
std::string folder_of(std::string_view part) {
  const auto slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

// A relationship target resolved against the source part's folder; absent when it
// climbs above the package root.
std::optional<std::string> resolve(std::string_view folder, std::string_view target) {
  // A leading slash means the target starts at the package root, so the folder is left out.
  // Otherwise folder xl/ with target ../docProps/app.xml gives docProps/app.xml.
  std::string path = !target.empty() && target.front() == '/' ? std::string(target.substr(1))
                                                             : std::string(folder) + std::string(target);
  // These views point into path, which must stay unchanged until the result has been joined.
  std::vector<std::string_view> segments;
  std::string_view rest(path);
  while (true) {
    const auto slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (segment == "..") {
      // Nothing is left to climb out of, so the target lies above the root.
      if (segments.empty()) return std::nullopt;
      segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  std::string out;
  for (const auto& segment : segments) {
    if (!out.empty()) out += '/';
    out += segment;
  }
  return out;
}

// Number-format classes: 0 general or numeric, 1 date and time, 2 elapsed time.
enum FormatClass : std::uint8_t { kPlain = 0, kDate = 1, kDuration = 2 };

FormatClass builtin_class(std::uint32_t id) {
  // Must come before the ranges below, as 45 to 47 includes 46 and would make it a date.
  if (id == 46) return kDuration;  // [h]:mm:ss
  if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58)) {
    return kDate;
  }
  return kPlain;
}

// A custom format is a date when a date or time letter stands outside quoted text,
// escaped characters and bracketed colours, locales and conditions; elapsed-time
// brackets ([h], [mm], [ss]) make it a duration.
FormatClass custom_class(std::string_view code) {
  bool date = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"') {
      const auto close = code.find('"', i + 1);
      // An unclosed quote hides the rest of the code; letters seen before it still count.
      if (close == std::string_view::npos) break;
      i = close;
    } else if (c == '\\' || c == '_' || c == '*') {
      // The character after a backslash is literal, after an underscore it sets a padding width,
      // and after an asterisk it is the fill; in none of these is it a date letter, so 0\d stays
      // plain.
      ++i;
    } else if (c == '[') {
      const auto close = code.find(']', i + 1);
      if (close == std::string_view::npos) break;
      const std::string inside = ascii_lower(code.substr(i + 1, close - i - 1));
      // Elapsed-time brackets repeat a single letter. [mm] passes, while [magenta] starts with m
      // but holds other letters and is skipped as a colour.
      if (!inside.empty() && inside.find_first_not_of(inside[0]) == std::string::npos &&
          (inside[0] == 'h' || inside[0] == 'm' || inside[0] == 's')) {
        return kDuration;
      }
      i = close;
    } else {
      // The word General contains none of these letters, so it falls through as plain.
      switch (c) {
        case 'd': case 'D': case 'm': case 'M': case 'y': case 'Y':
        case 'h': case 'H': case 's': case 'S':
          date = true;
          break;
        default:
          break;
      }
    }
  }
  return date ? kDate : kPlain;
}

// Events of one part, each handler receiving local names.
class Handler {
 public:
  // Base of the part handlers. XmlStream sets the parser pointer and clears progressed before each
  // parse call; the handler fills its own result fields and leaves a message in failure when it
  // gives up.
  virtual ~Handler() = default;
  virtual void start(std::string_view name, const XML_Char** atts) = 0;
  virtual void end(std::string_view name) = 0;
  virtual void text(std::string_view) {}

  // Stops the parse with `text` as the part's error.
  void stop(std::string text) noexcept {
    // The first message is kept, since expat may still deliver an event after a stop, such as the
    // end of an empty element.
    if (failure.empty()) failure = std::move(text);
    XML_StopParser(parser, XML_FALSE);
  }

  // Appends character data to `out` unless it would pass `limit` bytes.
  bool append(std::string& out, std::string_view s, std::size_t limit) {
    // Subtracting the smaller of the two keeps the unsigned difference from wrapping. With limit
    // 100 and 90 bytes held, 10 more fit and 11 stop the parse.
    if (s.size() > limit - std::min(limit, out.size())) {
      stop("a text longer than " + std::to_string(limit / kRawBytesPerCharacter) + " characters");
      return false;
    }
    out += s;
    return true;
  }

  // Borrowed from the XmlStream that drives this handler, which creates and frees it.
  XML_Parser parser = nullptr;
  // Empty until stop is called; feed prefers this text to expat's own error.
  std::string failure;
  bool progressed = false;  // an event since the last parse call began
};

// One event, run inside expat's C frames: no exception may cross them, so a failure
// (memory above all) stops the parse and becomes the part's error. The messages fit
// the string's inline buffer, so reporting them allocates nothing.
template <class F>
void event(void* data, F&& f) noexcept {
  // The pointer must have been stored as a Handler*, as XmlStream does; this cast from void* would
  // not adjust a pointer to a derived class.
  auto& handler = *static_cast<Handler*>(data);
  handler.progressed = true;
  try {
    f(handler);
  } catch (const std::bad_alloc&) {
    handler.stop("out of memory");
  } catch (...) {
    handler.stop("internal error");
  }
}

// One part parsed as it is decompressed, piece by piece, within a byte budget.
//
// Expat rescans an unfinished token from its start on every parse call, so a huge tag or
// comment fed in fixed pieces costs time quadratic in its length. While calls report no
// event, pieces grow to the size of what is pending (the rescans then stay linear), and
// once more than the token limit is pending without an event the part is refused.
class XmlStream {
 public:
  // The handler is borrowed and must stay at its address while the stream is parsing, because
  // expat holds that pointer. The token limit is capped at 2^28 because pieces grow with the
  // pending bytes and expat takes their size as an int.
  XmlStream(std::string part, zip::EntryStream entry, Handler* handler, std::uint64_t budget, std::size_t token_limit)
      : part_(std::move(part)),
        entry_(std::move(entry)),
        handler_(handler),
        budget_(budget),
        token_limit_(std::min<std::size_t>(token_limit, std::size_t{1} << 28)) {
    parser_ = XML_ParserCreate(nullptr);
    if (parser_ == nullptr) {
      // A constructor has no result to return, so the message waits for the first feed.
      failure_ = "out of memory";
      return;
    }
    handler_->parser = parser_;
    XML_SetUserData(parser_, handler_);
    XML_SetElementHandler(
        parser_,
        [](void* data, const XML_Char* name, const XML_Char** atts) {
          event(data, [&](Handler& h) { h.start(local_name(name), atts); });
        },
        [](void* data, const XML_Char* name) { event(data, [&](Handler& h) { h.end(local_name(name)); }); });
    XML_SetCharacterDataHandler(parser_, [](void* data, const XML_Char* s, int len) {
      event(data, [&](Handler& h) { h.text(std::string_view(s, static_cast<std::size_t>(len))); });
    });
    // Expat calls this at the opening of the declaration, before the entities of an internal
    // subset are read.
    XML_SetStartDoctypeDeclHandler(parser_, [](void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
      event(data, [](Handler& h) { h.stop("holds a DOCTYPE"); });
    });
    // Everything else (comments, processing instructions, declarations, white space
    // outside the root) counts as progress only.
    XML_SetDefaultHandlerExpand(parser_, [](void* data, const XML_Char*, int) {
      static_cast<Handler*>(data)->progressed = true;
    });
  }
  ~XmlStream() {
    // Null when creation failed or broken has already freed the parser.
    if (parser_ != nullptr) XML_ParserFree(parser_);
  }
  // A copy would free the same parser twice.
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;

  bool finished() const { return finished_; }

  // Parses the next piece; after the last one, `finished()`.
  Result<void, Error> feed() {
    // Once broken, the stream repeats its stored message on later calls. SheetCells::next relies
    // on this to keep a parse failure final.
    if (!parser_) return fail(part_ + ": " + failure_);
    // Without events, the bytes pending after successive calls are 16K, 32K, 64K and so on, since
    // from the third call a piece matches what is already pending. Under the default limit the
    // stall is refused once it passes 1 MiB.
    const std::size_t piece = stalled_ ? std::max(kChunk, pending_) : kChunk;
    void* buffer = XML_GetBuffer(parser_, static_cast<int>(piece));
    if (buffer == nullptr) return broken("out of memory");
    const std::span out(static_cast<std::uint8_t*>(buffer), piece);
    std::size_t got = 0;
    bool last = false;
    // A read may return less than asked, so the piece is filled in a loop. A read of zero marks
    // the end of the entry; the span passed is not empty here, so zero cannot mean a lack of room.
    while (got < piece && !last) {
      auto n = entry_.read(out.subspan(got));
      if (!n) return broken(n.error().text);
      // Compared before subtracting, as the unsigned budget would wrap.
      if (*n > budget_) return broken("too large");
      budget_ -= *n;
      got += *n;
      last = *n == 0;
    }
    // Cleared just before parsing, so that a true value afterwards belongs to this call.
    handler_->progressed = false;
    // The last flag lets expat report a document that ends too early. It may come with zero bytes
    // when the part ended exactly at the previous piece.
    if (XML_ParseBuffer(parser_, static_cast<int>(got), last) != XML_STATUS_OK) {
      // After a stop expat itself would report merely an aborted parse, so the handler's reason
      // goes first.
      if (!handler_->failure.empty()) return broken(handler_->failure);
      return broken(std::string(XML_ErrorString(XML_GetErrorCode(parser_))) + " at line " +
                    std::to_string(XML_GetCurrentLineNumber(parser_)));
    }
    // After an event, no more than this call's bytes can be pending.
    stalled_ = !handler_->progressed;
    // A stall adds to the earlier count; an event resets it to this call's bytes, the most that
    // can still be unfinished.
    pending_ = stalled_ ? pending_ + got : got;
    if (stalled_ && pending_ > token_limit_) {
      return broken("a token longer than " + std::to_string(token_limit_) + " bytes");
    }
    finished_ = last;
    return {};
  }

  // Parses to the end in one go, for the parts that open needs complete. Sheets are fed by
  // SheetCells::next instead.
  Result<void, Error> run() {
    while (!finished_) RESULT_TRY_VOID(feed());
    return {};
  }

 private:
  // Ends the stream for good. The message must be built before the call, because the parser that
  // supplies its error code and line is freed here.
  result::Unexpected<Error> broken(std::string text) {
    failure_ = std::move(text);
    XML_ParserFree(parser_);
    parser_ = nullptr;
    return fail(part_ + ": " + failure_);
  }

  std::string part_;
  zip::EntryStream entry_;
  Handler* handler_;
  // Decompressed bytes the part may still yield; counts down as they are read.
  std::uint64_t budget_;
  std::size_t token_limit_;
  XML_Parser parser_ = nullptr;
  bool finished_ = false;
  bool stalled_ = false;      // the last call reported no event
  std::size_t pending_ = 0;   // bytes fed since the last event, at most
  std::string failure_;
};

struct Relationship {
  std::string type;  // the last segment of the type URI ("worksheet")
  std::string target;  // the resolved part name
};

// Collects one part's internal relationships by id, with targets resolved against that part's
// folder.
class RelsHandler : public Handler {
 public:
  explicit RelsHandler(std::string folder) : folder_(std::move(folder)) {}
  void start(std::string_view name, const XML_Char** atts) override {
    if (name != "Relationship") return;
    const XML_Char* id = attribute(atts, "Id");
    const XML_Char* type = attribute(atts, "Type");
    const XML_Char* target = attribute(atts, "Target");
    const XML_Char* mode = attribute(atts, "TargetMode");
    if (id == nullptr || type == nullptr || target == nullptr) return stop("relationship without Id, Type or Target");
    // An external target is an outside address, not a part name, so it is skipped before resolving
    // could refuse it.
    if (mode != nullptr && std::string_view(mode) == "External") return;
    auto path = resolve(folder_, target);
    if (!path) return stop("relationship target outside the package");
    const std::string_view t(type);
    const auto slash = t.rfind('/');
    // The type is cut to its last segment, since the transitional and strict forms of the standard
    // use different URIs before it. For a repeated id, emplace keeps the first relationship.
    rels.emplace(id, Relationship{std::string(slash == std::string_view::npos ? t : t.substr(slash + 1)), *path});
  }
  void end(std::string_view) override {}

  std::unordered_map<std::string, Relationship> rels;

 private:
  std::string folder_;
};

// Records the date system and the sheets in document order. Relationship ids stay unresolved until
// open has read the workbook's own relationships.
class WorkbookHandler : public Handler {
 public:
  explicit WorkbookHandler(std::size_t sheet_limit) : sheet_limit_(sheet_limit) {}
  void start(std::string_view name, const XML_Char** atts) override {
    if (name == "workbookPr") {
      const XML_Char* v = attribute(atts, "date1904");
      // XML booleans have two spellings of true; an absent attribute means the 1900 system.
      date1904 = v != nullptr && (std::string_view(v) == "1" || std::string_view(v) == "true");
    } else if (name == "sheet") {
      const XML_Char* sheet_name = attribute(atts, "name");
      const XML_Char* id = attribute(atts, "id", true);
      if (sheet_name == nullptr || id == nullptr) return stop("sheet without name or relationship");
      // Tested before adding, so a workbook with exactly the limit passes.
      if (sheets.size() == sheet_limit_) return stop("more than " + std::to_string(sheet_limit_) + " sheets");
      sheets.emplace_back(sheet_name, id);
    }
  }
  void end(std::string_view) override {}

  bool date1904 = false;
  std::vector<std::pair<std::string, std::string>> sheets;  // name, relationship id

 private:
  std::size_t sheet_limit_;
};

// Gathers custom format classes and the number-format id of each cell format. The two are joined
// in open after the parse, so the order of the sections does not matter.
class StylesHandler : public Handler {
 public:
  explicit StylesHandler(std::size_t limit) : limit_(limit) {}
  void start(std::string_view name, const XML_Char** atts) override {
    // Counts elements of any name, which bounds both containers as well as the work.
    if (++elements_ > limit_) return stop("more than " + std::to_string(limit_) + " elements");
    if (name == "numFmt") {
      std::uint32_t id = 0;
      const XML_Char* code = attribute(atts, "formatCode");
      const XML_Char* id_text = attribute(atts, "numFmtId");
      if (code != nullptr && id_text != nullptr && parse_unsigned(id_text, id)) custom[id] = custom_class(code);
    } else if (name == "cellXfs") {
      // Elements called xf also occur in the list of named styles; a cell's style index refers to
      // the list inside cellXfs, so the others are passed over.
      in_cell_xfs_ = true;
    } else if (name == "xf" && in_cell_xfs_) {
      std::uint32_t id = 0;
      const XML_Char* id_text = attribute(atts, "numFmtId");
      // A failed parse may leave part of a number in id. The entry is still added, because
      // dropping it would shift the index of the formats after it.
      if (id_text == nullptr || !parse_unsigned(id_text, id)) id = 0;
      formats.push_back(id);
    }
  }
  void end(std::string_view name) override {
    if (name == "cellXfs") in_cell_xfs_ = false;
  }

  std::unordered_map<std::uint32_t, FormatClass> custom;
  std::vector<std::uint32_t> formats;  // number format of each cell format

 private:
  std::size_t limit_;
  std::size_t elements_ = 0;
  bool in_cell_xfs_ = false;
};

// Collects the text of rich or plain string items (<si>, <is>), phonetic runs left out.
struct StringItem {
  // Depth of open phonetic runs. Their text sits in t elements too, so t counts only at depth
  // zero.
  int phonetic = 0;
  bool in_t = false;
  std::string value;

  void start(std::string_view name) {
    if (name == "rPh") ++phonetic;
    if (name == "t" && phonetic == 0) in_t = true;
  }
  void end(std::string_view name) {
    if (name == "rPh") --phonetic;
    if (name == "t") in_t = false;
  }
};

// Whether the decoded text holds at most `limit` characters; stops the parse otherwise.
bool within_characters(Handler& handler, std::string_view text, std::size_t limit) {
  if (char_count(text) <= limit) return true;
  handler.stop("a text longer than " + std::to_string(limit) + " characters");
  return false;
}

class SharedStringsHandler : public Handler {
 public:
  SharedStringsHandler(std::size_t limit, std::size_t characters) : limit_(limit), characters_(characters) {}
  void start(std::string_view name, const XML_Char**) override {
    if (name == "si") {
      in_si_ = true;
      // Starts from nothing, so that an item without text yields an empty string and not the one
      // before it.
      item_ = {};
    } else if (in_si_) {
      item_.start(name);
    }
  }
  void end(std::string_view name) override {
    if (name == "si") {
      // Empty items are stored as well, since cells name strings by position.
      if (strings.size() == limit_) return stop("more than " + std::to_string(limit_) + " shared strings");
      std::string text = decode_escapes(item_.value);
      if (!within_characters(*this, text, characters_)) return;
      strings.push_back(std::move(text));
      in_si_ = false;
    } else if (in_si_) {
      item_.end(name);
    }
  }
  void text(std::string_view s) override {
    // Expat may split one run of text over several calls, so the pieces are appended.
    if (in_si_ && item_.in_t) append(item_.value, s, characters_ * kRawBytesPerCharacter);
  }

  std::vector<std::string> strings;

 private:
  std::size_t limit_;
  std::size_t characters_;
  bool in_si_ = false;
  StringItem item_;
};

}  // namespace

std::optional<SerialDateTime> date_time_of_serial(double serial, bool date1904) {
  // Bounds the value before the conversion to an integer; the year check below does the exact cut
  // at 9999.
  if (!std::isfinite(serial) || serial < 0 || serial >= 3'000'000) return std::nullopt;
  auto days = static_cast<std::int64_t>(std::floor(serial));
  // Rounding can reach a full day: 1.999999999 leaves 86,399,999.91 ms, which rounds to 86,400,000
  // and so becomes day 2 at midnight.
  auto ms = static_cast<std::int64_t>(std::llround((serial - static_cast<double>(days)) * 86'400'000.0));
  if (ms >= 86'400'000) {
    ++days;
    ms -= 86'400'000;
  }
  std::int64_t epoch_days = 0;
  if (date1904) {
    epoch_days = -24'107 + days;  // 1904-01-01 is serial 0
  } else {
    // Tested after the carry, so 59.999999999, rounded up to day 60, has no date either.
    if (days < 1 || days == 60) return std::nullopt;
    // Two offsets close the gap left by serial 60: 59 gives -25,509 (28 February 1900) and 61
    // gives -25,508 (1 March), which are neighbouring days counted from 1970-01-01.
    epoch_days = (days < 60 ? -25'568 : -25'569) + days;  // 1899-12-31 or 1899-12-30 plus the serial
  }
  auto date = calendar::CalendarDate::from_days_since_epoch(epoch_days);
  if (!date || date->year() > 9999) return std::nullopt;
  return SerialDateTime{*date, static_cast<std::uint32_t>(ms)};
}

// What open has read, held on the heap so that moving the reader leaves the references in its cell
// streams valid.
struct WorkbookReader::Impl {
  zip::Archive archive;
  ReadLimits limits;
  // Keys are folded by ascii_lower, and lookups must fold the same way.
  std::unordered_map<std::string, std::size_t> parts;  // lower-cased name -> entry
  std::vector<SheetInfo> sheets;
  bool date1904 = false;
  // Read by cell streams through references, so it must not change after open.
  std::vector<std::string> shared;
  // Indexed by a cell's style number; holds FormatClass values.
  std::vector<std::uint8_t> format_class;  // of each cell format
  // What the workbook's cells may still hand out, shared by all its streams.
  std::shared_ptr<std::uint64_t> text_budget;

  std::optional<std::size_t> find(const std::string& part) const {
    const auto it = parts.find(ascii_lower(part));
    if (it == parts.end()) return std::nullopt;
    return it->second;
  }

  // Opens a part for parsing without reading it yet. The byte and token limits apply to this part
  // alone, and its name is shortened for use in errors.
  Result<std::unique_ptr<XmlStream>, Error> stream(const std::string& part, Handler* handler) const {
    const auto index = find(part);
    if (!index) return fail("missing part " + excerpt(part));
    auto entry = archive.open_entry(*index);
    if (!entry) return fail(excerpt(part) + ": " + entry.error().text);
    return std::make_unique<XmlStream>(excerpt(part), std::move(*entry), handler, limits.part_bytes,
                                       limits.token_bytes);
  }

  Result<void, Error> parse(const std::string& part, Handler& handler) const {
    RESULT_TRY(auto xml, stream(part, &handler));
    return xml->run();
  }

  Result<std::unordered_map<std::string, Relationship>, Error> relationships(const std::string& part) const {
    const std::string folder = folder_of(part);
    // For xl/workbook.xml this gives xl/_rels/workbook.xml.rels; for the empty name, which stands
    // for the package itself, it gives _rels/.rels.
    const std::string rels_part = folder + "_rels/" + part.substr(folder.size()) + ".rels";
    RelsHandler handler(folder);
    RESULT_TRY_VOID(parse(rels_part, handler));
    // A member of a local is not moved implicitly, so without std::move the map would be copied.
    return std::move(handler.rels);
  }
};

WorkbookReader::WorkbookReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here and not in the header, because unique_ptr needs the complete Impl to delete it.
WorkbookReader::WorkbookReader(WorkbookReader&&) noexcept = default;
WorkbookReader& WorkbookReader::operator=(WorkbookReader&&) noexcept = default;
WorkbookReader::~WorkbookReader() = default;

const std::vector<SheetInfo>& WorkbookReader::sheets() const { return impl_->sheets; }
bool WorkbookReader::date1904() const { return impl_->date1904; }

// Works inwards from the package relationships to the workbook, then its relationships, then the
// parts they name. The worksheets themselves are not parsed here, so a fault inside one shows up
// when its cells are read.
Result<WorkbookReader, Error> WorkbookReader::open(std::span<const std::uint8_t> bytes, const ReadLimits& limits) {
  auto archive = zip::Archive::open(bytes);
  if (!archive) return fail("not a workbook: " + archive.error().text);
  // The values follow the declaration order of Impl, so a new member there needs its place here.
  auto impl = std::make_unique<Impl>(Impl{std::move(*archive), limits, {}, {}, false, {}, {},
                                          std::make_shared<std::uint64_t>(limits.cell_text_bytes)});
  const auto& entries = impl->archive.entries();
  // When two entry names differ only in ASCII case, emplace keeps the first.
  for (std::size_t i = 0; i < entries.size(); ++i) impl->parts.emplace(ascii_lower(entries[i].name), i);

  RESULT_TRY(auto package, impl->relationships(""));
  std::string workbook_part;
  for (const auto& [id, rel] : package) {
    // The smallest target wins, so that several candidates do not make the choice hang on hash
    // order.
    if (rel.type == "officeDocument" && (workbook_part.empty() || rel.target < workbook_part)) workbook_part = rel.target;
  }
  if (workbook_part.empty()) return fail("no workbook in the package relationships");

  WorkbookHandler book(limits.sheets);
  RESULT_TRY_VOID(impl->parse(workbook_part, book));
  impl->date1904 = book.date1904;
  RESULT_TRY(auto rels, impl->relationships(workbook_part));

  for (auto& [name, id] : book.sheets) {
    const auto it = rels.find(id);
    if (it == rels.end()) return fail("sheet " + excerpt(name) + ": no relationship " + excerpt(id));
    // Skipped entries take no index, so an index into sheets() can be lower than the sheet's
    // position in the workbook.
    if (it->second.type != "worksheet") continue;  // chart sheets and the like hold no cells
    impl->sheets.push_back(SheetInfo{std::move(name), it->second.target});
  }

  // The lowest relationship id wins when a file names two of a kind, so that the
  // choice does not hang on hash order.
  const auto single = [&](std::string_view type) {
    const Relationship* found = nullptr;
    const std::string* found_id = nullptr;
    for (const auto& [id, rel] : rels) {
      if (rel.type == type && (found == nullptr || id < *found_id)) {
        found = &rel;
        found_id = &id;
      }
    }
    return found;
  };
  // Styles are optional: without them the class list stays empty and numbers are read as plain.
  if (const Relationship* styles = single("styles")) {
    StylesHandler handler(limits.style_elements);
    RESULT_TRY_VOID(impl->parse(styles->target, handler));
    impl->format_class.reserve(handler.formats.size());
    for (const std::uint32_t id : handler.formats) {
      const auto custom = handler.custom.find(id);
      // A definition in the file overrides the built-in meaning of the same id.
      impl->format_class.push_back(custom != handler.custom.end() ? custom->second : builtin_class(id));
    }
  }
  // Also optional; with no table, a cell that names a shared string fails as out of range.
  if (const Relationship* strings = single("sharedStrings")) {
    SharedStringsHandler handler(limits.shared_strings, limits.cell_characters);
    RESULT_TRY_VOID(impl->parse(strings->target, handler));
    impl->shared = std::move(handler.strings);
  }
  return WorkbookReader(std::move(impl));
}

namespace {

// A parsed cell waiting to be handed out. A shared string's text is copied only then,
// so that a piece of many cells naming one long string holds it once.
struct PendingCell {
  // The largest size_t. A real index is below the table's size, so the two cannot meet.
  static constexpr std::size_t kNotShared = static_cast<std::size_t>(-1);
  Cell cell;
  std::size_t shared = kNotShared;
};

// Turns the events of a worksheet into queued cells. Flags track whether the parse is inside the
// sheet data, a cell, its value or its inline string; start_cell resets the per-cell state and
// finish_cell interprets the collected text once the type and value are both known.
class SheetHandler : public Handler {
 public:
  SheetHandler(const std::vector<std::string>& shared, const std::vector<std::uint8_t>& formats,
               std::size_t characters)
      : shared_(shared), formats_(formats), characters_(characters) {}

  void start(std::string_view name, const XML_Char** atts) override {
    // Inside a cell just v and is matter. Other children, such as the formula f, set no flag, so
    // their text is dropped.
    if (in_cell_) {
      if (name == "v") {
        in_v_ = true;
      } else if (name == "is") {
        in_is_ = true;
      } else if (in_is_) {
        inline_.start(name);
      }
      return;
    }
    if (name == "sheetData") {
      in_data_ = true;
    } else if (in_data_ && name == "row") {
      start_row(attribute(atts, "r"));
    } else if (in_data_ && name == "c") {
      start_cell(atts);
    }
  }

  void end(std::string_view name) override {
    if (!in_cell_) {
      if (name == "sheetData") in_data_ = false;
      return;
    }
    if (name == "c") {
      finish_cell();
    } else if (name == "v") {
      in_v_ = false;
    } else if (name == "is") {
      in_is_ = false;
    } else if (in_is_) {
      inline_.end(name);
    }
  }

  void text(std::string_view s) override {
    if (in_v_) {
      append(value_, s, characters_ * kRawBytesPerCharacter);
    } else if (in_is_ && inline_.in_t) {
      append(inline_.value, s, characters_ * kRawBytesPerCharacter);
    }
  }

  // The cells of the last piece parsed, handed out from `next_ready`; the storage is
  // kept from piece to piece.
  std::vector<PendingCell> ready;
  // SheetCells::next advances this; equal to the size of ready, it means the queue is drained.
  std::size_t next_ready = 0;

 private:
  void start_row(const XML_Char* r) {
    std::uint32_t number = 0;
    if (r != nullptr) {
      // Row numbers in the file start at 1, so 0 is refused before the subtraction could wrap.
      if (!parse_unsigned(r, number) || number == 0 || number > max_rows) {
        return stop("row number " + excerpt(r) + " out of range");
      }
      row_ = number - 1;
    } else {
      // A row without a number follows the one before it. Without started_, the first row could
      // not be told from one that follows row 0.
      row_ = started_ ? row_ + 1 : 0;
      if (row_ >= max_rows) return stop("more than " + std::to_string(max_rows) + " rows");
    }
    started_ = true;
    next_column_ = 0;
  }

  void start_cell(const XML_Char** atts) {
    cell_ = Cell{};
    cell_.row = started_ ? row_ : 0;
    if (const XML_Char* r = attribute(atts, "r")) {
      // A reference sets the cell's row as well as its column; without one, both come from the
      // running position.
      if (!parse_reference(r)) return stop("cell reference " + excerpt(r) + " out of range");
    } else {
      if (next_column_ >= max_columns) return stop("more than " + std::to_string(max_columns) + " columns");
      cell_.column = next_column_;
    }
    // Cells without a reference continue from here: after C5 the next one lands in column D.
    next_column_ = cell_.column + 1;
    const XML_Char* t = attribute(atts, "t");
    // A cell without a type is numeric by the file format's default.
    type_ = t == nullptr ? "n" : t;
    format_ = kPlain;
    std::uint32_t style = 0;
    // A missing, unreadable or too large style index leaves the class plain and does not fail the
    // cell.
    if (const XML_Char* s = attribute(atts, "s"); s != nullptr && parse_unsigned(s, style) && style < formats_.size()) {
      format_ = static_cast<FormatClass>(formats_[style]);
    }
    value_.clear();
    inline_ = {};
    in_cell_ = true;
  }

  bool parse_reference(std::string_view ref) {
    std::size_t i = 0;
    std::uint32_t column = 0;
    // The widest column, XFD, has three letters. Reading at most four keeps the sum small, and
    // four letters give at least 18,279, which the limit refuses.
    for (; i < ref.size() && i < 4; ++i) {
      char c = ref[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c < 'A' || c > 'Z') break;
      // Letters count from 1, not 0: AB is 1 * 26 + 2 = 28, stored as index 27, and XFD is 16,384,
      // the limit itself.
      column = column * 26 + static_cast<std::uint32_t>(c - 'A' + 1);
    }
    if (i == 0 || column > max_columns) return false;
    std::uint32_t row = 0;
    // parse_unsigned skips leading white space, so the character after the letters is checked for
    // a digit to refuse a reference such as A 5. By then the parse has succeeded, so that
    // character exists.
    if (!parse_unsigned(ref.substr(i), row) || row == 0 || row > max_rows || ref[i] < '0' || ref[i] > '9') {
      return false;
    }
    cell_.column = column - 1;
    cell_.row = row - 1;
    return true;
  }

  // Queues a cell for each element, even one without a value, which keeps the kind empty. An empty
  // value is accepted for booleans, errors, ISO dates and numbers, but refused for a shared
  // string, whose index is required.
  void finish_cell() {
    in_cell_ = in_v_ = in_is_ = false;
    const std::string_view value = trim(value_);
    std::size_t shared = PendingCell::kNotShared;
    if (type_ == "s") {
      // Checked here so that next can index the table without a test; the text stays empty until
      // then.
      if (!parse_unsigned(value, shared) || shared >= shared_.size()) {
        return stop("shared string " + excerpt(value) + " out of range");
      }
      cell_.kind = CellKind::string;
    } else if (type_ == "inlineStr" || type_ == "str") {
      cell_.kind = CellKind::string;
      // Formula text comes from the untrimmed value, since spaces at its ends are part of it.
      cell_.text = decode_escapes(type_ == "str" ? value_ : inline_.value);
      if (!within_characters(*this, cell_.text, characters_)) return;
    } else if (type_ == "b") {
      if (value == "1" || value == "true") {
        cell_.kind = CellKind::boolean;
        cell_.boolean = true;
      } else if (value == "0" || value == "false") {
        cell_.kind = CellKind::boolean;
      } else if (!value.empty()) {
        return stop("boolean " + excerpt(value) + " unreadable");
      }
    } else if (type_ == "e") {
      if (!value.empty()) {
        cell_.kind = CellKind::error;
        cell_.text = std::string(value);
      }
    } else if (type_ == "d") {
      if (!value.empty()) {
        cell_.kind = CellKind::iso_text;
        cell_.text = std::string(value);
      }
    } else if (type_ == "n") {
      if (!value.empty()) {
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), cell_.number);
        // from_chars ignores the locale and also reads inf and nan, hence the test for a finite
        // number.
        if (ec != std::errc{} || end != value.data() + value.size() || !std::isfinite(cell_.number)) {
          return stop("number " + excerpt(value) + " unreadable");
        }
        // Elapsed times share the date_time kind and are told apart by the duration flag.
        cell_.kind = format_ == kPlain ? CellKind::number : CellKind::date_time;
        cell_.duration = format_ == kDuration;
      }
    } else {
      return stop("cell type " + excerpt(type_) + " unknown");
    }
    // The moved-from cell_ is replaced by start_cell before it is used again.
    ready.push_back(PendingCell{std::move(cell_), shared});
  }

  // This and the formats belong to the reader's Impl, which is why a stream must not outlive the
  // reader.
  const std::vector<std::string>& shared_;
  const std::vector<std::uint8_t>& formats_;
  std::size_t characters_;
  bool in_data_ = false;
  // Set by the first row element and kept for the rest of the sheet.
  bool started_ = false;
  std::uint32_t row_ = 0;
  std::uint32_t next_column_ = 0;
  bool in_cell_ = false;
  bool in_v_ = false;
  bool in_is_ = false;
  Cell cell_;
  std::string type_;
  FormatClass format_ = kPlain;
  std::string value_;
  StringItem inline_;
};

}  // namespace

// Everything one stream needs, at a fixed heap address because expat points at the handler inside
// it.
struct SheetCells::State {
  SheetHandler handler;
  const std::vector<std::string>& shared;
  // The same counter for the streams of one reader, so reading a sheet twice spends the budget
  // twice.
  std::shared_ptr<std::uint64_t> text_budget;
  std::uint64_t text_limit;
  // Declared after the handler it points to, so it is destroyed first.
  std::unique_ptr<XmlStream> xml;
  std::optional<Error> failure;  // final once set
};

SheetCells::SheetCells(std::unique_ptr<State> state) : state_(std::move(state)) {}
SheetCells::SheetCells(SheetCells&&) noexcept = default;
SheetCells& SheetCells::operator=(SheetCells&&) noexcept = default;
SheetCells::~SheetCells() = default;

// Opens the sheet's part but parses nothing; a fault in its XML comes out of next.
Result<SheetCells, Error> WorkbookReader::cells(std::size_t index) const {
  if (index >= impl_->sheets.size()) return fail("no sheet " + std::to_string(index));
  auto state = std::make_unique<SheetCells::State>(
      SheetCells::State{SheetHandler(impl_->shared, impl_->format_class, impl_->limits.cell_characters),
                        impl_->shared, impl_->text_budget, impl_->limits.cell_text_bytes, nullptr, std::nullopt});
  // Done after the state is in its final place, because the stream keeps the handler's address.
  RESULT_TRY(state->xml, impl_->stream(impl_->sheets[index].part, &state->handler));
  return SheetCells(std::move(state));
}

Result<std::optional<Cell>, Error> SheetCells::next() {
  auto& s = *state_;
  if (s.failure) return result::unexpected(*s.failure);
  auto& ready = s.handler.ready;
  // A loop, as a piece may hold no complete cell, for instance in the markup before the sheet data
  // or inside a long text.
  while (s.handler.next_ready == ready.size()) {
    ready.clear();
    s.handler.next_ready = 0;
    // Looked at once the queue is empty, so the cells of the last piece go out before the end is
    // reported.
    if (s.xml->finished()) return std::optional<Cell>();
    auto fed = s.xml->feed();
    if (!fed) {
      // Cells parsed before the fault in the same piece are not handed out.
      ready.clear();
      // The failure need not be stored: the queue is empty, so the next call feeds again and the
      // broken stream repeats its error.
      return result::unexpected(fed.error());
    }
  }
  PendingCell& pending = ready[s.handler.next_ready++];
  Cell& cell = pending.cell;
  const bool shared = pending.shared != PendingCell::kNotShared;
  // For a shared string the size is taken from the table, so the budget is tested before the text
  // is copied.
  const std::size_t size = shared ? s.shared[pending.shared].size() : cell.text.size();
  if (size > *s.text_budget) {
    ready.clear();
    s.handler.next_ready = 0;
    // Stored, unlike a parse error, because the XML stream is still intact and would go on
    // yielding cells.
    s.failure = Error{"the cells hold more than " + std::to_string(s.text_limit) + " bytes of text"};
    return result::unexpected(*s.failure);
  }
  *s.text_budget -= size;
  if (shared) cell.text = s.shared[pending.shared];
  // Moving out is fine, as next_ready has already passed this slot and the queue is cleared before
  // it is refilled.
  return std::optional<Cell>(std::move(cell));
}

}  // namespace spreadsheet
