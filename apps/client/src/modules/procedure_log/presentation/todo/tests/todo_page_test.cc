// The to-do page over the fake core: the header's count, the category chips ("Ignorés"
// only when needed), the spinner of a category change, the empty states, the profile
// notice, the rows' badges and amount, the panel's notices and its footer, the keys, and
// the pictures of the list and the panel.
#include <gtest/gtest.h>

#include <QtTest/qtest.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qscrollarea.h>
#include <QtWidgets/qscrollbar.h>
#include <QtWidgets/qstackedwidget.h>

#include <algorithm>

#include "design_system/actions.h"
#include "design_system/feedback.h"
#include "design_system/layout.h"
#include "design_system/selection.h"
#include "design_system/theme.h"
#include "modules/procedure_log/presentation/editor/procedure_editor_panel.h"
#include "modules/procedure_log/presentation/todo/tests/todo_fixture.h"
#include "modules/procedure_log/presentation/todo/todo_labels.h"
#include "modules/procedure_log/presentation/todo/todo_list.h"
#include "modules/procedure_log/presentation/todo/todo_page.h"
#include "ui_test.h"

namespace client::procedure_log {
namespace {

using api::AttentionFilter;
using api::AttentionKind;
using api::Fn;
using client::testing::deliver;
using todo_testing::kActs;
using todo_testing::kFollowUp;
using todo_testing::kPayment;

// A row with its labels and an amount still due.
api::AttentionRow labelledRow(const std::string& id, const std::string& name, std::vector<api::AttentionItem> open,
                      std::vector<api::AttentionItem> ignored = {}) {
  api::AttentionRow r = todo_testing::row(id, std::move(open), std::move(ignored), name);
  r.procedure.labels.surgeries = {{"Prothèse totale de hanche", api::LimbSide::left}};
  r.procedure.labels.pathologies = {"Coxarthrose"};
  // 12000 cents is what a tile writes as 120 €.
  r.procedure.payment_summary.outstanding_cents = 12000;
  return r;
}

// The chips' counts as the core gives them: the rows with an open item of each category
// (the rules apart from the rest of billing).
api::AttentionListing pageListing(std::vector<api::AttentionRow> rows, std::uint32_t ignored = 0, bool profile = true) {
  // listing() sets only the "all" and "ignored" counts; the loop below adds up the category
  // counts.
  api::AttentionListing l = todo_testing::listing(std::move(rows), ignored, profile);
  for (const api::AttentionRow& r : l.rows) {
    // Each test gives a bool, so a row adds 0 or 1 to a count however many items match: two
    // payment items still count as one row. Ignored items are not looked at.
    auto has = [&r](auto in) { return std::any_of(r.open_items.begin(), r.open_items.end(), in); };
    using api::AttentionKind;
    l.counts.rules += has([](const api::AttentionItem& i) { return i.kind == AttentionKind::rule; });
    // Rules are left out here because they have their own count: a row whose only open item is a
    // rule raises rules and leaves billing alone.
    l.counts.billing += has([](const api::AttentionItem& i) {
      return i.kind != AttentionKind::rule && sectionOf(i.kind) == TodoSection::billing;
    });
    l.counts.payment += has([](const api::AttentionItem& i) { return sectionOf(i.kind) == TodoSection::payment; });
    l.counts.follow_up += has([](const api::AttentionItem& i) { return sectionOf(i.kind) == TodoSection::followUp; });
  }
  return l;
}

struct PageFixture : todo_testing::TodoRig {
  // The controller asks for its first listing in its constructor, so a list call is already
  // waiting when SetUp builds the view. Declared before window, it also outlives the widgets that
  // refer to it.
  TodoController todo{attention, entries, catalogs, billing, profile};
  QWidget window;
  TodoView* view = nullptr;

