/*
 * Joins the parts that are not blank with one space: "Durand" and "Anne" give "DURAND Anne", a
 * blank last name gives "Anne" alone.
 */
#include "modules/procedure_log/presentation/common/patient_name.h"

#include <QtCore/qstringlist.h>

namespace client::procedure_log {

QString patientName(const QString& lastName, const QString& firstName) {
  QStringList parts;
  const QString last = lastName.toUpper();
  if (!last.trimmed().isEmpty()) parts << last;
  if (!firstName.trimmed().isEmpty()) parts << firstName;
  if (parts.isEmpty()) return QStringLiteral("Patient sans nom");
  return parts.join(QLatin1Char(' '));
}

}  // namespace client::procedure_log
