// The journal end to end: the real App over its core, from the empty journal after the
// vault is made at the gate to columns kept by a second process, a picture per step.
#include <gtest/gtest.h>

#include <functional>

#include <QtTest/qtest.h>
#include <QtWidgets/qlabel.h>

#include "api/calls.h"
#include "app/app_root.h"
#include "app/shell/app_shell.h"
#include "app_scenario.h"
#include "ui_test.h"
#include "design_system/actions.h"
#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/layout.h"
#include "design_system/overlays.h"
#include "design_system/selection.h"
#include "design_system/theme.h"
#include "modules/procedure_log/data/journal_table_layout_codec.h"
#include "modules/procedure_log/presentation/editor/cards/catalog_field.h"
#include "modules/procedure_log/presentation/editor/procedure_editor_panel.h"
#include "modules/procedure_log/presentation/editor/save_indicator.h"
#include "modules/procedure_log/presentation/journal/journal_page.h"
#include "modules/procedure_log/presentation/journal/procedure_list.h"
#include "modules/procedure_log/presentation/journal/table/journal_columns_menu.h"
#include "modules/procedure_log/presentation/journal/table/journal_table_model.h"
#include "modules/procedure_log/presentation/journal/table/procedure_table.h"

namespace client::procedure_log {
namespace {

const QString kPin = QStringLiteral("135790");

// The visible widget so named under `window`, waiting for it.
template <class T = QWidget>
T* shownIn(QWidget* window, const QString& name, int waitMs = 5000) {
  T* found = nullptr;
  (void)QTest::qWaitFor([&] {
    found = nullptr;
    for (auto* candidate : window->findChildren<T*>(name))
      if (candidate->isVisible()) found = candidate;
    return found != nullptr;
  }, waitMs);
  return found;
}

bool clickIn(QWidget* window, const QString& name) {
  auto* button = shownIn<QAbstractButton>(window, name);
  if (!button) return false;
  QTest::qWait(200);
  QTest::mouseClick(button, Qt::LeftButton);
  return true;
}

bool typePinIn(QWidget* window) {
  for (const QChar digit : kPin) {
    auto* entry = shownIn(window, QStringLiteral("vault.pin"));
    if (!entry) return false;
    QTest::keyClick(entry, digit.toLatin1());
  }
  return true;
}

// Creates the vault at the gate; true once the journal shows.
bool createVaultIn(QWidget* window) {
  if (!clickIn(window, QStringLiteral("vault.create")) || !typePinIn(window)) return false;
  QTest::qWait(300);
  if (!typePinIn(window)) return false;
  if (!clickIn(window, QStringLiteral("vault.recovery.acknowledged")) || !clickIn(window, QStringLiteral("vault.continue")))
    return false;
  return shownIn(window, QStringLiteral("journal.view"), 10000) != nullptr;
}

class JournalScenario : public testing::AppScenario {
 protected:
  template <class T = QWidget>
  T* shown(const QString& name, int waitMs = 5000) {
    return shownIn<T>(window(), name, waitMs);
  }
  void click(const QString& name) { ASSERT_TRUE(clickIn(window(), name)) << name.toStdString(); }
  bool createVault() { return createVaultIn(window()); }
  // A menu row shown anywhere (menus are windows of their own).
  MenuRow* menuRow(const QString& labelStart) {
    MenuRow* found = nullptr;
    (void)QTest::qWaitFor([&] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        for (auto* row : top->findChildren<MenuRow*>())
          if (row->isVisible() && row->accessibleName().startsWith(labelStart)) found = row;
      }
      return found != nullptr;
    }, 5000);
    return found;
  }
  // Makes an entry with the name (and a surgery type made from its typed label) through
  // Ctrl+N and waits for its save.
  void addEntry(JournalView* view, const QString& lastName, const QString& newSurgeryType = {}) {
    QTest::keyClick(view, Qt::Key_N, Qt::ControlModifier);
    auto* panel = shown(QStringLiteral("journal.editorPanel"), 10000);
    ASSERT_NE(panel, nullptr);
    auto* name = panel->findChild<BoundTextField*>(QStringLiteral("editor.lastName"));
    ASSERT_NE(name, nullptr);
    QTest::keyClicks(name->lineEdit(), lastName);
    if (!newSurgeryType.isEmpty()) {
      auto* types = panel->findChild<SurgeryTypesField*>();
      ASSERT_NE(types, nullptr);
      types->select()->focusTarget()->setFocus();
      QTest::keyClicks(types->select()->focusTarget(), newSurgeryType);
      QTest::keyClick(types->select()->focusTarget(), Qt::Key_Return);
      ASSERT_TRUE(waitFor([&] { return types->rows().size() == 1; }, 10000));
    }
    auto* saved = panel->findChild<SaveIndicator*>();
    ASSERT_TRUE(waitFor([&] { return saved && saved->text() == QStringLiteral("Enregistré"); }, 10000));
  }
  // The App started in a 1400 × 900 window, the vault made, the journal shown empty; none
  // when any step failed.
  JournalView* openEmptyJournal() {
    if (startApp() == nullptr) return nullptr;
    window()->resize(1400, 900);
    if (!createVault()) return nullptr;
    auto* view = find<JournalView>(QStringLiteral("journal.view"), 10000);
    if (view == nullptr || shown<EmptyState>(QStringLiteral("journal.empty"), 10000) == nullptr) return nullptr;
    return view;
  }
  // Sets the journal view's own width, in logical pixels.
  void viewWidth(JournalView* view, double logical) {
    for (int round = 0; round < 3; ++round) {
      const int delta = window()->width() - view->width();
      window()->resize(static_cast<int>(std::lround(dpF(logical))) + delta, window()->height());
      QTest::qWait(150);
    }
  }
};

