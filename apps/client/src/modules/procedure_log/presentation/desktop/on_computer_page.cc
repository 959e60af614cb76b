/*
 * Lays out a scrollable French page that lists what the computer offers and the steps for pairing
 * one. The view's constructor builds the column and its two cards once; arrange() then puts a
 * header above them and replaces it whenever the view's width passes kWideFrom in either
 * direction. Resize events lead to arrange(), so header and margins follow the window while the
 * cards stay as built. The page wraps the view and hands it the callback that opens "/settings",
 * so the view itself knows no route.
 */
#include "modules/procedure_log/presentation/desktop/on_computer_page.h"

#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qscrollarea.h>

#include <utility>

#include "design_system/actions.h"
#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/icons.h"
#include "design_system/layout.h"
#include "design_system/plain_text.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/common/page_header_slot.h"
#include "router/navigation.h"

namespace client::procedure_log {

namespace {

const QString kTitle = QStringLiteral("Sur ordinateur");
const QString kSubtitle =
    QStringLiteral("Les analyses, la comptabilité et les exports sont disponibles dans Veldrin sur ordinateur.");

// A wrapped label in a text style, muted or not, that follows the theme.
QLabel* text(const QString& value, TextToken token, bool muted, QWidget* parent) {
  QLabel* label = plainLabel(value, parent);
  label->setWordWrap(true);
  // The muted colour is read from pal() on each run, not captured, so a theme change brings the
  // new palette's colour. Without muting, nullopt leaves the colour to styleLabel().
  const auto restyle = [label, token, muted] {
    styleLabel(label, token, muted ? std::optional<Argb>(pal().textMuted) : std::nullopt);
  };
  restyle();
  // The label is the connection's context object, so the connection ends with the label and the
  // closure is not run on a deleted one.
  QObject::connect(&Theme::instance(), &Theme::changed, label, restyle);
  return label;
}

// The icon is aligned to the top so that it stays beside the title when the caption wraps; the
// stretch of 1 gives the words the rest of the width.
QWidget* feature(AppIcon icon, const QString& title, const QString& caption, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, dp(12), 0, dp(12));
  layout->setSpacing(dp(12));
  layout->addWidget(new IconTile(icon, IconTileSize::small, row), 0, Qt::AlignTop);
  auto* words = new QVBoxLayout;
  words->setSpacing(dp(2));
  words->addWidget(text(title, TextToken::bodyStrong, false, row));
  words->addWidget(text(caption, TextToken::caption, true, row));
  layout->addLayout(words, 1);
  return row;
}

// The fixed width of the number makes the words of each step start at the same place. Wrapping,
// which text() turns on, is turned off again for the number.
QWidget* step(std::uint64_t number, const QString& words, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  QLabel* digit = text(AppLocalizations::fr().onComputerPairStepNumber(number), TextToken::bodyStrong, false, row);
  digit->setWordWrap(false);
  digit->setFixedWidth(dp(20));
  layout->addWidget(digit, 0, Qt::AlignTop);
  layout->addWidget(text(words, TextToken::body, false, row), 1);
  return row;
}

// Each feature row brings its own vertical margins, so the layout's spacing is 0 and the dividers
// sit evenly between the rows.
QWidget* availableCard() {
  auto* body = new QWidget;
  auto* rows = new QVBoxLayout(body);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  rows->addWidget(feature(AppIcon::chart, QStringLiteral("Analyses"),
                          QStringLiteral("Tableau de bord de l’activité, des finances et de la qualité, avec "
                                         "comparaison entre périodes."),
                          body));
  rows->addWidget(new AppDivider(false, false, false, body));
  rows->addWidget(feature(AppIcon::ledger, QStringLiteral("Comptabilité"),
                          QStringLiteral("Relevé d’honoraires par semaine, par mois ou par année, avec la redevance "
                                         "et les encaissements."),
                          body));
  rows->addWidget(new AppDivider(false, false, false, body));
  rows->addWidget(feature(AppIcon::database, QStringLiteral("Exports"),
                          QStringLiteral("Journal, actes et statistiques au format Excel ou CSV, et rapport "
                                         "d’activité au format PDF."),
                          body));
  return new AppCard(body, {QStringLiteral("Disponible sur ordinateur"), {}, nullptr});
}

}  // namespace

