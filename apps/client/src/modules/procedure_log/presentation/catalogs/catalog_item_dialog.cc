/*
 * Builds the form for one catalog item and reads it back as a draft. The label field is always
 * there; act mode adds a code field above it, and a starting colour adds a swatch picker below.
 * The confirm button and a submit from either text field accept the dialog in the same way.
 * Nothing is stored here: draft() reads the fields as they stand, and saving is left to the code
 * that receives the draft.
 */
#include "modules/procedure_log/presentation/catalogs/catalog_item_dialog.h"

#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlineedit.h>

#include <utility>

#include "design_system/display_zoom.h"
#include "design_system/forms.h"
#include "design_system/selection.h"
#include "design_system/widget_support.h"
#include "modules/procedure_log/presentation/labels/procedure_log_labels.h"

namespace client::procedure_log {

QColor TagColorPalette::tagColor(const AppPalette& palette, std::optional<api::TagColor> color) {
  return rgba(palette.tags.of(color));
}

CatalogItemDialog::CatalogItemDialog(QWidget* parent, const QString& title, bool actMode, const QString& label,
                                     const QString& code, std::optional<api::TagColor> color)
    : AppDialog(parent, title, new QWidget, new DialogActions(QStringLiteral("Annuler"), QStringLiteral("Enregistrer")),
                400),
      act_mode_(actMode),
      color_(color) {
  auto* rows = new QVBoxLayout(content());
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  if (actMode) {
    code_ = new BoundTextField(code);
    code_->setObjectName(QStringLiteral("catalogs.item.code"));
    code_->setCapitalization(Capitalization::characters);
    // Exactly one field asks for the focus: the code when it exists and is empty, otherwise the
    // label. An act opened with its code prefilled therefore starts on the label.
    code_->setAutofocus(code.isEmpty());
    rows->addWidget(new LabeledField(QStringLiteral("Code"), code_));
    rows->addSpacing(dp(12));
  }
  label_ = new BoundTextField(label);
  label_->setObjectName(QStringLiteral("catalogs.item.label"));
  label_->setCapitalization(Capitalization::sentences);
  label_->setAutofocus(!actMode || !code.isEmpty());
  rows->addWidget(new LabeledField(QStringLiteral("Libellé"), label_));
  // Without a starting colour no picker is built, and draft() then reports no colour.
  if (color) {
    rows->addSpacing(dp(16));
    picker_ = new SwatchPicker(QStringLiteral("Couleur"));
    picker_->setObjectName(QStringLiteral("catalogs.item.color"));
    std::vector<SwatchOption> options;
    const ProcedureLogLabels labels = ProcedureLogLabels::of();
    for (api::TagColor c : kTagColors)
      options.push_back({QVariant(static_cast<int>(c)), TagColorPalette::tagColor(pal(), c), labels.tagColor(c)});
    picker_->setOptions(options);
    picker_->setValue(QVariant(static_cast<int>(*color)));
    rows->addWidget(new LabeledField(QStringLiteral("Couleur"), picker_));
    connect(picker_, &SwatchPicker::changed, this, [this](const QVariant& v) {
      // An invalid value, meaning no swatch, leaves the current colour in place.
      if (v.isValid()) setColor(static_cast<api::TagColor>(v.toInt()));
    });
  }
  connect(actions(), &DialogActions::confirmed, this, &QDialog::accept);
  if (code_) connect(code_, &BoundTextField::submitted, this, &QDialog::accept);
  connect(label_, &BoundTextField::submitted, this, &QDialog::accept);
}

// Serves both the picker's own changes and callers, keeping color_ and the displayed swatch in
// step.
void CatalogItemDialog::setColor(api::TagColor color) {
  color_ = color;
  if (picker_) picker_->setValue(QVariant(static_cast<int>(color)));
}

// Both texts are trimmed. A code of blanks only is left unset rather than stored as an empty
// string, while a blank label comes out empty, so the receiver must expect that.
CatalogDraft CatalogItemDialog::draft() const {
  CatalogDraft out;
  out.label = label_->text().trimmed();
  if (act_mode_ && code_) {
    const QString code = code_->text().trimmed();
    if (!code.isEmpty()) out.code = code;
  }
  if (picker_) out.color = color_;
  return out;
}

CatalogItemDialog* showCatalogItemDialog(QWidget* context, const QString& label, const QString& title, bool actMode,
                                         const QString& code, std::optional<api::TagColor> color,
                                         std::function<void(std::optional<CatalogDraft>)> done) {
  // The label and title change places between this function and the constructor; both are QString,
  // so a mix-up would still compile.
  return presentForDraft(new CatalogItemDialog(context, title, actMode, label, code, color), std::move(done));
}

}  // namespace client::procedure_log
