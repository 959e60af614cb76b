// "Encaissements": one search field for an amount received or a name, the entries
// awaiting payment (the matched ones first), the open entry beside them with its
// figures, its priced acts and a payment form filled in advance, and the payments
// recorded during the visit, each of which can be undone. The view follows the route's
// `CollectionController`.
#pragma once

#include <QtCore/qpointer.h>
#include <QtWidgets/qwidget.h>

#include <optional>
#include <string>

#include "design_system/overlays.h"
#include "modules/procedure_log/presentation/collection/collection_controller.h"
#include "modules/procedure_log/presentation/common/page_header_slot.h"

class QStackedWidget;
class QVBoxLayout;

namespace client {
class AppChip;
class AppDialog;
class EmptyState;
class InlineNotice;
class PanelHeader;
class ProgressSpinner;
class SearchField;
class SidePanelLayout;
}  // namespace client

namespace client::procedure_log {

class CollectionListModel;
class CollectionTileDelegate;
class HighlightListView;
class PaymentComposer;
class PaymentSuggestionChips;
class PaymentSummaryPanel;

// The priced acts of the open entry under "Actes CCAM", then its over-fee; a warning
// when they could not be loaded; nothing before they are, or without any act.
class CollectionActs : public QWidget {
  Q_OBJECT

 public:
  explicit CollectionActs(QWidget* parent = nullptr);
  void setActs(const std::optional<std::vector<api::PricedAct>>& acts,
               const std::optional<api::CallError>& error, std::int64_t overFeeCents);

 private:
  QVBoxLayout* rows_;
  std::optional<std::vector<api::PricedAct>> shownActs_;
  std::optional<std::string> shownError_;
  std::int64_t shownOverFee_ = -1;
};

// The open entry: its figures, acts, suggested amounts and payment form.
class CollectionPanel : public QWidget {
  Q_OBJECT

 public:
  CollectionPanel(CollectionController& controller, QWidget* parent = nullptr);
  const std::string& procedureId() const { return procedureId_; }
  void refresh();
  PaymentComposer* composer() const { return composer_; }
  PaymentSuggestionChips* chips() const { return chips_; }
  PaymentSummaryPanel* summary() const { return summary_; }
  CollectionActs* acts() const { return acts_; }
  InlineNotice* fullNotice() const { return full_; }

 signals:
  void closeRequested();
  void submitRequested();

 private:
  CollectionController& controller_;
  std::string procedureId_;
  PanelHeader* header_;
  PaymentSummaryPanel* summary_;
  CollectionActs* acts_;
  InlineNotice* full_;
  PaymentSuggestionChips* chips_;
  PaymentComposer* composer_ = nullptr;
};

class CollectionView : public QWidget {
  Q_OBJECT

 public:
  explicit CollectionView(CollectionController& controller, QWidget* parent = nullptr);

  SearchField* search() const { return search_; }
  HighlightListView* list() const { return list_; }
  CollectionListModel* model() const { return model_; }
  CollectionPanel* panel() const { return panel_; }
  AppChip* sessionChip() const { return chip_; }
  InlineNotice* notice() const { return notice_; }
  EmptyState* emptyState() const { return empty_; }
  QStackedWidget* content() const { return content_; }
  AppDialog* sessionDialog() const { return dialog_; }
  QString subtitle() const { return header_.subtitle(); }

  // The page's actions; failures show in a transient message.
  void submit();
  void close();
  void clearSearch();
  void undo(const RecordedPayment& payment);
  void openSession();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  void rebuildHeader();
  void rebuildChip();
  void showContent();
  void showPanel();

  CollectionController& controller_;
  SidePanelLayout* split_;
  QVBoxLayout* column_;
  PageHeaderSlot header_{QStringLiteral("Encaissements"), QStringLiteral("collection.header")};
  bool compact_ = false;
  SearchField* search_;
  QWidget* chipRow_;
  AppChip* chip_ = nullptr;
  QString chipLabel_;
  InlineNotice* notice_;
  QStackedWidget* content_;
  ProgressSpinner* spinner_;
  EmptyState* empty_ = nullptr;
  QString emptyKey_;
  HighlightListView* list_;
  CollectionListModel* model_;
  CollectionTileDelegate* delegate_;
  std::uint64_t shownListing_ = 0;
  std::optional<std::string> shownHighlight_;
  QPointer<CollectionPanel> panel_;
  QPointer<AppDialog> dialog_;
};

// The route's page: the view over the route's controller.
class CollectionPage : public QWidget {
  Q_OBJECT

 public:
  explicit CollectionPage(QWidget* parent = nullptr);
  CollectionView* view() const { return view_; }

 private:
  CollectionView* view_;
};

}  // namespace client::procedure_log
