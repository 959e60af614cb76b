/*
 * Produces the import's input from either invented acts or an existing reference, going through
 * one textual form: tables of string cells whose columns are laid down by empty_release.
 * synthetic_release and release_of fill the rows, both starting from small_tables for the minor
 * rule and label tables. TextRelease::files then renders the tables as DBF bytes, which
 * release_zip packs into an archive, while MemorySource hands out tables straight from memory.
 * Rows are positional lists, so the column order in empty_release binds the code that fills them.
 */
#include "support/release.h"

#include <algorithm>
#include <cstdio>

#include "ingest/byte_reader.h"
#include "support/dbf_writer.h"
#include "ingest/cp850.h"
#include "zip/writer.h"

#include <set>

namespace ccam::testing {

namespace {

// Counts characters by skipping UTF-8 continuation bytes: "é" is two bytes but counts as one. This
// equals the size after to_cp850, which is what column widths are measured in.
std::size_t length(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The bytes of the first `n` characters.
std::size_t prefix(std::string_view text, std::size_t n) {
  // Steps over whole characters, so a cut here does not split one: two characters of "née" take 3
  // bytes. A text shorter than `n` gives its full size.
  std::size_t at = 0;
  for (std::size_t chars = 0; chars < n && at < text.size(); ++chars) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return at;
}

// Derives the column widths from the cells, then writes the rows to match. NOM_LONG is spread over
// as many columns as its widest label needs; other columns stay single. Rows must have one cell
// per column, as both passes index them side by side.
Bytes dbf_of(const TextTable& table) {
  std::vector<DbfColumn> columns;
  std::vector<std::size_t> long_parts;  // per source column: 0, or the NOM_LONG parts
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    // Starts at 1, so a column whose cells are all empty still takes up a byte.
    std::size_t width = 1;
    for (const auto& row : table.rows) width = std::max(width, length(row[c]));
    if (table.columns[c] == "NOM_LONG") {
      // Rounds up: a widest label of exactly kLongLabelWidth characters needs one part, one
      // character more needs two. The parts are named NOM_LONG, NOM_LONG2, NOM_LONG3 and so on.
      const std::size_t parts = (width + kLongLabelWidth - 1) / kLongLabelWidth;
      long_parts.push_back(parts);
      for (std::size_t p = 0; p < parts; ++p)
        columns.push_back({p == 0 ? "NOM_LONG" : "NOM_LONG" + std::to_string(p + 1),
                           static_cast<std::uint8_t>(kLongLabelWidth)});
    } else {
      long_parts.push_back(0);
      // The descriptor keeps the width in one byte, hence the cap; dbf_table cuts longer values to
      // it.
      columns.push_back({table.columns[c], static_cast<std::uint8_t>(std::min<std::size_t>(width, 254))});
    }
  }
  std::vector<DbfRow> rows;
  rows.reserve(table.rows.size());
  for (const auto& row : table.rows) {
    DbfRow out;
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (long_parts[c] == 0) {
        out.values.push_back(row[c]);
        continue;
      }
      if (long_parts[c] == 1) {
        out.values.push_back(row[c]);
        continue;
      }
      // Cut every kLongLabelWidth characters (each one byte in the table).
      std::string_view rest = row[c];
      // Runs over all parts even when the label is used up, pushing empty values. Stopping early
      // would shift the cells after the label into the wrong columns.
      for (std::size_t p = 0; p < long_parts[c]; ++p) {
        const std::size_t cut = prefix(rest, kLongLabelWidth);
        out.values.emplace_back(rest.substr(0, cut));
        rest.remove_prefix(cut);
      }
    }
    rows.push_back(std::move(out));
  }
  return dbf_table(columns, rows);
}

// Pads to two digits, so that 5 cents come out as "05"; the buffer has room for seven digits.
std::string two(std::size_t n) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02zu", n);
  return buffer;
}

