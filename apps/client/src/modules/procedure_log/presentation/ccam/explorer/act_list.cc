#include "modules/procedure_log/presentation/ccam/explorer/act_list.h"

#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qstackedwidget.h>

#include <utility>
#include <vector>

#include "client_foundation/errors/error_messages.h"
#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/layout.h"
#include "design_system/plain_text.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/ccam/explorer/act_rows.h"
#include "modules/procedure_log/presentation/ccam/explorer/ccam_explorer_controller.h"
#include "modules/procedure_log/presentation/ccam/explorer/chapter_breadcrumb.h"
#include "modules/procedure_log/presentation/ccam/favorites/favorite_chapters_controller.h"

namespace client::procedure_log {

namespace {

const QString kSearchHint = QStringLiteral("Rechercher un code ou un libellé");
const QString kNoResultsBody = QStringLiteral("Vérifiez l’orthographe ou cherchez par code, par exemple NDCA002.");

// A centred spinner while the list loads with nothing to show.
QWidget* loadingState() {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->addStretch();
  layout->addWidget(new ProgressSpinner(24), 0, Qt::AlignHCenter);
  layout->addStretch();
  return box;
}

}  // namespace

ActList::ActList(CcamExplorerController& explorer, FavoriteChaptersController& favorites, Actions actions,
                 QWidget* parent)
    : QWidget(parent), explorer_(explorer), favorites_(favorites), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("ccam.list"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  search_ = new SearchField(kSearchHint);
  search_->setObjectName(QStringLiteral("ccam.search"));
  search_->setCapitalization(Capitalization::none);
  auto* searchBox = new QVBoxLayout;
  searchBox->setContentsMargins(dp(12), dp(12), dp(12), dp(6));
  searchBox->addWidget(search_);
  column->addLayout(searchBox);
  // textEdited is sent for the user's typing only, so the clear() in refresh() does not start
  // another search.
  connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) { explorer_.search(text); });
  connect(search_, &SearchField::clearRequested, this, [this] {
    search_->clear();
    // Clearing the field from code sends no textEdited, so the explorer is told here.
    explorer_.search(QString());
    search_->setFocus();
  });

  header_ = new QVBoxLayout;
  header_->setContentsMargins(0, 0, 0, 0);
  caption_ = themedLabel(QString(), TextToken::caption, true, this);
  caption_->setObjectName(QStringLiteral("ccam.resultCount"));
  caption_->setContentsMargins(dp(12), dp(2), dp(12), dp(8));
  header_->addWidget(caption_);
  column->addLayout(header_);
  column->addWidget(new AppDivider);

  content_ = new QStackedWidget;
  // The delegate asks these while it paints, so a new selection, star or simulation change needs a
  // repaint and no new entries. Without an inSimulation callback, no act counts as being in the
  // simulation.
  ActRowDelegate::State state{
      [this](std::uint32_t chapter) { return favorites_.contains(chapter); },
      [this](const std::string& code) { return actions_.inSimulation && actions_.inSimulation(code); },
      [this](const std::string& code) { return explorer_.selectedCode() == code; }};
  rows_ = new ActRowsView(std::move(state), false);
  rows_->setObjectName(QStringLiteral("ccam.rows"));
  content_->addWidget(rows_);
  column->addWidget(content_, 1);
  ActRowDelegate& rows = rows_->delegate();
  // Each callback may be left unset; the press then does nothing.
  connect(&rows, &ActRowDelegate::chapterOpened, this, [this](std::uint32_t chapter) {
    if (actions_.openChapter) actions_.openChapter(chapter);
  });
  connect(&rows, &ActRowDelegate::actOpened, this, [this](const std::string& code) {
    if (actions_.openAct) actions_.openAct(code);
  });
  connect(&rows, &ActRowDelegate::actToggled, this, [this](const std::string& code) {
    if (actions_.toggleAct) actions_.toggleAct(code);
  });
  connect(&rows, &ActRowDelegate::favoriteToggled, this, [this](const api::ReferenceChapter& chapter) {
    if (actions_.toggleFavorite) actions_.toggleFavorite(chapter);
  });
  refresh();
}

// isVisible() is also false while a parent is hidden, so the result is empty until the column
// itself is on screen.
QString ActList::caption() const { return caption_->isVisible() ? caption_->text() : QString(); }

QWidget* ActList::content() const { return content_->currentWidget(); }

// The field is cleared only if it holds more than spaces, so a refresh does not wipe a blank the
// user has just typed.
void ActList::refresh() {
  // The field follows the query when the explorer cleared it (a chapter opened).
  if (!explorer_.searching() && explorer_.query().isEmpty() && !search_->text().trimmed().isEmpty()) search_->clear();
  search_->setClearable(explorer_.searching(), AppLocalizations::fr().clear());
  refreshHeader();
  refreshContent();
}

