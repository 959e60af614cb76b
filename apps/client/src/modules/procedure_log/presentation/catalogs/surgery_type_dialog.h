// The dialog that edits a surgery type: its label and the acts linked to it, added through
// the act picker (an act at most twice) and listed in order with a button to take each
// out. It only collects input; the core validates what the caller sends.
#pragma once

#include <QtCore/qstring.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/records.h"
#include "design_system/overlays.h"

class QVBoxLayout;

namespace client {
class BoundTextField;
class InlineNotice;
class InsetPanel;
class ListRow;
}  // namespace client

namespace client::procedure_log {

class ActsPicker;
class CatalogStore;

struct SurgeryTypeDraft {
  // Trimmed.
  QString label;
  // In order; an act may stand twice.
  std::vector<std::string> actIds;
};

class SurgeryTypeDialog : public AppDialog {
  Q_OBJECT

 public:
  // With an item, its label (unless absent), its linked acts and its identifier, whose
  // ranking of acts is asked for at once.
  SurgeryTypeDialog(QWidget* parent, CatalogStore& store, const QString& title,
                    const std::optional<api::CatalogItem>& item = std::nullopt, const QString& label = {});

  SurgeryTypeDraft draft() const;
  const std::vector<std::string>& linked() const { return linked_; }
  const std::vector<api::CatalogItem>& ranked() const { return ranked_; }
  // An act item to link: appended unless it already stands twice; clears the error.
  void addAct(const std::string& id);
  void removeAt(std::size_t position);
  void setError(const std::optional<api::CallError>& error);

  BoundTextField* labelField() const { return label_; }
  ActsPicker* picker() const { return picker_; }
  // The linked acts' rows, in order; none when no act is linked.
  std::vector<ListRow*> rows() const { return rows_; }
  InlineNotice* notice() const { return notice_; }

 private:
  void rebuildList();

  CatalogStore& store_;
  std::vector<std::string> linked_;
  std::vector<api::CatalogItem> ranked_;
  BoundTextField* label_;
  ActsPicker* picker_;
  QWidget* list_holder_;
  QVBoxLayout* list_layout_;
  InsetPanel* list_ = nullptr;
  std::vector<ListRow*> rows_;
  InlineNotice* notice_;
};

// Opens the dialog over `context`'s window; `done` gets the draft, none when cancelled.
SurgeryTypeDialog* showSurgeryTypeDialog(QWidget* context, CatalogStore& store, const QString& title,
                                         const std::optional<api::CatalogItem>& item, const QString& label,
                                         std::function<void(std::optional<SurgeryTypeDraft>)> done);

}  // namespace client::procedure_log
