/*
 * Turns counts into display text and picks the wording that fits a biometric sensor kind.
 */
#include "l10n/plural.h"

namespace client::l10n {

QString plain(std::uint64_t count) { return QString::number(count); }

QString grouped(std::uint64_t count) {
  const QString digits = QString::number(count);
  QString out;
  out.reserve(digits.size() + digits.size() / 3);
  for (qsizetype i = 0; i < digits.size(); ++i) {
    // The separator goes in where a multiple of three digits remains: in 12345 that is i = 2,
    // giving 12, U+202F, 345.
    if (i > 0 && (digits.size() - i) % 3 == 0) out.append(QChar(0x202F));
    out.append(digits[i]);
  }
  return out;
}

QString biometric(const QString& kind, QString face_id, QString touch_id, QString fingerprint,
                  QString other) {
  if (kind == QLatin1String("faceId")) return face_id;
  if (kind == QLatin1String("touchId")) return touch_id;
  if (kind == QLatin1String("fingerprint")) return fingerprint;
  return other;
}

}  // namespace client::l10n
