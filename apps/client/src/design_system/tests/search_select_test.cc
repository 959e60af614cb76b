// The search select: what it lists for a text, how picks, chips, Backspace and
// leaving the field report, and where its list opens.
#include <gtest/gtest.h>

#include <QtGui/qshortcut.h>
#include <QtTest/qtest.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qlineedit.h>
#include <QtWidgets/qscrollarea.h>

#include <vector>

#include "design_system/forms.h"
#include "design_system/selection.h"
#include "design_system/theme.h"
#include "ui_test.h"

namespace client {
namespace {

// Code and section stay empty when left out, so a test names only the parts it is about.
SelectOption option(const QString& value, const QString& label, const QString& code = {},
                    const QString& section = {}) {
  SelectOption o;
  o.value = value;
  o.label = label;
  o.code = code;
  o.section = section;
  return o;
}

// The theme is one instance shared by the whole process, so its state is set before each test.
// Reduced motion goes with tests that read the list's visibility straight after a key press,
// without waiting for an animation.
class SearchSelectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Theme::instance().setMode(ThemeMode::light);
    Theme::instance().setSystemReducedMotion(true);
  }
  void TearDown() override { Theme::instance().setSystemReducedMotion(false); }
};

// A window with the select at a given height and a field to move focus to.
struct Host {
  // Must stay the first member: select and other are created with it as their parent, and it
  // deletes them when the host goes.
  QWidget window;
  SearchSelect* select = new SearchSelect(&window);
  QLineEdit* other = new QLineEdit(&window);
  QStringList last;
  // Counts the signals, since last alone cannot tell "no report" from "the same values reported
  // again".
  int reports = 0;
  explicit Host(int y = 20) {
    window.resize(420, 600);
    select->setGeometry(20, y, 380, 40);
    other->setGeometry(20, 560, 100, 30);
    QObject::connect(select, &SearchSelect::changed, [this](const QStringList& ids) {
      last = ids;
      ++reports;
    });
  }
  // The result has to be checked, because a widget only gets the keyboard focus, and with it the
  // focus events these tests rely on, in an active window.
  bool show() {
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
  }
  // Shows the select over `options`, with the focus in its field (none when not shown).
  QLineEdit* start(const std::vector<SelectOption>& options, bool multiple) {
    select->setOptions(options);
    select->setMultiple(multiple);
    if (!show()) return nullptr;
    // Focus comes last because entering the field opens the list, which by then needs its options
    // and mode.
    select->field()->setFocus();
    return select->field();
  }
  // The owner follows: the chosen values come back as options.
  void follow(const std::vector<SelectOption>& options) {
    std::vector<SelectOption> chosen;
    // Walks the ids rather than the options, so order and repeats survive: last = {a, a} gives two
    // entries for a. An id that is not among the options is dropped.
    for (const QString& id : last) {
      for (const SelectOption& o : options) {
        if (o.value == id) chosen.push_back(o);
      }
    }
    select->setSelected(chosen);
  }
};

// Counts the presses of one key that reach the object it watches (the select let them go).
struct KeysPassed : QObject {
  // Watches an ancestor, usually the window: Qt passes a key press on to the parent only when the
  // focused widget ignores it, so a key the select handles is never counted.
  KeysPassed(QObject& watched, int counted) : key(counted) { watched.installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == key) ++count;
    // Returning false lets the event carry on, so watching changes nothing in how the key is
    // handled.
    return false;
  }
  int key;
  int count = 0;
};

// Values run from "0" to n - 1 and labels from "Valeur 0", so typing "val" matches them all.
std::vector<SelectOption> someOptions(int n) {
  std::vector<SelectOption> options;
  for (int i = 0; i < n; ++i) options.push_back(option(QString::number(i), QStringLiteral("Valeur %1").arg(i)));
  return options;
}