// 1906 gives "19.06" and 1000 gives "10.00". The amount must not be negative, as the remainder is
// cast to an unsigned type.
std::string euros(std::int64_t cents) { return std::to_string(cents / 100) + "." + two(static_cast<std::size_t>(cents % 100)); }

// Small rule and label tables valid from 2005 on, over grids 1 to `grids`.
void small_tables(TextRelease& r, std::uint16_t grids) {
  // An empty DT_FIN leaves a row open-ended. Some tables are assigned and others appended to:
  // R_TB02, R_TB11, R_TB22 and R_TB23 must be empty on entry, or their old rows stay.
  const std::string none;
  r["R_ACTIVITE"].rows = {{"1", "Acte principal"}, {"4", "Anesthésie"}};
  r["R_PHASE"].rows = {{"0", "Phase unique"}};
  r["R_CONTEXT_PS"].rows = {{"1", "Médecin"}};
  r["R_CONTEXT_BN"].rows = {{"1", "Tout contexte"}};
  const std::string since = "20050101";
  // Five association codes for grid 1, of which code 2 carries the coefficient 0.500 and the
  // others 1.000.
  for (std::size_t code = 1; code <= 5; ++code)
    r["R_TB02"].rows.push_back({since, none, std::to_string(code), "1", code == 2 ? "0.500" : "1.000"});
  r["R_TB03"].rows = {{since, none, "6", "1", "1.000"}};
  r["R_TB06"].rows = {{since, none, "F", none, none, "A", "5"}};
  r["R_TB09"].rows = {{since, none, "U", "F"}};
  r["R_TB10"].rows = {{since, none, "F", "N"}, {since, none, "U", "O"}};
  for (std::uint16_t g = 1; g <= grids; ++g) {
    const std::string grid = std::to_string(g);
    r["R_TB11"].rows.push_back({since, none, "F", grid, "1.000", "19.06", "Urgence de nuit"});
    r["R_TB11"].rows.push_back({since, none, "U", grid, "1.000", "25.15", "Urgence de jour"});
    // Practitioner context g together with beneficiary context 1 leads to grid g, so each grid can
    // be reached by a context of its own.
    r["R_TB22"].rows.push_back({since, none, grid, "1", grid});
    r["R_TB23"].rows.push_back({grid, "Grille " + grid});
  }
  r["R_TB19"].rows = {{since, none, "4"}};
}

}  // namespace

// An unknown column gives columns.size(), one past the last valid index, so callers that index
// with it need a bounds check.
std::size_t TextTable::at(std::string_view column) const {
  return static_cast<std::size_t>(std::find(columns.begin(), columns.end(), column) - columns.begin());
}

// Cells that are not named stay empty. A misspelt column makes row.at throw std::out_of_range, so
// the value is not lost unnoticed.
void TextTable::add(const std::map<std::string, std::string>& values) {
  std::vector<std::string> row(columns.size());
  for (const auto& [name, value] : values) row.at(at(name)) = value;
  rows.push_back(std::move(row));
}

// Keys are bare table names; release_zip adds the ".dbf" ending.
std::map<std::string, Bytes> TextRelease::files() const {
  std::map<std::string, Bytes> out;
  for (const auto& [name, table] : tables) out.emplace(name, dbf_of(table));
  return out;
}

// Takes over the bytes from `like_files` for tables equal to those in `like`, and renders the
// others. The two arguments must belong together: bytes made from a different release would be
// passed on as current, since the tables are compared but not the files.
std::map<std::string, Bytes> TextRelease::files(const TextRelease& like,
                                                const std::map<std::string, Bytes>& like_files) const {
  std::map<std::string, Bytes> out;
  for (const auto& [name, table] : tables) {
    const auto same = like.tables.find(name);
    const auto file = like_files.find(name);
    const bool reuse = same != like.tables.end() && file != like_files.end() && same->second == table;
    out.emplace(name, reuse ? file->second : dbf_of(table));
  }
  return out;
}

