#include "client_foundation/formatting/search_text.h"

namespace client {
namespace {

// The fold table, applied after lower-casing; nullptr for a unit left unchanged.
const char* folded(char16_t unit) {
  switch (unit) {
    case u'à':
    case u'á':
    case u'â':
    case u'ã':
    case u'ä':
    case u'å': return "a";
    case u'æ': return "ae";
    case u'ç': return "c";
    case u'è':
    case u'é':
    case u'ê':
    case u'ë': return "e";
    case u'ì':
    case u'í':
    case u'î':
    case u'ï': return "i";
    case u'ñ': return "n";
    case u'ò':
    case u'ó':
    case u'ô':
    case u'õ':
    case u'ö':
    case u'ø': return "o";
    case u'œ': return "oe";
    case u'ù':
    case u'ú':
    case u'û':
    case u'ü': return "u";
    case u'ý':
    case u'ÿ': return "y";
    default: return nullptr;
  }
}

void appendFolded(QString& out, QStringView lower) {
  for (const QChar c : lower) {
    if (const char* replacement = folded(c.unicode())) {
      out.append(QLatin1String(replacement));
    } else {
      out.append(c);
    }
  }
}

// Whether lower-casing unit by unit gives Unicode's full lower-case mapping: true
// unless the text holds a surrogate pair or U+0130 (İ), whose lower case is two units.
bool simpleCase(QStringView text) {
  for (const QChar c : text) {
    if (c.isSurrogate() || c.unicode() == 0x0130) return false;
  }
  return true;
}

}  // namespace

QString foldForSearch(const QString& text) {
  QString out;
  out.reserve(text.size() + 4);
  if (!simpleCase(text)) {
    // Unicode's locale-independent lower-case mapping, whole.
    appendFolded(out, text.toLower());
    return out;
  }
  // The common case in one pass, without a lower-cased copy.
  for (const QChar c : text) {
    const char16_t unit = c.unicode();
    const char16_t lower =
        unit < 0x80 ? (unit >= u'A' && unit <= u'Z' ? unit + 32 : unit) : QChar::toLower(unit);
    if (const char* replacement = folded(lower)) {
      out.append(QLatin1String(replacement));
    } else {
      out.append(QChar(lower));
    }
  }
  return out;
}

bool matchesSearch(const QString& text, const QString& query) {
  const QString terms = foldForSearch(query);
  QString haystack;
  bool folded_text = false;
  qsizetype i = 0;
  const qsizetype n = terms.size();
  while (i < n) {
    // Unicode white space: U+00A0 and U+202F separate terms too.
    while (i < n && terms[i].isSpace()) ++i;
    const qsizetype start = i;
    while (i < n && !terms[i].isSpace()) ++i;
    if (i == start) break;
    if (!folded_text) {
      haystack = foldForSearch(text);
      folded_text = true;
    }
    if (!haystack.contains(QStringView(terms).sliced(start, i - start))) return false;
  }
  return true;
}

}  // namespace client
