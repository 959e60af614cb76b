// The page a logbook destination shows until its screen is part of the application: its
// title and a short note, nothing to act on.
#pragma once

#include <QtWidgets/qwidget.h>

namespace client::procedure_log {

class PlaceholderPage : public QWidget {
  Q_OBJECT

 public:
  PlaceholderPage(const QString& title, const QString& note, QWidget* parent = nullptr);
};

}  // namespace client::procedure_log
