#include "modules/procedure_log/domain/reference/act_reference.h"

#include <ostream>

namespace procedure_log::domain::reference {

std::string ReferenceError::message() const {
  switch (kind_) {
    case Kind::Unreadable: return "the file is not a readable CCAM release";
    case Kind::MissingTables: {
      std::string text = "the release lacks tables: ";
      for (std::size_t i = 0; i < tables_.size(); ++i) {
        if (i > 0) text += ", ";
        text += tables_[i];
      }
      return text;
    }
    case Kind::TooLarge: return "the archive exceeds the size limits";
    case Kind::Outdated: return "the release is older than the one in use";
    case Kind::Storage: break;
  }
  return storage_text_;
}

std::ostream& operator<<(std::ostream& out, const ReferenceError& e) { return out << e.message(); }

}  // namespace procedure_log::domain::reference
