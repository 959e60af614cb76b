#include "modules/procedure_log/presentation/journal/journal_editor_panel.h"

#include <QtCore/qpointer.h>
#include <QtGui/qevent.h>
#include <QtGui/qshortcut.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>

#include "client_foundation/errors/error_messages.h"
#include "design_system/actions.h"
#include "l10n/generated/app_localizations.h"
#include "design_system/display_zoom.h"
#include "design_system/forms.h"
#include "design_system/layout.h"
#include "design_system/overlays.h"
#include "design_system/widget_support.h"
#include "modules/procedure_log/presentation/editor/procedure_editor_controller.h"
#include "modules/procedure_log/presentation/editor/save_indicator.h"

namespace client::procedure_log {

namespace {

// The entry's panel: its header with the save state and the actions, and the patient's
// name and the notes.
class EntryPanel : public QWidget {
 public:
  EntryPanel(ProcedureEditorController& editor, bool isNew, EditorPanelActions actions, QWidget* parent)
      : QWidget(parent), editor_(&editor), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("journal.editorPanel"));
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, rgba(pal().surface));
    setPalette(colours);
    auto* menuButton = new AppIconButton(AppIcon::more, QStringLiteral("Plus d’actions"), this);
    auto* menu = new AppMenu(menuButton);
    connect(menu->addItem(QStringLiteral("Dupliquer"), AppIcon::copy), &QAction::triggered, this, [this] { run(actions_.duplicate); });
    connect(menu->addItem(QStringLiteral("Enregistrer comme modèle"), AppIcon::document), &QAction::triggered, this,
            [this] { run(actions_.saveAsTemplate); });
    connect(menu->addItem(QStringLiteral("Supprimer"), AppIcon::remove, true), &QAction::triggered, this,
            [this] { run(actions_.remove); });
    connect(menuButton, &QAbstractButton::clicked, menu, [menu, menuButton] { menu->toggle(menuButton); });
    auto* header = new PanelHeader(editor.isPersisted() ? QStringLiteral("Intervention") : QStringLiteral("Nouvelle intervention"),
                                   AppIcon::journal, std::nullopt, new SaveIndicator(editor), menuButton, this);
    header->setClosable(true);
    connect(header, &PanelHeader::closeRequested, this, [this] { run(actions_.close); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    auto* body = new QWidget(this);
    auto* form = new QVBoxLayout(body);
    form->setContentsMargins(dp(16), dp(16), dp(16), dp(16));
    form->setSpacing(dp(12));
    lastName_ = new BoundTextField(QString::fromStdString(editor.input().patient_last_name));
    lastName_->setObjectName(QStringLiteral("editor.lastName"));
    lastName_->setAutofocus(isNew);
    firstName_ = new BoundTextField(QString::fromStdString(editor.input().patient_first_name));
    firstName_->setObjectName(QStringLiteral("editor.firstName"));
    notes_ = new BoundTextField(QString::fromStdString(editor.input().notes), 6, 3);
    notes_->setObjectName(QStringLiteral("editor.notes"));
    form->addWidget(new LabeledField(QStringLiteral("Nom"), lastName_));
    form->addWidget(new LabeledField(QStringLiteral("Prénom"), firstName_));
    form->addWidget(new LabeledField(QStringLiteral("Notes"), notes_));
    error_ = new QLabel(body);
    error_->setWordWrap(true);
    styleLabel(error_, TextToken::dense, pal().danger);
    form->addWidget(error_);
    form->addStretch(1);
    layout->addWidget(body, 1);
    connect(lastName_, &BoundTextField::textEdited, this,
            [this](const QString& t) { editor_->update(ProcedureField::lastName, t.toStdString()); });
    connect(firstName_, &BoundTextField::textEdited, this,
            [this](const QString& t) { editor_->update(ProcedureField::firstName, t.toStdString()); });
    connect(notes_, &BoundTextField::textEdited, this,
            [this](const QString& t) { editor_->update(ProcedureField::notes, t.toStdString()); });
    connect(&editor, &ProcedureEditorController::changed, this, [this] { refresh(); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { run(actions_.close); });
    refresh();
  }

 private:
  static void run(const std::function<void()>& action) {
    if (action) action();
  }
  void refresh() {
    if (!editor_) return;
    lastName_->setValue(QString::fromStdString(editor_->input().patient_last_name));
    firstName_->setValue(QString::fromStdString(editor_->input().patient_first_name));
    notes_->setValue(QString::fromStdString(editor_->input().notes));
    const bool failed = editor_->saveState() == SaveState::failed && editor_->saveError();
    error_->setText(failed ? errorMessage(*editor_->saveError(), AppLocalizations::fr()) : QString());
    error_->setVisible(failed);
  }

  QPointer<ProcedureEditorController> editor_;
  EditorPanelActions actions_;
  BoundTextField* lastName_;
  BoundTextField* firstName_;
  BoundTextField* notes_;
  QLabel* error_;
};

}  // namespace

QWidget* makeEditorPanel(ProcedureEditorController& editor, bool isNew, EditorPanelActions actions, QWidget* parent) {
  return new EntryPanel(editor, isNew, std::move(actions), parent);
}

}  // namespace client::procedure_log
