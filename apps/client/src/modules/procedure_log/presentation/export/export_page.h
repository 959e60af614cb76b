// "Mes données": the page header with its tabs ("Export" on the desktop edition only,
// "Sauvegarde", "Suppression") over the selected tab's content, centred at most 720 wide,
// compact under 560. The export tab's cards follow its controller in place, so that a
// date being typed keeps its field.
#pragma once

#include <QtCore/qpointer.h>
#include <QtWidgets/qwidget.h>

#include <cstdint>
#include <functional>
#include <vector>

class QBoxLayout;
class QLabel;
class QVBoxLayout;

namespace client {
class AppButton;
class AppCard;
class AppCheckboxTile;
class AppTabBar;
class AppTextButton;
class IconTile;
class InlineNotice;
class SegmentedChoice;
}  // namespace client

namespace client::procedure_log {

class BackupController;
class BackupSection;
class EraseController;
class EraseSection;
class ExportController;
class PeriodPicker;

enum class DataTab : std::uint8_t { export_, backup, erase };

// The export tab: period, format, contents (spreadsheet), comparison (with statistics),
// then the patient-data notice, the summary line and "Exporter".
class ExportTab : public QWidget {
  Q_OBJECT

 public:
  ExportTab(ExportController& controller, bool compact, QWidget* parent = nullptr);
  void setCompact(bool compact);

  PeriodPicker* periodPicker() const { return picker_; }
  SegmentedChoice* formatChoice() const { return format_; }
  QLabel* formatDescription() const { return format_text_; }
  AppCard* sectionsCard() const { return sections_card_; }
  const std::vector<AppCheckboxTile*>& sectionTiles() const { return section_tiles_; }
  InlineNotice* sectionsProblem() const { return sections_problem_; }
  AppCard* comparisonCard() const { return comparison_card_; }
  SegmentedChoice* comparisonChoice() const { return comparison_; }
  InlineNotice* patientNotice() const { return patient_notice_; }
  QLabel* summary() const { return summary_; }
  AppButton* exportButton() const { return export_; }

  // "Exporter": the file through the save dialog, then what came of it in a snack bar.
  void exportNow();

 private:
  void refresh();
  void placePicker();
  ExportController& controller_;
  bool compact_;
  QVBoxLayout* period_body_ = nullptr;
  PeriodPicker* picker_ = nullptr;
  SegmentedChoice* format_ = nullptr;
  IconTile* format_icon_ = nullptr;
  QLabel* format_text_ = nullptr;
  AppCard* sections_card_ = nullptr;
  std::vector<AppCheckboxTile*> section_tiles_;
  InlineNotice* sections_problem_ = nullptr;
  AppCard* comparison_card_ = nullptr;
  SegmentedChoice* comparison_ = nullptr;
  InlineNotice* patient_notice_ = nullptr;
  QBoxLayout* footer_ = nullptr;
  QLabel* summary_ = nullptr;
  AppButton* export_ = nullptr;
};

class ExportView : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kWideFrom = 560;
  // Null sections are left out (their tabs too).
  ExportView(ExportController& exports, BackupController* backup, EraseController* erase, bool desktop,
             std::function<void()> openComputer, QWidget* parent = nullptr);

  DataTab tab() const { return tab_; }
  void selectTab(DataTab tab);
  bool compact() const { return compact_; }
  AppTabBar* tabBar() const { return tabs_; }
  ExportTab* exportTab() const { return export_tab_; }
  BackupSection* backupSection() const { return backup_section_; }
  EraseSection* eraseSection() const { return erase_section_; }
  // The mobile edition's note on the backup tab, with "En savoir plus".
  QWidget* elsewhereNote() const { return elsewhere_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void arrange(bool compact);
  void showTabs();
  ExportController& exports_;
  BackupController* backup_;
  EraseController* erase_;
  bool desktop_;
  DataTab tab_;
  bool compact_ = false;
  bool arranged_ = false;
  QWidget* page_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  QWidget* header_ = nullptr;
  AppTabBar* tabs_ = nullptr;
  QWidget* elsewhere_ = nullptr;
  ExportTab* export_tab_ = nullptr;
  BackupSection* backup_section_ = nullptr;
  EraseSection* erase_section_ = nullptr;
  QWidget* export_page_ = nullptr;
  QWidget* backup_page_ = nullptr;
  QWidget* erase_page_ = nullptr;
};

// The route's page: the view over the three route controllers, the edition read once.
class ExportPage : public QWidget {
  Q_OBJECT

 public:
  ExportPage(ExportController& exports, BackupController* backup, EraseController* erase, bool desktop,
             QWidget* parent = nullptr);
  ExportView* view() const { return view_; }

 private:
  ExportView* view_;
};

}  // namespace client::procedure_log
