// The billing profile's dialog (specialty, sector, practice option) with its rule of
// allowed options, the clinic fee's dialog (base rate and dated changes), their entry
// points that save through the store, and the two cards that sum both up.
#pragma once

#include <QtCore/qdatetime.h>
#include <QtWidgets/qwidget.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "api/records.h"
#include "design_system/overlays.h"

class QGridLayout;
class QLabel;

namespace client {
class AppButton;
class AppIconButton;
class AppSelect;
class DateInput;
class InlineNotice;
class PercentInput;
class SegmentedChoice;
}  // namespace client

namespace client::procedure_log {

class BillingProfileStore;

// none always; OPTAM unless not contracted; OPTAM-ACO also for surgery, obstetrics and
// anaesthesia. The combinations the core accepts.
std::vector<api::PracticeOption> allowedOptions(api::Specialty specialty, std::optional<api::ConventionSector> sector);

class BillingProfileDialog : public AppDialog {
  Q_OBJECT

 public:
  BillingProfileDialog(QWidget* parent, const std::optional<api::BillingProfile>& initial);

  void setSpecialty(api::Specialty specialty);
  void setSector(api::ConventionSector sector);
  // A second choice of the selected option means none.
  void setOption(std::optional<api::PracticeOption> option);
  // Once a sector is chosen.
  std::optional<api::BillingProfile> result() const;

  AppSelect* specialtySelect() const { return specialty_select_; }
  AppSelect* sectorSelect() const { return sector_select_; }
  SegmentedChoice* optionChoice() const { return option_choice_; }
  QLabel* caption() const { return caption_; }

 private:
  void refresh();
  api::Specialty specialty_;
  std::optional<api::ConventionSector> sector_;
  api::PracticeOption option_;
  AppSelect* specialty_select_;
  AppSelect* sector_select_;
  SegmentedChoice* option_choice_;
  QLabel* caption_;
};

// One dated change of the clinic fee: its date, its rate and its remove button, on one
// line from 400 wide, the date above the rest below.
class RedevanceChangeRow : public QWidget {
  Q_OBJECT

 public:
  RedevanceChangeRow(std::optional<QDate> date, std::optional<std::int64_t> rate, QWidget* parent = nullptr);
  DateInput* dateInput() const { return date_; }
  PercentInput* rateInput() const { return rate_; }
  AppIconButton* removeButton() const { return remove_; }
  bool oneLine() const { return one_line_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void arrange(bool oneLine);
  QGridLayout* grid_;
  QWidget* date_field_;
  QWidget* rate_field_;
  DateInput* date_;
  PercentInput* rate_;
  AppIconButton* remove_;
  bool one_line_ = false;
  bool arranged_ = false;
};

class RedevanceDialog : public AppDialog {
  Q_OBJECT

 public:
  struct Change {
    int id = 0;
    std::optional<QDate> date;
    std::optional<std::int64_t> rate;
  };

  RedevanceDialog(QWidget* parent, const api::RedevanceState& state);

  void setBase(std::optional<std::int64_t> base);
  void addChange();
  void removeChange(int id);
  void setChangeDate(int id, std::optional<QDate> date);
  void setChangeRate(int id, std::optional<std::int64_t> rate);

  // Exists only with a valid base, distinct dates and every row complete; sorted by date.
  std::optional<api::RedevanceSchedule> schedule() const;
  bool duplicateDates() const;
  const std::vector<Change>& changes() const { return changes_; }

  PercentInput* baseInput() const { return base_input_; }
  RedevanceChangeRow* row(int id) const;
  AppButton* addButton() const { return add_; }
  InlineNotice* duplicateNotice() const { return duplicate_notice_; }
  InlineNotice* limitNotice() const { return limit_notice_; }

 private:
  void insertRow(const Change& change);
  void orderTabStops();
  void refresh();
  std::optional<std::int64_t> base_;
  std::vector<Change> changes_;
  int next_id_ = 0;
  std::uint32_t max_changes_;
  PercentInput* base_input_;
  QWidget* rows_box_;
  std::map<int, RedevanceChangeRow*> rows_;
  InlineNotice* duplicate_notice_;
  InlineNotice* limit_notice_;
  AppButton* add_;
};

// The dialogs opened over `context`'s window; `done` gets the result, none when cancelled.
BillingProfileDialog* showBillingProfileDialog(QWidget* context, const std::optional<api::BillingProfile>& initial,
                                               std::function<void(std::optional<api::BillingProfile>)> done);
RedevanceDialog* showRedevanceDialog(QWidget* context, const api::RedevanceState& state,
                                     std::function<void(std::optional<api::RedevanceSchedule>)> done);

// The dialog on the stored value, then the save while `context` is shown; a failure is
// shown as a message. `editRedevance` does nothing until the clinic fee is loaded.
void editBillingProfile(QWidget* context, BillingProfileStore& store);
void editRedevance(QWidget* context, BillingProfileStore& store);

// The profile line and the clinic-fee line of both cards, rebuilt on every notification.
class BillingSummaryLines : public QWidget {
  Q_OBJECT

 public:
  BillingSummaryLines(BillingProfileStore& store, QWidget* parent = nullptr);
  QLabel* profileText() const { return profile_text_; }
  QLabel* gridText() const { return grid_text_; }
  QLabel* redevanceText() const { return redevance_text_; }
  QLabel* changesText() const { return changes_text_; }
  void refresh();

 private:
  BillingProfileStore& store_;
  QWidget* profile_icon_;
  QLabel* profile_text_;
  QLabel* grid_text_;
  QLabel* redevance_text_;
  QLabel* changes_text_;
};

// The fee-rule page's card: the profile with "Définir le profil" / "Modifier le profil",
// then the clinic fee with "Modifier la redevance".
class BillingProfileCard : public QWidget {
  Q_OBJECT

 public:
  explicit BillingProfileCard(BillingProfileStore& store, QWidget* parent = nullptr);
  BillingSummaryLines* lines() const { return lines_; }
  AppButton* profileButton() const { return profile_button_; }
  AppButton* redevanceButton() const { return redevance_button_; }

 private:
  void refresh();
  BillingProfileStore& store_;
  BillingSummaryLines* lines_;
  AppButton* profile_button_;
  AppButton* redevance_button_;
};

// The user-list page's card: both lines and one button running the host's `action`.
class BillingProfileSummaryCard : public QWidget {
  Q_OBJECT

 public:
  BillingProfileSummaryCard(BillingProfileStore& store, std::function<void()> action, QWidget* parent = nullptr);
  BillingSummaryLines* lines() const { return lines_; }
  AppButton* button() const { return button_; }

 private:
  void refresh();
  BillingProfileStore& store_;
  BillingSummaryLines* lines_;
  AppButton* button_;
};

}  // namespace client::procedure_log
