// The practitioner's billing identity, and the CCAM practitioner context from
// which the price grid is found.
#pragma once

#include <cstdint>
#include <optional>

#include "domain/codes.h"

namespace ccam::domain {

enum class PracticeOption : std::uint8_t { none = 0, optam = 1, optam_co = 2 };
enum class Sector : std::uint8_t { sector_1 = 0, sector_1_permanent_overfee = 1, sector_2 = 2, not_contracted = 3 };
enum class Specialty : std::uint8_t {
  surgery_obstetrics = 0,
  anesthesia = 1,
  pediatrics = 2,
  general_practice = 3,
  other = 4,
  dental_surgeon = 5,
  midwife = 6,
};

struct Practitioner {
  PracticeOption option = PracticeOption::none;
  Sector sector = Sector::sector_1;
  Specialty specialty = Specialty::surgery_obstetrics;

  std::optional<PsContext> ps_context() const;
  bool operator==(const Practitioner&) const = default;
};

}  // namespace ccam::domain
