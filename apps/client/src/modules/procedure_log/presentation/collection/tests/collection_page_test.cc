// The collection page over the fake core: the items a listing shows (headings, badges,
// what remains) as one table, the keys of the search field, the panel with its acts, a
// failed record that keeps the form, the chip and dialog of the visit's payments (gone
// with the last one undone), and pictures of the page.
#include <gtest/gtest.h>

#include <QtTest/qtest.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qstackedwidget.h>

#include "design_system/actions.h"
#include "design_system/data.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/layout.h"
#include "design_system/overlays.h"
#include "design_system/selection.h"
#include "design_system/theme.h"
#include "modules/procedure_log/presentation/collection/collection_list.h"
#include "modules/procedure_log/presentation/collection/collection_page.h"
#include "modules/procedure_log/presentation/collection/tests/collection_fixture.h"
#include "modules/procedure_log/presentation/common/highlight_list_view.h"
#include "ui_test.h"

namespace client::procedure_log {
namespace {

using api::Fn;
using collection_testing::listing;
using collection_testing::row;

// The no-break space that the page puts before the euro sign. An ordinary space in an expected
// string would look the same and fail the comparison.
const QString kNbsp = QString(QChar(0x00A0));

// The amount is both the row's balance and the suggestion, so a match without a kind counts as the
// balance. With exact false the suggestion goes into near_match instead.
api::CollectionRow matched(const std::string& id, std::optional<api::PaymentKind> kind, std::int64_t amount,
                           bool exact = true) {
  api::CollectionRow r = row(id, amount);
  (exact ? r.exact_match : r.near_match) = api::PaymentSuggestion{kind, amount};
  return r;
}

// What a listing shows, item by item: a heading as "# text", a tile as "name | badge | remaining".
QStringList shown(const std::vector<CollectionItem>& items) {
  QStringList out;
  for (const CollectionItem& item : items) {
    // A heading's text is what tells it from a tile, so a heading contributes no name, badge or
    // remaining amount.
    if (!item.heading.isEmpty()) {
      out.append(QStringLiteral("# ") + item.heading);
      continue;
    }
    // A tile without a badge keeps its empty column, which gives two spaces between the bars in
    // the expected strings.
    out.append(item.title + QStringLiteral(" | ") + (item.badge ? item.badge->label : QString()) +
               QStringLiteral(" | ") + item.remaining);
  }
  return out;
}

TEST(CollectionItems, HeadingsBadgesAndRemainingFollowTheTypedAmount) {
  // Nothing is known of what is due, and there is no first name: the tile must say so and must not
  // leave a stray space after the name.
  auto unknown = row("c");
  unknown.payment_summary.expected_cents.reset();
  unknown.patient_first_name.clear();
  struct Case {
    const char* name;
    api::CollectionListing listing;
    QStringList items;
    bool notice;
  };
  // The default row owes 10'000 cents, printed as 100 without decimals; 10'050 below prints as
  // 100,50.
  const QString rest = QStringLiteral("Reste 100") + kNbsp + QStringLiteral("€");
  // Headings appear only around matches. Exact ones come under the amount, and the rest get a
  // heading of their own if there are any. A near match adds its own amount to the badge, since it
  // differs from the one typed. With 77'700 typed and no match there is no heading, and the notice
  // speaks instead.
  const std::vector<Case> cases{
      {"no amount",
       listing({row("a"), unknown}),
       {QStringLiteral("A Anne |  | ") + rest, QStringLiteral("C |  | Montant dû inconnu")},
       false},
      {"exact matches first, the others after their heading",
       listing(
           {matched("a", api::PaymentKind::overFee, 10'000), matched("b", std::nullopt, 10'000), row("c")},
           10'000),
       {QStringLiteral("# Correspond à 100") + kNbsp + QStringLiteral("€"),
        QStringLiteral("A Anne | Dépassement | ") + rest, QStringLiteral("B Anne | Solde | ") + rest,
        QStringLiteral("# Autres interventions en attente"), QStringLiteral("C Anne |  | ") + rest},
       false},
      {"every row near: no heading of the others",
       listing({matched("a", api::PaymentKind::ccam, 10'000, false)}, 10'050),
       {QStringLiteral("# Proche de 100,50") + kNbsp + QStringLiteral("€"),
        QStringLiteral("A Anne | Tarif CCAM · 100") + kNbsp + QStringLiteral("€ | ") + rest},
       false},
      {"nothing near the amount: the notice, no heading",
       listing({row("a")}, 77'700),
       {QStringLiteral("A Anne |  | ") + rest},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown(collectionItems(c.listing)), c.items);
    // The list model builds the same items one at a time, and finds each entry's row.
    CollectionListModel model;
    model.setListing(std::make_shared<const api::CollectionListing>(c.listing), std::nullopt);
    std::vector<CollectionItem> lazily;
    // Asks for the items from last to first and puts each in front, so an item may not depend on
    // earlier ones having been built.
    for (int k = model.rowCount() - 1; k >= 0; --k) lazily.insert(lazily.begin(), model.item(k));
    EXPECT_EQ(shown(lazily), c.items);
    // Headings take up model rows too, so an entry's model row can differ from its index in the
    // listing. Going from id to row and back must end at the same entry.
    for (const api::CollectionRow& r : c.listing.rows)
      EXPECT_EQ(model.rowAt(model.rowOf(r.procedure_id))->procedure_id, r.procedure_id);
    const auto notice = collectionNoMatchNotice(c.listing);
    EXPECT_EQ(notice.has_value(), c.notice);
    if (notice) {
      EXPECT_EQ(*notice, QStringLiteral("Aucune intervention n’attend exactement 777") + kNbsp +
                             QStringLiteral("€. Choisissez-en une ci-dessous ou cherchez par nom."));
    }
  }
  // An exact match without kind that is not the balance shows no badge.
  auto other = row("a", 10'000);
  // 4'000 against a balance of 10'000: calling this the balance would be wrong, and there is no
  // kind to name.
  other.exact_match = api::PaymentSuggestion{std::nullopt, 4'000};
  EXPECT_FALSE(collectionTile(other).badge);
}

struct PageFixture : collection_testing::CollectionRig {
  QWidget window;
  // Owned by the window through its Qt parent, so the fixture does not delete it.
  CollectionView* view = nullptr;

  void SetUp() override {
    // Must come first, because the view is built on the controller created there.
    CollectionRig::SetUp();
    window.resize(1200, 760);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    view = new CollectionView(*controller, &window);
    layout->addWidget(view);
    // Shown for real, since the tests check keyboard focus and visibility.
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
  }
  // Lets the events queued by an answer or a key run before the widgets are checked.
  void settle() { QCoreApplication::processEvents(); }
  void key(Qt::Key k) {
    // Sent straight to the search field, whichever widget has the focus.
    QTest::keyClick(view->search(), k);
    settle();
  }
  // Two acts with different associations, so their codes can be told apart. The modifier's label
  // contains markup on purpose, to show that the tooltip prints it instead of applying it.
  std::vector<api::PricedAct> acts() const {
    api::PricedAct first;
    first.association = api::AssociationCode::principal;
    first.code = "NFKA007";
    first.side = api::LimbSide::left;
    first.modifiers = {{"J", "Anesthésie <b>générale</b>", 0, 0}};
    first.amount_cents = 25'000;
    api::PricedAct second;
    second.association = api::AssociationCode::half;
    second.code = "HMFC004";
    return {first, second};
  }
};

TEST_F(PageFixture, TheSearchFieldsKeysMoveOpenAndClose) {
  EXPECT_EQ(view->content()->currentIndex(), 0) << "the spinner of the first load";
  // 4'500 and 8'000 cents add up to the 125 euros of the subtitle.
  answerList(listing({row("a", 4'500, "Martin"), row("b", 8'000, "Durand")}));
  settle();
  EXPECT_EQ(view->subtitle(),
            QStringLiteral("2 interventions en attente  ·  125") + kNbsp + QStringLiteral("€ à encaisser"));
  EXPECT_TRUE(view->search()->hasFocus());
  // The highlight starts on "a", so one step down and Enter must open "b".
  key(Qt::Key_Down);
  EXPECT_EQ(controller->highlightedId(), "b");
  key(Qt::Key_Return);
  ASSERT_NE(view->panel(), nullptr);
  EXPECT_EQ(view->panel()->procedureId(), "b");
  answerActs(acts());
  settle();
  const auto lines = view->panel()->acts()->findChildren<ListRow*>(QStringLiteral("collection.act"));
  ASSERT_EQ(lines.size(), 2);
  QStringList codes;
  for (auto* code : view->panel()->acts()->findChildren<CodeText*>()) codes.append(code->code());
  // The associations principal and half appear as the codes 1 and 2. Looking for each code leaves
  // their order open.
  EXPECT_TRUE(codes.contains(QStringLiteral("1")) && codes.contains(QStringLiteral("2")))
      << codes.join(',').toStdString();
  const auto badges = view->panel()->acts()->findChildren<AppBadge*>();
  // Both belong to the first act, the second act having neither side nor modifier.
  ASSERT_EQ(badges.size(), 2);
  // The angle brackets must arrive escaped, because a Qt tooltip would otherwise render the label
  // as rich text.
  EXPECT_EQ(badges[1]->toolTip().contains(QStringLiteral("&lt;b&gt;")), true)
      << "the label as written";
  client::testing::savePicture(window, QStringLiteral("collection/panel_light"));
  // Sent to the amount field, not the search field: Escape has to close the panel from inside the
  // form too.
  QTest::keyClick(view->panel()->composer()->amountField(), Qt::Key_Escape);
  settle();
  EXPECT_FALSE(controller->openId());
}

TEST_F(PageFixture, AFailedRecordKeepsTheFormAndTheLastUndoneHidesTheChip) {
  answerList(listing({row("a", 4'500, "Martin")}));
  settle();
  // Enter with nothing typed opens the highlighted row, here the only one.
  key(Qt::Key_Return);
  ASSERT_NE(view->panel(), nullptr);
  answerActs(std::vector<api::PricedAct>{});
  view->submit();
  answerRecord(false);
  settle();
  ASSERT_NE(view->panel(), nullptr) << "the form stays";
  EXPECT_EQ(view->panel()->composer()->draft().amountCents, 4'500);
  // The chip may not exist yet or may exist hidden; both mean that no payment is shown as
  // recorded.
  EXPECT_FALSE(view->sessionChip() && view->sessionChip()->isVisibleTo(view));

  view->submit();
  answerRecord(true);
  // The panel closes on the record, and the reloaded listing is empty, which brings up the empty
  // state checked below.
  answerList(listing({}));
  settle();
  EXPECT_EQ(view->panel(), nullptr);
  ASSERT_NE(view->sessionChip(), nullptr);
  EXPECT_TRUE(view->sessionChip()->isVisibleTo(view));
  EXPECT_EQ(view->sessionChip()->content().label,
            QStringLiteral("1 paiement saisi · 45") + kNbsp + QStringLiteral("€"));
  EXPECT_EQ(view->emptyState()->titleLabel()->text(), QStringLiteral("Tout est encaissé"));

  view->openSession();
  ASSERT_NE(view->sessionDialog(), nullptr);
  settle();
  client::testing::savePicture(*view->sessionDialog(), QStringLiteral("collection/session_light"));
  auto* undo = view->sessionDialog()->findChild<AppTextButton*>(QStringLiteral("collection.session.undo"));
  ASSERT_NE(undo, nullptr);
  QTest::mouseClick(undo, Qt::LeftButton);
  // The undo needs two answers in this order: the removal, then the listing it asks for.
  answerRemove();
  answerList(listing({row("a", 4'500, "Martin")}));
  // Retried, because the dialog may need further turns of the event loop before it is gone.
  QTRY_VERIFY(view->sessionDialog() == nullptr);
  // The chip's widget outlives the last payment and is merely hidden, so it can still be
  // dereferenced.
  EXPECT_FALSE(view->sessionChip()->isVisibleTo(view));
}

TEST_F(PageFixture, AFirstListingThatFailsSaysWhyAndANarrowPageStillShowsThePanel) {
  answerList(std::nullopt);
  settle();
  ASSERT_NE(view->emptyState(), nullptr);
  // Asks only that some reason is shown, without fixing its wording.
  EXPECT_FALSE(view->emptyState()->titleLabel()->text().isEmpty());
  controller->reload();
  // The balance equals the searched 4'500, yet the row carries no match, and the notice goes by
  // the matches the core marked rather than by comparing amounts.
  answerList(listing({row("a", 4'500, "Martin")}, 4'500));
  settle();
  EXPECT_TRUE(view->notice()->isVisibleTo(view));
  // Narrowed before the entry is opened, so the panel has to find its place in a page that is
  // already small.
  window.resize(640, 700);
  settle();
  controller->open("a");
  settle();
  ASSERT_NE(view->panel(), nullptr);
  QTRY_VERIFY(view->panel()->isVisible());
  // The panel may take the full width of a narrow window but may not run past it.
  EXPECT_LE(view->panel()->width(), window.width());
  client::testing::savePicture(window, QStringLiteral("collection/narrow_light"));
}

}  // namespace
}  // namespace client::procedure_log
