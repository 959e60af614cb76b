// Where the open chapter stands in the CCAM tree: "Tous les chapitres" then each chapter's
// number from the root, every crumb but the current one opening its chapter, in a row that
// scrolls sideways and starts at its end; under it, for an open chapter, its label and
// its favourite star.
#pragma once

#include <QtWidgets/qwidget.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "api/records.h"

class QScrollArea;

namespace client::procedure_log {

class FavoriteToggle;

class ChapterBreadcrumb : public QWidget {
  Q_OBJECT

 public:
  struct Actions {
    std::function<void(std::optional<std::uint32_t>)> openChapter;
    std::function<void(const api::ReferenceChapter&)> toggleFavorite;
  };
  ChapterBreadcrumb(const std::vector<api::ReferenceChapter>& path, bool favorite, const Actions& actions,
                    QWidget* parent = nullptr);
  QScrollArea* crumbs() const { return scroll_; }
  FavoriteToggle* favoriteToggle() const { return toggle_; }

 private:
  QScrollArea* scroll_;
  FavoriteToggle* toggle_ = nullptr;
};

}  // namespace client::procedure_log
