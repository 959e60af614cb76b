// Workbooks built to exhaust a reader while staying small on disk: one long shared string
// named by many cells, one huge tag or comment, a cell of endless digits, many one-cell
// rows, a styles part of endless formats. Parts are written in pieces, so that a part of
// hundreds of megabytes is never held whole. Shared by the reader's tests, the backup
// import's tests and the benchmark that measures these inputs at full size.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "zip/writer.h"

namespace xlsx_hostile {

// The text of one part, written piece by piece.
class PartWriter {
 public:
  explicit PartWriter(zip::Writer& writer) : writer_(writer) {}
  void operator()(std::string_view text) {
    if (!writer_.write(text)) std::abort();
  }
  // `piece` written `count` times, in runs of about a megabyte.
  void repeat(std::string_view piece, std::size_t count) {
    if (piece.empty() || count == 0) return;
    const std::size_t per_run = std::max<std::size_t>(1, (std::size_t{1} << 20) / piece.size());
    std::string run;
    for (std::size_t i = 0; i < std::min(per_run, count); ++i) run += piece;
    for (std::size_t done = 0; done < count;) {
      const std::size_t n = std::min(per_run, count - done);
      (*this)(std::string_view(run).substr(0, n * piece.size()));
      done += n;
    }
  }
  // `count` bytes of `c`.
  void fill(char c, std::size_t count) { repeat(std::string_view(&c, 1), count); }

 private:
  zip::Writer& writer_;
};

using Fill = std::function<void(PartWriter&)>;

struct Sheet {
  std::string name;
  Fill data;  // what <sheetData> holds
};

struct Book {
  std::vector<Sheet> sheets;
  Fill strings;  // the whole shared-strings part; none when empty
  Fill styles;   // the whole styles part; none when empty
};

inline std::vector<std::uint8_t> build(const Book& book) {
  zip::Writer writer({.level = 9});
  const auto part = [&](std::string_view name, const Fill& fill) {
    if (!writer.begin(name)) std::abort();
    PartWriter out(writer);
    fill(out);
    if (!writer.end()) std::abort();
  };
  const auto text = [](std::string value) { return Fill([value](PartWriter& out) { out(value); }); };
  part("_rels/.rels", text(R"(<Relationships><Relationship Id="r0" Type="x/officeDocument" )"
                           R"(Target="xl/workbook.xml"/></Relationships>)"));
  std::string sheets;
  std::string rels;
  for (std::size_t i = 0; i < book.sheets.size(); ++i) {
    const std::string id = "r" + std::to_string(i + 1);
    sheets += R"(<sheet name=")" + book.sheets[i].name + R"(" sheetId=")" + std::to_string(i + 1) + R"(" r:id=")" +
              id + R"("/>)";
    rels += R"(<Relationship Id=")" + id + R"(" Type="x/worksheet" Target="sheet)" + std::to_string(i + 1) +
            R"(.xml"/>)";
  }
  if (book.strings) rels += R"(<Relationship Id="s1" Type="x/sharedStrings" Target="sharedStrings.xml"/>)";
  if (book.styles) rels += R"(<Relationship Id="s2" Type="x/styles" Target="styles.xml"/>)";
  part("xl/workbook.xml", text(R"(<workbook xmlns:r="r"><sheets>)" + sheets + "</sheets></workbook>"));
  part("xl/_rels/workbook.xml.rels", text("<Relationships>" + rels + "</Relationships>"));
  for (std::size_t i = 0; i < book.sheets.size(); ++i) {
    part("xl/sheet" + std::to_string(i + 1) + ".xml", [&](PartWriter& out) {
      out("<worksheet><sheetData>");
      book.sheets[i].data(out);
      out("</sheetData></worksheet>");
    });
  }
  if (book.strings) part("xl/sharedStrings.xml", book.strings);
  if (book.styles) part("xl/styles.xml", book.styles);
  auto bytes = writer.finish();
  if (!bytes) std::abort();
  return std::move(*bytes);
}

// A row of inline-string cells.
inline std::string inline_row(const std::vector<std::string>& texts) {
  std::string row = "<row>";
  for (const auto& t : texts) row += R"(<c t="inlineStr"><is><t>)" + t + "</t></is></c>";
  return row + "</row>";
}

// Shared string 0 holds `length` letters; `cells` one-cell rows name it, under a header
// row of `header` (inline strings).
inline Book shared_string_cells(std::string sheet, std::vector<std::string> header, std::size_t length,
                                std::size_t cells) {
  Book book;
  book.strings = [length](PartWriter& out) {
    out(R"(<sst uniqueCount="1"><si><t>)");
    out.fill('x', length);
    out("</t></si></sst>");
  };
  book.sheets.push_back({std::move(sheet), [header = std::move(header), cells](PartWriter& out) {
                           out(inline_row(header));
                           out.repeat(R"(<row><c t="s"><v>0</v></c></row>)", cells);
                         }});
  return book;
}

enum class Token : std::uint8_t { comment, instruction, start_tag };

// One token of `bytes` bytes.
inline Fill huge_token(Token kind, std::size_t bytes) {
  return [kind, bytes](PartWriter& out) {
    switch (kind) {
      case Token::comment: out("<!--"); break;
      case Token::instruction: out("<?p "); break;
      case Token::start_tag: out(R"(<x a=")"); break;
    }
    out.fill('x', bytes);
    switch (kind) {
      case Token::comment: out("-->"); break;
      case Token::instruction: out("?>"); break;
      case Token::start_tag: out(R"("/>)"); break;
    }
  };
}

// A huge token in the data of the sheet named `sheet`, or before the shared-strings part's
// root.
inline Book token_in_sheet(Token kind, std::size_t bytes, std::string sheet = "Data") {
  return Book{{{std::move(sheet), huge_token(kind, bytes)}}, {}, {}};
}
inline Book token_in_strings(Token kind, std::size_t bytes) {
  Book book{{{"Data", [](PartWriter& out) { out(R"(<row><c t="s"><v>0</v></c></row>)"); }}}, {}, {}};
  book.strings = [token = huge_token(kind, bytes)](PartWriter& out) {
    token(out);
    out("<sst><si><t>a</t></si></sst>");
  };
  return book;
}

// One number cell of `digits` digits, in the sheet named `sheet`.
inline Book long_number(std::size_t digits, std::string sheet = "Data") {
  return Book{{{std::move(sheet),
                [digits](PartWriter& out) {
                  out("<row><c><v>");
                  out.fill('1', digits);
                  out("</v></c></row>");
                }}},
              {},
              {}};
}

// A styles part of `count` cell formats.
inline Fill many_formats(std::size_t count) {
  return [count](PartWriter& out) {
    out("<styleSheet><cellXfs>");
    out.repeat("<xf/>", count);
    out("</cellXfs></styleSheet>");
  };
}

}  // namespace xlsx_hostile
