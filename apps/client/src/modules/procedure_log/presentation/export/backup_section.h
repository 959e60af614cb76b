// The backup tab: a card to create a backup (sealed with a password or a plain workbook)
// and one to import a backup file, with their dialogs. A password goes from its field into
// a secret once; the fields' texts are overwritten as the dialog lets them go.
#pragma once

#include <QtWidgets/qwidget.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <variant>

#include "api/secret.h"
#include "design_system/overlays.h"
#include "modules/procedure_log/presentation/export/backup_controller.h"

class QLabel;

namespace client {
class AppButton;
class IconTile;
class InlineNotice;
class PasswordField;
class SegmentedChoice;
}  // namespace client

namespace client::procedure_log {

// Whether the text is shorter than `minimum` user-perceived characters.
bool passwordTooShort(const QString& password, std::uint32_t minimum);

// "Protéger la sauvegarde": a new password twice.
class NewPasswordDialog : public AppDialog {
  Q_OBJECT

 public:
  NewPasswordDialog(QWidget* parent, std::uint32_t minimum);
  ~NewPasswordDialog() override;
  PasswordField* passwordField() const { return first_; }
  PasswordField* confirmField() const { return second_; }
  // Closes with the password when both rules hold; else shows why and stays.
  void submit();
  // The password taken at submission; none when cancelled.
  std::optional<api::SecretText> takePassword() { return std::exchange(password_, std::nullopt); }

 private:
  void refreshErrors();
  std::uint32_t minimum_;
  PasswordField* first_;
  PasswordField* second_;
  bool attempted_ = false;
  bool revealed_ = false;
  std::optional<api::SecretText> password_;
};

// What one import attempt came to: imported, a message to show in the dialog (a wrong
// password), or a failure that closes it.
struct ImportImported {};
using ImportAttempt = std::variant<ImportImported, QString, BackupFailure>;
using ImportAction = std::function<void(api::SecretText password, std::function<void(ImportAttempt)> answer)>;

// "Sauvegarde protégée": the password of a sealed backup, tried while the dialog stays.
class UnlockDialog : public AppDialog {
  Q_OBJECT

 public:
  UnlockDialog(QWidget* parent, ImportAction action);
  ~UnlockDialog() override;
  PasswordField* passwordField() const { return field_; }
  void submit();
  // The failure that closed the dialog, if one did.
  const std::optional<BackupFailure>& failure() const { return failure_; }

 private:
  ImportAction action_;
  PasswordField* field_;
  bool busy_ = false;
  bool revealed_ = false;
  std::optional<BackupFailure> failure_;
};

// The dialogs, each answering once through `done`.
void confirmPlaintextBackup(QWidget* context, std::function<void(bool)> done);
void askNewBackupPassword(QWidget* context, std::uint32_t minimum,
                          std::function<void(std::optional<api::SecretText>)> done);
// True once imported; false when cancelled; the failure that closed it.
void askBackupPassword(QWidget* context, ImportAction action, std::function<void(result::Result<bool, BackupFailure>)> done);
void showImportReport(QWidget* context, const api::BackupImportReport& report);

class BackupSection : public QWidget {
  Q_OBJECT

 public:
  BackupSection(BackupController& controller, bool compact, std::function<void()> afterImport,
                QWidget* parent = nullptr);
  void setCompact(bool compact);

  SegmentedChoice* formatChoice() const { return format_; }
  QLabel* formatDescription() const { return format_text_; }
  InlineNotice* plainNotice() const { return plain_notice_; }
  AppButton* createButton() const { return create_; }
  AppButton* importButton() const { return import_; }

  void createNow();
  void importNow();

 private:
  void refresh();
  void say(const QString& message);
  BackupController& controller_;
  std::function<void()> after_import_;
  SegmentedChoice* format_;
  IconTile* format_icon_;
  QLabel* format_text_;
  InlineNotice* plain_notice_;
  AppButton* create_;
  AppButton* import_;
};

}  // namespace client::procedure_log
