// The user lists end to end: the real App over its core, the vault made at the gate and
// entries seeded through the App's own client; in "Référentiels" a value of each kind is
// added, two used pathologies merged, one archived and an unused one deleted; then the
// billing-profile card over the App's own store, and the logbook's export texts as the
// core takes them. A picture per step.
#include <gtest/gtest.h>

#include <QtTest/qtest.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qlineedit.h>
#include <QtWidgets/qlistview.h>

#include <optional>
#include <string>

#include "api/calls.h"
#include "app/app_root.h"
#include "app_scenario.h"
#include "design_system/actions.h"
#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/layout.h"
#include "design_system/overlays.h"
#include "design_system/selection.h"
#include "design_system/widget_support.h"
#include "modules/procedure_log/presentation/billing/billing_dialogs.h"
#include "modules/procedure_log/presentation/billing/billing_profile_store.h"
#include "modules/procedure_log/presentation/catalogs/acts_picker.h"
#include "modules/procedure_log/presentation/catalogs/catalog_item_dialog.h"
#include "modules/procedure_log/presentation/catalogs/catalog_items_model.h"
#include "modules/procedure_log/presentation/catalogs/catalog_store.h"
#include "modules/procedure_log/presentation/catalogs/catalogs_controller.h"
#include "modules/procedure_log/presentation/catalogs/catalogs_page.h"
#include "modules/procedure_log/presentation/catalogs/merge_dialog.h"
#include "modules/procedure_log/presentation/catalogs/surgery_type_dialog.h"
#include "modules/procedure_log/presentation/labels/procedure_log_labels.h"

namespace client::procedure_log {
namespace {

// Typed twice by createAtTheGate. Each character goes through toLatin1, so it must stay plain
// digits.
const QString kPin = QStringLiteral("135790");

class CatalogsScenario : public testing::AppScenario {
 protected:
  // Looks the entry up again before each digit, so a gate that rebuilds its widget between keys
  // never leaves a stale pointer here. A failed assertion leaves only this function; the caller
  // carries on and fails at its next lookup.
  void typePin() {
    for (const QChar digit : kPin) {
      auto* entry = find<PinEntry>(QStringLiteral("vault.pin"));
      ASSERT_NE(entry, nullptr);
      QTest::keyClick(entry, digit.toLatin1());
    }
  }

  // The row of the value so labelled in the page's list, or -1.
  static int rowOf(CatalogsPage& page, const std::string& label) {
    // Searches the rows the page shows now, not the store: -1 also means that the value belongs to
    // another kind or is an archived value not on show. With equal labels the first row wins.
    for (int row = 0; row < page.model()->rowCount(); ++row)
      if (page.model()->item(row)->label == label) return row;
    return -1;
  }
  // Chooses `entry` in the row's menu.
  static void choose(CatalogsPage& page, const std::string& label, const QString& entry) {
    // The row is looked up at the moment of the call, because additions, merges and deletions move
    // rows. The entry's text must match exactly, down to the single ellipsis character in
    // "Fusionner avec…".
    const int row = rowOf(page, label);
    ASSERT_GE(row, 0) << label;
    AppMenu* menu = page.openMenu(row, page.list()->mapToGlobal(QPoint(0, 0)));
    ASSERT_NE(menu, nullptr);
    for (QAction* action : menu->actions())
      if (action->text() == entry) {
        // Triggering a disabled QAction does nothing, so without this check a greyed entry would
        // only show up later as a wait that times out.
        ASSERT_TRUE(action->isEnabled()) << entry.toStdString();
        // The popup is closed before the action runs, so that a dialog opened by the action does
        // not meet a menu still holding the input. The return right after it ends the walk over
        // the menu's actions, which the action may have changed.
        menu->close();
        action->trigger();
        return;
      }
    FAIL() << "no entry " << entry.toStdString();
  }
  // Reads the store rather than the visible rows, which gives access to fields such as color,
  // act_ids and usage_count. The pointer is to the element itself, not to a copy, so callers look
  // it up afresh in each poll and do not keep it across a change to the store.
  static const api::CatalogItem* valueOf(CatalogsPage& page, api::CatalogKind kind, const std::string& label) {
    for (const api::CatalogItem& item : page.controller().store().items(kind))
      if (item.label == label) return &item;
    return nullptr;
  }

