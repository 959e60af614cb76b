// The sync status line of the sidebar and of the settings' sync card: a coloured dot and
// one line of text, with every detail in its tooltip and accessible label.
#pragma once

#include <QtWidgets/qwidget.h>

#include <optional>

#include "api/records.h"
#include "design_system/palette.h"

class QLabel;

namespace client {

// What a sync status reads as: the dot's colour and the lines (the first is shown).
struct SyncStatusText {
  Argb color = 0;
  QStringList lines;
  QString tooltip() const { return lines.join(QLatin1Char('\n')); }
  QString accessibleLabel() const { return lines.join(QStringLiteral(". ")); }
};

// No status reads as sync switched off.
SyncStatusText syncStatusText(const std::optional<api::SyncStatus>& status, const AppPalette& palette);

class SyncStatusLabel : public QWidget {
  Q_OBJECT

 public:
  explicit SyncStatusLabel(QWidget* parent = nullptr);
  void setStatus(const std::optional<api::SyncStatus>& status);
  const SyncStatusText& text() const { return text_; }
  QString shownText() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();
  std::optional<api::SyncStatus> status_;
  SyncStatusText text_;
};

}  // namespace client
