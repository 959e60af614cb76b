// The column filters: the header's filter button, the menu it opens (the period presets
// for the date, the values of the column with their counts otherwise) and the values
// panel inside it.
#pragma once

#include <QtCore/qpointer.h>
#include <QtCore/qvariantanimation.h>
#include <QtWidgets/qwidget.h>

#include <optional>
#include <vector>

#include "api/client.h"
#include "api/records.h"
#include "modules/procedure_log/presentation/journal/journal_filter.h"
#include "design_system/actions.h"
#include "design_system/forms.h"
#include "design_system/overlays.h"
#include "modules/procedure_log/presentation/journal/table/journal_glyphs.h"

class QGraphicsOpacityEffect;
class QVBoxLayout;


namespace client::procedure_log {

class JournalController;

// A column's values with their counts, asked once when the panel is made; the check
// marks follow the controller. More than 8 values bring a search field.
class JournalValuesPanel : public MenuPanel {
  Q_OBJECT

 public:
  static constexpr std::size_t kSearchAbove = 8;

  JournalValuesPanel(JournalFilter filter, JournalController& journal, QWidget* parent = nullptr);
  SearchField* searchField() const { return search_; }
  AppTextButton* clearButton() const { return clear_; }
  std::vector<MenuRow*> valueRows() const;

 private:
  void answered(api::CallResult<std::vector<api::ColumnFacet>> facets);
  void showValues();
  void refreshMarks();

  JournalFilter filter_;
  api::JournalColumn column_;
  JournalController& journal_;
  QVBoxLayout* body_;
  SearchField* search_ = nullptr;
  QWidget* rows_ = nullptr;
  AppTextButton* clear_;
  std::optional<std::vector<api::ColumnFacet>> facets_;
  std::vector<std::pair<MenuRow*, api::ColumnFacet>> shown_;
};

// The filter's menu; it deletes itself once closed.
AppMenu* makeJournalFilterMenu(JournalFilter filter, JournalController& journal, QWidget* parent);

// The header's funnel, a Tab stop of its own: bold and in the primary colour while its
// filter is active, fully opaque while active, open, focused or while the header is
// hovered, else faint; the opacity
// fades to its new value over 120 ms.
class JournalFilterButton : public GlyphButton {
  Q_OBJECT

 public:
  JournalFilterButton(JournalFilter filter, JournalController& journal, QWidget* parent = nullptr);
  void setHeaderHovered(bool hovered);
  // The opacity the button is going to; `shownOpacity` is the one drawn now.
  double opacity() const;
  double shownOpacity() const;
  AppMenu* openMenu() const { return menu_; }

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void refresh();
  JournalFilter filter_;
  JournalController& journal_;
  bool headerHovered_ = false;
  QPointer<AppMenu> menu_;
  QGraphicsOpacityEffect* effect_;
  QVariantAnimation fade_;
};

}  // namespace client::procedure_log
