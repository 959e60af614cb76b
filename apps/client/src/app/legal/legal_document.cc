/*
 * Gives each legal document its French label and web address, and builds the notice that links to
 * them. LegalNotice makes one button per document and hands the clicked document to a callback, so
 * it does not open anything itself. openLegalDocument is the step that does: it builds the address
 * and passes it to the LinkOpener. webPath serves both the address and the button's object name,
 * so changing a path changes both.
 */
#include "app/legal/legal_document.h"

#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>

#include "client_foundation/links/link_opener.h"
#include "design_system/actions.h"
#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/selection.h"
#include "design_system/widget_support.h"

namespace client {

std::vector<LegalDocument> LegalDocuments::of(api::AppEdition edition) {
  std::vector<LegalDocument> documents;
  // One pair is dropped, the terms of sale in the mobile edition; any other edition gets the whole
  // list, in the order of `all`.
  for (LegalDocument document : all)
    if (edition != api::AppEdition::mobile || document != LegalDocument::termsOfSale) documents.push_back(document);
  return documents;
}

QString webPath(LegalDocument document) {
  switch (document) {
    case LegalDocument::termsOfUse: return QStringLiteral("cgu");
    case LegalDocument::termsOfSale: return QStringLiteral("cgv");
    case LegalDocument::privacy: return QStringLiteral("confidentialite");
    case LegalDocument::legalNotice: return QStringLiteral("mentions-legales");
  }
  // Reached only by a value outside the enumerators, which gets an empty path.
  return {};
}

QString linkLabel(LegalDocument document) {
  switch (document) {
    case LegalDocument::termsOfUse: return QStringLiteral("Conditions d’utilisation");
    case LegalDocument::termsOfSale: return QStringLiteral("Conditions de vente");
    case LegalDocument::privacy: return QStringLiteral("Confidentialité");
    case LegalDocument::legalNotice: return QStringLiteral("Mentions légales");
  }
  return {};
}

QUrl address(LegalDocument document) {
  // The site macro must expand to a string literal, since it is joined to "/" at compile time.
  // Privacy gives the site followed by "/confidentialite/". StrictMode makes a malformed address
  // an invalid URL instead of repairing it.
  return QUrl(QStringLiteral(VELDRIN_LEGAL_SITE "/") + webPath(document) + QLatin1Char('/'), QUrl::StrictMode);
}

LegalNotice::LegalNotice(const std::vector<LegalDocument>& documents, std::function<void(LegalDocument)> open,
                         const QString& lead, bool centred, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("legal.notice"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(dp(4));
  const Qt::Alignment side = centred ? Qt::AlignHCenter : Qt::AlignLeft;
  // An empty lead adds no label, so the links start at the top without a gap.
  if (!lead.isEmpty()) {
    auto* text = new QLabel(lead, this);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setAlignment(side);
    styleLabel(text, TextToken::caption, pal().textMuted);
    // The colour is looked up when the label is styled, so it has to be styled again at each theme
    // change. With the label as context, the connection ends when the label is destroyed.
    connect(&Theme::instance(), &Theme::changed, text, [text] { styleLabel(text, TextToken::caption, pal().textMuted); });
    column->addWidget(text);
  }
  auto* links = new QWidget(this);
  auto* wrap = new WrapLayout(links, dp(12), dp(4));
  // The buttons share one copy of the callback. It may be empty: the click handler checks it, and
  // a click then does nothing.
  auto shared = std::make_shared<std::function<void(LegalDocument)>>(std::move(open));
  for (LegalDocument document : documents) {
    auto* link = new AppTextButton(linkLabel(document), links);
    link->setSmall(true);
    link->setObjectName(QStringLiteral("legal.") + webPath(document));
    connect(link, &QAbstractButton::clicked, this, [shared, document] {
      if (*shared) (*shared)(document);
    });
    wrap->addWidget(link);
  }
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  // Stretch on both sides centres the links; with only the one after them they stay at the left.
  if (centred) row->addStretch();
  row->addWidget(links);
  row->addStretch();
  column->addLayout(row);
}

void openLegalDocument(QWidget* context, LinkOpener& opener, LegalDocument document) {
  // The user learns of a failure from the snack bar; the caller gets no result.
  if (!opener.open(address(document))) AppSnackBar::show(context, QStringLiteral("Impossible d’ouvrir le navigateur."));
}

}  // namespace client
