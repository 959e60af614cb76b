// The control that adds CCAM acts to a list: one search field whose drop-down offers the
// user's own act items, the reference's acts not made items yet, and a custom code; and
// under it the often-used acts as chips. It hands its caller an act item's identifier,
// creating the item first through the store when needed; the caller keeps the list.
// Reference searches are numbered: only the answer for the field's current text shows.
#pragma once

#include <QtCore/qpointer.h>
#include <QtWidgets/qwidget.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/records.h"
#include "design_system/forms.h"

namespace client {
class AppChip;
class SearchField;
class SelectOptionsView;
}  // namespace client

namespace client::procedure_log {

class CatalogItemDialog;
class CatalogStore;
class FieldOptions;

struct ActOption {
  enum class Source : std::uint8_t { own, reference, custom };
  SelectOption option;
  Source source = Source::own;
  QString customText;
};

class ActsPicker : public QWidget {
  Q_OBJECT

 public:
  struct Actions {
    std::function<void(const std::string& id)> onAdd;
    std::function<void()> onRemoveLast;
    std::function<void(const api::CallError& error)> onError;
  };

  ActsPicker(CatalogStore& store, std::optional<api::CalendarDate> date, Actions actions, QWidget* parent = nullptr);

  // The caller's list, in order, one identifier per occurrence. A list in which an act
  // occurs fewer times than before lists the options again while the field has focus.
  void setSelected(const std::vector<std::string>& selected);
  // The day of the reference searches.
  void setDate(std::optional<api::CalendarDate> date) { date_ = date; }
  // The caller's own act items, in its ranking.
  void setCandidates(const std::vector<api::CatalogItem>& candidates);

  // The options for the field's text as now known (own, then reference, then custom).
  const std::vector<ActOption>& options() const { return shown_; }
  void pick(const ActOption& option);
  void addCustom(const QString& text);

  SearchField* field() const { return field_; }
  SelectOptionsView* list() const;
  std::vector<AppChip*> chips() const { return chips_; }
  // The "Nouvel acte" dialog while it is open.
  CatalogItemDialog* customDialog() const { return custom_dialog_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::vector<ActOption> ownOptions(const QString& query) const;
  void refreshOptions();
  void showOptions();
  void rebuildChips();
  int countOf(const std::string& id) const;

  CatalogStore& store_;
  std::optional<api::CalendarDate> date_;
  Actions actions_;
  std::vector<std::string> selected_;
  std::vector<api::CatalogItem> candidates_;
  SearchField* field_;
  QWidget* chip_box_;
  FieldOptions* list_;
  std::vector<AppChip*> chips_;
  std::vector<ActOption> own_;
  std::vector<ActOption> reference_;
  std::vector<ActOption> shown_;
  std::uint64_t search_ = 0;
  QPointer<CatalogItemDialog> custom_dialog_;
};

}  // namespace client::procedure_log
