/*
 * Words an ExportError for the caller, adding the writer's own detail only when a write failed.
 */
#include "modules/procedure_log/application/export/error.h"

#include <ostream>

namespace procedure_log::exports {

std::string ExportError::message() const {
  switch (kind_) {
    case Kind::NothingSelected: return "nothing is selected to export";
    case Kind::Write: return "the file could not be written: " + detail_;
  }
  // Reached only by a value outside the enumeration.
  return {};
}

std::ostream& operator<<(std::ostream& out, const ExportError& error) { return out << error.message(); }

}  // namespace procedure_log::exports
