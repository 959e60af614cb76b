/*
 * Copies the fixed table of document names into strings the caller owns, in table order, and
 * prints a storage error as its message.
 */
#include "modules/procedure_log/domain/repository/repository.h"

#include <ostream>

namespace procedure_log::modules {

std::vector<std::string> documents() { return {kDocuments.begin(), kDocuments.end()}; }

}  // namespace procedure_log::modules

namespace procedure_log::domain::repository {

std::ostream& operator<<(std::ostream& out, const RepositoryError& error) { return out << error.message(); }

}  // namespace procedure_log::domain::repository