// Creates the tables without rows. The order of the names is a contract with small_tables,
// synthetic_release and release_of, which push cells by position: a column moved or inserted here
// must be moved in their rows too.
TextRelease empty_release() {
  TextRelease r;
  const auto table = [&](const char* name, std::vector<std::string> columns) {
    r.tables[name] = TextTable{std::move(columns), {}};
  };
  table("R_ACTE", {"COD_ACTE", "DT_MODIF", "DT_EFFET", "DT_FIN", "MENU_COD", "TYPE_COD", "SEXE", "REMBOU_COD",
                   "ENTENTE", "NOM_COURT", "NOM_LONG"});
  table("R_ACTE_IVITE", {"ACTE_COD", "ACDT_MODIF", "ACTIV_COD", "DT_MODIF"});
  table("R_ACTE_IVITE_PHASE", {"AA_COD", "AADT_MODIF", "PHASE_COD", "DT_MODIF", "AGE_MIN", "AGE_MAX"});
  table("R_PU_BASE", {"AAP_COD", "APDT_MODIF", "GRILLE_COD", "PU_BASE"});
  table("R_ACTIVITE_MODIFICATEUR", {"AA_CODE", "AADT_MODIF", "MODIFI_COD"});
  table("R_ASSOCIATIONS", {"AA_CODE1", "DT_MODIF1", "AA_CODE2", "REGLE_COD"});
  table("R_INCOMPATIBILITES", {"ACTE_COD1", "ACTE_COD2"});
  table("R_MENU", {"COD_MENU", "RANG", "LIBELLE", "COD_PERE"});
  table("R_ACTIVITE", {"COD_ACTIV", "LIBELLE"});
  table("R_PHASE", {"COD_PHASE", "LIBELLE"});
  table("R_CONTEXT_PS", {"COD_CONTXT", "LIBELLE"});
  table("R_CONTEXT_BN", {"COD_CONTXT", "LIBELLE"});
  table("R_TB02", {"DT_DEBUT", "DT_FIN", "COD_ASSONP", "GRILLE_COD", "COEF"});
  table("R_TB03", {"DT_DEBUT", "DT_FIN", "COD_REGLE", "GRILLE_COD", "COEF"});
  table("R_TB06", {"DT_DEBUT", "DT_FIN", "MODIFI_COD", "UNI_AGEMIN", "AGE_MIN", "UNI_AGEMAX", "AGE_MAX"});
  table("R_TB09", {"DT_DEBUT", "DT_FIN", "MODIF_COD1", "MODIF_COD2"});
  table("R_TB10", {"DT_DEBUT", "DT_FIN", "MODIFI_COD", "TOP_MULTIP"});
  table("R_TB11", {"DT_DEBUT", "DT_FIN", "COD_MODIFI", "GRILLE_COD", "COEF", "FORFAIT", "LIBELLE"});
  table("R_TB19", {"DT_DEBUT", "DT_FIN", "NB_MODIFIC"});
  table("R_TB22", {"DT_DEBUT", "DT_FIN", "COD_CONTXT", "COD_CONTX0", "GRILLE_COD"});
  table("R_TB23", {"COD_GRILLE", "LIBELLE"});
  return r;
}

// Writes index / 1000 as four letters in base 26 and the rest as three digits: 27005 gives 27,
// thus "AABB", and then "005". Codes are distinct below 456,976,000, where the letters start over.
domain::ActCode synthetic_code(std::size_t index) {
  const std::size_t l = index / 1000;
  std::string s;
  for (std::size_t div : {17576u, 676u, 26u, 1u}) s += static_cast<char>('A' + (l / div) % 26);
  char digits[4];
  std::snprintf(digits, sizeof digits, "%03zu", index % 1000);
  return *domain::ActCode::from_str(s + digits);
}