TEST_F(JournalScenario, FromTheEmptyJournalToTheBreakpoints) {
  APP_SCENARIO();
  JournalView* view = openEmptyJournal();
  ASSERT_NE(view, nullptr);
  // The invitation of an empty journal.
  auto* empty = shown<EmptyState>(QStringLiteral("journal.empty"));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->titleLabel()->text(), QStringLiteral("Aucune intervention"));
  shot(QStringLiteral("01-empty"), QStringLiteral("/procedures"));

  // Ctrl+N, a name, a new surgery type made from the editor, "Enregistré", Escape: the row
  // shows with its type, selected.
  const QString surgery = QStringLiteral("Appendicectomie");
  addEntry(view, QStringLiteral("Martin"), surgery);
  shot(QStringLiteral("02-new-entry"));
  QTest::keyClick(shown(QStringLiteral("journal.editorPanel")), Qt::Key_Escape);
  ProcedureTable* table = view->table();
  const int surgeryColumn = static_cast<int>(
      std::find(table->journalModel().columns().begin(), table->journalModel().columns().end(), JournalTableColumn::surgery) -
      table->journalModel().columns().begin());
  ASSERT_TRUE(waitFor([&] {
    return table->journalModel().rowCount() == 1 && table->isSelectedRow(0) &&
           table->journalModel().data(table->journalModel().index(0, surgeryColumn)).toString() == surgery;
  }, 10000));
  ASSERT_TRUE(waitFor([&] { return view->sides()->panel() == nullptr; }));
  for (const QString& name : {QStringLiteral("Bernard"), QStringLiteral("Durand")}) {
    addEntry(view, name);
    QTest::keyClick(shown(QStringLiteral("journal.editorPanel")), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return view->sides()->panel() == nullptr; }));
  }
  ASSERT_TRUE(waitFor([&] { return table->journalModel().rowCount() == 3; }, 10000));
  shot(QStringLiteral("03-saved"));

  // "Patient" twice: descending, then ascending.
  JournalTableHeader& header = table->journalHeader();
  const QPoint patient = header.columnBox(1).center() - QPoint(header.columnBox(1).width() / 4, 0);
  QTest::mouseClick(header.viewport(), Qt::LeftButton, {}, patient);
  QTest::mouseClick(header.viewport(), Qt::LeftButton, {}, patient);
  ASSERT_TRUE(waitFor([&] {
    return table->journalModel().rowCount() == 3 &&
           table->journalModel().data(table->journalModel().index(0, 1)).toString() == QStringLiteral("BERNARD");
  }, 10000));
  shot(QStringLiteral("04-sorted-by-patient"));

  // Filter "Intervention" on the new type: its chip, then "Effacer les filtres".
  QWidget* filter = header.filterButtonOf(JournalFilter::surgery);
  ASSERT_NE(filter, nullptr);
  QTest::mouseClick(filter, Qt::LeftButton);
  MenuRow* value = menuRow(surgery);
  ASSERT_NE(value, nullptr);
  QTest::mouseClick(value, Qt::LeftButton);
  ASSERT_NE(shown(QStringLiteral("journal.activeFilters")), nullptr);
  ASSERT_TRUE(waitFor([&] { return table->journalModel().rowCount() == 1; }, 10000));
  QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
  shot(QStringLiteral("05-filtered"));
  click(QStringLiteral("journal.clearFilters"));
  ASSERT_TRUE(waitFor([&] { return !shown(QStringLiteral("journal.activeFilters"), 200); }));

  // Hide "Côté" and drag "Patient" one place down through "Colonnes", then widen "Date"
  // by dragging its edge.
  click(QStringLiteral("journal.columnsMenu"));
  MenuRow* side = menuRow(QStringLiteral("Côté"));
  ASSERT_NE(side, nullptr);
  QTest::mouseClick(side, Qt::LeftButton);
  auto* columnsMenu = shown<JournalColumnsMenu>(QStringLiteral("journal.columnsMenu"));
  ASSERT_NE(columnsMenu, nullptr);
  ShownColumnsList* shownColumns = nullptr;
  ASSERT_TRUE(waitFor([&] {
    shownColumns = columnsMenu->menu() ? columnsMenu->menu()->findChild<ShownColumnsList*>() : nullptr;
    return shownColumns && shownColumns->isVisible();
  }));
  QWidget* grip = shownColumns->row(1)->findChild<QWidget*>(QStringLiteral("journal.columnGrip"));
  ASSERT_NE(grip, nullptr);
  const QPoint gripAt = grip->rect().center();
  const QPoint dropAt = gripAt + QPoint(0, shownColumns->row(1)->height());
  QTest::mousePress(grip, Qt::LeftButton, {}, gripAt);
  QMouseEvent lift(QEvent::MouseMove, dropAt, grip->mapToGlobal(QPointF(dropAt)), Qt::NoButton, Qt::LeftButton, {});
  QCoreApplication::sendEvent(grip, &lift);
  EXPECT_FALSE(testing::savePicture(*columnsMenu->menu(), QStringLiteral("journal_columns_drag")).isEmpty());
  QTest::mouseRelease(grip, Qt::LeftButton, {}, dropAt);
  ASSERT_TRUE(waitFor([&] { return table->journalModel().columns()[2] == JournalTableColumn::patient; }));
  QTest::qWait(200);
  EXPECT_FALSE(testing::savePicture(*columnsMenu->menu(), QStringLiteral("journal_columns_menu")).isEmpty());
  QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
  const int edge = header.columnBox(0).right() - 2;
  const int y = header.height() / 2;
  QTest::mousePress(header.viewport(), Qt::LeftButton, {}, QPoint(edge, y));
  QMouseEvent drag(QEvent::MouseMove, QPointF(edge + 60, y), QPointF(), Qt::NoButton, Qt::LeftButton, {});
  QCoreApplication::sendEvent(header.viewport(), &drag);
  QTest::mouseRelease(header.viewport(), Qt::LeftButton, {}, QPoint(edge + 60, y));
  ASSERT_TRUE(waitFor([&] {
    auto stored = api::calls::journal_columns_preference(client());
    if (!stored || !*stored) return false;
    const auto layout = JournalTableLayoutCodec::decode(std::string_view(**stored));
    return !layout.isShown(JournalTableColumn::side) && layout.columns()[2] == JournalTableColumn::patient &&
           layout.widthOf(JournalTableColumn::date);
  }, 10000));
  shot(QStringLiteral("06-columns"));

  // Delete from the editor, then "Annuler".
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->journalModel().index(0, 1)).center());
  auto* panel = shown(QStringLiteral("journal.editorPanel"), 10000);
  ASSERT_NE(panel, nullptr);
  auto* more = panel->findChild<AppIconButton*>(QStringLiteral("editor.more"));
  ASSERT_NE(more, nullptr);
  QTest::mouseClick(more, Qt::LeftButton);
  MenuRow* remove = menuRow(QStringLiteral("Supprimer"));
  ASSERT_NE(remove, nullptr);
  QTest::mouseClick(remove, Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return snack() == QStringLiteral("Intervention supprimée"); }, 10000));
  ASSERT_TRUE(waitFor([&] { return table->journalModel().rowCount() == 2; }, 10000));
  shot(QStringLiteral("07-deleted"));
  QTest::mouseClick(static_cast<AppRoot*>(window())->messenger()->actionButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return table->journalModel().rowCount() == 3; }, 10000));

  // The breakpoints: cards and sheet button below 700, labelled buttons from 900, the
  // panel beside from 1100.
  for (double width : {699.0, 700.0, 899.0, 900.0}) {
    viewWidth(view, width);
    const bool compact = width < 700;
    ASSERT_TRUE(waitFor([&] { return view->list()->isVisible() == compact; })) << width;
    EXPECT_EQ(shown(QStringLiteral("journal.filterSheetButton"), 200) != nullptr, compact) << width;
    shot(QStringLiteral("08-width-%1").arg(static_cast<int>(width)));
    if (compact) {
      // The filter sheet: sorting, then a section per filter.
      click(QStringLiteral("journal.filterSheetButton"));
      auto* sheet = shown<QDialog>(QStringLiteral("journal.filterSheet"));
      ASSERT_NE(sheet, nullptr);
      QTest::qWait(300);
      EXPECT_FALSE(testing::savePicture(*sheet, QStringLiteral("journal_filter_sheet")).isEmpty());
      sheet->reject();
      ASSERT_TRUE(waitFor([&] { return !sheet->isVisible(); }));
    }
  }
  window()->resize(1600, 900);
  QTest::qWait(200);
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->journalModel().index(0, 1)).center());
  ASSERT_NE(shown(QStringLiteral("journal.editorPanel"), 10000), nullptr);
  for (double width : {1099.0, 1100.0}) {
    viewWidth(view, width);
    ASSERT_TRUE(waitFor([&] { return view->sides()->panelBeside() == (width >= 1100); })) << width;
    shot(QStringLiteral("09-panel-%1").arg(static_cast<int>(width)));
  }

  // A birth year of 1850: the field refuses it with its message, the editor stays open and
  // nothing of it reaches the entry.
  auto* editorPanel = shown(QStringLiteral("journal.editorPanel"));
  ASSERT_NE(editorPanel, nullptr);
  auto* birth = editorPanel->findChild<BoundTextField*>(QStringLiteral("editor.birthDate"));
  ASSERT_NE(birth, nullptr);
  birth->lineEdit()->setFocus();
  QTest::keyClicks(birth->lineEdit(), QStringLiteral("01011850"));
  ASSERT_TRUE(waitFor([&] { return birth->errorText() == QStringLiteral("Date non valide."); }));
  EXPECT_EQ(shown(QStringLiteral("journal.editorPanel")), editorPanel);
  shot(QStringLiteral("10-refused-birth-year"));

}

