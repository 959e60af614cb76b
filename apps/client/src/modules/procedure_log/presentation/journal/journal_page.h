// The journal's page ("Journal des interventions"): the toolbar with the search, quick
// filters, templates and creation buttons, the active filters, the entries as a table on
// wide windows and as cards below 700, and the open entry's editor beside them.
#pragma once

#include <QtCore/qpointer.h>
#include <QtCore/qvariantanimation.h>
#include <QtWidgets/qwidget.h>

#include <optional>

#include "design_system/actions.h"
#include "design_system/layout.h"
#include "modules/procedure_log/presentation/journal/journal_controller.h"
#include "modules/procedure_log/presentation/journal/table/journal_columns_controller.h"

class QStackedWidget;
class QVBoxLayout;

namespace client {
class SearchField;
class SidePanelLayout;
}  // namespace client

namespace client::procedure_log {

class ProcedureTable;
class ProcedureList;

// The suggested name of a template made from `input`: its surgery types, then its
// pathologies, by their labels in the store.
QString suggestedTemplateName(const api::ProcedureInput& input, const CatalogStore& catalogs);

// Asks a template's name; `done` gets none when dismissed.
void askTemplateName(QWidget* context, const QString& suggestion, std::function<void(std::optional<QString>)> done);

// Opens the compact filter sheet.
void showJournalFilterSheet(QWidget* context, JournalController& journal);

// The header of one filter's section in the compact filter sheet, a row 48 high: the
// filter's label, the active filter's summary in the primary colour (one line, cut
// short), and a chevron that turns half a turn while the section is open. Built anew
// on every change of the sheet: `wasOpen` is what the previous header showed, from
// which the chevron turns.
class FilterSectionHeader : public ExpandableHeader {
  Q_OBJECT

 public:
  FilterSectionHeader(const QString& label, const QString& summary, bool open, bool wasOpen,
                      QWidget* parent = nullptr);
  QString label() const { return label_; }
  QString summary() const { return summary_; }
  bool isOpen() const override { return open_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString label_;
  QString summary_;
  bool open_;
  QVariantAnimation turn_;
  double angle_;
};

class JournalView : public QWidget {
  Q_OBJECT

 public:
  JournalView(JournalController& journal, JournalColumnsController& columns, std::optional<QString> routeFilter,
              QWidget* parent = nullptr);

  enum class Mode : std::uint8_t { compact, narrow, wide };
  Mode mode() const { return mode_; }
  static Mode modeOf(double logicalWidth);
  ProcedureTable* table() const { return table_; }
  ProcedureList* list() const { return list_; }
  SearchField* searchField() const { return search_; }
  SidePanelLayout* sides() const { return sides_; }

  // The page's actions, each reporting its failure as a transient message.
  void newEntry();
  void duplicateLast();
  void changeColumns(const std::function<void(JournalColumnsController&, Reply<void>)>& change);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void followWidth();
  void rebuildToolbar();
  void refreshFilters();
  // Tab goes as the eye does: the toolbar's actions, the search, the quick filters, the
  // columns menu, the active filters, then the table or the list (the quick filters are
  // made again on every change, which would put them last).
  void orderTabStops();
  void refreshContent();
  void refreshEditor();
  void report(const api::CallError& error);
  QWidget* quickFilters();
  QWidget* activeFilters();
  QWidget* templatesMenu(bool compact);
  template <class T>
  Reply<T> reporting(std::function<void(T)> then = {});
  Reply<void> reported(std::function<void()> then = {});

  JournalController& journal_;
  JournalColumnsController& columns_;
  Mode mode_ = Mode::wide;
  bool built_ = false;
  QWidget* main_;
  // The wide toolbar's line of search, quick filters and columns menu: the search gives up
  // width (down to 240) before the quick filters lose their last chip's end.
  QWidget* searchLine_ = nullptr;
  void fitSearch();
  QVBoxLayout* column_;
  SidePanelLayout* sides_;
  QWidget* toolbar_ = nullptr;
  QWidget* compactFilters_ = nullptr;
  QWidget* inlineFilters_ = nullptr;
  QWidget* inlineActive_ = nullptr;
  SearchField* search_ = nullptr;
  QString searchText_;
  QStackedWidget* content_;
  QWidget* spinner_;
  QWidget* message_ = nullptr;
  ProcedureTable* table_;
  ProcedureList* list_;
  QPointer<ProcedureEditorController> shownEditor_;
  QPointer<QWidget> panel_;
};

// The route's page: the view over the page's two controllers.
class JournalPage : public QWidget {
  Q_OBJECT

 public:
  JournalPage(std::optional<QString> routeFilter, QWidget* parent);
  JournalView* view() const { return view_; }

 private:
  JournalView* view_;
};

}  // namespace client::procedure_log
