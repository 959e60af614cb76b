// The CCAM page's list column: the search field, the result count or the open chapter's
// breadcrumb, then the favourite chapters (at the root), the sub-chapters and the acts,
// or the state that stands in for them (an error, loading, no result).
#pragma once

#include <QtWidgets/qwidget.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "api/records.h"

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace client {
class SearchField;
}

namespace client::procedure_log {

class ActRowsView;
class CcamExplorerController;
class ChapterBreadcrumb;
class FavoriteChaptersController;

class ActList : public QWidget {
  Q_OBJECT

 public:
  struct Actions {
    std::function<void(std::optional<std::uint32_t>)> openChapter;
    std::function<void(const std::string&)> openAct;
    std::function<void(const std::string&)> toggleAct;
    std::function<void(const api::ReferenceChapter&)> toggleFavorite;
    std::function<bool(const std::string&)> inSimulation;
  };
  ActList(CcamExplorerController& explorer, FavoriteChaptersController& favorites, Actions actions,
          QWidget* parent = nullptr);

  SearchField* searchField() const { return search_; }
  ActRowsView* rowsView() const { return rows_; }
  ChapterBreadcrumb* breadcrumb() const { return breadcrumb_; }
  // The count of results, empty when none is shown.
  QString caption() const;
  // What stands in the content: the rows, or the state shown instead.
  QWidget* content() const;

  // Shows the controllers' state again.
  void refresh();

 private:
  void refreshHeader();
  void refreshContent();
  void showState(QWidget* state);

  CcamExplorerController& explorer_;
  FavoriteChaptersController& favorites_;
  Actions actions_;
  SearchField* search_;
  QVBoxLayout* header_;
  QLabel* caption_;
  ChapterBreadcrumb* breadcrumb_ = nullptr;
  QString crumbsKey_;
  QStackedWidget* content_;
  ActRowsView* rows_;
  QWidget* state_ = nullptr;
  QString stateKey_;
};

}  // namespace client::procedure_log
