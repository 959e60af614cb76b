#include "support/release.h"

#include <algorithm>
#include <cstdio>

#include "ingest/byte_reader.h"
#include "support/dbf_writer.h"
#include "zip/writer.h"

namespace ccam::testing {

namespace {

// UTF-8 characters, each stored as one byte in code page 850.
std::vector<std::string> characters(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    out.emplace_back(text.substr(at, len));
    at += len;
  }
  return out;
}

Bytes dbf_of(const TextTable& table) {
  std::vector<DbfColumn> columns;
  std::vector<std::size_t> long_parts;  // per source column: 0, or the NOM_LONG parts
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    std::size_t width = 1;
    for (const auto& row : table.rows) width = std::max(width, characters(row[c]).size());
    if (table.columns[c] == "NOM_LONG") {
      const std::size_t parts = (width + kLongLabelWidth - 1) / kLongLabelWidth;
      long_parts.push_back(parts);
      for (std::size_t p = 0; p < parts; ++p)
        columns.push_back({p == 0 ? "NOM_LONG" : "NOM_LONG" + std::to_string(p + 1),
                           static_cast<std::uint8_t>(kLongLabelWidth)});
    } else {
      long_parts.push_back(0);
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
      const auto chars = characters(row[c]);
      for (std::size_t p = 0; p < long_parts[c]; ++p) {
        std::string part;
        for (std::size_t i = p * kLongLabelWidth; i < std::min(chars.size(), (p + 1) * kLongLabelWidth); ++i)
          part += chars[i];
        out.values.push_back(std::move(part));
      }
    }
    rows.push_back(std::move(out));
  }
  return dbf_table(columns, rows);
}

std::string two(std::size_t n) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02zu", n);
  return buffer;
}

std::string euros(std::int64_t cents) { return std::to_string(cents / 100) + "." + two(static_cast<std::size_t>(cents % 100)); }

}  // namespace

std::size_t TextTable::at(std::string_view column) const {
  return static_cast<std::size_t>(std::find(columns.begin(), columns.end(), column) - columns.begin());
}

void TextTable::add(const std::map<std::string, std::string>& values) {
  std::vector<std::string> row(columns.size());
  for (const auto& [name, value] : values) row.at(at(name)) = value;
  rows.push_back(std::move(row));
}

std::map<std::string, Bytes> TextRelease::files() const {
  std::map<std::string, Bytes> out;
  for (const auto& [name, table] : tables) out.emplace(name, dbf_of(table));
  return out;
}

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

domain::ActCode synthetic_code(std::size_t index) {
  const std::size_t l = index / 1000;
  std::string s;
  for (std::size_t div : {17576u, 676u, 26u, 1u}) s += static_cast<char>('A' + (l / div) % 26);
  char digits[4];
  std::snprintf(digits, sizeof digits, "%03zu", index % 1000);
  return *domain::ActCode::from_str(s + digits);
}

std::int64_t synthetic_price(std::size_t index, int year, std::uint8_t activity, std::uint8_t phase,
                             std::uint16_t grid) {
  return 1000 + static_cast<std::int64_t>((index * 37 + static_cast<std::size_t>(year) * 11 + activity * 101u +
                                           phase * 7u + grid * 13u) %
                                          90000);
}