OnComputerView::OnComputerView(std::function<void()> openSettings, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("procedures.computer"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  // The page takes the viewport's width, which lets its labels wrap as the window narrows;
  // otherwise it would keep its own size.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  outer->addWidget(scroll);

  // Created without a parent: the scroll area takes ownership in setWidget() below.
  page_ = new QWidget;
  auto* centre = new QHBoxLayout(page_);
  auto* column = new QWidget(page_);
  setMaximumLogicalWidth(column, 720);
  rows_ = new CappedColumnLayout(column);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(dp(16));

  auto* pairing = new QWidget;
  auto* steps = new QVBoxLayout(pairing);
  steps->setContentsMargins(0, 0, 0, 0);
  steps->setSpacing(dp(12));
  const QString texts[] = {
      QStringLiteral("Installez Veldrin sur votre ordinateur."),
      QStringLiteral("Sur cet appareil, ouvrez Réglages, puis touchez Ajouter un appareil."),
      QStringLiteral("Sur l’ordinateur, choisissez «\u00A0J’ai déjà une clé de récupération\u00A0», puis scannez le QR "
                     "code ou saisissez la clé."),
      QStringLiteral("Activez la synchronisation sur les deux appareils, puis gardez Veldrin ouvert sur le même "
                     "réseau."),
  };
  std::uint64_t number = 0;
  // The increment comes before the use, so the four texts are numbered 1 to 4 in array order.
  for (const QString& words : texts) steps->addWidget(step(++number, words, pairing));
  settings_ = new AppButton(QStringLiteral("Ouvrir Réglages"), pairing);
  settings_->setObjectName(QStringLiteral("computer.openSettings"));
  settings_->setVariant(AppButtonVariant::secondary);
  // An empty callback is accepted: the button then does nothing, where calling it unchecked would
  // throw.
  connect(settings_, &QAbstractButton::clicked, this, [open = std::move(openSettings)] {
    if (open) open();
  });
  steps->addWidget(settings_, 0, Qt::AlignRight);

  rows_->addWidget(availableCard());
  rows_->addWidget(new AppCard(pairing, {QStringLiteral("Associer votre ordinateur"),
                                         QStringLiteral("Vos interventions s’affichent sur l’ordinateur une fois "
                                                        "les deux appareils synchronisés."),
                                         nullptr}));
  // Takes the spare height of a tall window, so the cards keep their own height and stay at the
  // top.
  rows_->addStretch(1);
  // The column takes the width up to its maximum; what is left goes to both sides alike.
  centre->addStretch(0);
  centre->addWidget(column, 1);
  centre->addStretch(0);
  // Set once the page has its layout, as QScrollArea requires for the content to show.
  scroll->setWidget(page_);
  // Builds the first header, so it must come after rows_ and page_ are set up. The test is strict:
  // a logical width of 559 is compact, 560 is wide.
  arrange(logicalWidth(width()) < kWideFrom);
}

// Read from the live layout, so it gives the margins that arrange() set last.
QMargins OnComputerView::pageMargins() const { return page_->layout()->contentsMargins(); }

void OnComputerView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrange(logicalWidth(width()) < kWideFrom);
}

// Switches between compact and wide. The header receives the mode in its constructor, so a change
// of mode means a new header, whereas the margins are changed in place.
void OnComputerView::arrange(bool compact) {
  // compact_ starts as false, so for a view that is wide from the start the comparison alone would
  // return here and leave it without a header. arranged_ lets the first call through; after that,
  // resizing within one mode costs nothing.
  if (arranged_ && compact == compact_) return;
  arranged_ = true;
  compact_ = compact;
  page_->layout()->setContentsMargins(pageColumnMargins(compact));
  if (header_ != nullptr) {
    rows_->removeWidget(header_);
    // deleteLater() acts once control is back in the event loop; hiding the old header keeps it
    // from being painted along with the new one until then.
    header_->hide();
    header_->deleteLater();
  }
  header_ = new PageHeader(kTitle, kSubtitle, {}, nullptr, compact);
  // Index 0 puts the header above the cards, which are already in the column even on the first
  // call.
  rows_->insertWidget(0, header_);
}

OnComputerPage::OnComputerPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("procedures.computer"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Capturing this is sound because the view is a child of the page and is destroyed with it.
  view_ = new OnComputerView([this] { navigate(this, QStringLiteral("/settings")); }, this);
  // The view's constructor gives it the same object name as this page. The new name lets a lookup
  // by name tell the two apart.
  view_->setObjectName(QStringLiteral("computer.view"));
  layout->addWidget(view_);
}

}  // namespace client::procedure_log
