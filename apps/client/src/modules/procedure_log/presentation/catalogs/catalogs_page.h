// "Référentiels": the six user lists behind chips with their active counts, the selected
// list in a card (filter, archived switch, one view whose delegate paints the rows, and a
// menu per row), and on the acts list the billing profile and the coding reference in
// force. Changes run through the controller; a failure shows as a message while the page
// is shown.
#pragma once

#include <QtCore/qpointer.h>
#include <QtWidgets/qwidget.h>

#include <optional>
#include <vector>

#include "api/client.h"
#include "api/records.h"

class QLabel;
class QListView;

namespace client {
class AppButton;
class AppCard;
class AppCheckbox;
class AppChip;
class AppMenu;
class SearchField;
}  // namespace client

namespace client::procedure_log {

class CatalogItemsModel;
class CatalogRowDelegate;
class CatalogsController;
class MergeDialog;

class CatalogsPage : public QWidget {
  Q_OBJECT

 public:
  explicit CatalogsPage(CatalogsController& controller, QWidget* parent = nullptr);

  CatalogsController& controller() const { return controller_; }
  const std::vector<AppChip*>& kindChips() const { return chips_; }
  SearchField* filterField() const { return filter_; }
  AppCheckbox* archivedBox() const { return archived_box_; }
  QListView* list() const { return list_; }
  CatalogItemsModel* model() const { return model_; }
  CatalogRowDelegate* delegate() const { return delegate_; }
  QLabel* emptyNote() const { return empty_; }
  QLabel* archivedCaption() const { return archived_caption_; }
  AppButton* addButton() const { return add_; }
  AppCard* listCard() const { return list_card_; }
  QWidget* referenceCard() const { return reference_card_; }
  QLabel* referenceTitle() const { return reference_title_; }
  QLabel* referenceDetail() const { return reference_detail_; }
  AppButton* resetButton() const { return reset_; }

  // The row's menu ("Modifier", "Utiliser le libellé officiel", "Fusionner avec…",
  // "Archiver" or "Restaurer", "Supprimer"), opened at `globalPos`.
  AppMenu* openMenu(int row, const QPoint& globalPos);
  // "Ajouter": the dialog of the selected list, its label the filter's trimmed text.
  void add();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* buildContent();
  QWidget* buildReferenceCard();
  void refresh();
  void refreshChips();
  void refreshReference();
  void selectKind(api::CatalogKind kind);
  void sizeList();

  void edit(const api::CatalogItem& item);
  void merge(const api::CatalogItem& item);
  // A change's end: its failure as a message while the page is shown.
  std::function<void(std::optional<api::CallError>)> reporting();
  void say(const QString& message);

  CatalogsController& controller_;
  std::vector<AppChip*> chips_;
  QWidget* chip_box_ = nullptr;
  std::optional<api::CatalogKind> chips_kind_;
  std::vector<std::size_t> chip_counts_;
  QWidget* billing_card_ = nullptr;
  QWidget* reference_card_ = nullptr;
  QWidget* reference_body_ = nullptr;
  QLabel* reference_icon_ = nullptr;
  QLabel* reference_title_ = nullptr;
  QLabel* reference_detail_ = nullptr;
  AppButton* reset_ = nullptr;
  AppCard* list_card_ = nullptr;
  AppButton* add_ = nullptr;
  SearchField* filter_ = nullptr;
  AppCheckbox* archived_box_ = nullptr;
  QListView* list_ = nullptr;
  CatalogItemsModel* model_ = nullptr;
  CatalogRowDelegate* delegate_ = nullptr;
  QLabel* empty_ = nullptr;
  QLabel* archived_caption_ = nullptr;
  QPointer<MergeDialog> merging_;
};

}  // namespace client::procedure_log