void ActList::refreshHeader() {
  const AppLocalizations& fr = AppLocalizations::fr();
  if (explorer_.searching()) {
    // Search results have no breadcrumb. Dropping it with its key makes the next chapter view
    // build a new one.
    if (breadcrumb_ != nullptr) {
      breadcrumb_->hide();
      breadcrumb_->deleteLater();
      breadcrumb_ = nullptr;
      crumbsKey_.clear();
    }
    // A count of 0 during loading is not yet an answer, so the caption stays hidden; a count above
    // 0 is shown even while loading. Reaching kSearchLimit switches to the limited wording.
    const std::size_t count = explorer_.results().size();
    QString text;
    if (!(explorer_.loading() && count == 0)) {
      text = count >= CcamExplorerController::kSearchLimit ? fr.ccamResultsLimited(count) : fr.ccamResultCount(count);
    }
    caption_->setText(text);
    caption_->setVisible(!text.isEmpty());
    return;
  }
  caption_->hide();
  // Before the first listing arrives the path is empty, as it is at the root.
  const std::vector<api::ReferenceChapter> path =
      explorer_.listing() ? explorer_.listing()->path : std::vector<api::ReferenceChapter>{};
  const bool favorite = !path.empty() && favorites_.contains(path.back().id);
  // Rebuilt only when the path or the star changes, so the row keeps its scroll.
  QString key = favorite ? QStringLiteral("*") : QStringLiteral("-");
  // Chapters 3 "A" and 12 "B" give "-3/A12/B", or "*3/A12/B" when chapter 12, the last one, is a
  // favourite.
  for (const auto& c : path) key += QString::number(c.id) + QLatin1Char('/') + QString::fromStdString(c.label);
  if (breadcrumb_ != nullptr && key == crumbsKey_) return;
  if (breadcrumb_ != nullptr) {
    // The press being handled may come from this very breadcrumb, so it is hidden now and deleted
    // later.
    breadcrumb_->hide();
    breadcrumb_->deleteLater();
  }
  breadcrumb_ = new ChapterBreadcrumb(path, favorite, {actions_.openChapter, actions_.toggleFavorite}, this);
  crumbsKey_ = key;
  header_->addWidget(breadcrumb_);
}

void ActList::showState(QWidget* state) {
  if (state_ != nullptr) {
    content_->removeWidget(state_);
    state_->hide();
    state_->deleteLater();
  }
  state_ = state;
  if (state_ == nullptr) {
    content_->setCurrentWidget(rows_);
    return;
  }
  content_->addWidget(state_);
  content_->setCurrentWidget(state_);
}

void ActList::refreshContent() {
  const AppLocalizations& fr = AppLocalizations::fr();
  const bool searching = explorer_.searching();
  const auto& listing = explorer_.listing();
  const bool hasChildren = !searching && listing && !listing->children.empty();
  // Error and loading take over only when there is neither an act nor a sub-chapter; rows already
  // there stay up. Favourites do not count as content here.
  const bool nothing = explorer_.acts().empty() && !hasChildren;

  // The state standing in for the rows, rebuilt only when its text changes.
  QString key;
  // An error comes before loading, and loading before no result. An empty chapter matches none of
  // these, so its key is empty and the rows view stays, without acts.
  if (nothing && explorer_.error()) {
    key = QStringLiteral("error:") + errorMessage(*explorer_.error(), fr);
  } else if (nothing && explorer_.loading()) {
    key = QStringLiteral("loading");
  } else if (searching && explorer_.results().empty()) {
    key = QStringLiteral("none:") + explorer_.query().trimmed();
  }
  // On the first refresh both keys may be empty; the rows are then already current, being the
  // stack's first widget.
  if (key != stateKey_) {
    stateKey_ = key;
    QWidget* state = nullptr;
    if (key.startsWith(QStringLiteral("error:"))) {
      // The error is set here, since only the branch that tested it makes this prefix.
      state = new EmptyState(AppIcon::warning, errorMessage(*explorer_.error(), fr));
      state->setObjectName(QStringLiteral("ccam.error"));
    } else if (key == QStringLiteral("loading")) {
      state = loadingState();
      state->setObjectName(QStringLiteral("ccam.loading"));
    } else if (key.startsWith(QStringLiteral("none:"))) {
      state = new EmptyState(AppIcon::search, fr.ccamNoResults(explorer_.query().trimmed()), kNoResultsBody);
      state->setObjectName(QStringLiteral("ccam.noResults"));
    }
    showState(state);
  }

  // The entries are built even when a state covers them. A search lists acts only, and the two
  // headings appear only at the root with at least one favourite.
  std::vector<ActRowEntry> entries;
  if (!searching && listing) {
    if (listing->path.empty() && !favorites_.chapters().empty()) {
      entries.push_back(ActRowEntry::heading(QStringLiteral("Favoris")));
      for (const auto& chapter : favorites_.chapters()) entries.push_back(ActRowEntry::ofChapter(chapter));
      entries.push_back(ActRowEntry::heading(QStringLiteral("Chapitres")));
    }
    for (const auto& chapter : listing->children) entries.push_back(ActRowEntry::ofChapter(chapter));
  }
  for (const auto& act : explorer_.acts()) entries.push_back(ActRowEntry::ofAct(act));
  rows_->rows().setEntries(std::move(entries));
}

}  // namespace client::procedure_log
