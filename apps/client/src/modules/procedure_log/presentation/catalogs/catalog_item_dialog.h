// The dialog that creates or edits a value of a user list other than surgery types: the
// code field in act mode, the label, and the colour of a tag. It only collects input; the
// core validates what the caller sends.
#pragma once

#include <QtGui/qcolor.h>

#include <functional>
#include <optional>

#include "api/records.h"
#include "design_system/overlays.h"

namespace client {
struct AppPalette;
class BoundTextField;
class SwatchPicker;
}  // namespace client

namespace client::procedure_log {

// The hue of a tag colour in a palette; grey for none.
struct TagColorPalette {
  static QColor tagColor(const AppPalette& palette, std::optional<api::TagColor> color);
};

inline constexpr api::TagColor kTagColors[] = {api::TagColor::blue,   api::TagColor::teal, api::TagColor::green,
                                               api::TagColor::amber,  api::TagColor::orange, api::TagColor::red,
                                               api::TagColor::pink,   api::TagColor::purple, api::TagColor::gray};

struct CatalogDraft {
  // Trimmed.
  QString label;
  // Trimmed; none outside act mode or when empty.
  std::optional<QString> code;
  // None when the dialog had no colour picker.
  std::optional<api::TagColor> color;
};

class CatalogItemDialog : public AppDialog {
  Q_OBJECT

 public:
  // A colour shows the picker.
  CatalogItemDialog(QWidget* parent, const QString& title, bool actMode, const QString& label,
                    const QString& code = {}, std::optional<api::TagColor> color = std::nullopt);

  CatalogDraft draft() const;
  BoundTextField* codeField() const { return code_; }
  BoundTextField* labelField() const { return label_; }
  SwatchPicker* colorPicker() const { return picker_; }
  void setColor(api::TagColor color);

 private:
  bool act_mode_;
  BoundTextField* code_ = nullptr;
  BoundTextField* label_;
  SwatchPicker* picker_ = nullptr;
  std::optional<api::TagColor> color_;
};

// Shows a dialog that collects a draft, deleted once closed; `done` gets its draft, none
// when it was cancelled or dismissed.
template <class Dialog, class Draft>
Dialog* presentForDraft(Dialog* dialog, std::function<void(std::optional<Draft>)> done) {
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
    if (done) done(result == QDialog::Accepted ? std::optional<Draft>(dialog->draft()) : std::nullopt);
  });
  dialog->present();
  return dialog;
}

// Opens the dialog over `context`'s window; `done` gets the draft, none when cancelled.
CatalogItemDialog* showCatalogItemDialog(QWidget* context, const QString& label, const QString& title, bool actMode,
                                         const QString& code, std::optional<api::TagColor> color,
                                         std::function<void(std::optional<CatalogDraft>)> done);

}  // namespace client::procedure_log
