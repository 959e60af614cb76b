// The export page's records: the request, the preview, and the texts of every sheet. The
// core holds no word of the files, so each list the client sends must hold exactly the
// texts its sheet needs.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "api/records.h"
#include "interop/errors/errors.h"
#include "modules/procedure_log/application/export/procedure_export.h"
#include "result/result.h"

namespace interop::exports {

namespace files = ::procedure_log::application::procedure_export;

template <class T>
using Converted = result::Result<T, api::CoreError>;

// Exactly N texts in the same order, else `invalidInput` with no detail.
template <std::size_t N>
[[nodiscard]] Converted<std::array<std::string, N>> exactly(const std::vector<std::string>& texts) {
  if (texts.size() != N) return result::unexpected(bare(api::CoreErrorCode::invalidInput));
  std::array<std::string, N> out;
  for (std::size_t i = 0; i < N; ++i) out[i] = texts[i];
  return out;
}

[[nodiscard]] Converted<files::ExportRequest> request_from(const api::ExportRequest& request);
// Every list in field order, whatever the request exports: the first of the wrong length
// is the answer.
[[nodiscard]] Converted<files::ExportLabels> labels_from(const api::ExportLabels& labels);
api::ExportPreview preview_to(const files::ExportPreview& preview);

}  // namespace interop::exports