// A pure function of its arguments, so a test can compute the price it expects. Results run from
// 1000 to 90999 cents: index 0 in 2024 with activity 1, phase 0 and grid 1 gives 1000 + 22264 +
// 101 + 13 = 23378, written as "233.78".
std::int64_t synthetic_price(std::size_t index, int year, std::uint8_t activity, std::uint8_t phase,
                             std::uint16_t grid) {
  return 1000 + static_cast<std::int64_t>((index * 37 + static_cast<std::size_t>(year) * 11 + activity * 101u +
                                           phase * 7u + grid * 13u) %
                                          90000);
}

// Derives the cells from the act's index and the shape, with no randomness, so equal shapes give
// equal releases. `second_activity` must not be zero, as it is used as a divisor; a zero `twice`
// means that no act gets an extra version.
TextRelease synthetic_release(const Synthetic& shape) {
  TextRelease r = empty_release();
  auto& acts = r["R_ACTE"];
  auto& activities = r["R_ACTE_IVITE"];
  auto& phases = r["R_ACTE_IVITE_PHASE"];
  auto& prices = r["R_PU_BASE"];
  auto& modifiers = r["R_ACTIVITE_MODIFICATEUR"];
  auto& associations = r["R_ASSOCIATIONS"];
  // A first pass counts the price rows to reserve them at once. It repeats the conditions of the
  // main loop; a difference between the two would affect the reservation, not the rows.
  std::size_t price_rows = 0;
  for (std::size_t i = 0; i < shape.acts; ++i) {
    const std::size_t n = shape.versions + (shape.twice != 0 && i % shape.twice == 0 ? 1 : 0);
    price_rows += n * (i % shape.second_activity == 0 ? 2 : 1) * shape.phases * shape.grids;
  }
  prices.rows.reserve(price_rows);
  const std::string none;
  for (std::size_t i = 0; i < shape.acts; ++i) {
    const std::string code = synthetic_code(i).str();
    // Picks a subchapter that the menu below creates: act 20 falls in chapter 2 with remainder 2,
    // giving menu 122. These ids start at 110, clear of the root and chapter ids 1 to 20.
    const std::size_t chapter = i % 19 + 1;
    const std::string menu = std::to_string(100 + chapter * 10 + i % 3);
    std::string label = "Acte synthétique n° " + std::to_string(i) + " : geste sur la côte";
    if (i % 10 == 0) label += ", avec une description assez longue pour continuer dans la colonne suivante du libellé";
    const std::size_t n = shape.versions + (shape.twice != 0 && i % shape.twice == 0 ? 1 : 0);
    for (std::size_t v = 0; v < n; ++v) {
      // Counts back from 2024, so the newest version starts there: with two versions the years are
      // 2023 and 2024. DT_FIN stays empty for the earlier ones as well.
      const int year = 2024 - static_cast<int>(n - 1 - v);
      const std::string date = std::to_string(year) + "0101";
      // The moduli share no factor, so the flags meet in varying combinations: act 77 has both
      // type 2 and a sex code.
      acts.rows.push_back({code, date, date, none, menu, i % 7 == 0 ? "2" : "0", i % 11 == 0 ? "1" : none,
                           i % 13 == 0 ? "3" : "1", i % 17 == 0 ? "O" : "N", "Acte " + std::to_string(i), label});
      for (const std::uint8_t activity : {std::uint8_t{1}, std::uint8_t{4}}) {
        // Activity 1 is present in all acts, activity 4 in one act out of `second_activity`.
        if (activity == 4 && i % shape.second_activity != 0) continue;
        const std::string a = std::to_string(activity);
        activities.rows.push_back({code, date, a, date});
        for (std::size_t p = 0; p < shape.phases; ++p) {
          // Child tables refer to their parent by joined codes: act "AAAA000" with activity 1 is
          // "AAAA0001" here, and phase 0 makes it "AAAA00010" in the price table. The date
          // completes the key, so it has to be the same in all rows of a version.
          phases.rows.push_back({code + a, date, std::to_string(p), date, none, none});
          for (std::uint16_t g = 1; g <= shape.grids; ++g) {
            prices.rows.push_back({code + a + std::to_string(p), date, std::to_string(g),
                                   euros(synthetic_price(i, year, activity, static_cast<std::uint8_t>(p), g))});
          }
        }
        if (activity == 1) {
          modifiers.rows.push_back({code + a, date, "F"});
          modifiers.rows.push_back({code + a, date, "U"});
          if (i % 2 == 0) modifiers.rows.push_back({code + a, date, "7"});
          // Points at activity 1 of act 0, which exists whenever this line runs; "6" is the rule
          // that small_tables defines in R_TB03.
          if (i % 10 == 1) associations.rows.push_back({code + a, date, synthetic_code(0).str() + "1", "6"});
        }
      }
    }
    // The bound keeps the last act from being paired with a code that has no act.
    if (i % 50 == 0 && i + 1 < shape.acts) r["R_INCOMPATIBILITES"].rows.push_back({code, synthetic_code(i + 1).str()});
  }

  auto& menu = r["R_MENU"];
  menu.rows.push_back({"1", "1", "CCAM", none});
  // Chapter c has id c + 1 below root 1, and its three subchapters have ids 100 + 10c to 102 +
  // 10c. The formula for the acts' menu above must agree with this one.
  for (std::size_t c = 1; c <= 19; ++c) {
    const std::string id = std::to_string(1 + c);
    menu.rows.push_back({id, std::to_string(c), "Chapitre " + std::to_string(c), "1"});
    for (std::size_t s = 0; s < 3; ++s)
      menu.rows.push_back({std::to_string(100 + c * 10 + s), std::to_string(s + 1),
                           "Sous-chapitre " + std::to_string(c) + "." + std::to_string(s + 1), id});
  }
  small_tables(r, shape.grids);
  r.text = "CCAM version 71\r\n7100\r\n";
  return r;
}

