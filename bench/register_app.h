// An App for the benchmarks over a data folder, and its register filled with the realistic
// entries of register_entries.h, the same way for every run.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/app.h"
#include "app/session.h"
#include "foundation/clock/clock.h"
#include "register_entries.h"
#include "runtime/runtime.h"

namespace bench {

// Opens the data folder with the light test cost of the PIN's key stretching.
inline std::unique_ptr<app::App> open_app(std::filesystem::path dir, runtime::Runtime& runtime) {
  app::AppConfig config;
  config.data_dir = std::move(dir);
  config.platform = "linux";
  config.device_name = "Bureau";
  config.pin_kdf = {8, 1, 1};
  auto opened = app::App::open(std::move(config), std::make_shared<const foundation::clock::SystemClock>(),
                               std::make_shared<const runtime::Handle>(runtime.handle()));
  if (!opened) std::abort();
  return std::move(*opened);
}

// Saves `count` entries in batches of 155: the 64th chunk folds the chunks into a snapshot,
// so the entries document is stored as it mostly is in use, a snapshot and a short tail of
// chunks.
inline void fill_register(const app::Session& session, int count) {
  constexpr int kBatch = 155;
  const auto& procedures = session.procedure_log.repositories.procedures;
  for (int start = 0; start < count; start += kBatch) {
    std::vector<ProcedureEntry> batch;
    for (int n = start; n < std::min(start + kBatch, count); ++n) batch.push_back(entry(n));
    if (!procedures->save_all(batch)) std::abort();
  }
}

}  // namespace bench
