/*
 * Computes a context number from sector, option and specialty, using runs of five consecutive
 * numbers for the first five specialties, and gives nothing for combinations without one.
 */
#include "domain/practitioner.h"

namespace ccam::domain {

std::optional<PsContext> Practitioner::ps_context() const {
  auto ctx = [](int n) { return std::optional<PsContext>(PsContext{static_cast<std::uint16_t>(n)}); };
  const bool unconventioned = sector == Sector::not_contracted;
  if (specialty == Specialty::dental_surgeon || specialty == Specialty::midwife) {
    if (option != PracticeOption::none) return std::nullopt;
    const int base = specialty == Specialty::dental_surgeon ? 10 : 12;
    return ctx(base + (unconventioned ? 1 : 0));
  }
  // Dentists and midwives have returned by now, so the index stays within 0 to 4 and cannot spill
  // into the next sector's row.
  const int specialty_index = static_cast<int>(specialty);
  if (unconventioned) return option == PracticeOption::none ? ctx(47 + specialty_index) : std::nullopt;
  // Rows by sector (5 specialties each), columns none, optam, optam_co.
  const int sec = static_cast<int>(sector);
  switch (option) {
    // Sector 2 with specialty index 3 gives 32 + 10 + 3 = 45.
    case PracticeOption::none: return ctx(32 + 5 * sec + specialty_index);
    case PracticeOption::optam: return ctx(17 + 5 * sec + specialty_index);
    case PracticeOption::optam_co: break;
  }
  static constexpr int kOptamCo[3][2] = {{14, 52}, {15, 54}, {16, 53}};
  if (specialty_index > 1) return std::nullopt;
  return ctx(kOptamCo[sec][specialty_index]);
}

}  // namespace ccam::domain