  // Creates the vault at the gate; true once the shell shows.
  bool createAtTheGate() {
    clickShown(QStringLiteral("vault.create"));
    typePin();
    // Both entries answer to the name "vault.pin", so there is no new name to wait for between
    // them; the fixed pause gives the gate time to move from the first to the second.
    QTest::qWait(300);
    typePin();
    // Gets a longer limit than the other lookups here, and a plain false instead of an assertion,
    // since a function returning bool cannot hold ASSERT macros. The calling test asserts on the
    // result.
    if (!find(QStringLiteral("vault.recovery.acknowledged"), 20000)) return false;
    clickShown(QStringLiteral("vault.recovery.acknowledged"));
    clickShown(QStringLiteral("vault.continue"));
    return find(QStringLiteral("shell"), 10000) != nullptr;
  }

  // An entry that names one pathology.
  bool seedEntry(const std::string& last, const std::string& pathologyId) {
    api::CoreClient& core = client();
    // Starts from the core's own blank entry, so that only the fields this scenario cares about
    // are set here. The call answers through a callback; await hands it `done` and returns the
    // result, which may hold no value.
    auto blank = testing::await<api::ProcedureInput>([&](auto done) { api::calls::blank_procedure(core, std::move(done)); });
    // Unlike its neighbours this call returns its result directly, so it needs no await. Both
    // results are checked before either is dereferenced.
    const auto id = api::calls::new_procedure_id(core);
    if (!blank || !id) return false;
    blank->patient_last_name = last;
    blank->patient_first_name = "Claire";
    // Replaces the whole list, so each seeded entry adds exactly one use to one pathology. The
    // merge's figures further down rest on this.
    blank->pathology_ids = {pathologyId};
    return testing::await<api::ProcedureRecord>([&](auto done) {
             api::calls::save_procedure(core, *id, *blank, std::move(done));
           }).has_value();
  }
};

TEST_F(CatalogsScenario, UserListsFromAddingToMergingThenTheBillingProfileCard) {
  APP_SCENARIO();
  ASSERT_NE(startApp(), nullptr);
  // One fixed size keeps the pictures comparable from run to run.
  window()->resize(1280, 860);
  ASSERT_TRUE(createAtTheGate());

  // Two pathologies, the first used by two entries and the second by one.
  api::CoreClient& core = client();
  // Returns the stored item, whose id is needed twice: to seed entries that use it, and to name
  // the value kept in the merge.
  auto ensure = [&](const std::string& label) {
    return testing::await<api::CatalogItem>([&](auto done) {
      api::calls::ensure_catalog_item(core, api::CatalogKind::pathology, label, std::nullopt, std::move(done));
    });
  };
  const auto inguinal = ensure("Hernie inguinale");
  const auto umbilical = ensure("Hernie ombilicale");
  ASSERT_TRUE(inguinal && umbilical);
  // Two uses of "Hernie inguinale" and one of "Hernie ombilicale": the merge must report 2 entries
  // changed and leave 1 + 2 = 3 uses.
  ASSERT_TRUE(seedEntry("Martin", inguinal->id));
  ASSERT_TRUE(seedEntry("Bernard", inguinal->id));
  ASSERT_TRUE(seedEntry("Petit", umbilical->id));

  clickShown(QStringLiteral("shell.nav:/procedures/catalogs"));
  auto* page = find<CatalogsPage>(QStringLiteral("procedures.catalogs"), 10000);
  ASSERT_NE(page, nullptr);
  // The rows arrive after the page is shown, so the chip's count is read only once both are there.
  // Chip 0 is the pathologies, the kind the page opens on.
  ASSERT_TRUE(waitFor([&] { return page->model()->rowCount() == 2; }));
  EXPECT_EQ(page->kindChips()[0]->content().count, 2);
  shot(QStringLiteral("01-pathologies"), QStringLiteral("/procedures/catalogs"));

  // A pathology.
  clickShown(QStringLiteral("catalogs.add"));
  auto* item = dialog<CatalogItemDialog>();
  ASSERT_NE(item, nullptr);
  QTest::keyClicks(item->labelField()->lineEdit(), QStringLiteral("Kyste pilonidal"));
  shot(QStringLiteral("02-new-pathology"));
  press(item, QStringLiteral("Enregistrer"));
  // The list refreshes after the save is answered, so the new row is polled for and not read at
  // once.
  ASSERT_TRUE(waitFor([&] { return rowOf(*page, "Kyste pilonidal") >= 0; }));

  // A tag, in purple.
  clickShown(QStringLiteral("catalogs.kind:4"));
  // The add button serves the kind chosen last, so the chip must be clicked first. The number in a
  // chip's name is its position: 0 pathologies, 1 surgery types, 3 acts, 4 tags.
  clickShown(QStringLiteral("catalogs.add"));
  item = dialog<CatalogItemDialog>();
  ASSERT_NE(item, nullptr);
  // The picker is null for a kind without colours, so this has to hold before its swatches are
  // used.
  ASSERT_NE(item->colorPicker(), nullptr) << "a tag is offered a colour";
  QTest::keyClicks(item->labelField()->lineEdit(), QStringLiteral("Ambulatoire"));
  // Swatches are reached by position. The draft is checked straight after, so a change in their
  // order fails here, with the colour named, and not in the wait after the save.
  QTest::mouseClick(item->colorPicker()->swatches()[7], Qt::LeftButton);
  ASSERT_EQ(item->draft().color, api::TagColor::purple);
  shot(QStringLiteral("03-new-tag"));
  press(item, QStringLiteral("Enregistrer"));
  // Polls the store because the colour has to be checked along with the label; the value is null
  // until the saved tag has come back.
  ASSERT_TRUE(waitFor([&] {
    const auto* tag = valueOf(*page, api::CatalogKind::tag, "Ambulatoire");
    return tag && tag->color == api::TagColor::purple;
  }));
  EXPECT_EQ(ProcedureLogLabels::of().tagColor(api::TagColor::purple), QStringLiteral("Violet"));

  // An act the reference does not hold, beside the reference card.
  clickShown(QStringLiteral("catalogs.kind:3"));
  clickShown(QStringLiteral("catalogs.add"));
  item = dialog<CatalogItemDialog>();
  ASSERT_NE(item, nullptr);
  // Acts use the same dialog class as pathologies and tags, so the title shows that it was opened
  // for the right kind before the code field is used.
  EXPECT_EQ(item->titleLabel()->text(), QStringLiteral("Nouvel acte"));
  QTest::keyClicks(item->codeField()->lineEdit(), QStringLiteral("ZZZZ999"));
  QTest::keyClicks(item->labelField()->lineEdit(), QStringLiteral("Pansement complexe au bloc"));
  press(item, QStringLiteral("Enregistrer"));
  ASSERT_TRUE(waitFor([&] {
    const auto* act = valueOf(*page, api::CatalogKind::codification, "Pansement complexe au bloc");
    // in_force is optional, and the comparison asks for a present false. A plain `!act->in_force`
    // would pass only for an empty optional, which is the other case.
    return act && act->in_force == std::optional(false);
  }));
  // The card's text arrives on its own schedule, so the reset button is judged only once the
  // provided release is named.
  ASSERT_TRUE(waitFor([&] { return page->referenceDetail()->text().contains(QStringLiteral("Version fournie avec l’app")); }));
  EXPECT_TRUE(page->resetButton()->isHidden()) << "the provided release is in force";
  shot(QStringLiteral("04-acts"));

  // A surgery type linking a reference act and the act just made, through the picker.
  clickShown(QStringLiteral("catalogs.kind:1"));
  clickShown(QStringLiteral("catalogs.add"));
  auto* surgery = dialog<SurgeryTypeDialog>();
  ASSERT_NE(surgery, nullptr);
  QTest::keyClicks(surgery->labelField()->lineEdit(), QStringLiteral("Cure de hernie"));
  // Types into the picker and picks the first option from the wanted source, since one search can
  // offer both reference acts and the user's own. Returns false when none turns up within the
  // wait.
  auto pickFirst = [&](const QString& typed, ActOption::Source source) {
    surgery->picker()->field()->setFocus();
    QTest::keyClicks(surgery->picker()->field(), typed);
    const ActOption* found = nullptr;
    waitFor([&] {
      // Cleared on each poll, because the options may have been replaced since the last one and an
      // old pointer would then lead nowhere. The inner test keeps the first match, not the last.
      found = nullptr;
      for (const ActOption& option : surgery->picker()->options())
        if (option.source == source && !found) found = &option;
      return found != nullptr;
    });
    if (found) surgery->picker()->pick(*found);
    return found != nullptr;
  };
  ASSERT_TRUE(pickFirst(QStringLiteral("de"), ActOption::Source::reference));
  ASSERT_TRUE(waitFor([&] { return surgery->linked().size() == 1; }));
  // Searches by the code typed for the act above, so this step depends on that act having been
  // saved.
  ASSERT_TRUE(pickFirst(QStringLiteral("ZZZZ999"), ActOption::Source::own));
  ASSERT_TRUE(waitFor([&] { return surgery->linked().size() == 2; }));
  shot(QStringLiteral("05-surgery-type"));
  press(surgery, QStringLiteral("Enregistrer"));
  ASSERT_TRUE(waitFor([&] {
    const auto* type = valueOf(*page, api::CatalogKind::surgeryType, "Cure de hernie");
    // Checks the saved type and not the dialog: both links, one from each source, must have
    // survived the save.
    return type && type->act_ids.size() == 2;
  }));
  shot(QStringLiteral("06-surgery-types"));

  // Two used pathologies merged.
  clickShown(QStringLiteral("catalogs.kind:0"));
  ASSERT_TRUE(waitFor([&] { return rowOf(*page, "Hernie inguinale") >= 0; }));
  // The menu's row is the value that disappears; the one chosen in the dialog is kept. Here
  // "Hernie inguinale" goes into "Hernie ombilicale".
  choose(*page, "Hernie inguinale", QStringLiteral("Fusionner avec…"));
  auto* merge = dialog<MergeDialog>();
  ASSERT_NE(merge, nullptr);
  merge->choose(umbilical->id);
  shot(QStringLiteral("07-merge"));
  press(merge, QStringLiteral("Fusionner"));
  // The message counts the entries that were changed, Martin's and Bernard's, not the three that
  // use the kept value afterwards.
  ASSERT_TRUE(waitFor([&] { return snack() == QStringLiteral("Valeurs fusionnées, 2 interventions mises à jour"); }, 10000));
  ASSERT_TRUE(waitFor([&] { return rowOf(*page, "Hernie inguinale") < 0; }));
  // Its own single use plus the two taken over: 1 + 2 = 3.
  EXPECT_EQ(valueOf(*page, api::CatalogKind::pathology, "Hernie ombilicale")->usage_count, 3u);
  shot(QStringLiteral("08-merged"));

  // Archived, then shown again with the archived values.
  choose(*page, "Hernie ombilicale", QStringLiteral("Archiver"));
  // The box shows up once there is something archived, so its appearance tells that the archiving
  // is done. Only then does the missing row mean anything.
  ASSERT_TRUE(waitFor([&] { return page->archivedBox()->isVisible(); }));
  EXPECT_LT(rowOf(*page, "Hernie ombilicale"), 0);
  QTest::mouseClick(page->archivedBox(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return rowOf(*page, "Hernie ombilicale") >= 0; }));
  EXPECT_TRUE(page->archivedCaption()->isVisible());
  shot(QStringLiteral("09-archived"));

