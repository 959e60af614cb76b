// ExportError: the error of the exports; its message is what reaches the caller.
#pragma once

#include <iosfwd>
#include <string>

namespace procedure_log::exports {

class ExportError {
 public:
  enum class Kind { NothingSelected, Write };

  static ExportError nothing_selected() { return ExportError(Kind::NothingSelected, {}); }
  // The file could not be written; `detail` is the writer's own text.
  static ExportError write(std::string detail) { return ExportError(Kind::Write, std::move(detail)); }

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  std::string message() const;

  bool operator==(const ExportError&) const = default;

 private:
  ExportError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  std::string detail_;
};

std::ostream& operator<<(std::ostream& out, const ExportError& error);

}  // namespace procedure_log::exports
