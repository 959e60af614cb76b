// The favourite chapters of the CCAM explorer in the document "procedure_log.favorites":
// one root key "chapter:" and the chapter number per favourite, holding 1.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "foundation/crdt/document_handle.h"
#include "modules/procedure_log/domain/repository/repository.h"

namespace procedure_log::infrastructure {

// The number of a "chapter:" key's rest: decimal digits with one optional leading "+", at
// most 4,294,967,295; none for anything else.
std::optional<std::uint32_t> parse_chapter(std::string_view text);

class DocumentFavoriteRepository final : public domain::repository::FavoriteRepository {
 public:
  explicit DocumentFavoriteRepository(foundation::crdt::DocumentHandle handle) : handle_(std::move(handle)) {}

  domain::repository::RepositoryResult<std::vector<std::uint32_t>> chapters() const override;
  // Unmarking deletes every key that names the chapter, whatever it holds.
  domain::repository::RepositoryResult<void> set_chapter(std::uint32_t chapter, bool favorite) override;
  domain::repository::RepositoryResult<void> add_chapters(std::span<const std::uint32_t> chapters) override;

 private:
  foundation::crdt::DocumentHandle handle_;
};

}  // namespace procedure_log::infrastructure
