/*
 * Decides which combinations of specialty, sector and option may exist, and converts a profile to
 * and from a text of three codes. Both create and decode ask is_allowed before they construct
 * anything; create reports a refused combination as an error, while decode returns none, as it
 * does for an unknown code.
 */
#include "modules/procedure_log/domain/fees/profile.h"

#include "modules/procedure_log/domain/fees/words.h"

namespace procedure_log::domain::profile {

bool BillingProfile::is_allowed(Specialty specialty, Sector sector, PracticeOption option) {
  switch (option) {
    case PracticeOption::none: return true;
    case PracticeOption::optam: return sector != Sector::not_contracted;
    case PracticeOption::optam_co:
      return sector != Sector::not_contracted &&
             (specialty == Specialty::surgery_obstetrics || specialty == Specialty::anesthesia);
  }
  // Reached for a value without a case above, so an option added to the enum is refused until it
  // gets its own rule.
  return false;
}

result::Result<BillingProfile, DomainError> BillingProfile::create(Specialty specialty, Sector sector,
                                                                   PracticeOption option) {
  if (!is_allowed(specialty, sector, option))
    return result::unexpected(DomainError::UnsupportedBillingProfile);
  return BillingProfile(specialty, sector, option);
}

std::optional<BillingProfile> BillingProfile::decode(std::string_view text) {
  const auto words = fees::split_words(text);
  if (words.size() != 3) return std::nullopt;
  const auto specialty = from_code<Specialty>(words[0]);
  const auto sector = from_code<Sector>(words[1]);
  const auto option = from_code<PracticeOption>(words[2]);
  // The presence tests come first because the dereferences in is_allowed's arguments need all
  // three values.
  if (!specialty || !sector || !option || !is_allowed(*specialty, *sector, *option)) return std::nullopt;
  return BillingProfile(*specialty, *sector, *option);
}

std::string BillingProfile::encode() const {
  // The order written here must match the word positions that decode reads.
  std::string text(code(specialty_));
  text += ' ';
  text += code(sector_);
  text += ' ';
  text += code(option_);
  return text;
}

}  // namespace procedure_log::domain::profile