TEST_F(SearchSelectTest, ListsMatchesByCodeAndLabelUpToEight) {
  SearchSelect select;
  // Twelve alike options plus the three below make 15, more than the eight that are listed at
  // once.
  std::vector<SelectOption> options = someOptions(12);
  options.push_back(option(QStringLiteral("g"), QStringLiteral("Génériques")));
  options.push_back(option(QStringLiteral("c"), QStringLiteral("Prothèse"), QStringLiteral("GEN12")));
  options.push_back(option(QStringLiteral("h"), QStringLiteral("HOPITAL")));
  select.setOptions(options);
  const auto labels = [&](const QString& text) {
    QStringList shown;
    for (const SelectOption& o : select.listed(text)) shown << o.label;
    return shown;
  };
  // The first matches by its label with case and accents ignored, the second only by its code
  // GEN12. They come in the order they were set.
  EXPECT_EQ(labels(QStringLiteral("gen")), (QStringList{QStringLiteral("Génériques"), QStringLiteral("Prothèse")}));
  // Twelve labels match and the list stops at eight; the empty text matches all 15 and stops there
  // too.
  EXPECT_EQ(labels(QStringLiteral("valeur")).size(), 8);
  EXPECT_EQ(labels(QString()).size(), 8);

  int created = 0;
  select.setCreate([&](const QString&, auto) { ++created; },
                   [](const QString& t) { return QStringLiteral("Ajouter «\u00A0%1\u00A0»").arg(t); });
  // With case and accents ignored the typed text equals an existing label, so offering to create
  // it would make a duplicate.
  EXPECT_EQ(labels(QStringLiteral("Hôpital")), QStringList{QStringLiteral("HOPITAL")}) << "no create option";
  // No option matches this text, so the create entry is offered at the end, and both its query and
  // its label use the text without the outer spaces.
  const auto withNew = select.listed(QStringLiteral("  Ménisque "));
  ASSERT_FALSE(withNew.empty());
  EXPECT_TRUE(withNew.back().create);
  EXPECT_EQ(withNew.back().query, QStringLiteral("Ménisque"));
  EXPECT_EQ(withNew.back().label, QStringLiteral("Ajouter «\u00A0Ménisque\u00A0»"));
}

TEST_F(SearchSelectTest, RepeatsSingleModeAndChips) {
  Host host;
  const std::vector<SelectOption> options = {option(QStringLiteral("a"), QStringLiteral("Arthroscopie")),
                                             option(QStringLiteral("b"), QStringLiteral("Biopsie"))};
  host.select->setOptions(options);
  // The second argument lets one value be chosen up to two times, which the steps below use up.
  host.select->setMultiple(true, 2);
  host.select->setSuggestions({options[0]});
  ASSERT_TRUE(host.show());
  host.select->field()->setFocus();
  QTest::keyClick(host.select->field(), Qt::Key_Return);  // the first option
  // Hands the reported value back as the selection, as an owner does, before the next pick is
  // made.
  host.follow(options);
  QTest::keyClick(host.select->field(), Qt::Key_Down);  // the list again, on its first option
  QTest::keyClick(host.select->field(), Qt::Key_Return);
  host.follow(options);
  EXPECT_EQ(host.last, (QStringList{QStringLiteral("a"), QStringLiteral("a")}));
  EXPECT_EQ(host.select->listed({}).front().value, QStringLiteral("b")) << "chosen twice: gone from the list";
  // The value is a suggestion and is also chosen twice, yet it gets a single chip, shown as
  // selected.
  ASSERT_EQ(host.select->chips().size(), 1U);
  EXPECT_TRUE(host.select->chips()[0]->content().selected);
  const int before = host.reports;
  // Clicks near the chip's left edge, on its body, as the remove button is tried separately below.
  // The limit of two is reached, so no report may come.
  QTest::mouseClick(host.select->chips()[0], Qt::LeftButton, {}, QPoint(8, 8));
  EXPECT_EQ(host.reports, before) << "a third time does nothing";
  QTest::mouseClick(host.select->chips()[0]->removeButton(), Qt::LeftButton);
  EXPECT_EQ(host.last, QStringList{QStringLiteral("a")}) << "only the last occurrence goes";

  // Single mode: the chosen value stays listed and a pick replaces it.
  host.select->setMultiple(false);
  host.select->setSuggestions({});
  host.select->setSelected({options[0]});
  EXPECT_EQ(host.select->listed({}).size(), 2U);
  // The first Down opens the list on Arthroscopie and the second moves to Biopsie, so Enter picks
  // b. This is the keypad's Enter, which has to work like Return.
  QTest::keyClick(host.select->field(), Qt::Key_Down);
  QTest::keyClick(host.select->field(), Qt::Key_Down);
  QTest::keyClick(host.select->field(), Qt::Key_Enter);
  EXPECT_EQ(host.last, QStringList{QStringLiteral("b")});
  EXPECT_TRUE(host.select->field()->hasFocus());
}

