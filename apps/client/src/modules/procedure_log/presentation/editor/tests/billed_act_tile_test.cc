/*
 * Checks what BilledActTile shows for a given content and what it reports when tapped: choices,
 * help lines, amount tooltip, notices, height and focus. A test fills a BilledActContent, in most
 * cases with an ActPricing, hands it to the tile with a set of callbacks and reads the result back
 * through the tile's accessors. Several tests then change the content and pass it to setContent,
 * so that one tile is followed across updates. The theme is a shared instance, so the test that
 * switches it ends by setting light again.
 */
#include <QtTest/qtest.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include <QtWidgets/qapplication.h>
#include <QtWidgets/qlabel.h>

#include "design_system/feedback.h"
#include "design_system/theme.h"
#include "design_system/selection.h"
#include "modules/procedure_log/presentation/billing/billed_act_tile.h"
#include "ui_test.h"

namespace client::procedure_log {
namespace {

api::BillingIssue issue(api::BillingIssueKind kind, bool broken = false) {
  api::BillingIssue i;
  i.kind = kind;
  i.rule_broken = broken;
  return i;
}

QStringList noticeTexts(const BilledActTile& tile) {
  QStringList texts;
  for (InlineNotice* n : tile.notices()) texts << n->message();
  return texts;
}

// Null when the tile has no choice under this label, or when the field found holds no segmented
// control. Callers ask again after each update instead of keeping the pointer, since a new content
// can rebuild the choices.
SegmentedChoice* segmentsOf(const BilledActTile& tile, const QString& label) {
  QWidget* field = tile.choice(label);
  return field != nullptr ? field->findChild<SegmentedChoice*>() : nullptr;
}

QStringList segmentLabels(SegmentedChoice* choice) {
  QStringList labels;
  for (Segment* s : choice->segments()) labels << s->accessibleName();
  return labels;
}

TEST(BilledActTile, WithoutPricing) {
  BilledActContent content;
  content.label = QStringLiteral("Acte");
  content.showAssociation = true;
  BilledActCallbacks callbacks;
  // Does nothing when called. The side choice is expected with this callback set, while the
  // association is asked for by showAssociation and is expected without a callback of its own.
  callbacks.onSide = [](std::optional<api::LimbSide>) {};
  BilledActTile tile(content, callbacks);
  EXPECT_FALSE(tile.amountText());
  EXPECT_NE(tile.choice(QStringLiteral("Côté")), nullptr);
  EXPECT_NE(tile.choice(QStringLiteral("Association")), nullptr);
  EXPECT_EQ(tile.choice(QStringLiteral("Modificateurs")), nullptr);
  EXPECT_EQ(tile.choice(QStringLiteral("Activité")), nullptr);
  // With no pricing there is no code to name, so the help stops at the bare word; the priced test
  // below expects the code after it.
  EXPECT_EQ(tile.helpOf(QStringLiteral("Association")), QStringLiteral("Automatique"));
  EXPECT_TRUE(noticeTexts(tile).isEmpty());
}

TEST(BilledActTile, PricedLine) {
  ActPricing p;
  p.inForce = true;
  p.priced = true;
  // Amounts are in cents and the rate in thousandths: 10000 × 500 / 1000 gives 5000, and the
  // tooltip below shows these as 100 € and 50 %.
  p.amountCents = 5000;
  p.baseCents = 10000;
  p.rate = 500;
  p.side = api::LimbSide::left;
  p.association = api::AssociationCode::half;
  p.activities = {{1, "Chirurgie"}, {4, "Anesthésie"}};
  p.phases = {{0, "Unique"}};
  p.modifiers = {{"F", "Férié"}, {"7", "Anesthésie complémentaire"}};
  BilledActContent content;
  content.code = QStringLiteral("ABCD001");
  content.pricing = p;
  content.showAssociation = true;
  content.coding.modifiers = "F";
  // The elements are optional because an empty value is itself an answer: it hands the association
  // back to the pricing.
  std::vector<std::optional<api::AssociationCode>> associations;
  BilledActCallbacks callbacks;
  callbacks.onSide = [](std::optional<api::LimbSide>) {};
  callbacks.onAssociation = [&](std::optional<api::AssociationCode> a) { associations.push_back(a); };
  BilledActTile tile(content, callbacks);

  // Activity 1 is shown by its number alone, although it has a label too; activity 4 carries its
  // label.
  EXPECT_EQ(segmentLabels(segmentsOf(tile, QStringLiteral("Activité"))),
            (QStringList{QStringLiteral("1"), QStringLiteral("4 · Anesthésie")}));
  EXPECT_EQ(tile.choice(QStringLiteral("Phase")), nullptr);  // one phase only
  EXPECT_EQ(tile.helpOf(QStringLiteral("Côté")), QStringLiteral("Automatique : Gauche"));
  EXPECT_EQ(tile.helpOf(QStringLiteral("Association")), QStringLiteral("Automatique\u202F: code 2"));
  // The association applied is named; the rate is not repeated.
  EXPECT_EQ(tile.amountTooltip(), QStringLiteral("Tarif de base\u202F: 100\u00A0€\nDeuxième acte · 50 %"));

  // Without association, a rate other than 100 % is written out; 100 % is not.
  p.association.reset();
  // The content holds its own copy of the pricing, so each change to p must be assigned again and
  // then passed to setContent before the tile can show it.
  content.pricing = p;
  tile.setContent(content);
  EXPECT_EQ(tile.amountTooltip(), QStringLiteral("Tarif de base\u202F: 100\u00A0€\nTaux d’association\u202F: 50 %"));
  EXPECT_EQ(tile.helpOf(QStringLiteral("Association")), QStringLiteral("Automatique"));
  // 1000 thousandths is 100 %, so only the base fee is left in the tooltip.
  p.rate = 1000;
  content.pricing = p;
  tile.setContent(content);
  EXPECT_EQ(tile.amountTooltip(), QStringLiteral("Tarif de base\u202F: 100\u00A0€"));

  // A tap on the selected segment gives the choice back to the pricing.
  content.coding.association = api::AssociationCode::principal;
  tile.setContent(content);
  // Segment 0 stands for the association just coded, so this tap reports an empty value. The
  // callback only records and never updates the content, and the tap on segment 2 then reports its
  // own code.
  QTest::mouseClick(segmentsOf(tile, QStringLiteral("Association"))->segments()[0], Qt::LeftButton);
  QTest::mouseClick(segmentsOf(tile, QStringLiteral("Association"))->segments()[2], Qt::LeftButton);
  EXPECT_EQ(associations, (std::vector<std::optional<api::AssociationCode>>{
                              std::nullopt, api::AssociationCode::threeQuarters}));
}

// A label of three lines or more at the width of the editor's list is read whole: the tile
// grows to the height the wrapped label needs.
TEST(BilledActTile, ALongLabelTakesTheHeightItNeeds) {
  ActPricing p;
  p.inForce = true;
  p.priced = true;
  p.amountCents = 48917;
  BilledActContent content;
  content.code = QStringLiteral("NEKA020");
  content.label = QStringLiteral("Remplacement de l'articulation coxofémorale par prothèse totale, sans ciment");
  content.pricing = p;
  for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    Theme::instance().setMode(mode);
    // Built inside the loop, after the mode is set, so that each tile is created under the theme
    // it is pictured in.
    BilledActTile tile(content, {});
    // heightForWidth is not positive when a widget has no height that depends on its width; 160 is
    // then used.
    testing::saveSheet(tile, 300, tile.heightForWidth(300) > 0 ? tile.heightForWidth(300) : 160,
                       QStringLiteral("billed_act_tile_long_label"));
    // Lays the tile out at once instead of on a later event, so that the widths and heights read
    // below are current.
    tile.layout()->activate();
    QLabel* label = tile.labelText();
    // The integer division counts full lines only: 60 px at a spacing of 20 gives 3, 59 px gives
    // 2.
    const int lines = label->heightForWidth(label->width()) / label->fontMetrics().lineSpacing();
    EXPECT_GE(lines, 3) << "the label wraps at this width";
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    EXPECT_GE(tile.height(), label->geometry().bottom());
  }
  Theme::instance().setMode(ThemeMode::light);
}

// A choice holding the focus when a new pricing changes what the act offers keeps it in
// its new self: the keys typed next (Tab to the over-fee, then an amount) go on.
TEST(BilledActTile, AFocusedChoiceKeepsTheFocusWhenTheChoicesAreRebuilt) {
  BilledActContent content;
  content.label = QStringLiteral("Acte");
  BilledActCallbacks callbacks;
  callbacks.onSide = [](std::optional<api::LimbSide>) {};
  QWidget window;
  // The window owns the tile through its parent. A real active window is needed because Qt gives
  // the keyboard focus only there.
  auto* tile = new BilledActTile(content, callbacks, nullptr, nullptr, &window);
  tile->resize(480, 200);
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  ASSERT_TRUE(tile->focusChoice(QStringLiteral("Côté")));
  EXPECT_EQ(tile->focusedChoice(), QStringLiteral("Côté"));
  ActPricing p;
  p.inForce = true;
  // The first content offered no modifiers, so this one forces the rebuild that the assertion on
  // "Modificateurs" proves before the focus is checked.
  p.modifiers = {{"F", "Férié"}};
  content.pricing = p;
  tile->setContent(content);
  ASSERT_NE(tile->choice(QStringLiteral("Modificateurs")), nullptr) << "the choices were rebuilt";
  EXPECT_EQ(tile->focusedChoice(), QStringLiteral("Côté"));
  // The name alone could be remembered by the tile; this checks that Qt's own focus widget lies
  // inside the new choice.
  EXPECT_TRUE(tile->choice(QStringLiteral("Côté"))->isAncestorOf(QApplication::focusWidget()));
}

TEST(BilledActTile, NotInForce) {
  ActPricing p;
  p.inForce = false;
  BilledActContent content;
  content.pricing = p;
  BilledActTile tile(content, {});
  EXPECT_EQ(noticeTexts(tile), QStringList{QStringLiteral("Absent de la CCAM en vigueur")});

  // The issue says it already, in the danger tone when the rule is broken.
  content.extraIssues = {issue(api::BillingIssueKind::notInReference, true)};
  tile.setContent(content);
  // Exactly one notice: the issue takes the place of the tile's own message instead of adding to
  // it.
  ASSERT_EQ(tile.notices().size(), 1u);
  EXPECT_NE(tile.notices()[0]->message(), QStringLiteral("Absent de la CCAM en vigueur"));
}

}  // namespace
}  // namespace client::procedure_log