Bytes release_zip(const TextRelease& release) { return release_zip(release.files(), release.text); }

// Deals the tables out in turn, by name order, to the outer archive and to a nested "tables.zip",
// so an import has to find them in both places. A failed step yields empty bytes instead of an
// error, which callers need to check for.
Bytes release_zip(const std::map<std::string, Bytes>& files, const std::optional<std::string>& text) {
  // The fastest level: the tests care for the format, not the ratio.
  zip::Writer outer(zip::WriterOptions{1});
  zip::Writer nested(zip::WriterOptions{1});
  bool ok = outer.add("CCAM/", std::string_view(), zip::Method::stored).has_value();
  if (text) ok = ok && outer.add("CCAM/R_ACTE.txt", *text).has_value();
  std::size_t n = 0;
  for (const auto& [name, bytes] : files) {
    zip::Writer& into = n++ % 2 == 0 ? outer : nested;
    ok = ok && into.add((&into == &outer ? "CCAM/" : "") + name + ".dbf", bytes).has_value();
  }
  // The nested archive has to be finished before it can be added as an entry, and the outer one
  // comes last. It is stored as is, since its entries were already written at a compression level.
  auto inner = nested.finish();
  ok = ok && inner.has_value() && outer.add("CCAM/tables.zip", *inner, zip::Method::stored).has_value();
  auto done = outer.finish();
  if (!ok || !done) return {};
  return *std::move(done);
}

// Notes the name in `opened` after the table is found, so the list shows which tables were handed
// out, in order and with repeats.
ingest::IngestResult<std::unique_ptr<ingest::ByteReader>> MemorySource::table(std::string_view name) {
  const auto at = tables.find(std::string(name));
  if (at == tables.end()) return result::unexpected(ingest::source::missing(name));
  opened.emplace_back(name);
  return std::unique_ptr<ingest::ByteReader>(std::make_unique<ingest::MemoryReader>(at->second));
}

// A name other than R_ACTE is a success without text, not an error.
ingest::IngestResult<std::optional<std::string>> MemorySource::metadata(std::string_view name) {
  if (name == "R_ACTE") return text;
  return std::optional<std::string>();
}

}  // namespace ccam::testing