TEST_F(SearchSelectTest, BackspaceLeavingAndCreating) {
  Host host;
  // Sits on the window, so it counts only the Backspace presses that the field and the select both
  // leave alone.
  KeysPassed sink(host.window, Qt::Key_Backspace);
  const std::vector<SelectOption> options = {option(QStringLiteral("g"), QStringLiteral("Genou")),
                                             option(QStringLiteral("h"), QStringLiteral("Hanche"))};
  QLineEdit* field = host.start(options, true);
  ASSERT_NE(field, nullptr);
  QTest::keyClick(field, Qt::Key_Backspace);
  EXPECT_EQ(sink.count, 1) << "nothing chosen: the key goes on";
  // Lower case and a trailing space still count as the exact label "Genou", so leaving the field
  // adds it without any Enter.
  QTest::keyClicks(field, QStringLiteral("genou "));
  host.other->setFocus();
  EXPECT_EQ(host.last, QStringList{QStringLiteral("g")});
  EXPECT_EQ(field->text(), QString());
  host.follow(options);
  field->setFocus();
  // "gen" would find Genou in the list, but it is only part of the label, so leaving the field
  // drops the text instead of guessing a value.
  QTest::keyClicks(field, QStringLiteral("gen"));
  const int reports = host.reports;
  host.other->setFocus();
  EXPECT_EQ(host.reports, reports) << "no exact label: nothing added";
  EXPECT_EQ(field->text(), QString());
  field->setFocus();
  QTest::keyClicks(field, QStringLiteral("h"));
  QTest::keyClick(field, Qt::Key_Backspace);
  EXPECT_EQ(field->text(), QString()) << "with text, Backspace edits it";
  EXPECT_EQ(host.last, QStringList{QStringLiteral("g")});
  QTest::keyClick(field, Qt::Key_Backspace);
  EXPECT_EQ(host.last, QStringList{}) << "empty field: the last chosen value goes";
  // Still the one press from the start: the Backspace that edited the text and the one that
  // removed a value were both used up by the select.
  EXPECT_EQ(sink.count, 1);

  // Keeps the callback so that the test can answer later, the way an owner would after a request
  // to a server.
  std::function<void(std::optional<QString>)> answer;
  QString asked;
  host.select->setCreate([&](const QString& text, std::function<void(std::optional<QString>)> done) {
    asked = text;
    answer = std::move(done);
  });
  // Starts from no chosen value, so the report at the end can hold the new id alone.
  host.select->setSelected({});
  QTest::keyClicks(field, QStringLiteral(" Menisque "));
  const auto shown = host.select->listed(field->text());
  ASSERT_TRUE(shown.back().create);
  // The list opens on its first entry and the create entry is the last, so it takes size - 1
  // presses of Down to reach it. When the create entry stands alone, that is none.
  for (int i = 0; i + 1 < static_cast<int>(shown.size()); ++i) QTest::keyClick(field, Qt::Key_Down);
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(asked, QStringLiteral("Menisque"));
  // The field is emptied as soon as creation is asked for, before any answer has come.
  EXPECT_EQ(field->text(), QString());
  // Only the answer brings the id, so the value is reported here and not when Return was pressed.
  answer(QStringLiteral("new-id"));
  EXPECT_EQ(host.last, QStringList{QStringLiteral("new-id")});
}

