/*
 * Feeds one string full of markup to the design system's widgets and checks that it is shown
 * letter by letter, never read as HTML. The first test builds the widgets under one root and a
 * menu, then walks their labels and asks that those carrying the text use the plain text format.
 * Tooltips have no such format switch, so the second test checks that plainToolTip gives text
 * which Qt renders back to the original.
 */
#include "design_system/plain_text.h"

#include <gtest/gtest.h>

#include <QtGui/qtextdocument.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>

#include "design_system/actions.h"
#include "design_system/data.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/layout.h"
#include "design_system/overlays.h"
#include "design_system/selection.h"

namespace client {
namespace {

// Holds a tag pair, a bare ampersand and an unclosed tag, so both HTML parsing and mnemonic
// handling would visibly change it.
const QString kHostile = QStringLiteral("<b>x</b> & <img src=x>");

TEST(PlainText, EveryKitLabelShowsAnOwnersTextAsWritten) {
  QWidget root;
  auto* box = new QVBoxLayout(&root);
  ListRowContent row;
  row.title = row.overline = row.subtitle = kHostile;
  box->addWidget(new ListRow(row));
  box->addWidget(new SecretCodePanel(kHostile));
  box->addWidget(new EmptyState(AppIcon::info, kHostile, kHostile));
  box->addWidget(new LabeledField(kHostile, new QWidget, true, kHostile));
  box->addWidget(new LabeledField(kHostile, new QWidget, false, kHostile));
  box->addWidget(new PasswordField(kHostile));
  box->addWidget(new PageHeader(kHostile, kHostile));
  box->addWidget(new PanelHeader(kHostile));
  box->addWidget(new Disclosure(kHostile, new QWidget, true));
  box->addWidget(new AppCheckbox(kHostile, false, AppCheckbox::Kind::tile, kHostile));
  box->addWidget(new SelectedValueRow(kHostile));
  auto* options = new SelectOptionsView;
  SelectOption option;
  option.value = QStringLiteral("v");
  option.label = option.subtitle = option.trailing = kHostile;
  options->setOptions({option}, 0);
  box->addWidget(options);
  // Declared after root, so it is destroyed before root and is not left to a parent that would
  // delete a stack object.
  SnackBarHost messages(&root);
  messages.showMessage(kHostile, {}, {});
  AppMenu menu;
  menu.addMessage(kHostile);
  const QAction* item = menu.addItem(kHostile);

  QStringList rich;
  int shown = 0;
  for (const QLabel* label : root.findChildren<QLabel*>() + menu.findChildren<QLabel*>()) {
    // Labels without the text are skipped: their format does not matter here.
    if (!label->text().contains(QStringLiteral("<b>"))) continue;
    ++shown;
    if (label->textFormat() != Qt::PlainText) rich << label->parentWidget()->metaObject()->className();
  }
  // Without this the test would pass when the search finds no label with the text at all.
  EXPECT_GT(shown, 0);
  EXPECT_TRUE(rich.isEmpty()) << "rich-text labels in: " << rich.join(QStringLiteral(", ")).toStdString();
  // A menu entry's text shows its "&" rather than taking the next letter as a mnemonic.
  EXPECT_EQ(item->text(), QStringLiteral("<b>x</b> && <img src=x>"));
}

TEST(PlainText, TooltipsShowTheirTextAsWritten) {
  // The second case has a line break and two spaces, which HTML would collapse into one space
  // unless the conversion keeps them.
  const QString cases[] = {kHostile, QStringLiteral("<i>a</i>\n  <b>b</b>"), QStringLiteral("Effacer")};
  for (const QString& text : cases) {
    const QString tip = plainToolTip(text);
    // Qt shows a tooltip as rich text exactly when it looks like rich text.
    QTextDocument shown;
    if (Qt::mightBeRichText(tip))
      shown.setHtml(tip);
    else
      shown.setPlainText(tip);
    EXPECT_EQ(shown.toPlainText(), text) << text.toStdString();
  }
  EXPECT_EQ(plainToolTip(QStringLiteral("Effacer")), QStringLiteral("Effacer"));
  AppIconButton button(AppIcon::close, kHostile);
  EXPECT_EQ(button.toolTip(), plainToolTip(kHostile));
  // The accessible name gets the raw string, since escapes meant for the tooltip would be read out
  // as text.
  EXPECT_EQ(button.accessibleName(), kHostile);
}

}  // namespace
}  // namespace client