// Keyboard only, as a surgeon types: a name (whose autosave then runs), the side, a
// surgery type new to the lists added with Enter at once, half a second or a second and a
// half after typing it, Tab, a new laboratory added with Enter. Whatever the autosave was
// doing meanwhile and whether the entry is bilateral (the type's row then has a side of
// its own, which the Tab must pass), the saved entry holds the type and the whole
// laboratory name, and no side was set by the keys.
TEST_F(JournalScenario, ANewTypeAddedWhileSavingIsKeptWithTheNextField) {
  APP_SCENARIO();
  JournalView* view = openEmptyJournal();
  ASSERT_NE(view, nullptr);
  struct Case {
    api::Laterality side;
    int delay;
  };
  for (const Case& c : {Case{api::Laterality::left, 0}, Case{api::Laterality::left, 500},
                        Case{api::Laterality::left, 1500}, Case{api::Laterality::bilateral, 0},
                        Case{api::Laterality::bilateral, 500}, Case{api::Laterality::bilateral, 1500}}) {
    const bool bilateral = c.side == api::Laterality::bilateral;
    SCOPED_TRACE(::testing::Message() << (bilateral ? "bilateral " : "left ") << c.delay);
    // Labels that no earlier case's label matches as typed (a new one must be offered).
    const QString kind = bilateral ? QStringLiteral("bilaterale") : QStringLiteral("gauche");
    const QString type = QStringLiteral("Technique %1 %2").arg(kind).arg(c.delay);
    const QString laboratory = QStringLiteral("Labo Alpha %1 %2").arg(kind).arg(c.delay);
    QTest::keyClick(view, Qt::Key_N, Qt::ControlModifier);
    auto* panel = shown<ProcedureEditorPanel>(QStringLiteral("journal.editorPanel"), 10000);
    ASSERT_NE(panel, nullptr);
    auto* name = panel->findChild<BoundTextField*>(QStringLiteral("editor.lastName"));
    ASSERT_NE(name, nullptr);
    ASSERT_TRUE(waitFor([&] { return name->lineEdit()->hasFocus(); }));
    // Each key goes where the focus is when it is pressed, 40 ms apart, as a typist's do.
    const auto typist = [](const QString& text) {
      for (const QChar ch : text) {
        QTest::keyClicks(QApplication::focusWidget(), QString(ch));
        QTest::qWait(40);
      }
    };
    const auto press = [](Qt::Key key) {
      QTest::keyClick(QApplication::focusWidget(), key);
      QTest::qWait(40);
    };
    typist(QStringLiteral("Petit"));
    auto* sideChoice = panel->findChild<SegmentedChoice*>(QStringLiteral("editor.side"));
    ASSERT_NE(sideChoice, nullptr);
    sideChoice->setFocus(Qt::TabFocusReason);
    press(bilateral ? Qt::Key_3 : Qt::Key_1);
    press(Qt::Key_Tab);
    auto* types = panel->findChild<SurgeryTypesField*>();
    ASSERT_NE(types, nullptr);
    ASSERT_EQ(QApplication::focusWidget(), types->select()->focusTarget());
    typist(type);
    QTest::qWait(c.delay);
    press(Qt::Key_Return);
    if (bilateral) {
      // The row and its side are there before the Tab, as when the core answers at once.
      ASSERT_TRUE(waitFor([&] { return types->rows().size() == 1; }, 10000));
    }
    press(Qt::Key_Tab);
    auto* labField = panel->findChild<CatalogField*>(QStringLiteral("editor.laboratory"));
    ASSERT_NE(labField, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), labField->focusTarget()) << "Tab goes on to the laboratory";
    typist(laboratory);
    press(Qt::Key_Return);
    ProcedureEditorController* editor = panel->controller();
    ASSERT_NE(editor, nullptr);
    const std::string id = editor->procedureId();
    ASSERT_TRUE(waitFor([&] {
      return editor->input().laboratory_id && editor->input().surgeries.size() == 1 && !editor->hasPendingChanges() &&
             editor->saveState() == SaveState::saved;
    }, 10000)) << "type " << editor->input().surgeries.size() << ", laboratory " << editor->input().laboratory_id.has_value();
    auto saved = testing::await<api::get_procedure_result>(
        [&](auto done) { api::calls::get_procedure(client(), id, std::move(done)); });
    ASSERT_TRUE(saved && *saved);
    const api::ProcedureInput& input = (*saved)->input;
    EXPECT_EQ(input.laterality, c.side);
    ASSERT_EQ(input.surgeries.size(), 1u);
    EXPECT_EQ(types->select()->labelOf(input.surgeries[0].surgery_type_id.str()), type);
    EXPECT_FALSE(input.surgeries[0].side.has_value()) << "no side set by keys";
    ASSERT_TRUE(input.laboratory_id);
    EXPECT_EQ(labField->select()->labelOf(input.laboratory_id->str()), laboratory);
    if (bilateral && c.delay == 500) {
      // With the editor open the quick filters do not fit: their row fades out at its edge.
      auto* fade = view->findChild<QWidget*>(QStringLiteral("journal.quickFiltersFade"));
      ASSERT_NE(fade, nullptr);
      EXPECT_TRUE(fade->isVisible());
      shot(QStringLiteral("11-typed-by-keyboard"));
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return view->sides()->panel() == nullptr; }));
  }
}

