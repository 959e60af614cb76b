#include "design_system/data.h"

#include <QtGui/qaccessible.h>
#include <QtGui/qclipboard.h>
#include <QtGui/qevent.h>
#include <QtGui/qguiapplication.h>
#include <QtGui/qpainter.h>
#include <QtWidgets/qaccessiblewidget.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>

#include <algorithm>
#include <cmath>

#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/focus_ring.h"
#include "design_system/plain_text.h"
#include "design_system/theme.h"
#include "design_system/typography.h"
#include "design_system/widget_support.h"

namespace client {
namespace {


void styleLabel(QLabel* label, const QFont& font, const QColor& color) {
  label->setFont(font);
  QPalette colours = label->palette();
  colours.setColor(QPalette::WindowText, color);
  colours.setColor(QPalette::Text, color);
  label->setPalette(colours);
}

// Caps a wrapped label at `lines` lines.
void limitLines(QLabel* label, int lines) {
  label->setMaximumHeight(QFontMetrics(label->font()).lineSpacing() * lines);
}

// A code: a link when it can be pressed, plain text otherwise.
class CodeAccessible : public QAccessibleWidget {
 public:
  explicit CodeAccessible(CodeText* code)
      : QAccessibleWidget(code, code->isLink() ? QAccessible::Link : QAccessible::StaticText) {}
  QAccessible::Role role() const override {
    return static_cast<const CodeText*>(widget())->isLink() ? QAccessible::Link : QAccessible::StaticText;
  }
  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name) return static_cast<const CodeText*>(widget())->code();
    return QAccessibleWidget::text(kind);
  }
  QStringList actionNames() const override {
    if (!static_cast<const CodeText*>(widget())->isLink()) return {};
    return {QAccessibleActionInterface::pressAction()};
  }
  void doAction(const QString& name) override {
    auto* code = static_cast<CodeText*>(widget());
    if (code->isLink() && name == QAccessibleActionInterface::pressAction()) code->click();
  }
};

QAccessibleInterface* dataAccessible(const QString& className, QObject* object) {
  if (className == QLatin1StringView("client::CodeText")) return new CodeAccessible(static_cast<CodeText*>(object));
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- AmountText

AmountText::AmountText(std::optional<QString> text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setAccessibleName(shownText());
  followTheme(this);
}
void AmountText::setText(std::optional<QString> text) {
  text_ = std::move(text);
  setAccessibleName(shownText());
  updateGeometry();
  update();
}
QString AmountText::shownText() const { return text_ ? *text_ : QStringLiteral("—"); }
QColor AmountText::color() const { return rgba(text_ ? pal().text : pal().textMuted); }
void AmountText::setStrong(bool strong) {
  strong_ = strong;
  updateGeometry();
  update();
}
void AmountText::setSmall(bool small) {
  small_ = small;
  updateGeometry();
  update();
}
QFont AmountText::textFont() const {
  QFont font = fontOf(TextToken::numeric);
  font.setPixelSize(dp(small_ ? 13 : 14));
  font.setWeight(strong_ ? QFont::DemiBold : QFont::Normal);
  return font;
}
QSize AmountText::sizeHint() const {
  const QFontMetrics metrics(textFont());
  return {metrics.horizontalAdvance(shownText()) + 1, metrics.height()};
}
void AmountText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(textFont());
  painter.setPen(color());
  painter.drawText(rect(), Qt::AlignRight | Qt::AlignVCenter, shownText());
}

// ---------------------------------------------------------------- AmountLine