  // An unused value deleted.
  choose(*page, "Kyste pilonidal", QStringLiteral("Supprimer"));
  // The archived values are still on show from the step above, so a missing row here means that
  // the value is gone and not merely archived.
  ASSERT_TRUE(waitFor([&] { return rowOf(*page, "Kyste pilonidal") < 0; }));
  shot(QStringLiteral("10-deleted"));

  // The billing-profile card over the App's own store, on a sheet over the window.
  BillingProfileStore& billing = page->controller().billing();
  // Parented to the window, which therefore deletes it; the card and the layouts belong to the
  // sheet in turn, so nothing is freed by hand.
  auto* sheet = new QWidget(window());
  sheet->setObjectName(QStringLiteral("scenario.sheet"));
  // A plain QWidget paints no background of its own, and the page underneath would show through in
  // the pictures.
  sheet->setAutoFillBackground(true);
  // The palette holds a copy of the colour, so it must be set again at each theme change. With the
  // sheet as the connection's context, the link ends when the sheet is destroyed and the captured
  // pointer is not used after that.
  const auto paintCanvas = [sheet] {
    QPalette canvas = sheet->palette();
    canvas.setColor(QPalette::Window, rgba(pal().canvas));
    sheet->setPalette(canvas);
  };
  paintCanvas();
  QObject::connect(&Theme::instance(), &Theme::changed, sheet, paintCanvas);
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(dp(24), dp(24), dp(24), dp(24));
  // Centred 560 wide in a row, so that its wrapped lines are laid out at that width.
  auto* row = new QHBoxLayout;
  auto* card = new BillingProfileCard(billing, sheet);
  card->setFixedWidth(dp(560));
  row->addStretch(1);
  row->addWidget(card);
  row->addStretch(1);
  column->addLayout(row);
  column->addStretch(1);
  // No layout of the window manages the sheet, so it is sized by hand. A child added to a window
  // already on screen stays hidden until show(), and raise() puts it above its siblings.
  sheet->setGeometry(window()->rect());
  sheet->show();
  sheet->raise();
  // The store loads the fee by itself; the card's buttons are used only once it is there.
  ASSERT_TRUE(waitFor([&] { return billing.redevance().has_value(); }));

