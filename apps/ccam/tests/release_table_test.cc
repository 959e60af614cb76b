// The reader of the CNAM tariff table on small tables: what it takes from the sheet's
// irregular cells, and the clear error it gives for a table it cannot read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "release_table.h"
#include "standin.h"
#include "testing/result_matchers.h"

namespace ccam::tools {
namespace {

namespace d = ccam::domain;

d::Nomenclature base() {
  auto parsed = parse_standin("release 81 2026-01-01 2026-01-01\n");
  EXPECT_THAT(parsed, IsOk());
  return std::move(parsed).value();
}

const std::string kHeading = "CNAM - CCAM version 81 applicable 01/01/2026,,,,,,,,,,\n";

TEST(TariffTable, ReadsActsChaptersAndModifiersFromTheSheetsCells) {
  const std::string table = kHeading +
                            "1,,SYSTÈME NERVEUX,,,,,,,,\n"
                            "01.01.01,,Explorations,,,,,,,,\n"
                            "AHQB024,,\"Électromyographie de 3 à 6 muscles\n  striés \",1,0,67.05,60.66,RC,,2,ATM\n"
                            "\"[F,\xc2\xa0P ]\",,\"(YYYY188, ZZLP025)\",,,,,,,,\n"
                            ",,anesthésie,4,0,\"248, 15\",Non pris en charge,,AP,1,ADA\n"
                            ",,anesthésie,4,0,1.00,1.00,,,1,ADA\n"
                            "18,,GESTES COMPLÉMENTAIRES,,,,,,,,\n"
                            "ZZLP025,,Anesthésie complémentaire,1,0,Non pris en charge,Non pris en charge,,,1,ADA\n"
                            "19.03,,MODIFICATEURS,,,,,,,,\n"
                            "K,,Majoration pour les sages-femmes,,,+20%,+20%,,,,\n"
                            ",,Majoration pour les chirurgiens-dentistes,,,+30%,+30%,,,,\n"
                            ",,Majoration pour les actes réalisés par les chirurgiens,,,\"+6,50%\",25%,,,,\n"
                            "B,,Radiographie au bloc,,,0.49,+49%,,,,\n"
                            "A,,Anesthésie chez un patient de moins de 4 ans,,,23.00,23.00,,,,\n";
  auto read = read_tariff_table(table, base());
  ASSERT_THAT(read, IsOk());
  const auto date = *d::Date::from_ymd(2026, 1, 1);

  const auto* v = read->version_at(*d::ActCode::from_str("AHQB024"), date);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->long_label.str(), "Électromyographie de 3 à 6 muscles striés");
  EXPECT_EQ(v->reimbursement, d::Reimbursement::under_conditions);
  EXPECT_TRUE(v->prior_agreement);
  EXPECT_EQ(v->kind, d::ActKind::isolated);
  ASSERT_EQ(v->activities.size(), 2u);
  EXPECT_EQ(v->activities[1].phases.size(), 1u);  // the repeated phase keeps its first row
  EXPECT_EQ(v->activities[1].phases[0].prices.entries(),
            (std::vector<std::pair<d::GridCode, d::Cents>>{{d::GridCode{1}, d::Cents{24815}}}));
  for (const auto& activity : v->activities) {
    EXPECT_TRUE(activity.modifiers.contains(*d::ModifierCode::create('P')));
    EXPECT_EQ(activity.complements.size(), 2u);
  }
  const auto* complement = read->version_at(*d::ActCode::from_str("ZZLP025"), date);
  EXPECT_EQ(complement->kind, d::ActKind::complementary);
  EXPECT_EQ(complement->reimbursement, d::Reimbursement::not_reimbursable);
  EXPECT_EQ(read->version_at(*d::ActCode::from_str("AHQB024"), *d::Date::from_ymd(2025, 12, 31)), nullptr);

  // "1" is chapter 01, and 01.01 left out gets a chapter that says so.
  std::vector<std::pair<std::string, std::string>> chapters;
  for (const auto& [id, c] : read->chapters().all()) chapters.emplace_back(c.number, c.label.str());
  EXPECT_THAT(chapters, ::testing::IsSupersetOf({std::pair<std::string, std::string>{"01", "SYSTÈME NERVEUX"},
                                                 {"01.01", "Intitulé absent de la table tarifaire"},
                                                 {"01.01.01", "Explorations"}}));
  EXPECT_EQ(read->chapter_path(*v).size(), 3u);

  const auto tariff = [&](char m, std::uint16_t grid) {
    const auto* t = read->rules().modifier_tariff(*d::ModifierCode::create(m), d::GridCode{grid}, date);
    return t ? std::pair{t->coefficient.value, t->fixed.value} : std::pair{0u, std::int64_t{-1}};
  };
  EXPECT_EQ(tariff('K', 1), std::pair(1065u, std::int64_t{0}));  // the surgeons' row
  EXPECT_EQ(tariff('K', 2), std::pair(1250u, std::int64_t{0}));
  EXPECT_EQ(tariff('B', 1), std::pair(1490u, std::int64_t{0}));
  EXPECT_EQ(tariff('A', 2), std::pair(1000u, std::int64_t{2300}));
  EXPECT_EQ(read->labels().modifiers.at(*d::ModifierCode::create('K')).str(),
            "Majoration pour les actes réalisés par les chirurgiens");
}

TEST(TariffTable, ATableItCannotReadIsAnErrorNamingTheLine) {
  struct Case {
    std::string body;
    std::string error;
  };
  for (const auto& c : std::vector<Case>{
           {"AAAA001,,Acte,1,0,12.345,1.00,,,,\n", "line 2: \"12.345\" is not a price"},
           {"AAAA001,,Acte,1,0,1.00,1.00,,,,\nAAAA001,,Acte,1,0,1.00,1.00,,,,\n", "line 3: act AAAA001 is listed twice"},
           {"AAAA001,,,1,0,1.00,1.00,,,,\n", "line 2: act AAAA001 has no label"},
           {"AAAA001,,Acte,1,0,1.00,1.00,,,,\n\"[F, PS]\",,,,,,,,,,\n", "line 3: \"PS\" is not a modifier"},
           {"AAAA001,,\"Acte,1,0,1.00,1.00,,,,\n", "line 2: a quoted field is not closed"},
           {"01,,,,,,,,,,\n", "line 2: chapter 01 has no heading"},
           {"AAAA001,,Acte,1,0,1.00,1.00,,,,\n19.03,,MODIFICATEURS,,,,,,,,\nK,,Majoration,,,+vingt%,+20%,,,,\n",
            "line 4: \"+vingt%\" is not a modifier's percentage or amount"},
           {",,,,,,,,,,\n", "line 2: the table holds no act"},
       }) {
    SCOPED_TRACE(c.body);
    auto read = read_tariff_table(kHeading + c.body, base());
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), c.error);
  }
  auto other = read_tariff_table("CNAM - CCAM version 78 applicable 01/02/2025,,,\nAAAA001,,Acte,1,0,1.00,1.00\n", base());
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error(), "line 1: the table is release 78, not 81");
  EXPECT_FALSE(read_tariff_table(kHeading + "AAAA001,,\xff,1,0,1.00,1.00\n", base()).has_value());
}

}  // namespace
}  // namespace ccam::tools
