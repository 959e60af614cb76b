// The CCAM explorer's rows, one view for a whole list: section headings, chapter rows
// (number and act count over the label, the favourite star, a chevron) and act rows (the
// code in its column, the label, the "Complément" badge, the price and the simulation
// toggle). The delegate paints them and reports presses on the star, on the toggle and on
// the rest of a row; what a row shows comes from the owner's callbacks at paint time.
#pragma once

#include <QtCore/qabstractitemmodel.h>
#include <QtWidgets/qlistview.h>
#include <QtWidgets/qstyleditemdelegate.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/records.h"

namespace client::procedure_log {

struct ActRowEntry {
  enum class Kind : std::uint8_t { heading, chapter, act };
  Kind kind = Kind::act;
  QString title;     // the heading, the chapter's label or the act's label
  QString overline;  // a chapter's number and act count
  std::string code;  // an act's code
  std::optional<api::ReferenceChapter> chapter;
  bool complement = false;
  std::optional<QString> price;

  static ActRowEntry heading(const QString& text);
  static ActRowEntry ofChapter(const api::ReferenceChapter& chapter);
  static ActRowEntry ofAct(const api::ReferenceAct& act);
  static ActRowEntry ofSummary(const api::ReferenceActSummary& act);
};

class ActRowsModel : public QAbstractListModel {
  Q_OBJECT

 public:
  using QAbstractListModel::QAbstractListModel;
  // Rows of the same kinds and codes as before only repaint, so the view keeps its place.
  void setEntries(std::vector<ActRowEntry> entries);
  const std::vector<ActRowEntry>& entries() const { return entries_; }
  const ActRowEntry* entry(int row) const;
  // The row of an act, none when not listed.
  std::optional<int> rowOfAct(const std::string& code) const;
  // Repaints every row (a favourite or the simulation changed).
  void refreshAll();

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  std::vector<ActRowEntry> entries_;
};

class ActRowDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  // What rows show beyond their entry.
  struct State {
    std::function<bool(std::uint32_t chapter)> favorite;
    std::function<bool(const std::string& code)> inSimulation;
    std::function<bool(const std::string& code)> selected;
  };
  ActRowDelegate(State state, bool compact, QObject* parent = nullptr);

  // The trailing button of a row: the star of a chapter (before its chevron), the toggle of an act.
  QRect buttonRect(const QRect& row, bool chapter) const;
  int heightOf(const ActRowEntry& entry, int width) const;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 signals:
  void favoriteToggled(const api::ReferenceChapter& chapter);
  void actToggled(const std::string& code);
  void chapterOpened(std::uint32_t chapter);
  void actOpened(const std::string& code);

 protected:
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

 private:
  void measure();
  int textWidth(const ActRowEntry& entry, int width) const;

  State state_;
  bool compact_;
  int body_ = 0;
  int dense_ = 0;
  int overline_ = 0;
  int caption_ = 0;
  int badge_ = 0;
};

// A list view of act rows: rows of their own height, relaid out at each width, no
// selection of its own (the explorer's selection is painted), its rows tappable.
class ActRowsView : public QListView {
  Q_OBJECT

 public:
  ActRowsView(ActRowDelegate::State state, bool compact, QWidget* parent = nullptr);
  ActRowsModel& rows() { return model_; }
  ActRowDelegate& delegate() { return *delegate_; }
  // Scrolls the act's row into the middle of the view.
  void centreOn(const std::string& code);
  // The press of a row's body, for tests and the keyboard.
  void activate(int row);

 private:
  ActRowsModel model_;
  ActRowDelegate* delegate_;
};

}  // namespace client::procedure_log