AmountLine::AmountLine(const QString& label, const QString& amount, bool strong, QWidget* parent)
    : QWidget(parent), label_(label), amount_(amount), strong_(strong) {
  setAccessibleName(label + QStringLiteral(" ") + amount);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  followTheme(this);
}
void AmountLine::setAmount(const QString& amount) {
  if (amount == amount_) return;
  amount_ = amount;
  setAccessibleName(label_ + QStringLiteral(" ") + amount);
  updateGeometry();
  update();
}
QFont AmountLine::labelFont() const { return fontOf(strong_ ? TextToken::bodyStrong : TextToken::body); }
QFont AmountLine::amountFont() const {
  if (!strong_) return fontOf(TextToken::numeric);
  QFont font = fontOf(TextToken::title);
  font.setPixelSize(dp(18));
  return font;
}
int AmountLine::baseline() const {
  const int ascent = std::max(QFontMetrics(labelFont()).ascent(), QFontMetrics(amountFont()).ascent());
  return dp(8) + ascent;
}
QSize AmountLine::sizeHint() const {
  const QFontMetrics label(labelFont());
  const QFontMetrics amount(amountFont());
  const int descent = std::max(label.descent(), amount.descent());
  return {label.horizontalAdvance(label_) + dp(16) + amount.horizontalAdvance(amount_) + 1,
          baseline() + descent + dp(8)};
}
QSize AmountLine::minimumSizeHint() const {
  return {QFontMetrics(amountFont()).horizontalAdvance(amount_) + dp(16) + dp(40), sizeHint().height()};
}
void AmountLine::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int base = baseline();
  const QFont amountFont = this->amountFont();
  const int amountWidth = QFontMetrics(amountFont).horizontalAdvance(amount_);
  painter.setFont(amountFont);
  painter.setPen(rgba(pal().text));
  painter.drawText(QPoint(width() - amountWidth, base), amount_);
  const QFont labelFont = this->labelFont();
  painter.setFont(labelFont);
  painter.setPen(rgba(strong_ ? pal().text : pal().textSecondary));
  const int room = std::max(0, width() - amountWidth - dp(16));
  painter.drawText(QPoint(0, base), QFontMetrics(labelFont).elidedText(label_, Qt::ElideRight, room));
}

// ---------------------------------------------------------------- AppSwatch

AppSwatch::AppSwatch(const QColor& color, double size, const QColor& ring, QWidget* parent)
    : QWidget(parent), color_(color), size_(size), ring_(ring) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}
void AppSwatch::setColor(const QColor& color) {
  color_ = color;
  update();
}
QSize AppSwatch::sizeHint() const { return {dp(size_), dp(size_)}; }
void AppSwatch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(color_);
  painter.setPen(ring_.isValid() ? QPen(ring_, 1) : QPen(Qt::NoPen));
  const double half = ring_.isValid() ? 0.5 : 0;
  painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), dpF(1), dpF(1));
}

// ---------------------------------------------------------------- CapsText

CapsText::CapsText(const QString& text, const QColor& color, std::optional<double> letterSpacing, QWidget* parent)
    : QWidget(parent), text_(text), color_(color), spacing_(letterSpacing) {
  setAccessibleName(text);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  followTheme(this);
}
QString CapsText::shownText() const { return QLocale(QLocale::French).toUpper(text_); }
QFont CapsText::textFont() const {
  QFont font = fontOf(TextToken::caps);
  if (spacing_) font.setLetterSpacing(QFont::AbsoluteSpacing, dpF(*spacing_));
  return font;
}
QSize CapsText::sizeHint() const {
  const QFontMetrics metrics(textFont());
  return {metrics.horizontalAdvance(shownText()) + 1, metrics.height()};
}
QSize CapsText::minimumSizeHint() const { return {std::min(sizeHint().width(), dp(24)), sizeHint().height()}; }
void CapsText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QFont font = textFont();
  painter.setFont(font);
  painter.setPen(color_.isValid() ? color_ : AppTypography::style(TextToken::caps, pal()).color);
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(font).elidedText(shownText(), Qt::ElideRight, width()));
}

// ---------------------------------------------------------------- CodeText

