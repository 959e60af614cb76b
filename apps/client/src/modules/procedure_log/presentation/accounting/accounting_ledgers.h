// The read-only views of an accounting report: the period's statement, the payments
// received in the period, the recap of its groups and the detail of every procedure.
// A small ledger kit (columns, cells, head, borders) paints the tables; below the width a
// table needs, the same figures are drawn as cards. The detail is one list view whose
// delegate paints the visible items only.
#pragma once

#include <QtCore/qabstractitemmodel.h>
#include <QtWidgets/qstyleditemdelegate.h>
#include <QtWidgets/qwidget.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "api/records.h"
#include "design_system/layout.h"

class QListView;
class QVBoxLayout;

namespace client {
class AmountLine;
}

namespace client::procedure_log {

struct LedgerStyles;

struct LedgerColumn {
  QString label;
  std::optional<int> width;  // logical pixels; none: stretched by `flex`
  int flex = 1;
  bool numeric = false;  // right-aligned
};

struct LedgerColumns {
  std::vector<LedgerColumn> columns;
  // The widths (160 for a stretched column), 12 per gap, 24 of margins; logical pixels.
  int minWidth() const;
  // Each column's cell inside a row of `row`'s geometry (device pixels).
  std::vector<QRect> cells(const QRect& row) const;
};

// The over-fee (with `first` as its label), CCAM, total, [rate, clinic fee, net,] to collect.
LedgerColumns amountColumns(const QString& first, bool withRates);
// One rate, or both joined by " à ".
QString rateText(std::uint16_t low, std::uint16_t high);
// The texts of the amount columns, in their order; an empty text where a figure is not known.
std::vector<QString> amountFigures(const api::AccountingReport& report, std::optional<std::int64_t> overFee,
                                   std::int64_t ccam, std::int64_t total, const QString& rate, std::int64_t redevance,
                                   std::int64_t net, std::int64_t toCollect);
std::vector<QString> amountFigures(const api::AccountingReport& report, const api::AccountingTotals& totals,
                                   const QString& rate);
// The report has clinic-fee columns (its highest rate is above zero).
bool showsRates(const api::AccountingReport& report);

// The muted panel of a period's or group's totals.
class TotalsPanel : public InsetPanel {
  Q_OBJECT

 public:
  TotalsPanel(const api::AccountingTotals& totals, bool priced, const QString& rate, bool showRates,
              QWidget* parent = nullptr);
  // Each line's label and amount, in order.
  std::vector<std::pair<QString, QString>> lines() const;

 private:
  std::vector<AmountLine*> lines_;
  std::vector<QString> labels_;
};

// "Synthèse de la période" with its "Modifier la redevance" action.
QWidget* accountingStatement(const api::AccountingReport& report, std::function<void()> onEditRedevance,
                             QWidget* parent = nullptr);
// "Encaissements de la période".
QWidget* receiptsCard(const api::AccountingReceipts& receipts, QWidget* parent = nullptr);

// A painted ledger table: a head, rows and an optional total line.
class LedgerTable : public QWidget {
  Q_OBJECT

 public:
  struct Line {
    std::vector<QString> cells;
    bool strong = false;
  };
  LedgerTable(LedgerColumns columns, std::vector<Line> rows, std::optional<Line> total, QWidget* parent = nullptr);
  const std::vector<Line>& rows() const { return rows_; }
  const std::optional<Line>& total() const { return total_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  LedgerColumns columns_;
  std::vector<Line> rows_;
  std::optional<Line> total_;
};

// The recap tab: the groups as a table from its minimum width, else as cards.
class PeriodRecap : public QWidget {
  Q_OBJECT

 public:
  explicit PeriodRecap(const api::AccountingReport& report, QWidget* parent = nullptr);
  bool tableForm() const { return table_ != nullptr; }
  const LedgerColumns& columns() const { return columns_; }
  // The figures shown for each group, in order, whatever the form (amounts only).
  std::vector<std::vector<QString>> groupFigures() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void build(bool table);
  api::AccountingReport report_;
  LedgerColumns columns_;
  QVBoxLayout* box_;
  QWidget* content_ = nullptr;
  LedgerTable* table_ = nullptr;
  std::vector<TotalsPanel*> cards_;
};

// The detail's items: a head (table form), then each group followed by its rows.
class AccountingEntriesModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum class Kind : std::uint8_t { head, group, row };
  struct Item {
    Kind kind;
    std::uint32_t group;
    std::uint32_t row;
  };
  using QAbstractListModel::QAbstractListModel;
  void setReport(const api::AccountingReport* report, bool tableForm);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  const Item* item(int row) const;
  const api::AccountingReport* report() const { return report_; }
  bool tableForm() const { return table_; }

 private:
  const api::AccountingReport* report_ = nullptr;
  bool table_ = true;
  std::vector<Item> items_;
};

class AccountingEntriesDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit AccountingEntriesDelegate(QObject* parent = nullptr);
  ~AccountingEntriesDelegate() override;
  // The model, its columns and the view's width, which the cards' heights follow; the
  // styles are resolved again.
  void setLayout(const AccountingEntriesModel* model, LedgerColumns columns, LedgerColumns groupColumns, int width);
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;
  // Every text the item shows, in reading order.
  QStringList texts(const AccountingEntriesModel::Item& item) const;
  // The height of an item at `width` (device pixels).
  int heightOf(const AccountingEntriesModel::Item& item, int width) const;
  // The height of every item at the laid-out width.
  int totalHeight() const;

 private:
  const LedgerStyles& styles() const;
  const AccountingEntriesModel* model_ = nullptr;
  mutable std::unique_ptr<LedgerStyles> styles_;
  mutable std::vector<int> cardHeights_;  // at `width_`, once counted
  LedgerColumns columns_;
  LedgerColumns groupColumns_;
  int width_ = 0;
};

// The detail tab: every procedure by group, as a table from its minimum width, else as cards.
class AccountingEntries : public QWidget {
  Q_OBJECT

 public:
  explicit AccountingEntries(QWidget* parent = nullptr);
  // The report stays the caller's and outlives the view's use of it. The list is built
  // once the widget has its width (a table or cards): not at every width a layout passes
  // through on the way.
  void setReport(const api::AccountingReport& report);
  bool tableForm() const { return model_->tableForm(); }
  const LedgerColumns& columns() const { return columns_; }
  QListView* view() const { return view_; }
  AccountingEntriesModel* model() const { return model_; }
  AccountingEntriesDelegate* delegate() const { return delegate_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void arrangeSoon();
  void arrange();
  const api::AccountingReport* report_ = nullptr;
  LedgerColumns columns_;
  LedgerColumns groupColumns_;
  QListView* view_;
  AccountingEntriesModel* model_;
  AccountingEntriesDelegate* delegate_;
  int laidOutWidth_ = -1;
  bool arrangePending_ = false;
};

}  // namespace client::procedure_log
