// The accent- and case-insensitive matching of every search field and option list.
#pragma once

#include <QtCore/qstring.h>

namespace client {

// Lower-cased, then the French accented letters and ligatures folded to plain
// letters (é → e, œ → oe). Other letters (ß, ł) and combining marks stay.
QString foldForSearch(const QString& text);

// True when every white-space separated term of the query occurs in the text, both
// folded; a query without terms matches every text.
bool matchesSearch(const QString& text, const QString& query);

}  // namespace client