// A pick closes the list, which stays closed while the owner follows (it would cover the
// next field) and opens again on typing; the first Enter on a filtered list picks its
// highlighted option; Delete in the empty field removes the last value, like Backspace.
// With the owner showing the chosen values as rows, a chosen suggestion is not a chip too.
TEST_F(SearchSelectTest, APickClosesTheListAndAChosenSuggestionShowsOnce) {
  Host host;
  const std::vector<SelectOption> options = {option(QStringLiteral("a"), QStringLiteral("Arthroscopie")),
                                             option(QStringLiteral("b"), QStringLiteral("Biopsie")),
                                             option(QStringLiteral("c"), QStringLiteral("Biceps"))};
  host.select->setOptions(options);
  host.select->setMultiple(true);
  // Stands for an owner that lists the chosen values itself, which leaves only suggestions to be
  // shown as chips.
  host.select->setSelectedChipsShown(false);
  host.select->setSuggestions({options[0], options[1]});
  ASSERT_TRUE(host.show());
  QLineEdit* field = host.select->field();
  field->setFocus();
  EXPECT_TRUE(host.select->list()->isVisible()) << "open on entering the field";
  // "bic" leaves only Biceps, as Biopsie parts from it at the third letter, so the pick shows that
  // the highlight follows the filter.
  QTest::keyClicks(field, QStringLiteral("bic"));
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(host.last, QStringList{QStringLiteral("c")}) << "the first Enter picks the filtered option";
  EXPECT_FALSE(host.select->list()->isVisible());
  host.follow(options);
  // Setting the selection changes what the list would hold, and that refresh must not show it
  // again although the field still has the focus.
  EXPECT_FALSE(host.select->list()->isVisible()) << "the owner's answer does not open it again";
  EXPECT_TRUE(field->hasFocus());
  QTest::keyClicks(field, QStringLiteral("art"));
  EXPECT_TRUE(host.select->list()->isVisible());
  QTest::keyClick(field, Qt::Key_Return);
  host.follow(options);
  EXPECT_EQ(host.last, (QStringList{QStringLiteral("c"), QStringLiteral("a")}));
  QStringList chips;
  for (AppChip* chip : host.select->chips()) {
    chips << chip->content().label;
    EXPECT_FALSE(chip->content().selected);
    // A suggestion that is not chosen has nothing to remove, so its button is null and must be
    // checked before use.
    EXPECT_EQ(chip->removeButton(), nullptr);
  }
  // Of the suggestions a and b, a has just been chosen and drops out, which leaves Biopsie.
  EXPECT_EQ(chips, QStringList{QStringLiteral("Biopsie")}) << "the chosen suggestion shows as the owner's row only";
  // The field is empty after the pick, so Delete acts on the values: {c, a} becomes {c}.
  QTest::keyClick(field, Qt::Key_Delete);
  EXPECT_EQ(host.last, QStringList{QStringLiteral("c")});
}

// After a pick has closed the list, Enter picks nothing (an option the user never saw
// would replace or add a value) and goes on to the form around the field; an arrow opens
// the list again on its first option, which the next Enter picks.
TEST_F(SearchSelectTest, EnterWithTheListClosedPicksNothing) {
  // Both modes are run because a stray pick does different harm: it would replace the value in
  // single mode and add one in multiple mode.
  for (const bool multiple : {false, true}) {
    SCOPED_TRACE(multiple);
    // A fresh host for each mode starts again with no values and no reports.
    Host host;
    KeysPassed sink(host.window, Qt::Key_Return);
    const std::vector<SelectOption> options = {option(QStringLiteral("a"), QStringLiteral("Arthroscopie")),
                                               option(QStringLiteral("b"), QStringLiteral("Biopsie"))};
    QLineEdit* field = host.start(options, multiple);
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, QStringLiteral("bio"));
    // The list is open here, so the select uses this Return itself and the sink does not count it.
    QTest::keyClick(field, Qt::Key_Return);
    host.follow(options);
    ASSERT_EQ(host.last, QStringList{QStringLiteral("b")});
    ASSERT_FALSE(host.select->list()->isVisible());
    const int reports = host.reports;
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(host.reports, reports) << "the second Enter chooses nothing";
    EXPECT_EQ(sink.count, 1) << "and goes on to the window";
    EXPECT_TRUE(field->hasFocus());
    QTest::keyClick(field, Qt::Key_Down);
    ASSERT_TRUE(host.select->list()->isVisible());
    EXPECT_EQ(host.select->highlighted(), 0) << "the first arrow opens the list on its first option";
    QTest::keyClick(field, Qt::Key_Return);
    // Picking a adds it after b in multiple mode and takes the place of b in single mode.
    EXPECT_EQ(host.last, multiple ? (QStringList{QStringLiteral("b"), QStringLiteral("a")})
                                  : QStringList{QStringLiteral("a")});
    // The Return that picked from the reopened list was used up, so only the one pressed with the
    // list closed got through.
    EXPECT_EQ(sink.count, 1);
  }
}

// Escape with the list open closes the list only; the window's own Escape (an editor
// panel closing, say) takes the next one.
TEST_F(SearchSelectTest, EscapeClosesTheOpenListBeforeTheWindowsShortcut) {
  Host host;
  int closes = 0;
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &host.window);
  // This context makes the shortcut fire while the focus is in the window or in any widget inside
  // it, so it competes with the field for Escape.
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  QObject::connect(escape, &QShortcut::activated, [&] { ++closes; });
  host.select->setOptions(someOptions(3));
  ASSERT_TRUE(host.show());
  host.select->field()->setFocus();
  QTest::keyClicks(host.select->field(), QStringLiteral("val"));
  ASSERT_TRUE(host.select->list()->isVisible());
  // Qt offers a key to shortcuts before it delivers the key press, so the select has to claim
  // Escape while its list is open or the window's action would run first.
  QTest::keyClick(host.select->field(), Qt::Key_Escape);
  EXPECT_FALSE(host.select->list()->isVisible());
  EXPECT_EQ(closes, 0);
  QTest::keyClick(host.select->field(), Qt::Key_Escape);
  EXPECT_EQ(closes, 1);
}

