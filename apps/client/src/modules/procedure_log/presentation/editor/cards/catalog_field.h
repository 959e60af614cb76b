// The editor's fields over the user's lists: `CatalogSelect` searches the active items of
// one kind, picks one or several and creates an item from the typed label;
// `CatalogField` binds one to a field of the open entry; `SurgeryTypesField` shows the
// entry's surgery types as rows, with a side per row on a bilateral entry.
#pragma once

#include <QtCore/qpointer.h>
#include <QtWidgets/qwidget.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/records.h"
#include "design_system/forms.h"
#include "modules/procedure_log/presentation/editor/procedure_editor_controller.h"

class QVBoxLayout;

namespace client {
class AppIconButton;
class SegmentedChoice;
}  // namespace client

namespace client::procedure_log {

class CatalogStore;

class CatalogSelect : public QWidget {
  Q_OBJECT

 public:
  struct Settings {
    bool multiple = false;
    // How many times one value may be chosen.
    int maxRepeat = 1;
    Capitalization capitalization = Capitalization::sentences;
    // The owner shows the chosen values itself (as rows).
    bool ownRows = false;
  };
  using OnChange = std::function<void(const std::vector<std::string>& ids)>;
  using OnError = std::function<void(const api::CallError& error)>;

  CatalogSelect(CatalogStore& store, api::CatalogKind kind, Settings settings, OnChange onChange, OnError onError,
                QWidget* parent = nullptr);

  // Writes the chosen values; nothing when they are those shown.
  void setSelected(const std::vector<std::string>& ids);
  const std::vector<std::string>& selected() const { return selected_; }
  void setMaxRepeat(int maxRepeat);
  SearchSelect* select() const { return select_; }
  QWidget* focusTarget() const;
  // The label the store gives an item, empty when it does not know it.
  QString labelOf(const std::string& id) const;

 private:
  SelectOption optionOf(const api::CatalogItem& item) const;
  void refreshOptions();
  void showSelected();

  CatalogStore& store_;
  api::CatalogKind kind_;
  Settings settings_;
  OnChange onChange_;
  OnError onError_;
  SearchSelect* select_;
  std::vector<std::string> selected_;
  std::vector<api::CatalogItem> items_;
};

// A select bound to one field of the entry: a list of identifiers, or one identifier.
class CatalogField : public QWidget {
  Q_OBJECT

 public:
  CatalogField(ProcedureEditorController& controller, api::CatalogKind kind, ProcedureField field, bool multiple,
               Capitalization capitalization, QWidget* parent = nullptr);
  void refresh();
  CatalogSelect* select() const { return select_; }
  QWidget* focusTarget() const { return select_->focusTarget(); }

 private:
  std::vector<std::string> idsOf(const api::ProcedureInput& input) const;

  QPointer<ProcedureEditorController> controller_;
  ProcedureField field_;
  bool multiple_;
  CatalogSelect* select_;
};

class SurgeryTypesField : public QWidget {
  Q_OBJECT

 public:
  explicit SurgeryTypesField(ProcedureEditorController& controller, QWidget* parent = nullptr);
  void refresh();
  CatalogSelect* select() const { return select_; }
  struct Row {
    QWidget* row = nullptr;
    SegmentedChoice* side = nullptr;
    AppIconButton* remove = nullptr;
  };
  const std::vector<Row>& rows() const { return rows_; }
  // The field, then each row's side (the remove actions are left out of the chain).
  std::vector<QWidget*> focusTargets() const;

 signals:
  void rowsRebuilt();
  // Tab right after a type was added goes past the rows' sides to the next field: the
  // user goes on typing there, and the row just added must not take those keys.
  void tabbedPastRows();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuildRows(const std::vector<api::SurgeryInput>& surgeries, bool bilateral);

  QPointer<ProcedureEditorController> controller_;
  CatalogSelect* select_;
  QWidget* rowsBox_;
  QVBoxLayout* rowsLayout_;
  std::vector<Row> rows_;
  // What the rows show: the types in order and whether the entry is bilateral.
  std::vector<std::string> rowIds_;
  bool rowsBilateral_ = false;
  // A type was added from the field and no other key has been pressed there since.
  bool justAdded_ = false;
};

}  // namespace client::procedure_log
