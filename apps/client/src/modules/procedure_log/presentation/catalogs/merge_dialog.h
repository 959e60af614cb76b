// The dialog that chooses the value another one is merged into: the other values of its
// list, archived ones included, in a searchable choice; "Fusionner" needs one chosen.
// The merge rewrites every entry: the caller runs it while the dialog stays open, busy,
// taking no second press, and closes it at the end.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "api/records.h"
#include "design_system/overlays.h"

class QLabel;

namespace client {
class SearchSelect;
}

namespace client::procedure_log {

class MergeDialog : public AppDialog {
  Q_OBJECT

 public:
  MergeDialog(QWidget* parent, const api::CatalogItem& item, std::vector<api::CatalogItem> targets);

  const std::optional<api::CatalogItem>& target() const { return target_; }
  void choose(const std::optional<std::string>& id);
  // While the merge runs: "Fusionner" spins, nothing closes the dialog.
  void setBusy(bool busy);
  SearchSelect* select() const { return select_; }
  QLabel* body() const { return body_; }

 signals:
  void merge(const api::CatalogItem& target);

 private:
  std::vector<api::CatalogItem> targets_;
  std::optional<api::CatalogItem> target_;
  SearchSelect* select_;
  QLabel* body_;
  bool busy_ = false;
};

// Opens the dialog over `context`'s window; `merge` runs when "Fusionner" is pressed.
MergeDialog* showMergeDialog(QWidget* context, const api::CatalogItem& item, std::vector<api::CatalogItem> targets,
                             std::function<void(MergeDialog* dialog, const api::CatalogItem& target)> merge);

}  // namespace client::procedure_log