namespace ccam::testing {

// Gives the text in the form that survives code page 850: characters of the page are kept,
// typographic ones get a plain spelling, and the rest become '?', as in to_cp850. "cœur…" turns
// into "coeur...", so the result can be longer than the input. The output is still UTF-8.
std::string stand_in(std::string_view text) {
  static const std::set<char32_t> page = [] {
    std::set<char32_t> out;
    for (unsigned b = 0x80; b < 0x100; ++b) out.insert(ingest::cp850::code_point(static_cast<std::uint8_t>(b)));
    return out;
  }();
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
      out += text[at++];
      continue;
    }
    const std::size_t len = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::string_view ch = text.substr(at, len);
    at += len;
    const char32_t c = domain::decode_utf8(ch, ch.size());
    if (page.contains(c)) {
      out += ch;
      continue;
    }
    switch (c) {
      case U'\u2018':
      case U'\u2019': out += '\''; break;
      case U'\u201C':
      case U'\u201D': out += '"'; break;
      case U'\u2013':
      case U'\u2014': out += '-'; break;
      case U'\u0153': out += "oe"; break;
      case U'\u0152': out += "OE"; break;
      case U'\u2026': out += "..."; break;
      case U'\u2009':
      case U'\u202F': out += ' '; break;
      default: out += '?';
    }
  }
  // Blanks at the end could not be told from the padding of a DBF column.
  return std::string(domain::trim_unicode(out));
}