  QTest::mouseClick(card->profileButton(), Qt::LeftButton);
  auto* profile = dialog<BillingProfileDialog>();
  ASSERT_NE(profile, nullptr);
  profile->setSpecialty(api::Specialty::surgeryObstetrics);
  profile->setSector(api::ConventionSector::two);
  profile->setOption(api::PracticeOption::optam);
  press(profile, QStringLiteral("Enregistrer"));
  ASSERT_TRUE(waitFor([&] { return billing.profile().has_value(); }));

  QTest::mouseClick(card->redevanceButton(), Qt::LeftButton);
  auto* fee = dialog<RedevanceDialog>();
  ASSERT_NE(fee, nullptr);
  // Selects the rate already in the field, so that typing replaces it instead of adding to it.
  fee->baseInput()->lineEdit()->selectAll();
  QTest::keyClicks(fee->baseInput()->lineEdit(), QStringLiteral("12,5"));
  fee->addChange();
  fee->addChange();
  // The dates are typed as digits alone, day first: "01092025" reads 01/09/2025. The later date
  // goes into the first row on purpose, so that the reopened dialog has an order to put right.
  QTest::keyClicks(fee->row(0)->dateInput()->lineEdit(), QStringLiteral("01092025"));
  QTest::keyClicks(fee->row(0)->rateInput()->lineEdit(), QStringLiteral("15"));
  QTest::keyClicks(fee->row(1)->dateInput()->lineEdit(), QStringLiteral("15012025"));
  QTest::keyClicks(fee->row(1)->rateInput()->lineEdit(), QStringLiteral("8"));
  // schedule() yields a value only if the form can be read as a whole, so a mistyped date or rate
  // stops here, before the save.
  ASSERT_TRUE(fee->schedule());
  shot(QStringLiteral("11-clinic-fee"));
  press(fee, QStringLiteral("Enregistrer"));
  ASSERT_TRUE(waitFor([&] { return card->lines()->changesText()->text() == QStringLiteral("2 changements de taux datés"); }));
  // Rates are held as whole hundredths of a percent: "12,5" becomes 12.5 × 100 = 1250.
  EXPECT_EQ(billing.redevance()->schedule.base_rate, 1250);
  shot(QStringLiteral("12-billing-card"));

