/*
 * Gives each error kind its text. Kinds that carry nothing have a fixed sentence here, while those
 * that wrap another module's error hand over that error's own message. The stream operator prints
 * the same text, so logs and test output agree with what callers see.
 */
#include "modules/procedure_log/application/error/procedure_log_error.h"

#include <ostream>

namespace procedure_log::application {

std::string ProcedureLogError::message() const {
  switch (kind_) {
    case Kind::ProcedureNotFound: return "procedure not found";
    case Kind::TemplateNotFound: return "template not found";
    case Kind::CatalogItemNotFound: return "catalog item not found";
    case Kind::DuplicateItem: return "another item already has this label or code";
    case Kind::ItemInUse: return "the item is used by procedures or templates";
    case Kind::InvalidMerge: return "only two different items of the same list can be merged";
    case Kind::ChapterNotFound: return "chapter not found in the classification";
    case Kind::ErasedElsewhere: return "what another device erased is still being received";
    // std::get throws std::bad_variant_access when the detail does not match the kind. The
    // converting constructors pair the two, so of() is meant only for kinds without a carried
    // error.
    case Kind::Domain: return domain::message(std::get<domain::DomainError>(detail_));
    case Kind::InvalidPeriod: return "the period end must not be before its start";
    case Kind::Repository: return std::get<domain::repository::RepositoryError>(detail_).message();
    case Kind::Export: return std::get<exports::ExportError>(detail_).message();
    case Kind::Backup: return std::get<backup::BackupError>(detail_).message();
    case Kind::Reference: return std::get<domain::reference::ReferenceError>(detail_).message();
    // Leaves the switch for the return at the end, so the function has a value to return on every
    // path.
    case Kind::DesktopOnly: break;
  }
  return "analytics, accounting and exports are made on a computer";
}

std::ostream& operator<<(std::ostream& out, const ProcedureLogError& error) { return out << error.message(); }

}  // namespace procedure_log::application