CodeText::CodeText(const QString& code, QWidget* parent) : Pressable(parent), code_(code) {
  static const bool installed = (QAccessible::installFactory(dataAccessible), true);
  (void)installed;
  setAccessibleName(code);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setTappable(false);
}
void CodeText::setCode(const QString& code) {
  code_ = code;
  setAccessibleName(code);
  updateGeometry();
  update();
}
void CodeText::setLink(bool link) { setTappable(link); }
void CodeText::setHighlighted(bool highlighted) {
  highlighted_ = highlighted;
  update();
}
QColor CodeText::color() const { return rgba(isLink() || highlighted_ ? pal().primary : pal().text); }
static QFont codeFont() {
  QFont font = AppTypography::style(TextToken::code, Theme::instance().palette()).font;
  font.setWeight(QFont::DemiBold);
  return font;
}
QSize CodeText::sizeHint() const {
  const QFontMetrics metrics(codeFont());
  return {metrics.horizontalAdvance(code_) + 1, metrics.height()};
}
void CodeText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QFont font = codeFont();
  font.setUnderline(isLink() && hoverAmount() > 0.5);
  painter.setFont(font);
  painter.setPen(color());
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop, code_);
}

// ---------------------------------------------------------------- ListRow

ListRow::ListRow(const Content& content, QWidget* parent) : Pressable(parent) {
  setAccessibleName(content.title);
  setTappable(false);
  row_ = new QHBoxLayout(this);
  row_->setSpacing(0);
  if (content.leading != nullptr) {
    content.leading->setParent(this);
    auto* box = new QVBoxLayout;
    box->setContentsMargins(0, dp(1), 0, 0);
    box->addWidget(content.leading);
    box->addStretch();
    row_->addLayout(box);
    row_->addSpacing(dp(12));
  }
  if (!content.code.isEmpty()) {
    code_ = new CodeText(content.code, this);
    code_->setHighlighted(true);
    code_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(code_, 0, Qt::AlignLeft | Qt::AlignTop);
    column->addStretch();
    auto* holder = new QWidget(this);
    holder->setFixedWidth(dp(content.codeWidth));
    holder->setLayout(column);
    holder->setAttribute(Qt::WA_TransparentForMouseEvents);
    code_->setParent(holder);
    row_->addWidget(holder, 0, Qt::AlignTop);
    row_->addSpacing(dp(12));
  }
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  if (!content.overline.isEmpty()) {
    overline_ = plainLabel(content.overline, this);
    texts->addWidget(overline_);
  }
  title_ = plainLabel(content.title, this);
  title_->setWordWrap(true);
  texts->addWidget(title_);
  if (!content.subtitle.isEmpty()) {
    subtitle_ = plainLabel(content.subtitle, this);
    subtitle_->setWordWrap(true);
    texts->addSpacing(dp(2));
    texts->addWidget(subtitle_);
  }
  if (content.footer != nullptr) {
    footer_ = content.footer;
    footer_->setParent(this);
    texts->addSpacing(dp(2));
    texts->addWidget(footer_);
  }
  texts->addStretch(1);
  row_->addLayout(texts, 1);
  if (content.trailing != nullptr) {
    content.trailing->setParent(this);
    row_->addSpacing(dp(8));
    row_->addWidget(content.trailing, 0, Qt::AlignTop);
  }
  for (QLabel* label : findChildren<QLabel*>()) label->setAttribute(Qt::WA_TransparentForMouseEvents);
  // As tall as its content: a list gives spare height to its end, not to its rows.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  restyle();
  connect(&Theme::instance(), &Theme::changed, this, [this] { restyle(); });
}

void ListRow::setRowTappable(bool tappable) { setTappable(tappable); }
void ListRow::setStrong(bool strong) {
  strong_ = strong;
  restyle();
}
void ListRow::setDense(bool dense) {
  dense_ = dense;
  restyle();
}
void ListRow::setCompact(bool compact) {
  compact_ = compact;
  restyle();
}
void ListRow::setSelected(bool selected) {
  selected_ = selected;
  update();
}
void ListRow::setMuted(bool muted) {
  muted_ = muted;
  restyle();
}
void ListRow::setRowFocusable(bool focusable) {
  focusable_ = focusable;
  refreshInteraction();
}

