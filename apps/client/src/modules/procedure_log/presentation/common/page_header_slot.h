// The header at the top of a page's column: made again only when its subtitle or its
// compact form changes, as a page header is built with what it shows.
#pragma once

#include <QtCore/qmargins.h>
#include <QtCore/qstring.h>

class QVBoxLayout;

namespace client {
class PageHeader;
}

namespace client::procedure_log {

// A page column's margins: 16 all round when compact, else 24 at the sides, 20 above, 24 below.
QMargins pageColumnMargins(bool compact);

class PageHeaderSlot {
 public:
  PageHeaderSlot(const QString& title, const QString& objectName) : title_(title), objectName_(objectName) {}
  // Puts the header first in `column`, replacing the one shown when it differs.
  void show(QVBoxLayout* column, const QString& subtitle, bool compact);
  PageHeader* header() const { return header_; }
  const QString& subtitle() const { return subtitle_; }

 private:
  QString title_;
  QString objectName_;
  PageHeader* header_ = nullptr;
  QString subtitle_;
  bool compact_ = false;
};

}  // namespace client::procedure_log
