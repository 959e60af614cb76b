// The cards of the entry editor. Each reads the open entry from its controller and calls
// one controller operation per control. A card is not rebuilt when the controller
// notifies: its `refresh` writes a control only where the value differs, with the
// control's signals blocked, and leaves the focused field alone, so that what the user is
// typing keeps its text and caret while a quote or a save comes back.
#pragma once

#include <QtCore/qpointer.h>
#include <QtWidgets/qwidget.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "api/records.h"
#include "modules/procedure_log/presentation/editor/procedure_editor_controller.h"

class QLabel;
class QVBoxLayout;

namespace client {
class AmountLine;
class AppSelect;
class AppSwitchRow;
class BoundTextField;
class DateInput;
class DurationInput;
class InlineNotice;
class MoneyInput;
class SegmentedChoice;
}  // namespace client

namespace client::procedure_log {

class ActsPicker;
class BilledActsList;
class CatalogField;
class SurgeryTypesField;

// Tab and Shift+Tab walk the fields in this order, whatever the cards' layout.
enum class EditorTabStop : std::uint8_t {
  lastName,
  firstName,
  birthDate,
  sex,
  tags,
  surgeryDate,
  duration,
  pathologies,
  side,
  surgeryTypes,
  laboratory,
  notes,
  adverseEvent,
  adverseEventType,
  adverseEventSeverity,
  adverseEventDescription,
  codification,
  actCoding,
  overFee,
  beneficiary,
  emergency,
  overFeeReason,
  estimateGiven,
  payments,
  postOpOutcome,
  followUpNotes,
  satisfaction,
};

using TabStops = std::vector<std::pair<EditorTabStop, QWidget*>>;

// Chains the widgets with setTabOrder in the order of their stops (a stop's own widgets
// in the order given).
void linkTabStops(TabStops stops);

// The error's French message as a transient message of `context`'s window.
void showEditorError(QWidget* context, const api::CallError& error);

// One card of the editor: a titled card over the controller.
class EditorCard : public QWidget {
  Q_OBJECT

 public:
  // The card's header shows `trailing` (taken) after the title.
  EditorCard(ProcedureEditorController& controller, const QString& title, QWidget* parent = nullptr,
             QWidget* trailing = nullptr);

  // The card's focusable widgets with their stops.
  virtual TabStops tabStops() const = 0;
  ProcedureEditorController* controller() const { return controller_; }

 signals:
  // The widgets of `tabStops` changed (a list was rebuilt): the chain must be linked again.
  void tabStopsChanged();

 protected:
  // Writes the entry into the controls; called on each notification of the controller.
  virtual void refresh() = 0;
  // Called by the subclass once its controls exist.
  void start();
  // The column under the card's title.
  QVBoxLayout* rows() const { return rows_; }
  QWidget* body() const { return body_; }

  QPointer<ProcedureEditorController> controller_;

 private:
  QWidget* body_;
  QVBoxLayout* rows_;
};

class PatientCard : public EditorCard {
  Q_OBJECT

 public:
  PatientCard(ProcedureEditorController& controller, bool autofocus, QWidget* parent = nullptr);
  TabStops tabStops() const override;
  BoundTextField* lastName() const { return lastName_; }
  BoundTextField* firstName() const { return firstName_; }
  DateInput* birthDate() const { return birthDate_; }
  SegmentedChoice* sex() const { return sex_; }
  CatalogField* tags() const { return tags_; }

 protected:
  void refresh() override;

 private:
  BoundTextField* lastName_;
  BoundTextField* firstName_;
  DateInput* birthDate_;
  SegmentedChoice* sex_;
  CatalogField* tags_;
};

class ClinicalCard : public EditorCard {
  Q_OBJECT

 public:
  explicit ClinicalCard(ProcedureEditorController& controller, QWidget* parent = nullptr);
  TabStops tabStops() const override;
  DateInput* surgeryDate() const { return surgeryDate_; }
  DurationInput* duration() const { return duration_; }
  CatalogField* pathologies() const { return pathologies_; }
  SegmentedChoice* side() const { return side_; }
  SurgeryTypesField* surgeryTypes() const { return surgeryTypes_; }
  CatalogField* laboratory() const { return laboratory_; }
  BoundTextField* notes() const { return notes_; }

