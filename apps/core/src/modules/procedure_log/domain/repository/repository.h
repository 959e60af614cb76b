// The register's storage as its services see it: one interface per register document,
// shared between the services, with one error. Lists come in the document's own key
// order; saving and deleting write what they are given (validation is the services').
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "modules/procedure_log/domain/catalog/catalog.h"
#include "modules/procedure_log/domain/entry/entry.h"
#include "modules/procedure_log/domain/entry/template.h"
#include "modules/procedure_log/domain/fees/engagement.h"
#include "modules/procedure_log/domain/fees/profile.h"
#include "modules/procedure_log/domain/fees/redevance.h"
#include "modules/procedure_log/domain/values/values.h"
#include "result/result.h"
#include "uuid/uuid.h"

namespace procedure_log::modules {

// The five register documents: entries first, favourites last.
inline constexpr std::array<std::string_view, 5> kDocuments = {
    "procedure_log.entries", "procedure_log.templates", "procedure_log.catalogs", "procedure_log.profile",
    "procedure_log.favorites"};

std::vector<std::string> documents();

}  // namespace procedure_log::modules

namespace procedure_log::domain::repository {

// A storage failure: only the text of the error underneath, shown as it is.
class RepositoryError {
 public:
  explicit RepositoryError(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }
  bool operator==(const RepositoryError&) const = default;

 private:
  std::string message_;
};
std::ostream& operator<<(std::ostream& out, const RepositoryError& error);

template <class T>
using RepositoryResult = result::Result<T, RepositoryError>;

using EntryList = std::shared_ptr<const std::vector<entry::ProcedureEntry>>;
using ItemList = std::shared_ptr<const std::vector<catalog::CatalogItem>>;

class ProcedureRepository {
 public:
  virtual ~ProcedureRepository() = default;
  // Every entry, soft-deleted ones included: one shared list that nobody changes.
  [[nodiscard]] virtual RepositoryResult<EntryList> all() const = 0;
  [[nodiscard]] virtual RepositoryResult<std::optional<entry::ProcedureEntry>> get(const uuid::Uuid& id) const = 0;
  [[nodiscard]] virtual RepositoryResult<void> save(const entry::ProcedureEntry& entry) = 0;
  // One transaction: all written or none.
  [[nodiscard]] virtual RepositoryResult<void> save_all(std::span<const entry::ProcedureEntry> entries) = 0;
  // Removes the entries altogether (erasure); the services delete softly by saving.
  [[nodiscard]] virtual RepositoryResult<void> delete_all(std::span<const uuid::Uuid> ids) = 0;
};

class TemplateRepository {
 public:
  virtual ~TemplateRepository() = default;
  [[nodiscard]] virtual RepositoryResult<std::vector<templates::ProcedureTemplate>> all() const = 0;
  [[nodiscard]] virtual RepositoryResult<void> save(const templates::ProcedureTemplate& item) = 0;
  [[nodiscard]] virtual RepositoryResult<void> save_all(std::span<const templates::ProcedureTemplate> items) = 0;
  // `delete` of one template.
  [[nodiscard]] virtual RepositoryResult<void> remove(const uuid::Uuid& id) = 0;
  [[nodiscard]] virtual RepositoryResult<void> delete_all(std::span<const uuid::Uuid> ids) = 0;
};

class CatalogRepository {
 public:
  virtual ~CatalogRepository() = default;
  // One shared list that nobody changes: a caller that edits an item copies it.
  [[nodiscard]] virtual RepositoryResult<ItemList> all() const = 0;
  [[nodiscard]] virtual RepositoryResult<void> save(const catalog::CatalogItem& item) = 0;
  [[nodiscard]] virtual RepositoryResult<void> save_all(std::span<const catalog::CatalogItem> items) = 0;
  // `delete` of one item.
  [[nodiscard]] virtual RepositoryResult<void> remove(const uuid::Uuid& id) = 0;
  [[nodiscard]] virtual RepositoryResult<void> delete_all(std::span<const uuid::Uuid> ids) = 0;
};

// Defaults (no profile, the empty schedule and engagement, 15 days) are absent keys.
class ProfileRepository {
 public:
  virtual ~ProfileRepository() = default;
  [[nodiscard]] virtual RepositoryResult<std::optional<profile::BillingProfile>> get() const = 0;
  [[nodiscard]] virtual RepositoryResult<void> save(const profile::BillingProfile& profile) = 0;
  [[nodiscard]] virtual RepositoryResult<redevance::RedevanceSchedule> redevance() const = 0;
  [[nodiscard]] virtual RepositoryResult<void> save_redevance(const redevance::RedevanceSchedule& schedule) = 0;
  [[nodiscard]] virtual RepositoryResult<engagement::OptamEngagement> engagement() const = 0;
  [[nodiscard]] virtual RepositoryResult<void> save_engagement(const engagement::OptamEngagement& value) = 0;
  [[nodiscard]] virtual RepositoryResult<values::PaymentDelay> payment_delay() const = 0;
  [[nodiscard]] virtual RepositoryResult<void> save_payment_delay(values::PaymentDelay delay) = 0;
  // Every value back to its default.
  [[nodiscard]] virtual RepositoryResult<void> clear() = 0;
};

class FavoriteRepository {
 public:
  virtual ~FavoriteRepository() = default;
  // Ascending, each once.
  [[nodiscard]] virtual RepositoryResult<std::vector<std::uint32_t>> chapters() const = 0;
  [[nodiscard]] virtual RepositoryResult<void> set_chapter(std::uint32_t chapter, bool favorite) = 0;
  [[nodiscard]] virtual RepositoryResult<void> add_chapters(std::span<const std::uint32_t> chapters) = 0;
};

// The register documents whose history can be settled or forgotten (not the favourites).
enum class RegisterDocument : std::uint8_t { entries, templates, catalogs, profile };

class RegisterHistory {
 public:
  virtual ~RegisterHistory() = default;
  [[nodiscard]] virtual RepositoryResult<bool> is_settled(std::span<const RegisterDocument> documents) const = 0;
  [[nodiscard]] virtual RepositoryResult<void> forget(std::span<const RegisterDocument> documents) = 0;
};

}  // namespace procedure_log::domain::repository