// Writes acts, incompatibilities, chapters and labels back as import tables. The rules are not
// taken from the reference: those tables keep the rows of small_tables.
TextRelease release_of(const domain::Nomenclature& reference, std::string text) {
  namespace d = ccam::domain;
  TextRelease r = empty_release();
  const auto yyyymmdd = [](const d::Date& date) { return std::to_string(d::date_number(date)); };
  const std::string none;
  auto& acts = r["R_ACTE"].rows;
  auto& activities = r["R_ACTE_IVITE"].rows;
  auto& modifiers = r["R_ACTIVITE_MODIFICATEUR"].rows;
  auto& complements = r["R_ASSOCIATIONS"].rows;
  auto& phases = r["R_ACTE_IVITE_PHASE"].rows;
  auto& prices = r["R_PU_BASE"].rows;
  for (const auto& act : reference.acts()) {
    const std::string code = act.code().str();
    for (const auto& v : act.versions()) {
      const std::string date = yyyymmdd(v.period.start);
      std::string short_label = stand_in(v.short_label.view());
      // Cut after stand_in, which may lengthen the text, and counted in characters so that none is
      // split. The second trim removes a blank left at the cut.
      short_label = std::string(domain::trim_unicode(std::string_view(short_label).substr(0, prefix(short_label, 70))));
      // The cells for sex and reimbursement are the enum values plus one, so value 0 is written as
      // "1", whereas the kind is written unchanged.
      acts.push_back({code, date, date, v.period.end ? yyyymmdd(*v.period.end) : none,
                                  v.chapter ? std::to_string(*v.chapter) : none,
                                  std::to_string(static_cast<int>(v.kind)),
                                  v.sex ? std::to_string(static_cast<int>(*v.sex) + 1) : none,
                                  std::to_string(static_cast<int>(v.reimbursement) + 1), v.prior_agreement ? "O" : "N",
                                  short_label, stand_in(v.long_label.view())});
      for (const auto& a : v.activities) {
        const std::string activity = std::to_string(a.code.value());
        activities.push_back({code, date, activity, date});
        for (const auto m : a.modifiers.iter())
          modifiers.push_back({code + activity, date, std::string(1, m.character())});
        // Complements are written under rule "6", the one that R_TB03 holds.
        for (const auto& c : a.complements)
          complements.push_back({code + activity, date, c.act.str() + std::to_string(c.activity.value()), "6"});
        for (const auto& p : a.phases) {
          const std::string phase = std::to_string(p.code.value());
          phases.push_back({code + activity, date, phase, date,
                                                  p.min_age ? std::to_string(*p.min_age) : none,
                                                  p.max_age ? std::to_string(*p.max_age) : none});
          for (const auto& [grid, cents] : p.prices.entries())
            prices.push_back({code + activity + phase, date, std::to_string(grid.value), euros(cents.value)});
        }
      }
    }
  }
  for (const auto& [a, b] : reference.incompatible_pairs()) r["R_INCOMPATIBILITES"].rows.push_back({a.str(), b.str()});

  // Each chapter hangs below the chapter numbered like its own number less its last
  // part, made up when the reference lacks it, and the top-level ones below one root.
  const auto& all = reference.chapters().all();
  std::map<std::string, std::uint32_t> by_number;
  std::uint32_t next = 1;
  for (const auto& [id, chapter] : all) {
    // When two chapters share a number, the first one keeps it and receives the children.
    by_number.try_emplace(chapter.number, id);
    next = std::max(next, id + 1);
  }
  // One above the highest id in use; chapters made up later take the ids after it. With ids 1 to 3
  // the root is 4 and the first made-up chapter 5.
  const std::uint32_t root = next++;
  auto& menu = r["R_MENU"];
  menu.rows.push_back({std::to_string(root), "1", "CCAM", none});
  std::vector<std::pair<std::uint32_t, std::string>> queue;
  for (const auto& [id, chapter] : all) queue.emplace_back(id, chapter.number);
  // The queue grows during the walk, because a made-up parent needs a row and a parent of its own.
  // With "01.02.03" present but "01.02" missing, the latter is queued and later hung below "01".
  // The loop therefore goes by index, and the entry is copied out, since emplace_back may move the
  // storage.
  for (std::size_t at = 0; at < queue.size(); ++at) {
    const auto [id, number] = queue[at];
    const auto dot = number.rfind('.');
    std::uint32_t parent = root;
    if (dot != std::string::npos) {
      const std::string above = number.substr(0, dot);
      auto found = by_number.find(above);
      if (found == by_number.end()) {
        found = by_number.emplace(above, next++).first;
        queue.emplace_back(found->second, above);
      }
      parent = found->second;
    }
    // The last part as a plain number: "01.02" gives "2". std::stoul throws if that part does not
    // begin with a number.
    const std::string rank = std::to_string(std::stoul(number.substr(dot == std::string::npos ? 0 : dot + 1)));
    // Made-up chapters are not in the reference and get an empty label.
    const auto chapter = all.find(id);
    menu.rows.push_back({std::to_string(id), rank, chapter == all.end() ? none : stand_in(chapter->second.label.view()),
                         std::to_string(parent)});
  }

  // Has to come before the label tables below, which clear the sample rows and put the reference's
  // own in their place.
  small_tables(r, 2);
  // Serves maps whose codes have a `value` member; activity and phase codes offer value() as a
  // function, hence the two separate loops.
  const auto labels = [&](const char* table, const auto& map) {
    r[table].rows.clear();
    for (const auto& [code, label] : map) r[table].rows.push_back({std::to_string(code.value), stand_in(label.view())});
  };
  labels("R_TB23", reference.labels().grids);
  labels("R_CONTEXT_PS", reference.labels().practitioner_contexts);
  labels("R_CONTEXT_BN", reference.labels().beneficiary_contexts);
  r["R_ACTIVITE"].rows.clear();
  for (const auto& [code, label] : reference.labels().activities)
    r["R_ACTIVITE"].rows.push_back({std::to_string(code.value()), stand_in(label.view())});
  r["R_PHASE"].rows.clear();
  for (const auto& [code, label] : reference.labels().phases)
    r["R_PHASE"].rows.push_back({std::to_string(code.value()), stand_in(label.view())});
  r.text = std::move(text);
  return r;
}

}  // namespace ccam::testing