 protected:
  void refresh() override;

 private:
  DateInput* surgeryDate_;
  DurationInput* duration_;
  CatalogField* pathologies_;
  SegmentedChoice* side_;
  SurgeryTypesField* surgeryTypes_;
  CatalogField* laboratory_;
  BoundTextField* notes_;
};

class AdverseEventCard : public EditorCard {
  Q_OBJECT

 public:
  explicit AdverseEventCard(ProcedureEditorController& controller, QWidget* parent = nullptr);
  TabStops tabStops() const override;
  SegmentedChoice* answer() const { return answer_; }
  QWidget* details() const { return details_; }
  CatalogField* type() const { return type_; }
  SegmentedChoice* severity() const { return severity_; }
  QLabel* severityDescription() const { return severityDescription_; }
  BoundTextField* description() const { return description_; }

 protected:
  void refresh() override;

 private:
  SegmentedChoice* answer_;
  QWidget* details_;
  CatalogField* type_;
  SegmentedChoice* severity_;
  QLabel* severityDescription_;
  BoundTextField* description_;
};

class BillingCard : public EditorCard {
  Q_OBJECT

 public:
  explicit BillingCard(ProcedureEditorController& controller, QWidget* parent = nullptr);
  TabStops tabStops() const override;
  ActsPicker* picker() const { return picker_; }
  BilledActsList* acts() const { return acts_; }
  MoneyInput* overFee() const { return overFee_; }
  SegmentedChoice* beneficiary() const { return beneficiary_; }
  AppSwitchRow* emergency() const { return emergency_; }
  QWidget* reasonField() const { return reasonField_; }
  AppSelect* reason() const { return reason_; }
  AppSwitchRow* estimate() const { return estimate_; }
  // The fee-rule notices, then the summary's issue notices.
  std::vector<InlineNotice*> findingNotices() const { return findings_; }
  std::vector<InlineNotice*> issueNotices() const { return issues_; }
  QWidget* profilePrompt() const { return profilePrompt_; }
  QWidget* profileButton() const { return profileButton_; }
  AmountLine* ccamTotal() const { return ccamTotal_; }
  QLabel* grid() const { return grid_; }
  AmountLine* overFeeLine() const { return overFeeLine_; }
  AmountLine* total() const { return total_; }
  // Opens the billing-profile dialog, then saves what it returns.
  void defineProfile();

 protected:
  void refresh() override;

 private:
  QWidget* buildSummary();
  void refreshNotices(QVBoxLayout* box, std::vector<InlineNotice*>& shown,
                      const std::vector<std::pair<QString, int>>& wanted);

  ActsPicker* picker_;
  std::vector<std::string> pickerSelected_;
  std::vector<api::CatalogItem> pickerCandidates_;
  BilledActsList* acts_;
  MoneyInput* overFee_;
  SegmentedChoice* beneficiary_;
  AppSwitchRow* emergency_;
  QWidget* reasonField_;
  AppSelect* reason_;
  AppSwitchRow* estimate_;
  QVBoxLayout* findingsBox_;
  std::vector<InlineNotice*> findings_;
  std::vector<std::pair<QString, int>> findingsShown_;
  QWidget* profilePrompt_;
  QWidget* profileButton_;
  QVBoxLayout* issuesBox_;
  std::vector<InlineNotice*> issues_;
  std::vector<std::pair<QString, int>> issuesShown_;
  AmountLine* ccamTotal_;
  QLabel* grid_;
  AmountLine* overFeeLine_;
  AmountLine* total_;
};

class FollowUpCard : public EditorCard {
  Q_OBJECT

 public:
  explicit FollowUpCard(ProcedureEditorController& controller, QWidget* parent = nullptr);
  TabStops tabStops() const override;
  SegmentedChoice* outcome() const { return outcome_; }
  BoundTextField* notes() const { return notes_; }
  SegmentedChoice* satisfaction() const { return satisfaction_; }

 protected:
  void refresh() override;

 private:
  SegmentedChoice* outcome_;
  BoundTextField* notes_;
  SegmentedChoice* satisfaction_;
};

}  // namespace client::procedure_log
