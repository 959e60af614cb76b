// The "Colonnes" menu of the journal's toolbar: shows and hides columns, moves them,
// clears width overrides and returns to the standard layout. Every change goes through
// the page's column-change action, which reports a failed write.
#pragma once

#include <QtCore/qpointer.h>

#include <functional>

#include "modules/procedure_log/presentation/journal/table/journal_columns_controller.h"
#include "design_system/actions.h"
#include "design_system/forms.h"
#include "design_system/overlays.h"
#include "modules/procedure_log/presentation/journal/table/journal_glyphs.h"


namespace client::procedure_log {

using ColumnChange = std::function<void(std::function<void(JournalColumnsController&, Reply<void>)>)>;

class JournalColumnsMenu : public GlyphButton {
  Q_OBJECT

 public:
  JournalColumnsMenu(JournalColumnsController& columns, ColumnChange change, QWidget* parent = nullptr);
  AppMenu* menu() const { return menu_; }
  // Builds the panel's rows again from the layout.
  void rebuild();

 private:
  JournalColumnsController& columns_;
  ColumnChange change_;
  QPointer<AppMenu> menu_;
};

}  // namespace client::procedure_log
