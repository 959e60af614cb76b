/*
 * Pins down how catalog values are validated and normalized, how an identity and a stable UUID
 * follow from them, and which kinds of item accept acts or a colour. Inputs go through
 * CatalogValue::create, which yields either a stored label and code or a DomainError; identity and
 * id are then read from the value. CatalogItem is exercised on its own, through its display text,
 * its conversion to a value and its with_ methods. The tests share a few small builders and no
 * state.
 */
#include "modules/procedure_log/domain/catalog/catalog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/result_matchers.h"

namespace procedure_log::domain::catalog {
namespace {

using testing::ElementsAre;

// Counts pieces, not bytes: 200 times "é" is 400 bytes in UTF-8 and must still pass the limit of
// 200, which shows that labels are measured in characters.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// Only the last byte varies, so ids are equal exactly when their numbers are; id(1) of item_of
// stays distinct from the acts id(2) and id(3).
uuid::Uuid id(std::uint8_t n) {
  uuid::Uuid::Bytes bytes{};
  bytes[15] = n;
  return uuid::Uuid(bytes);
}

CatalogItem item_of(CatalogKind kind) {
  CatalogItem item;
  item.id = id(1);
  item.kind = kind;
  item.label = "Label";
  return item;
}

TEST(CatalogValue, RulesOfEachKind) {
  struct Case {
    CatalogKind kind;
    std::string label;
    std::optional<std::string> code;
    // The stored label and code, or the error.
    result::Result<std::pair<std::string, std::optional<std::string>>, DomainError> expected;
  };
  using Stored = std::pair<std::string, std::optional<std::string>>;
  const auto error = [](DomainError e) { return result::unexpected(e); };
  // Limits come in pairs, the last accepted length and the first refused: 200 and 201 for a
  // pathology, 1000 and 1001 for a codification. A codification may have a blank label but needs a
  // code, while a tag needs its label and a laboratory silently drops a code it is given.
  const Case cases[] = {
      {CatalogKind::pathology, repeat("é", 200), std::nullopt, Stored{repeat("é", 200), std::nullopt}},
      {CatalogKind::pathology, repeat("é", 201), std::nullopt, error(DomainError::LabelTooLong)},
      {CatalogKind::codification, repeat("a", 1000), "AAFA001", Stored{repeat("a", 1000), "AAFA001"}},
      {CatalogKind::codification, repeat("a", 1001), "AAFA001", error(DomainError::LabelTooLong)},
      {CatalogKind::tag, " \t\u00a0", std::nullopt, error(DomainError::LabelRequired)},
      {CatalogKind::codification, " \t ", "AAFA001", Stored{"", "AAFA001"}},
      {CatalogKind::codification, "Label", "   ", error(DomainError::CodeRequired)},
      {CatalogKind::codification, "Label", std::nullopt, error(DomainError::CodeRequired)},
      {CatalogKind::codification, "Label", repeat("x", 24), Stored{"Label", repeat("X", 24)}},
      {CatalogKind::codification, "Label", " " + repeat("é", 25), error(DomainError::CodeTooLong)},
      {CatalogKind::codification, "  Ablation   de  lésion ", " aafa  001\t",
       Stored{"Ablation de lésion", "AAFA 001"}},
      {CatalogKind::laboratory, "Labo", "AAFA001", Stored{"Labo", std::nullopt}},
  };
  for (const auto& c : cases) {
    const auto value = CatalogValue::create(c.kind, c.label, c.code);
    // An error row ends here, because the checks below read through a value that does not exist.
    if (!c.expected) {
      EXPECT_THAT(value, IsError(c.expected.error())) << c.label;
      continue;
    }
    ASSERT_THAT(value, IsOk()) << c.label;
    EXPECT_EQ(value->label(), c.expected->first);
    EXPECT_EQ(value->code(), c.expected->second);
    EXPECT_EQ(value->kind(), c.kind);
  }
  // Upper-casing can lengthen a code: ß becomes SS, so six letters turn into seven.
  EXPECT_EQ(normalize_code("  straße  x "), "STRASSE X");
}

TEST(CatalogValue, IdentityIgnoresCaseAccentsAndSpacing) {
  const auto same = [](CatalogKind kind, std::string_view label, std::optional<std::string_view> code = {}) {
    return CatalogValue::create(kind, label, code).value();
  };
  const auto a = same(CatalogKind::pathology, "Canal carpien");
  const auto b = same(CatalogKind::pathology, "  CANAL   Carpién ");
  // The identity carries no kind, so the kind has to enter the id separately; that is why the tag
  // with the same label gets another id below.
  EXPECT_EQ(a.identity(), "canal carpien");
  EXPECT_EQ(a.identity(), b.identity());
  EXPECT_EQ(a.deterministic_id(), b.deterministic_id());
  EXPECT_NE(a.deterministic_id(), same(CatalogKind::tag, "Canal carpien").deterministic_id());
  // A codification is identified by its code alone: different labels and a different letter case
  // still give one id.
  EXPECT_EQ(same(CatalogKind::codification, "One", "AAFA001").deterministic_id(),
            same(CatalogKind::codification, "Other", "aafa001").deterministic_id());
  // Version 8 is the UUID version left to custom derivations, which suits an id computed from
  // content.
  EXPECT_EQ(a.deterministic_id().version(), 8u);
  EXPECT_TRUE(a.deterministic_id().is_rfc_variant());
}

// These identifiers are shared by every device and every version: a change to the
// derivation, to folding or to the Unicode data behind it must not go unnoticed. The
// first and fourth agree with b3sum --derive-key over "pathology:canal carpien" and
// "codification:AAFA001".
TEST(CatalogValue, DeterministicIdGoldenVectors) {
  const std::tuple<CatalogKind, std::string_view, std::optional<std::string_view>, std::string_view>
      vectors[] = {
          {CatalogKind::pathology, "Canal carpien", std::nullopt, "8ed5064a-1bbd-86d4-a899-407ddf7c175a"},
          {CatalogKind::surgery_type, "Œdème  DE Quincke", std::nullopt,
           "bc3d7e78-07c9-8f49-8456-f2ab3d781675"},
          {CatalogKind::tag, "Ångström İstanbul", std::nullopt, "8a4eb1f6-c96f-85f8-b7cf-4546cf26289d"},
          {CatalogKind::codification, "", "aafa001", "969fd026-308a-89fc-8d4a-f1880e605531"},
          {CatalogKind::adverse_event_type, "Hématome", std::nullopt, "e4bec12b-c053-8a68-a16d-a6d283d53d38"},
          {CatalogKind::laboratory, "ﬁne ǅ", std::nullopt, "33af9f9b-320e-889b-8861-8aeb3b7a3994"},
      };
  for (const auto& [kind, label, code, expected] : vectors) {
    const auto value = CatalogValue::create(kind, label, code).value();
    // Printing the identity tells a change in folding from a change in the hash.
    EXPECT_EQ(value.deterministic_id().to_string(), expected) << label << " " << value.identity();
  }
}

TEST(CatalogItem, DisplayActsAndColour) {
  auto codification = item_of(CatalogKind::codification);
  codification.code = "AAFA001";
  EXPECT_EQ(codification.display(), "AAFA001 — Label");
  // Without a label the separator must go too, leaving the bare code.
  codification.label.clear();
  EXPECT_EQ(codification.display(), "AAFA001");
  EXPECT_EQ(item_of(CatalogKind::tag).display(), "Label");
  EXPECT_EQ(codification.value(), CatalogValue::create(CatalogKind::codification, "", "AAFA001").value());

  EXPECT_THAT(item_of(CatalogKind::tag).with_acts({}), IsOk());
  EXPECT_THAT(item_of(CatalogKind::tag).with_acts({id(2)}), IsError(DomainError::ActsNotAllowed));
  // At most two copies of one act are kept, in the order given: a, a, a, b becomes a, a, b.
  const auto a = id(2), b = id(3);
  EXPECT_THAT(item_of(CatalogKind::surgery_type).with_acts({a, a, a, b}),
              IsOkAnd(testing::Field(&CatalogItem::act_ids, ElementsAre(a, a, b))));

  EXPECT_THAT(item_of(CatalogKind::pathology).with_color(TagColor::red),
              IsError(DomainError::ColorNotAllowed));
  EXPECT_THAT(item_of(CatalogKind::tag).with_color(TagColor::red),
              IsOkAnd(testing::Field(&CatalogItem::color, TagColor::red)));
  EXPECT_EQ(std::string(message(DomainError::ActsNotAllowed)), "only surgery types can carry acts");
}

}  // namespace
}  // namespace procedure_log::domain::catalog
