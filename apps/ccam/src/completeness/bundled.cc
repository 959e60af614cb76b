// Beside the embedded text, in the library that carries it.
#include "completeness/reminders.h"

namespace ccam::completeness::reminders {

result::Result<Reminders, ReminderError> bundled() { return Reminders::parse(bundled_text()); }

}  // namespace ccam::completeness::reminders