TEST_F(SearchSelectTest, ListOpensWhereThereIsRoom) {
  // With the field 40 high in a window of 600, y = 380 leaves 180 below and the list opens down, y
  // = 420 leaves 140 and it opens up, and y = 20 leaves 540.
  for (const auto& [y, up] : {std::pair{380, false}, std::pair{420, true}, std::pair{20, false}}) {
    SCOPED_TRACE(y);
    Host host(y);  // below = 600 - y - 40
    host.select->setOptions(someOptions(3));
    ASSERT_TRUE(host.show());
    host.select->field()->setFocus();
    ASSERT_TRUE(host.select->list()->isVisible());
    EXPECT_EQ(host.select->opensUp(), up);
    const QRect list = host.select->list()->geometry();
    // Compares both ways: a list that opens up must end above the field's top, and one that opens
    // down must not.
    EXPECT_EQ(up, list.bottom() < y);
  }
}

// Reached by Tab below the fold of a scrolling panel, the field is scrolled into view
// before its list opens, and the list opens where it fits inside the window.
TEST_F(SearchSelectTest, ReachedByTabBelowTheFoldItScrollsInBeforeItOpens) {
  QWidget window;
  window.resize(420, 400);
  auto* outer = new QVBoxLayout(&window);
  auto* scroll = new QScrollArea(&window);
  scroll->setWidgetResizable(true);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  auto* above = new QLineEdit(content);
  column->addWidget(above);
  // This gap alone is taller than the window's 400, so the select starts out of sight and the
  // panel has to scroll.
  column->addSpacing(560);
  auto* select = new SearchSelect(content);
  select->setOptions(someOptions(6));
  column->addWidget(select);
  column->addSpacing(40);
  scroll->setWidget(content);
  outer->addWidget(scroll);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  above->setFocus();
  // Uses a real Tab press rather than setFocus, so the focus moves along the tab order as it does
  // for a user.
  QTest::keyClick(above, Qt::Key_Tab);
  ASSERT_TRUE(select->field()->hasFocus());
  ASSERT_TRUE(select->list()->isVisible());
  // The field sits deep inside the scrolled content, so it is mapped to the window, the same
  // coordinates the list's geometry is checked in.
  const QRect field(select->field()->mapTo(&window, QPoint(0, 0)), select->field()->size());
  // The whole field has to lie within the viewport; a field cut by its edge fails.
  EXPECT_TRUE(QRect(scroll->viewport()->mapTo(&window, QPoint(0, 0)), scroll->viewport()->size()).contains(field));
  EXPECT_TRUE(window.rect().contains(select->list()->geometry())) << "the list runs out of the window";
  // The reported direction has to fit where the list really is, measured after the scrolling. A
  // place worked out before it would be off by the scrolled distance.
  EXPECT_EQ(select->opensUp(), select->list()->geometry().bottom() < field.top());
}

// A label longer than two lines of its row ends the second with "…", and the row shows the
// whole label as its tooltip; a label that fits keeps no tooltip.
TEST_F(SearchSelectTest, ALabelCutAtTwoLinesEndsWithAnEllipsisAndShowsWhole) {
  Host host;
  const QString longLabel = QStringLiteral(
      "Remplacement de l’articulation coxofémorale par prothèse totale, avec reconstruction acétabulaire "
      "ou fémorale par greffe, par abord postérieur");
  host.select->setOptions({option(QStringLiteral("a"), longLabel, QStringLiteral("NEKA009")),
                           option(QStringLiteral("b"), QStringLiteral("Arthroscopie"), QStringLiteral("NFFC004"))});
  ASSERT_TRUE(host.show());
  host.select->field()->setFocus();
  ASSERT_TRUE(host.select->list()->isVisible());
  // Lets pending layout work run first, since where a label is cut depends on the width its row
  // ends up with.
  QCoreApplication::processEvents();
  const auto rows = host.select->list()->rows();
  ASSERT_EQ(rows.size(), 2u);
  // A row holds several labels, among them the code, so the longest text is taken as the option's
  // label: "Arthroscopie" has 12 letters against 7 in "NFFC004".
  const auto labelOf = [](OptionRow* row) {
    QString longest;
    for (auto* l : row->findChildren<QLabel*>())
      if (l->text().size() > longest.size()) longest = l->text();
    return longest;
  };
  EXPECT_TRUE(labelOf(rows[0]).endsWith(QStringLiteral("…"))) << labelOf(rows[0]).toStdString();
  // The tooltip carries the full label, not the shortened text the row shows.
  EXPECT_EQ(rows[0]->toolTip(), longLabel);
  EXPECT_EQ(labelOf(rows[1]), QStringLiteral("Arthroscopie"));
  EXPECT_TRUE(rows[1]->toolTip().isEmpty());
}