void ListRow::restyle() {
  const AppPalette& p = pal();
  row_->setContentsMargins(compact_ ? QMargins(dp(8), dp(7), dp(8), dp(7)) : QMargins(dp(12), dp(10), dp(12), dp(10)));
  QFont title = fontOf(dense_ ? TextToken::dense : TextToken::body);
  title.setWeight(strong_ ? QFont::DemiBold : QFont::Normal);
  styleLabel(title_, title, rgba(muted_ ? p.textMuted : dense_ ? p.textSecondary : p.text));
  limitLines(title_, 2);
  if (overline_ != nullptr) {
    const TextStyle style = AppTypography::style(TextToken::labelDense, p);
    styleLabel(overline_, style.font, style.color);
  }
  if (subtitle_ != nullptr) {
    styleLabel(subtitle_, fontOf(TextToken::caption), rgba(p.textMuted));
    limitLines(subtitle_, 2);
  }
  if (auto* label = qobject_cast<QLabel*>(footer_)) styleLabel(label, fontOf(TextToken::caption), rgba(p.textMuted));
  update();
}

QColor ListRow::background(double hover) const {
  const AppPalette& p = pal();
  if (selected_) return rgba(p.selection);
  if (!interactive() || hover <= 0) return QColor(0, 0, 0, 0);
  QColor fill = rgba(p.hover);
  fill.setAlphaF(fill.alphaF() * std::min(hover, 1.0));
  return fill;
}

double ListRow::cornerRadius() const { return compact_ ? dpF(2) : 0; }

void ListRow::paintEvent(QPaintEvent*) {
  const QColor fill = background(isDown() ? 1 : hoverAmount());
  if (fill.alpha() == 0) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(rect(), cornerRadius(), cornerRadius());
}

// ---------------------------------------------------------------- SecretCodePanel

SecretCodePanel::SecretCodePanel(const QString& code, const QString& copyLabel, const QString& copiedMessage,
                                 QWidget* parent)
    : QWidget(parent), code_(code), copied_(copiedMessage) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(dp(8));
  text_ = plainLabel(QString(code).replace(QLatin1Char('-'), QLatin1Char(' ')), this);
  text_->setAlignment(Qt::AlignCenter);
  text_->setWordWrap(true);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  text_->setObjectName(QStringLiteral("secretCode"));
  // Selectable from the keyboard too, so a Tab stop: it shows its ring.
  new FocusRing(text_, 2);
  column->addWidget(text_);
  copy_ = new AppButton(copyLabel, this);
  copy_->setIcon(AppIcon::copy);
  copy_->setVariant(AppButtonVariant::ghost);
  copy_->setDense(true);
  column->addWidget(copy_, 0, Qt::AlignRight);
  connect(copy_, &QAbstractButton::clicked, this, [this] {
    QGuiApplication::clipboard()->setText(code_);
    // Qt writes the clipboard synchronously; the confirmation is for a panel still on screen.
    if (isVisible()) AppSnackBar::show(this, copied_);
  });
  auto restyle = [this] {
    const AppPalette& p = pal();
    const TextStyle secret = AppTypography::style(TextToken::secret, p);
    text_->setFont(secret.font);
    text_->setStyleSheet(QStringLiteral("QLabel#secretCode { background: %1; border: 1px solid %2; border-radius: %3px; color: %4; "
                                            "padding: %5px; }")
                             .arg(QColor::fromRgba(p.surfaceMuted).name(QColor::HexArgb),
                                  QColor::fromRgba(p.border).name(QColor::HexArgb), QString::number(dp(2)),
                                  secret.color.name(QColor::HexArgb), QString::number(dp(16) - 1)));
  };
  restyle();
  connect(&Theme::instance(), &Theme::changed, this, restyle);
}

QString SecretCodePanel::shownText() const { return text_->text(); }

}  // namespace client