  void SetUp() override {
    window.resize(1200, 760);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The window owns the view; this pointer only borrows it.
    view = new TodoView(todo, profile, nullptr, todoCard, &window);
    layout->addWidget(view);
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
  }
  // Disposed while the window and view still stand, so that no late answer reaches the controller
  // during teardown.
  void TearDown() override { todo.dispose(); }
  // Hides the rig's version to add a turn of the event loop, so the widgets have caught up with
  // the new listing before a test reads them.
  void answerList(const api::AttentionListing& value) {
    TodoRig::answerList(value);
    QCoreApplication::processEvents();
  }
  // Labels come in the order of the child widgets, so comparing the whole list checks the chips'
  // order as well as their presence.
  QStringList chipLabels() const {
    QStringList out;
    for (auto* chip : view->chips()->findChildren<AppChip*>()) out.append(chip->content().label);
    return out;
  }
  QStringList badgesOf(int at) const {
    QStringList out;
    for (const auto& b : view->model()->tile(at).badges) out.append(b.label);
    return out;
  }
  // Visibility is asked relative to the panel: a notice hidden inside it is skipped, whatever the
  // state of the window around it.
  QStringList notices() const {
    QStringList out;
    for (auto* notice : view->panel()->sectionsBox()->findChildren<InlineNotice*>())
      if (notice->isVisibleTo(view->panel())) out.append(notice->message());
    return out;
  }
  void pictures(const QString& name) {
    for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
      Theme::instance().setMode(mode);
      QCoreApplication::processEvents();
      testing::saveSheet(window, window.width(), window.height(), name);
    }
    // The theme is shared by the whole process, so it goes back to light or the next test would
    // start in dark.
    Theme::instance().setMode(ThemeMode::light);
  }
};

TEST_F(PageFixture, ListChipsAndTheOpenEntry) {
  // Nothing has answered the constructor's list call yet.
  EXPECT_EQ(view->content()->currentIndex(), 0) << "the spinner until the first answer";
  answerList(pageListing({labelledRow("a", "Durand", {kActs, kFollowUp, kPayment}), labelledRow("b", "Martin", {kFollowUp})}));
  EXPECT_EQ(view->content()->currentWidget(), static_cast<QWidget*>(view->list()));
  EXPECT_EQ(chipLabels(), (QStringList{"Tout", "Facturation", "Règles tarifaires", "Encaissement", "Suivi"}));
  const TodoTileContent& first = view->model()->tile(0);
  EXPECT_EQ(first.title, u"DURAND Anne"_qs);
  EXPECT_EQ(first.subtitle, u"14/03/2025 · Prothèse totale de hanche (G) · Coxarthrose"_qs);
  EXPECT_EQ(badgesOf(0), (QStringList{"Actes à saisir", "Suivi à saisir", "À encaisser"}));
  EXPECT_EQ(first.badges[0].tone, BadgeTone::danger);
  EXPECT_EQ(first.badges[2].tone, BadgeTone::neutral);
  EXPECT_EQ(first.amount, u"120\u00A0€"_qs);
  // The same 12000 cents are outstanding on this row, but its only open item is the follow-up, and
  // no amount is shown.
  EXPECT_TRUE(view->model()->tile(1).amount.isEmpty());
  pictures(QStringLiteral("todo_list"));

  // Down, then Enter opens the second entry.
  QTest::keyClick(view->list(), Qt::Key_Down);
  // The first listing highlighted "a", the first row, so one step down lands on "b".
  EXPECT_EQ(todo.highlightedId(), "b");
  QTest::keyClick(view->list(), Qt::Key_Return);
  deliver();
  ASSERT_NE(view->panel(), nullptr);
  EXPECT_EQ(view->panel()->procedureId(), "b");
  EXPECT_EQ(notices(), QStringList{u"Le suivi n’est pas renseigné, plus de 60 jours après l’intervention."_qs});
  // "b" is the last of two rows, yet there is a next one: nextRow() wraps round to "a". The button
  // stays secondary because the follow-up is still open.
  EXPECT_EQ(view->panel()->nextButton()->label(), u"Suivante"_qs);
  EXPECT_EQ(view->panel()->nextButton()->variant(), AppButtonVariant::secondary);
  pictures(QStringLiteral("todo_open"));

  // Narrowed by the panel opening, not by the window, the chips scroll sideways with their
  // scroll bar under them, not over them.
  todo.close();
  deliver();
  ASSERT_EQ(view->panel(), nullptr);
  window.resize(1100, 760);
  QCoreApplication::processEvents();
  // A scroll area puts its widget inside a viewport, so the area itself is the chips' grandparent.
  auto* chipScroll = qobject_cast<QScrollArea*>(view->chips()->parentWidget()->parentWidget());
  ASSERT_NE(chipScroll, nullptr);
  EXPECT_FALSE(chipScroll->horizontalScrollBar()->isVisible());
  // The reload sent by close() is left unanswered. The earlier listing still serves rows(), which
  // is how "b" can be found and opened.
  todo.open("b");
  deliver();
  QCoreApplication::processEvents();
  ASSERT_NE(view->panel(), nullptr);
  // Guards the two checks that follow: if the chips fitted beside the panel, no scroll bar would
  // be due and they would prove nothing.
  ASSERT_GT(view->chips()->minimumSizeHint().width(), chipScroll->width()) << "the chips fit beside the panel";
  EXPECT_TRUE(chipScroll->horizontalScrollBar()->isVisible());
  EXPECT_GE(chipScroll->viewport()->height(), view->chips()->sizeHint().height()) << "the scroll bar covers the chips";
  pictures(QStringLiteral("todo_open_chips_scroll"));
}

TEST_F(PageFixture, IgnoredChipAndTheSettledEntry) {
  answerList(pageListing({labelledRow("a", "Durand", {kFollowUp})}));
  view->openRow("a");
  deliver();
  ASSERT_NE(view->panel(), nullptr);
  // With a single row there is no other entry to go to, so the button finishes instead of moving
  // on.
  EXPECT_EQ(view->panel()->nextButton()->label(), u"Terminer"_qs);

  // Ignored: the item leaves the badges, the chip "Ignorés" shows, the notice offers "Rétablir".
  todo.ignore(kFollowUp);
  // Ignoring flushes the editor at once, so the save is already waiting without any autosave
  // delay.
  auto save = core.take<Fn::save_procedure>();
  api::ProcedureRecord saved;
  saved.id = "a";
  saved.input = save->args().input;
  save->answer(saved);
  deliver();
  // The reload that follows the save. The item has moved from the open to the ignored ones, and
  // the ignored count of 1 brings up the chip.
  answerList(pageListing({labelledRow("a", "Durand", {}, {kFollowUp})}, 1));
  EXPECT_EQ(chipLabels().last(), u"Ignorés"_qs);
  EXPECT_EQ(badgesOf(0), QStringList{u"À jour"_qs});
  EXPECT_EQ(notices(), QStringList{u"Ignoré\u202F: Suivi à saisir"_qs});
  // No open item is left, so the entry is settled and the button becomes the main action.
  EXPECT_EQ(view->panel()->nextButton()->variant(), AppButtonVariant::primary);

  // The ignored category: a neutral badge per ignored item.
  todo.setFilter(AttentionFilter::ignored);
  // Changing category first flushes and closes the open entry, then marks the list as loading.
  deliver();
  EXPECT_EQ(view->panel(), nullptr);
  EXPECT_EQ(view->content()->currentIndex(), 0) << "the spinner while the category loads";
  answerList(pageListing({labelledRow("a", "Durand", {}, {kFollowUp})}, 1));
  // The same row read "À jour" under "Tout"; here its badges come from the ignored items instead.
  EXPECT_EQ(badgesOf(0), QStringList{u"Suivi à saisir"_qs});
  EXPECT_EQ(view->model()->tile(0).badges[0].tone, BadgeTone::neutral);
}

TEST_F(PageFixture, TheWholeEntryDeletesWithoutAskingAndUndoBringsItBack) {
  // On the stack though it has a parent: declared after the fixture's window, it is destroyed
  // first and takes itself off the window's children, so it is not deleted twice.
  SnackBarHost messenger(&window);
  answerList(pageListing({labelledRow("a", "Durand", {kFollowUp}), labelledRow("b", "Martin", {kFollowUp})}));
  view->openRow("a");
  deliver();
  TodoPanel* panel = view->panel();
  ASSERT_NE(panel, nullptr);
  QTest::mouseClick(panel->fullEntryButton(), Qt::LeftButton);
  ASSERT_TRUE(panel->fullEntry());
  EXPECT_EQ(panel->fullEntryButton()->label(), u"Points à traiter"_qs);
  ASSERT_NE(panel->fullPanel(), nullptr);
  EXPECT_NE(panel->fullPanel()->card(EditorSection::patient), nullptr) << "every card";

  emit panel->fullPanel()->actionRequested(EditorAction::duplicate);  // any action deletes
  deliver();
  // The removal is sent with no dialog to answer in between; the snack bar's "Annuler" is the way
  // back.
  auto removal = core.take<Fn::delete_procedure>();
  ASSERT_TRUE(removal);
  EXPECT_EQ(removal->args().id, "a");
  removal->answer();
  deliver();
  answerList(pageListing({labelledRow("b", "Martin", {kFollowUp})}));
  EXPECT_EQ(view->panel(), nullptr);
  EXPECT_EQ(messenger.message(), u"Intervention supprimée"_qs);
  EXPECT_EQ(messenger.actionLabel(), u"Annuler"_qs);

  QTest::mouseClick(messenger.actionButton(), Qt::LeftButton);
  auto restore = core.take<Fn::restore_procedure>();
  ASSERT_TRUE(restore);
  EXPECT_EQ(restore->args().id, "a");
  // An empty record will do: undoDelete() looks only at whether the call succeeded, then reloads
  // the list.
  restore->answer(api::ProcedureRecord{});
  deliver();
  answerList(pageListing({labelledRow("a", "Durand", {kFollowUp}), labelledRow("b", "Martin", {kFollowUp})}));
  EXPECT_EQ(view->model()->rowCount(), 2);

  // Opening another row shows its points again, not the whole entry.
  view->openRow("b");
  deliver();
  ASSERT_NE(view->panel(), nullptr);
  EXPECT_FALSE(view->panel()->fullEntry());
}

TEST_F(PageFixture, EmptyStatesAndTheProfileNotice) {
  struct Case {
    AttentionFilter filter;
    QString title;
  };
  // No row, nothing ignored and no billing profile: the last of these is what the notice reports.
  answerList(pageListing({}, 0, false));
  EXPECT_TRUE(view->profileNotice()->isVisible());
  for (const Case& c : {Case{AttentionFilter::all, u"Tout est à jour"_qs},
                        Case{AttentionFilter::payment, u"Rien à traiter dans cette catégorie"_qs},
                        Case{AttentionFilter::ignored, u"Aucun point ignoré"_qs}}) {
    todo.setFilter(c.filter);
    // "all" is already the chosen filter, so the first setFilter() returns at once and sends
    // nothing. The other two cases each send a list call that must be answered.
    if (core.waiting(Fn::list_attention)) answerList(pageListing({}, 0, false));
    ASSERT_NE(view->emptyState(), nullptr);
    EXPECT_EQ(view->emptyState()->titleLabel()->text(), c.title);
  }
  // The ignored count is 0 here, so only the choice of the category keeps the chip.
  EXPECT_TRUE(chipLabels().contains(u"Ignorés"_qs)) << "shown while its category is chosen";
  pictures(QStringLiteral("todo_empty"));
}

TEST_F(PageFixture, AFailedFirstLoadShowsTheError) {
  // The constructor's own call is refused, so the controller has an error and no listing to fall
  // back on.
  core.take<Fn::list_attention>()->fail(api::CoreErrorCode::locked);
  deliver();
  ASSERT_NE(view->emptyState(), nullptr);
  EXPECT_FALSE(view->emptyState()->titleLabel()->text().isEmpty());
}

}  // namespace
}  // namespace client::procedure_log