// Columns changed in one process are the columns of the next one on the same folder.
TEST_F(JournalScenario, ASecondProcessKeepsTheColumns) {
  APP_SCENARIO();
  const testing::OtherApp first = runOtherApp(otherFolder(), {}, 40000, QStringLiteral("change-journal-columns"));
  ASSERT_TRUE(first.shown);
  ASSERT_EQ(first.notes.join(QStringLiteral(" | ")).toStdString(), "stored");
  const testing::OtherApp second = runOtherApp(otherFolder(), {}, 40000, QStringLiteral("read-journal-columns"));
  ASSERT_TRUE(second.shown);
  EXPECT_EQ(second.notes.join(QStringLiteral(" | ")).toStdString(), "side hidden | date resized");
}

const bool kChangeColumns = testing::registerOtherAppStep(
    QStringLiteral("change-journal-columns"), [](testing::OtherAppContext& app) -> QStringList {
      app.window->resize(1400, 900);
      if (!createVaultIn(app.window)) return {QStringLiteral("not created")};
      auto* view = shownIn<JournalView>(app.window, QStringLiteral("journal.view"));
      if (!view) return {QStringLiteral("no journal")};
      view->changeColumns([](JournalColumnsController& c, Reply<void> done) { c.toggle(JournalTableColumn::side, std::move(done)); });
      view->changeColumns(
          [](JournalColumnsController& c, Reply<void> done) { c.resize(JournalTableColumn::date, 160, std::move(done)); });
      const bool stored = QTest::qWaitFor([&] {
        auto text = api::calls::journal_columns_preference(*app.client);
        if (!text || !*text) return false;
        const auto layout = JournalTableLayoutCodec::decode(std::string_view(**text));
        return !layout.isShown(JournalTableColumn::side) && layout.widthOf(JournalTableColumn::date) == 160;
      }, 10000);
      return {stored ? QStringLiteral("stored") : QStringLiteral("not stored")};
    });

