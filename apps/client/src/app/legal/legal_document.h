// The legal documents on the product's web site, the row of links to them that the
// vault gate's welcome step and the settings show, and opening one in the browser.
#pragma once

#include <QtCore/qurl.h>
#include <QtWidgets/qwidget.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "api/records.h"

namespace client {

class LinkOpener;

enum class LegalDocument : std::uint8_t { termsOfUse, termsOfSale, privacy, legalNotice };

struct LegalDocuments {
  static constexpr std::array<LegalDocument, 4> all = {LegalDocument::termsOfUse, LegalDocument::termsOfSale,
                                                       LegalDocument::privacy, LegalDocument::legalNotice};
  // The documents an edition offers, in declaration order: the mobile edition sells nothing.
  static std::vector<LegalDocument> of(api::AppEdition edition);
};

// The document's path on the site: "cgu", "cgv", "confidentialite", "mentions-legales".
QString webPath(LegalDocument document);
// The link's label: "Conditions d’utilisation" …
QString linkLabel(LegalDocument document);
// The site's secure address (a build setting), the path and a closing "/".
QUrl address(LegalDocument document);

// An optional lead sentence, then one text button per document in rows that wrap, 12
// apart; centred or aligned to the start. A press calls `open` with its document.
class LegalNotice : public QWidget {
  Q_OBJECT

 public:
  LegalNotice(const std::vector<LegalDocument>& documents, std::function<void(LegalDocument)> open,
              const QString& lead = {}, bool centred = false, QWidget* parent = nullptr);
};

// Opens the document in the system's browser; when it cannot, the window holding
// `context` says "Impossible d’ouvrir le navigateur.".
void openLegalDocument(QWidget* context, LinkOpener& opener, LegalDocument document);

}  // namespace client
