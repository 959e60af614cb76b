// A snapshot stored in pieces: the document's row holds the list of its pieces' names, and
// each piece is a row of its own, named after the document and a keyed hash of its bytes.
// Pieces are cut where the content says (a rolling hash), so that bytes changed, inserted or
// removed in one place of a snapshot leave the pieces elsewhere as they were: the next
// snapshot shares most of them and writes only the few that changed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/storage/database.h"

namespace foundation::storage::pieces {

inline constexpr std::size_t kIdBytes = 16;
using PieceId = std::array<std::uint8_t, kIdBytes>;

// Pieces hold at least kMinBytes (but the last), at most kMaxBytes, about 32 KiB on average.
inline constexpr std::size_t kMinBytes = std::size_t{16} << 10;
inline constexpr std::size_t kMaxBytes = std::size_t{256} << 10;

// The end of each piece, ascending; the last is the size (none for no bytes).
std::vector<std::size_t> cut(ByteView bytes);

// The row of a piece of document `name`. The keys of all its pieces lie in
// [first_key(name), end_key(name)), which holds no other document's row.
std::string key(std::string_view name, const PieceId& id);
std::string first_key(std::string_view name);
std::string end_key(std::string_view name);

// The plaintext of a row that stands for a snapshot in pieces.
Bytes encode_list(const std::vector<PieceId>& ids);
// The pieces of a stored snapshot's plaintext; none when it is a whole snapshot (an older
// form, still read), an error when it starts like a list but is not a valid one.
[[nodiscard]] StorageResult<std::optional<std::vector<PieceId>>> decode_list(ByteView plaintext);

}  // namespace foundation::storage::pieces