TEST_F(SearchSelectTest, SectionTitlesWhereTheSectionChanges) {
  SelectOptionsView view;
  view.setOptions({option(QStringLiteral("1"), QStringLiteral("Un"), {}, QStringLiteral("A")),
                   option(QStringLiteral("2"), QStringLiteral("Deux"), {}, QStringLiteral("A")),
                   option(QStringLiteral("3"), QStringLiteral("Trois"), {}, QStringLiteral("B"))},
                  0);
  // Un and Deux share section A, so they get one title between them, and Trois starts B: two
  // titles for three options.
  const auto titles = view.sectionTitles();
  ASSERT_EQ(titles.size(), 2U);
  EXPECT_EQ(titles[0], (std::pair<QString, int>{QStringLiteral("A"), 8}));
  EXPECT_EQ(titles[1], (std::pair<QString, int>{QStringLiteral("B"), 12}));
  // Rows count options only, so index 0 is the first option even though a section title comes
  // before it.
  EXPECT_TRUE(view.rows()[0]->highlighted());
}

TEST_F(SearchSelectTest, SheetOfSearchSelect) {
  for (const bool dark : {false, true}) {
    // Set before the host is built, and before the tag colour is read from the palette below, so
    // that both belong to the mode being pictured.
    Theme::instance().setMode(dark ? ThemeMode::dark : ThemeMode::light);
    Host host;
    host.window.resize(420, 420);
    SelectOption tagged = option(QStringLiteral("t"), QStringLiteral("Urgence"));
    tagged.color = QColor::fromRgba(Theme::instance().palette().tags.red);
    std::vector<SelectOption> options = {option(QStringLiteral("a"), QStringLiteral("Arthroscopie du genou"),
                                                QStringLiteral("NFFC003"), QStringLiteral("Genou")),
                                         option(QStringLiteral("b"), QStringLiteral("Ménisectomie"),
                                                QStringLiteral("NFFC004"), QStringLiteral("Genou")),
                                         option(QStringLiteral("c"), QStringLiteral("Prothèse de hanche"),
                                                QStringLiteral("NEKA020"), QStringLiteral("Hanche")),
                                         tagged};
    // One option gets a subtitle and another a trailing text, so the picture shows the different
    // row layouts side by side.
    options[1].subtitle = QStringLiteral("Déjà ajouté");
    options[2].trailing = QStringLiteral("470,00\u00A0€");
    host.select->setOptions(options);
    host.select->setMultiple(true);
    host.select->setHintText(QStringLiteral("Rechercher ou ajouter…"));
    host.select->setCreate([](const QString&, auto) {},
                           [](const QString& t) { return QStringLiteral("Ajouter «\u00A0%1\u00A0»").arg(t); });
    host.select->setSelected({tagged});
    host.select->setSuggestions({options[0]});
    host.window.setAutoFillBackground(true);
    ASSERT_TRUE(host.show());
    // No layout manages the select, so the height that its chips need is applied by hand in place
    // of the fixed 40 from the host.
    host.select->setGeometry(20, 20, 380, host.select->sizeHint().height());
    host.select->field()->setFocus();
    // Each option's label contains an "n", so typing it keeps the list well filled while the field
    // also shows some text.
    QTest::keyClicks(host.select->field(), QStringLiteral("n"));
    QCoreApplication::processEvents();
    // Only checks that a picture was saved, as an empty result means failure; its looks are left
    // for a person to judge.
    EXPECT_FALSE(testing::savePicture(host.window, dark ? QStringLiteral("search_select_dark")
                                                         : QStringLiteral("search_select_light"))
                     .isEmpty());
  }
  // The loop ends in dark mode, and the theme outlives this test, so it is put back for whatever
  // runs next.
  Theme::instance().setMode(ThemeMode::light);
}

}  // namespace
}  // namespace client
