/*
 * Stores four settings under root keys of one document, three as encoded text and the payment
 * delay as an integer. Reads fetch the value under the handle's lock and decode it afterwards; for
 * three settings an absent or undecodable value gives the default, while a missing billing profile
 * is reported as none. Each save is a change of its own, and clear() empties the four keys in a
 * single change.
 */
#include "modules/procedure_log/infrastructure/documents/profile_repository.h"

#include "foundation/crdt/values.h"
#include "modules/procedure_log/infrastructure/documents/heads_cache.h"

namespace procedure_log::infrastructure {

namespace {

namespace fc = foundation::crdt;
using ::crdt::kRoot;
using domain::repository::RepositoryResult;
using domain::values::PaymentDelay;

constexpr std::string_view kProfile = "billing_profile";
constexpr std::string_view kRedevance = "redevance";
constexpr std::string_view kEngagement = "optam_engagement";
constexpr std::string_view kDelay = "payment_delay_days";

RepositoryResult<std::optional<std::string>> read_text(const fc::DocumentHandle& handle, std::string_view key) {
  return read_document(handle, [&](const ::crdt::Document& doc) { return fc::get_str(doc, kRoot, key); });
}

RepositoryResult<void> write_text(fc::DocumentHandle& handle, std::string_view key,
                                  std::optional<std::string_view> text) {
  return write_change(handle, [&](::crdt::Document& doc) { return fc::set_str(doc, kRoot, key, text); });
}

}  // namespace

RepositoryResult<std::optional<domain::profile::BillingProfile>> DocumentProfileRepository::get() const {
  RESULT_TRY(const auto text, read_text(handle_, kProfile));
  if (!text) return std::optional<domain::profile::BillingProfile>{};
  // The result of decode is passed on as it is; unlike the other settings, no default takes the
  // place of a profile that cannot be decoded.
  return domain::profile::BillingProfile::decode(*text);
}

RepositoryResult<void> DocumentProfileRepository::save(const domain::profile::BillingProfile& profile) {
  return write_text(handle_, kProfile, profile.encode());
}

RepositoryResult<domain::redevance::RedevanceSchedule> DocumentProfileRepository::redevance() const {
  RESULT_TRY(const auto text, read_text(handle_, kRedevance));
  if (!text) return domain::redevance::RedevanceSchedule();
  // Two cases end in the default schedule: no text under the key, and text that decode refuses.
  // Only a failed read is an error.
  return domain::redevance::RedevanceSchedule::decode(*text).value_or(domain::redevance::RedevanceSchedule());
}

RepositoryResult<void> DocumentProfileRepository::save_redevance(const domain::redevance::RedevanceSchedule& schedule) {
  // The default is compared by value, so a schedule edited back to it drops the key instead of
  // storing its encoding.
  if (schedule == domain::redevance::RedevanceSchedule()) return write_text(handle_, kRedevance, std::nullopt);
  return write_text(handle_, kRedevance, schedule.encode());
}

RepositoryResult<domain::engagement::OptamEngagement> DocumentProfileRepository::engagement() const {
  RESULT_TRY(const auto text, read_text(handle_, kEngagement));
  if (!text) return domain::engagement::OptamEngagement();
  return domain::engagement::OptamEngagement::decode(*text).value_or(domain::engagement::OptamEngagement());
}

RepositoryResult<void> DocumentProfileRepository::save_engagement(const domain::engagement::OptamEngagement& value) {
  // An engagement without steps is the one stored as an absent key, which engagement() reads back
  // as a default-constructed one.
  if (value.steps().empty()) return write_text(handle_, kEngagement, std::nullopt);
  return write_text(handle_, kEngagement, value.encode());
}

RepositoryResult<PaymentDelay> DocumentProfileRepository::payment_delay() const {
  RESULT_TRY(const auto days,
             read_document(handle_, [](const ::crdt::Document& doc) { return fc::get_i64(doc, kRoot, kDelay); }));
  if (!days) return PaymentDelay();
  // from_days has the last word on the stored number: one it refuses gives the default delay, not
  // an error.
  return PaymentDelay::from_days(*days).value_or(PaymentDelay());
}

RepositoryResult<void> DocumentProfileRepository::save_payment_delay(PaymentDelay delay) {
  const std::optional<std::int64_t> days =
      delay == PaymentDelay() ? std::nullopt : std::optional<std::int64_t>(delay.days());
  return write_change(handle_, [&](::crdt::Document& doc) { return fc::set_i64(doc, kRoot, kDelay, days); });
}

RepositoryResult<void> DocumentProfileRepository::clear() {
  return write_change(handle_, [](::crdt::Document& doc) -> ::crdt::Result<void> {
    // A failure on one key ends the edit there with its error, and the remaining keys are not
    // touched.
    for (const std::string_view key : {kProfile, kRedevance, kEngagement}) {
      RESULT_TRY_VOID(fc::set_str(doc, kRoot, key, std::nullopt));
    }
    return fc::set_i64(doc, kRoot, kDelay, std::nullopt);
  });
}

}  // namespace procedure_log::infrastructure
