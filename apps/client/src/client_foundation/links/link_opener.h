// Opening a web address (the legal documents) in the user's browser.
#pragma once

#include <QtCore/qurl.h>

namespace client {

class LinkOpener {
 public:
  virtual ~LinkOpener() = default;
  // Whether the address could be handed to the browser.
  virtual bool open(const QUrl& url) = 0;
};

class BrowserLinkOpener : public LinkOpener {
 public:
  bool open(const QUrl& url) override;
};

}  // namespace client
