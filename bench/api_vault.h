// The 10,000-entry vault of the API benchmarks, saved through the core library as the
// editor saves them: one per process, in a data folder of its own. Shared by bench/api and
// bench/ui_core_calls; the client may answer on any thread (its callbacks here do not
// need the GUI thread).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "api/calls.h"
#include "api/client.h"

namespace bench {

// Waits for one asynchronous call; a failure ends the run with its text.
template <class R, class Start>
R await_call(Start start) {
  std::promise<api::CallResult<R>> done;
  auto future = done.get_future();
  start([&done](api::CallResult<R> r) { done.set_value(std::move(r)); });
  auto r = future.get();
  if (!r) {
    std::fprintf(stderr, "call failed: %s\n", r.error().message().c_str());
    std::exit(1);
  }
  if constexpr (!std::is_void_v<R>) return std::move(*r);
}

inline std::string entry_id(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "0190a5b2-7c4e-7d3a-9f21-%012x", n);
  return text;
}

// The codifications the entries bill, as the user's list holds them.
struct Register {
  std::vector<std::string> acts;
};

// One vault per process: a data folder of its own, a billing profile, the user's lists
// and 10,000 entries over 2025, each saved through the library as the editor saves them.
inline const Register& filled(api::CoreClient& core) {
  static const Register* const instance = [&core] {
    const auto dir = std::filesystem::temp_directory_path() / ("veldrin-bench-api-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(
          std::filesystem::temp_directory_path() / ("veldrin-bench-api-" + std::to_string(getpid())), ignored);
    });
    await_call<void>([&](auto done) {
      api::calls::init_core(core, api::CoreConfig{dir.string(), "linux", "Banc"}, std::move(done));
    });
    await_call<api::Enrollment>([&](auto done) { api::calls::create_vault(core, api::SecretText("123456"), std::move(done)); });
    await_call<api::BillingProfileState>([&](auto done) {
      api::calls::update_billing_profile(
          core, {api::Specialty::surgeryObstetrics, api::ConventionSector::two, api::PracticeOption::optam}, std::move(done));
    });
    auto item = [&](api::CatalogKind kind, std::string label, std::optional<std::string> code = {}) {
      return await_call<api::CatalogItem>([&](auto done) {
        api::calls::ensure_catalog_item(core, kind, label, code, std::move(done));
      }).id;
    };
    auto* out = new Register;
    std::vector<std::string> tags, pathologies, surgeries, labs;
    for (int i = 0; i < 6; ++i) tags.push_back(item(api::CatalogKind::tag, "Tag " + std::to_string(i)));
    for (int i = 0; i < 40; ++i) pathologies.push_back(item(api::CatalogKind::pathology, "Pathologie " + std::to_string(i)));
    for (int i = 0; i < 30; ++i) surgeries.push_back(item(api::CatalogKind::surgeryType, "Intervention " + std::to_string(i)));
    for (int i = 0; i < 4; ++i) labs.push_back(item(api::CatalogKind::laboratory, "Laboratoire " + std::to_string(i)));
    for (const char* code : {"AHQB024", "NFKA008", "NFMC003", "QZFA001", "MJFA010", "ZZZZ999"})
      out->acts.push_back(item(api::CatalogKind::codification, std::string("Acte ") + code, code));
    static const char* kLast[] = {"Martin", "Bernard", "Dubois", "Thomas", "Robert", "Richard", "Petit", "Durand"};
    for (int n = 0; n < 10'000; ++n) {
      api::ProcedureInput in;
      in.surgery_date = {2025, static_cast<std::uint32_t>(1 + n % 12), static_cast<std::uint32_t>(1 + n % 28)};
      in.patient_last_name = kLast[n % 8];
      in.patient_first_name = "Camille";
      in.patient_birth_date = api::CalendarDate{1940 + n % 70, static_cast<std::uint32_t>(1 + n % 12), 1};
      in.patient_sex = n % 2 ? api::Sex::male : api::Sex::female;
      in.tag_ids = {tags[n % tags.size()]};
      in.pathology_ids = {pathologies[n % pathologies.size()]};
      in.surgeries = {{surgeries[n % surgeries.size()], std::nullopt}};
      in.laboratory_id = labs[n % labs.size()];
      in.duration_minutes = 30 + n % 150;
      in.notes = "Voie d'abord antérieure, suites simples.";
      for (int a = 0; a <= n % 3; ++a) in.acts.push_back({out->acts[(n + a) % out->acts.size()], 1, 0, "", {}, {}});
      in.over_fee_cents = 10'000 + (n % 20) * 1'000;
      in.over_fee_reason = api::OverFeeReason::patientRequirement;
      in.estimate_given = n % 4 == 0;
      if (n % 10 != 0)
        in.payments = {{entry_id(100'000 + n), in.surgery_date, "", 25'000, api::PaymentKind::ccam}};
      if (n % 7 == 0) in.post_op_outcome = api::PostOpOutcome::uneventful;
      await_call<api::ProcedureRecord>(
          [&](auto done) { api::calls::save_procedure(core, entry_id(n), in, std::move(done)); });
    }
    return out;
  }();
  return *instance;
}

}  // namespace bench
