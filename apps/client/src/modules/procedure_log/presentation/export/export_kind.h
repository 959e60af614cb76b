// The kinds of file the data screen exports, with what the file dialog and the format
// choice need of each.
#pragma once

#include <QtCore/qstring.h>

#include <array>
#include <cstdint>

#include "design_system/icons.h"

namespace client::procedure_log {

enum class ExportKind : std::uint8_t { excel, csv, pdf };

inline constexpr std::array<ExportKind, 3> kExportKinds{ExportKind::excel, ExportKind::csv, ExportKind::pdf};

struct ExportKinds {
  static QString label(ExportKind kind);
  // Without the dot: "xlsx".
  static QString extension(ExportKind kind);
  static QString mimeType(ExportKind kind);
  static AppIcon icon(ExportKind kind);
};

}  // namespace client::procedure_log