TextRelease synthetic_release(const Synthetic& shape) {
  TextRelease r = empty_release();
  auto& acts = r["R_ACTE"];
  auto& activities = r["R_ACTE_IVITE"];
  auto& phases = r["R_ACTE_IVITE_PHASE"];
  auto& prices = r["R_PU_BASE"];
  auto& modifiers = r["R_ACTIVITE_MODIFICATEUR"];
  auto& associations = r["R_ASSOCIATIONS"];
  std::size_t price_rows = 0;
  for (std::size_t i = 0; i < shape.acts; ++i) {
    const std::size_t n = shape.versions + (shape.twice != 0 && i % shape.twice == 0 ? 1 : 0);
    price_rows += n * (i % 3 == 0 ? 2 : 1) * shape.phases * shape.grids;
  }
  prices.rows.reserve(price_rows);
  const std::string none;
  for (std::size_t i = 0; i < shape.acts; ++i) {
    const std::string code = synthetic_code(i).str();
    const std::size_t chapter = i % 19 + 1;
    const std::string menu = std::to_string(100 + chapter * 10 + i % 3);
    std::string label = "Acte synthétique n° " + std::to_string(i) + " : geste sur la côte";
    if (i % 10 == 0) label += ", avec une description assez longue pour continuer dans la colonne suivante du libellé";
    const std::size_t n = shape.versions + (shape.twice != 0 && i % shape.twice == 0 ? 1 : 0);
    for (std::size_t v = 0; v < n; ++v) {
      const int year = 2024 - static_cast<int>(n - 1 - v);
      const std::string date = std::to_string(year) + "0101";
      acts.rows.push_back({code, date, date, none, menu, i % 7 == 0 ? "2" : "0", i % 11 == 0 ? "1" : none,
                           i % 13 == 0 ? "3" : "1", i % 17 == 0 ? "O" : "N", "Acte " + std::to_string(i), label});
      for (const std::uint8_t activity : {std::uint8_t{1}, std::uint8_t{4}}) {
        if (activity == 4 && i % 3 != 0) continue;
        const std::string a = std::to_string(activity);
        activities.rows.push_back({code, date, a, date});
        for (std::size_t p = 0; p < shape.phases; ++p) {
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
          if (i % 10 == 1) associations.rows.push_back({code + a, date, synthetic_code(0).str() + "1", "6"});
        }
      }
    }
    if (i % 50 == 0 && i + 1 < shape.acts) r["R_INCOMPATIBILITES"].rows.push_back({code, synthetic_code(i + 1).str()});
  }

  auto& menu = r["R_MENU"];
  menu.rows.push_back({"1", "1", "CCAM", none});
  for (std::size_t c = 1; c <= 19; ++c) {
    const std::string id = std::to_string(1 + c);
    menu.rows.push_back({id, std::to_string(c), "Chapitre " + std::to_string(c), "1"});
    for (std::size_t s = 0; s < 3; ++s)
      menu.rows.push_back({std::to_string(100 + c * 10 + s), std::to_string(s + 1),
                           "Sous-chapitre " + std::to_string(c) + "." + std::to_string(s + 1), id});
  }
  r["R_ACTIVITE"].rows = {{"1", "Acte principal"}, {"4", "Anesthésie"}};
  r["R_PHASE"].rows = {{"0", "Phase unique"}};
  r["R_CONTEXT_PS"].rows = {{"1", "Médecin"}};
  r["R_CONTEXT_BN"].rows = {{"1", "Tout contexte"}};
  const std::string since = "20050101";
  for (std::size_t code = 1; code <= 5; ++code)
    r["R_TB02"].rows.push_back({since, none, std::to_string(code), "1", code == 2 ? "0.500" : "1.000"});
  r["R_TB03"].rows = {{since, none, "6", "1", "1.000"}};
  r["R_TB06"].rows = {{since, none, "F", none, none, "A", "5"}};
  r["R_TB09"].rows = {{since, none, "U", "F"}};
  r["R_TB10"].rows = {{since, none, "F", "N"}, {since, none, "U", "O"}};
  for (std::uint16_t g = 1; g <= shape.grids; ++g) {
    const std::string grid = std::to_string(g);
    r["R_TB11"].rows.push_back({since, none, "F", grid, "1.000", "19.06", "Urgence de nuit"});
    r["R_TB11"].rows.push_back({since, none, "U", grid, "1.000", "25.15", "Urgence de jour"});
    r["R_TB22"].rows.push_back({since, none, grid, "1", grid});
    r["R_TB23"].rows.push_back({grid, "Grille " + grid});
  }
  r["R_TB19"].rows = {{since, none, "4"}};
  r.text = "CCAM version 71\r\n7100\r\n";
  return r;
}

Bytes release_zip(const TextRelease& release) {
  const auto files = release.files();
  zip::Writer outer;
  zip::Writer nested;
  bool ok = outer.add("CCAM/", std::string_view(), zip::Method::stored).has_value();
  if (release.text) ok = ok && outer.add("CCAM/R_ACTE.txt", *release.text).has_value();
  std::size_t n = 0;
  for (const auto& [name, bytes] : files) {
    zip::Writer& into = n++ % 2 == 0 ? outer : nested;
    ok = ok && into.add((&into == &outer ? "CCAM/" : "") + name + ".dbf", bytes).has_value();
  }
  auto inner = nested.finish();
  ok = ok && inner.has_value() && outer.add("CCAM/tables.zip", *inner, zip::Method::stored).has_value();
  auto done = outer.finish();
  if (!ok || !done) return {};
  return *std::move(done);
}

ingest::IngestResult<std::unique_ptr<ingest::ByteReader>> MemorySource::table(std::string_view name) {
  const auto at = tables.find(std::string(name));
  if (at == tables.end()) return result::unexpected(ingest::source::missing(name));
  opened.emplace_back(name);
  return std::unique_ptr<ingest::ByteReader>(std::make_unique<ingest::MemoryReader>(at->second));
}

ingest::IngestResult<std::optional<std::string>> MemorySource::metadata(std::string_view name) {
  if (name == "R_ACTE") return text;
  return std::optional<std::string>();
}

}  // namespace ccam::testing