const bool kReadColumns = testing::registerOtherAppStep(
    QStringLiteral("read-journal-columns"), [](testing::OtherAppContext& app) -> QStringList {
      auto stored = api::calls::journal_columns_preference(*app.client);
      if (!stored || !*stored) return {QStringLiteral("nothing stored")};
      const auto layout = JournalTableLayoutCodec::decode(std::string_view(**stored));
      return {layout.isShown(JournalTableColumn::side) ? QStringLiteral("side shown") : QStringLiteral("side hidden"),
              layout.widthOf(JournalTableColumn::date) ? QStringLiteral("date resized") : QStringLiteral("date default")};
    });

// Keyboard first, on the screens a new user meets: the recovery code at the gate, the
// journal with its sidebar, then "Réglages". Every Tab stop, round the whole window,
// shows a whole ring of at least 3:1 against what touches it, in both themes; no stop is
// a container that shows nothing.
TEST_F(JournalScenario, EveryTabStopShowsARingThatContrasts) {
  APP_SCENARIO();
  ASSERT_NE(startApp(), nullptr);
  window()->resize(1400, 900);
  // Round the window's Tab chain from `start`, in each theme.
  const auto walk = [&](const QString& screen, const std::function<QWidget*()>& start) {
    for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
      Theme::instance().setMode(mode);
      // The change of theme cross-fades the window: measured once it is over.
      QTest::qWait(800);
      QWidget* first = start();
      ASSERT_NE(first, nullptr) << screen.toStdString();
      first->setFocus(Qt::TabFocusReason);
      QStringList visited;
      const QStringList faint = testing::faintFocusStops(*window(), &visited);
      EXPECT_TRUE(faint.isEmpty()) << screen.toStdString() << (mode == ThemeMode::dark ? ", dark:\n" : ", light:\n")
                                   << faint.join(QStringLiteral("\n")).toStdString();
      EXPECT_GE(visited.size(), 2) << screen.toStdString();
    }
    Theme::instance().setMode(ThemeMode::light);
  };
  click(QStringLiteral("vault.create"));
  ASSERT_TRUE(typePinIn(window()));
  QTest::qWait(300);
  ASSERT_TRUE(typePinIn(window()));
  ASSERT_NE(shown(QStringLiteral("vault.recovery.acknowledged"), 10000), nullptr);
  walk(QStringLiteral("recovery code"), [&] { return shown(QStringLiteral("vault.recovery.acknowledged")); });
  click(QStringLiteral("vault.recovery.acknowledged"));
  click(QStringLiteral("vault.continue"));
  auto* view = find<JournalView>(QStringLiteral("journal.view"), 10000);
  ASSERT_NE(view, nullptr);
  ASSERT_NE(shown<EmptyState>(QStringLiteral("journal.empty"), 10000), nullptr);
  view->setFocus();
  addEntry(view, QStringLiteral("Martin"));
  QTest::keyClick(shown(QStringLiteral("journal.editorPanel")), Qt::Key_Escape);
  ASSERT_TRUE(waitFor([&] { return view->sides()->panel() == nullptr && view->table()->isVisible(); }, 10000));
  walk(QStringLiteral("journal"), [&] { return static_cast<QWidget*>(view->table()); });
  shot(QStringLiteral("12-table-focused"));
  // At 1280 × 800 the search gives up width: the last quick filter shows whole, count and all.
  window()->resize(1280, 800);
  QTest::qWait(300);
  const auto quick = view->findChildren<AppChip*>(QStringLiteral("journal.quickFilter"));
  ASSERT_FALSE(quick.isEmpty());
  AppChip* last = nullptr;
  for (AppChip* chip : quick)
    if (chip->isVisible()) last = chip;
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->visibleRegion().boundingRect(), last->rect()) << "\"À encaisser\" is cut";
  shot(QStringLiteral("13-quick-filters-1280"));
  window()->resize(1400, 900);
  click(QStringLiteral("shell.nav:/settings"));
  QTest::qWait(500);
  walk(QStringLiteral("settings"), [&] { return shown<QAbstractButton>(QStringLiteral("shell.nav:/settings")); });
  // The red "Réinitialiser…" with its ring, for review.
  auto* reset = shown<QAbstractButton>(QStringLiteral("settings.reset"));
  ASSERT_NE(reset, nullptr);
  reset->setFocus(Qt::TabFocusReason);
  shot(QStringLiteral("14-settings-reset-focused"));
}

}  // namespace
}  // namespace client::procedure_log
