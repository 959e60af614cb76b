// "À traiter": the entries that need attention by category, and the open entry beside
// them in a focused editor that shows only the cards its items concern, with the way on
// to the next entry. The view follows the page's `TodoController`.
#pragma once

#include <QtCore/qpointer.h>
#include <QtWidgets/qwidget.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/session/app_session.h"
#include "modules/procedure_log/presentation/common/highlight_list_view.h"
#include "modules/procedure_log/presentation/common/page_header_slot.h"
#include "modules/procedure_log/presentation/todo/todo_controller.h"

class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class QHBoxLayout;

namespace client {
class AppButton;
class AppTextButton;
class EmptyState;
class PageHeader;
class ProgressSpinner;
class SidePanelLayout;
}  // namespace client

namespace client::procedure_log {

class TodoListModel;
class TodoTileDelegate;

class ProcedureEditorPanel;
class EditorCard;

// The editor card of one section of the open entry.
using TodoCardMaker = std::function<EditorCard*(TodoSection section, ProcedureEditorController& editor)>;
// The entry editor's cards: billing, payments, follow-up.
EditorCard* todoCard(TodoSection section, ProcedureEditorController& editor);

// The open entry's panel: the focused editor (or the whole entry) and the footer.
class TodoPanel : public QWidget {
  Q_OBJECT

 public:
  TodoPanel(TodoController& controller, const TodoCardMaker& cards, AppSession* session, QWidget* parent = nullptr);
  ~TodoPanel() override;
  // Shows what the controller holds now; the cards stay, the notices are made again.
  void refresh();
  const std::string& procedureId() const { return procedureId_; }
  AppButton* nextButton() const { return next_; }
  AppTextButton* fullEntryButton() const { return fullEntry_; }
  QWidget* sectionsBox() const { return sections_; }
  // The whole entry in the editor's panel instead of the points to deal with.
  void showFullEntry(bool full);
  bool fullEntry() const;
  ProcedureEditorPanel* fullPanel() const { return full_; }

 signals:
  void nextRequested();
  void closeRequested();
  void ignoreRequested(const api::AttentionItem& item);
  void restoreRequested(const api::AttentionItem& item);
  void deleteRequested();

 private:
  QWidget* sectionView(TodoSection section);
  void relinkTabs();
  TodoController& controller_;
  TodoCardMaker cards_;
  AppSession* session_;
  AppSession::FlushRegistration flushRegistration_;
  QStackedWidget* stack_;
  QWidget* focused_;
  ProcedureEditorPanel* full_ = nullptr;
  std::string procedureId_;
  QWidget* sections_;
  QVBoxLayout* sectionRows_;
  std::map<TodoSection, EditorCard*> cardOf_;
  std::map<TodoSection, QWidget*> noticesOf_;
  AppTextButton* fullEntry_;
  AppButton* next_;
};

class TodoView : public QWidget {
  Q_OBJECT

 public:
  TodoView(TodoController& controller, BillingProfileStore& profile, AppSession* session = nullptr,
           TodoCardMaker cards = todoCard, QWidget* parent = nullptr);

  HighlightListView* list() const { return list_; }
  TodoListModel* model() const { return model_; }
  TodoPanel* panel() const { return panel_; }
  QWidget* chips() const { return chips_; }
  QWidget* profileNotice() const { return profileNotice_; }
  QStackedWidget* content() const { return content_; }
  EmptyState* emptyState() const { return empty_; }
  PageHeader* header() const { return header_.header(); }

  // The page's actions, each showing its failure in a transient message.
  void openRow(const std::string& procedureId);
  void nextEntry();
  void closeEntry();
  void deleteEntry();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  void rebuildHeader();
  void rebuildChips();
  void fitChips();
  void showContent();
  void showPanel();
  TodoController::Done guarded(std::function<void()> then = {});

  TodoController& controller_;
  BillingProfileStore& profile_;
  AppSession* session_;
  TodoCardMaker cards_;
  SidePanelLayout* split_;
  QVBoxLayout* column_;
  PageHeaderSlot header_{QStringLiteral("À traiter"), QStringLiteral("todo.header")};
  bool compact_ = false;
  QWidget* profileNotice_;
  QScrollArea* chipScroll_;
  QWidget* chips_ = nullptr;
  QStackedWidget* content_;
  ProgressSpinner* spinner_;
  EmptyState* empty_ = nullptr;
  HighlightListView* list_;
  TodoListModel* model_;
  TodoTileDelegate* delegate_;
  QPointer<TodoPanel> panel_;
  std::optional<std::string> shownHighlight_;
};

// The route's page: the view over the page's controller and the module's profile store.
class TodoPage : public QWidget {
  Q_OBJECT

 public:
  explicit TodoPage(QWidget* parent = nullptr);
  TodoView* view() const { return view_; }

 private:
  TodoView* view_;
};

}  // namespace client::procedure_log
