// The display name of a patient: the last name upper-cased, then the first name.
#pragma once

#include <QtCore/qstring.h>

namespace client::procedure_log {

// Blank parts are left out (a kept part is not trimmed); no name at all gives
// "Patient sans nom".
QString patientName(const QString& lastName, const QString& firstName);

}  // namespace client::procedure_log
