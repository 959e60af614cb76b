// The practitioner's billing profile (specialty, convention sector, practice option) and
// its stored one-line text, "billing_profile" in the profile document and in backups.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "modules/procedure_log/domain/values/codes.h"
#include "modules/procedure_log/domain/values/error.h"
#include "result/result.h"

namespace procedure_log::domain::profile {

enum class Specialty : std::uint8_t { surgery_obstetrics, anesthesia, pediatrics, general_practice, other };
enum class Sector : std::uint8_t { sector_1, sector_1_permanent_overfee, sector_2, not_contracted };
enum class PracticeOption : std::uint8_t { none, optam, optam_co };

// Always an allowed combination: OPTAM needs a contracted sector, OPTAM-CO a contracted
// surgeon, obstetrician or anaesthetist.
class BillingProfile {
 public:
  static bool is_allowed(Specialty specialty, Sector sector, PracticeOption option);
  // `UnsupportedBillingProfile` for a combination that is not allowed.
  [[nodiscard]] static result::Result<BillingProfile, DomainError> create(Specialty specialty, Sector sector,
                                                                          PracticeOption option);
  // Three codes (specialty, sector, option) at runs of white space, nothing more; none for
  // anything else or a combination that is not allowed.
  static std::optional<BillingProfile> decode(std::string_view text);

  Specialty specialty() const { return specialty_; }
  Sector sector() const { return sector_; }
  PracticeOption option() const { return option_; }
  // The three codes separated by single spaces.
  std::string encode() const;

  friend bool operator==(const BillingProfile&, const BillingProfile&) = default;

 private:
  BillingProfile(Specialty specialty, Sector sector, PracticeOption option)
      : specialty_(specialty), sector_(sector), option_(option) {}

  Specialty specialty_;
  Sector sector_;
  PracticeOption option_;
};

}  // namespace procedure_log::domain::profile

namespace procedure_log::domain {

template <>
struct Codes<profile::Specialty> {
  static constexpr std::string_view codes[] = {"surgery_obstetrics", "anesthesia", "pediatrics",
                                               "general_practice", "other"};
};
template <>
struct Codes<profile::Sector> {
  static constexpr std::string_view codes[] = {"sector_1", "sector_1_permanent_overfee", "sector_2",
                                               "not_contracted"};
};
template <>
struct Codes<profile::PracticeOption> {
  static constexpr std::string_view codes[] = {"none", "optam", "optam_co"};
  // An earlier spelling, still read.
  static constexpr std::pair<std::string_view, profile::PracticeOption> aliases[] = {
      {"optam_aco", profile::PracticeOption::optam_co}};
};

}  // namespace procedure_log::domain