  // Reopened, the changes stand earliest first.
  QTest::mouseClick(card->redevanceButton(), Qt::LeftButton);
  fee = dialog<RedevanceDialog>();
  ASSERT_NE(fee, nullptr);
  ASSERT_EQ(fee->changes().size(), 2u);
  // row() takes a change's id, not its position, so the ids are read from changes(). The date
  // typed second, 15/01/2025, now comes first.
  EXPECT_EQ(fee->row(fee->changes()[0].id)->dateInput()->lineEdit()->text(), QStringLiteral("15/01/2025"));
  EXPECT_EQ(fee->row(fee->changes()[1].id)->dateInput()->lineEdit()->text(), QStringLiteral("01/09/2025"));
  shot(QStringLiteral("13-clinic-fee-reopened"));
  press(fee, QStringLiteral("Annuler"));
}

TEST_F(CatalogsScenario, TheCoreTakesTheLogbookExportTexts) {
  APP_SCENARIO();
  ASSERT_NE(startApp(), nullptr);
  api::CoreClient& core = client();
  // Creates the vault straight through the core, without the gate's screens, since only the export
  // is under test.
  ASSERT_TRUE(testing::await<api::Enrollment>([&](auto done) {
    api::calls::create_vault(core, api::SecretText("246810"), std::move(done));
  }));
  api::ExportRequest request;
  // Nothing has been seeded in this vault, so the range matches no entry; the export must still
  // give a file that is not empty.
  request.range = {{2025, 1, 1}, {2025, 12, 31}};
  request.format = api::ExportFormat::xlsx;
  request.contents = {true, true, true};
  const api::ExportLabels labels = ProcedureLogLabels::of().exportLabels();
  // Takes the texts as its only parameter, so the accepted and the refused call differ in nothing
  // else.
  auto exported = [&](const api::ExportLabels& texts) {
    return testing::await<std::vector<std::uint8_t>>(
        [&](auto done) { api::calls::export_procedures(core, request, texts, std::move(done)); });
  };
  const auto written = exported(labels);
  ASSERT_TRUE(written);
  EXPECT_FALSE(written->empty());

  // One header short is refused.
  api::ExportLabels shortened = labels;
  // Works on a copy and leaves 31 of the journal's 32 headers.
  shortened.journal.columns.pop_back();
  const auto refused = exported(shortened);
  // The result must be known to have failed before its error is read. The code then tells a
  // refusal of the texts from some other failure.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().core.code, api::CoreErrorCode::invalidInput);
}

}  // namespace
}  // namespace client::procedure_log
