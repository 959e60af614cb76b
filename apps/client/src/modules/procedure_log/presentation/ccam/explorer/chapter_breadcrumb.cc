/*
 * Builds the whole widget once, in the constructor: a row of crumbs separated by chevrons inside a
 * scroll area without scroll bars, then, unless the path is empty, a second row with the open
 * chapter's label and star. The path and the favourite state are read only there, so another
 * chapter needs another breadcrumb. Clicks leave through copies of the two callbacks and of the
 * chapter data, so neither the path nor the Actions object has to outlive the constructor.
 */
#include "modules/procedure_log/presentation/ccam/explorer/chapter_breadcrumb.h"

#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qscrollarea.h>
#include <QtWidgets/qscrollbar.h>

#include "design_system/actions.h"
#include "design_system/display_zoom.h"
#include "design_system/icons.h"
#include "design_system/plain_text.h"
#include "design_system/widget_support.h"
#include "modules/procedure_log/presentation/ccam/favorites/favorite_toggle.h"

namespace client::procedure_log {

namespace {

const QString kAllChapters = QStringLiteral("Tous les chapitres");

// A crumb that opens its chapter, or the plain text of the current one.
QWidget* crumb(const QString& text, const QString& tooltip, std::function<void()> open) {
  // An empty `open` is what marks the current crumb: it yields a label, which cannot be clicked.
  // The test has to come before the move into the connection, which empties the function.
  QWidget* widget = nullptr;
  if (open) {
    auto* button = new AppTextButton(text);
    button->setSmall(true);
    QObject::connect(button, &QAbstractButton::clicked, button, std::move(open));
    widget = button;
  } else {
    widget = themedLabel(text, TextToken::label, false, nullptr);
  }
  if (!tooltip.isEmpty()) widget->setToolTip(plainToolTip(tooltip));
  return widget;
}

class Chevron : public QWidget {
 public:
  Chevron() {
    setFixedSize(dp(14), dp(14));
    followTheme(this);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    AppIcons::paint(painter, AppIcon::chevronRight, QRectF(rect()), dpF(12), rgba(pal().textMuted));
  }
};

}  // namespace

ChapterBreadcrumb::ChapterBreadcrumb(const std::vector<api::ReferenceChapter>& path, bool favorite,
                                     const Actions& actions, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("ccam.breadcrumb"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(dp(12), dp(6), dp(12), dp(6));
  column->setSpacing(dp(4));

  auto* row = new QWidget;
  auto* crumbs = new QHBoxLayout(row);
  crumbs->setContentsMargins(0, 0, 0, 0);
  crumbs->setSpacing(dp(4));
  // The outer lambda holds `actions` by reference and is used only within the constructor; the
  // function it returns holds its own copy of openChapter, since it runs on later clicks. A
  // chapter of nullopt asks for the list of all chapters.
  const auto opening = [&actions](std::optional<std::uint32_t> chapter) -> std::function<void()> {
    return [open = actions.openChapter, chapter] {
      if (open) open(chapter);
    };
  };
  crumbs->addWidget(crumb(kAllChapters, {}, path.empty() ? std::function<void()>() : opening(std::nullopt)));
  // With a path of two chapters the row reads: "Tous les chapitres" as a button, chevron, first
  // number as a button, chevron, second number as plain text. The labels appear only as tooltips
  // here, to keep the row short.
  for (std::size_t i = 0; i < path.size(); ++i) {
    crumbs->addWidget(new Chevron);
    const bool current = i + 1 == path.size();
    crumbs->addWidget(crumb(QString::fromStdString(path[i].number), QString::fromStdString(path[i].label),
                            current ? std::function<void()>() : opening(path[i].id)));
  }
  crumbs->addStretch();
  scroll_ = new QScrollArea;
  scroll_->setObjectName(QStringLiteral("ccam.breadcrumb.crumbs"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidget(row);
  // The height is taken from the finished row, so this must stay after the crumbs are added; an
  // empty row would give too small a height, and with both scroll bars off the crumbs would be
  // cut.
  scroll_->setFixedHeight(row->sizeHint().height());
  scroll_->viewport()->setAutoFillBackground(false);
  row->setAutoFillBackground(false);
  // The current chapter stays in sight: the row keeps to its end as it lays out.
  QScrollBar* bar = scroll_->horizontalScrollBar();
  connect(bar, &QScrollBar::rangeChanged, bar, [bar](int, int max) { bar->setValue(max); });
  column->addWidget(scroll_);

  // At the root there is no chapter to name or to star: toggle_ stays null, and callers of
  // favoriteToggle() must expect that.
  if (path.empty()) return;
  const api::ReferenceChapter& open = path.back();
  auto* second = new QHBoxLayout;
  second->setContentsMargins(0, 0, 0, 0);
  second->setSpacing(dp(8));
  QLabel* label = themedLabel(QString::fromStdString(open.label), TextToken::bodyStrong, false, this);
  label->setObjectName(QStringLiteral("ccam.breadcrumb.label"));
  label->setWordWrap(true);
  // At most three lines; the whole label stays in the tooltip.
  label->setMaximumHeight(3 * QFontMetrics(label->font()).lineSpacing());
  label->setToolTip(plainToolTip(label->text()));
  second->addWidget(label, 1);
  toggle_ = new FavoriteToggle(favorite, this);
  toggle_->setObjectName(QStringLiteral("ccam.breadcrumb.favorite"));
  // `open` is captured by value, as a copy of the chapter, because the reference points into the
  // caller's vector.
  connect(toggle_, &QAbstractButton::clicked, this, [toggle = actions.toggleFavorite, open] {
    if (toggle) toggle(open);
  });
  second->addWidget(toggle_, 0, Qt::AlignTop);
  column->addLayout(second);
}

}  // namespace client::procedure_log
