/*
 * Opens valid URLs through the desktop's handler; invalid ones return false first.
 */
#include "client_foundation/links/link_opener.h"

#include <QtGui/qdesktopservices.h>

namespace client {

bool BrowserLinkOpener::open(const QUrl& url) { return url.isValid() && QDesktopServices::openUrl(url); }

}  // namespace client
