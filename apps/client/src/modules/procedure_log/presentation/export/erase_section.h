// The erase tab: what there is to erase as ticked tiles in a danger card, and the erase
// flow (preview, confirmation, PIN, result). An erasure reaches every paired device.
#pragma once

#include <QtWidgets/qwidget.h>

#include <functional>
#include <map>
#include <vector>

#include "api/records.h"
#include "modules/procedure_log/presentation/export/erase_controller.h"

class QLabel;

namespace client {
class AppButton;
class AppCheckboxTile;
class InlineNotice;
}  // namespace client

namespace client::procedure_log {

// The dialogs, each answering once.
void confirmErase(QWidget* context, const api::EraseReport& preview, std::function<void(bool)> done);
void showEraseReport(QWidget* context, const api::EraseReport& report);

class EraseSection : public QWidget {
  Q_OBJECT

 public:
  EraseSection(EraseController& controller, bool compact, std::function<void()> refreshPreview,
               QWidget* parent = nullptr);
  void setCompact(bool compact);

  QWidget* spinner() const { return spinner_; }
  InlineNotice* loadError() const { return error_; }
  QWidget* choices() const { return choices_; }
  AppCheckboxTile* proceduresTile() const { return procedures_; }
  AppCheckboxTile* templatesTile() const { return templates_; }
  AppCheckboxTile* profileTile() const { return profile_; }
  AppCheckboxTile* catalogTile(api::CatalogKind kind) const { return kinds_.at(kind); }
  AppButton* eraseButton() const { return erase_; }

  // "Effacer les données…".
  void eraseNow();

 private:
  void refresh();
  void say(const QString& message);
  EraseController& controller_;
  std::function<void()> refresh_preview_;
  QWidget* spinner_;
  InlineNotice* error_;
  QWidget* choices_;
  AppCheckboxTile* procedures_;
  AppCheckboxTile* templates_;
  AppCheckboxTile* profile_;
  std::map<api::CatalogKind, AppCheckboxTile*> kinds_;
  AppButton* erase_;
};

}  // namespace client::procedure_log
