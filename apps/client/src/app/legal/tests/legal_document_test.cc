// The legal links: their addresses on the site, the documents per edition, the row of
// links, and what the user sees when no browser opens.
#include <gtest/gtest.h>

#include <QtTest/qtest.h>
#include <QtWidgets/qlabel.h>

#include <vector>

#include "app/legal/legal_document.h"
#include "client_foundation/links/link_opener.h"
#include "design_system/actions.h"
#include "design_system/feedback.h"

namespace client {
namespace {

// Stands in for the browser: it notes each address it is asked to open and returns `answer`, so
// one test can play both a browser that opens and one that does not.
struct RecordingOpener : LinkOpener {
  bool answer = true;
  std::vector<QUrl> opened;
  bool open(const QUrl& url) override {
    opened.push_back(url);
    return answer;
  }
};

TEST(LegalDocuments, EachHasItsSecureAddressAndTheMobileEditionSellsNothing) {
  const std::vector<std::pair<LegalDocument, const char*>> cases = {
      {LegalDocument::termsOfUse, "https://veldrin.invalid/cgu/"},
      {LegalDocument::termsOfSale, "https://veldrin.invalid/cgv/"},
      {LegalDocument::privacy, "https://veldrin.invalid/confidentialite/"},
      {LegalDocument::legalNotice, "https://veldrin.invalid/mentions-legales/"},
  };
  for (const auto& [document, url] : cases) {
    // Comparing the full text pins the scheme, the path and the closing slash together.
    EXPECT_EQ(address(document).toString(), QString::fromLatin1(url));
    EXPECT_TRUE(address(document).isValid());
  }
  // Vector equality also checks the order, so swapping two documents fails here just as a missing
  // one does.
  EXPECT_EQ(LegalDocuments::of(api::AppEdition::desktop),
            (std::vector<LegalDocument>{LegalDocument::termsOfUse, LegalDocument::termsOfSale, LegalDocument::privacy,
                                        LegalDocument::legalNotice}));
  EXPECT_EQ(LegalDocuments::of(api::AppEdition::mobile),
            (std::vector<LegalDocument>{LegalDocument::termsOfUse, LegalDocument::privacy,
                                        LegalDocument::legalNotice}));
}

// Follows a real click through the link, the callback and openLegalDocument; only the opener is
// replaced.
TEST(LegalNotice, ShowsTheLeadThenOneLinkPerDocumentThatOpensIt) {
  QWidget window;
  window.resize(440, 200);
  SnackBarHost messenger(&window);
  RecordingOpener opener;
  // `window` is the parent and deletes the notice, so there is no delete here. The callback holds
  // references to locals, so clicks must come while they live.
  auto* notice = new LegalNotice({LegalDocument::termsOfUse, LegalDocument::privacy},
                                 [&](LegalDocument document) { openLegalDocument(&window, opener, document); },
                                 QStringLiteral("En continuant, vous acceptez les conditions d’utilisation."), true,
                                 &window);
  notice->resize(440, 80);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  const auto* lead = notice->findChild<QLabel*>();
  // Fatal, because the next line reads through the pointer.
  ASSERT_NE(lead, nullptr);
  EXPECT_EQ(lead->text(), QStringLiteral("En continuant, vous acceptez les conditions d’utilisation."));
  QStringList labels;
  for (auto* link : notice->findChildren<AppTextButton*>()) labels << link->label();
  // Comparing whole lists catches a surplus link or a changed order too.
  EXPECT_EQ(labels, (QStringList{QStringLiteral("Conditions d’utilisation"), QStringLiteral("Confidentialité")}));

  // The links are found by object name, "legal." followed by the document's path on the site.
  auto* privacy = notice->findChild<AppTextButton*>(QStringLiteral("legal.confidentialite"));
  QTest::mouseClick(privacy, Qt::LeftButton);
  // Fatal as well: element 0 is read next.
  ASSERT_EQ(opener.opened.size(), 1u);
  EXPECT_EQ(opener.opened[0], address(LegalDocument::privacy));
  // No message may be left by a successful opening, so the one expected below can only come from
  // the failed one.
  EXPECT_TRUE(messenger.message().isEmpty());

  // No browser: the window says so, nothing else happens.
  opener.answer = false;
  QTest::mouseClick(notice->findChild<AppTextButton*>(QStringLiteral("legal.cgu")), Qt::LeftButton);
  EXPECT_EQ(messenger.message(), QStringLiteral("Impossible d’ouvrir le navigateur."));
}

}  // namespace
}  // namespace client
