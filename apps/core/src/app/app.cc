#include "app/app.h"

#include <filesystem>
#include <mutex>
#include <system_error>

namespace app {

namespace {

template <class T>
result::Result<T, AppError> as_app(result::Result<T, foundation::storage::StorageError> r) {
  return std::move(r).map_error([](foundation::storage::StorageError e) { return AppError(std::move(e)); });
}

// A storage failure of a setter stays a Storage error; a refused value is a Preference error.
result::Result<void, AppError> as_app(result::Result<void, foundation::preferences::PreferenceError> r) {
  return std::move(r).map_error([](foundation::preferences::PreferenceError e) {
    if (const auto& storage = e.storage_error()) return AppError(*storage);
    return AppError(std::move(e));
  });
}

}  // namespace

App::App(AppConfig config, std::shared_ptr<foundation::storage::Storage> storage,
         std::shared_ptr<const foundation::clock::Clock> clock, std::shared_ptr<const runtime::Handle> runtime)
    : config_(std::move(config)),
      storage_(std::move(storage)),
      vault_(storage_, clock, config_.pin_kdf),
      preferences_(storage_),
      clock_(std::move(clock)),
      runtime_(std::move(runtime)) {}

App::Result<std::unique_ptr<App>> App::open(AppConfig config, std::shared_ptr<const foundation::clock::Clock> clock,
                                            std::shared_ptr<const runtime::Handle> runtime) {
  std::error_code ec;
  // Missing parents are made with mode 0777 less the umask; one that exists is fine.
  std::filesystem::create_directories(config.data_dir, ec);
  if (!ec && !std::filesystem::is_directory(config.data_dir, ec) && !ec)
    ec = std::make_error_code(std::errc::not_a_directory);
  // The data folder itself is the owner's alone, whoever made it; its database files are
  // made private by the storage.
  if (!ec) {
    using std::filesystem::perms;
    const perms current = std::filesystem::status(config.data_dir, ec).permissions();
    const perms shared = perms::group_all | perms::others_all;
    if (!ec && (current & shared) != perms::none)
      std::filesystem::permissions(config.data_dir, shared, std::filesystem::perm_options::remove, ec);
  }
  if (ec) return result::unexpected(AppError::DataFolder(ec));
  auto storage = foundation::storage::Storage::open(config.data_dir / kDatabaseFileName);
  if (!storage) return result::unexpected(AppError(std::move(storage).error()));
  return std::unique_ptr<App>(new App(std::move(config), std::move(*storage), std::move(clock), std::move(runtime)));
}

App::Result<AppAccess> App::access_state() const {
  {
    std::shared_lock hold(session_mutex_);
    if (session_) return AppAccess{AppAccess::Kind::Unlocked};
  }
  auto status = vault_.status();
  if (!status) return result::unexpected(AppError(std::move(status).error()));
  using Status = foundation::vault::VaultStatus::Kind;
  switch (status->kind) {
    case Status::Missing: return AppAccess{AppAccess::Kind::Missing};
    case Status::Locked: return AppAccess{AppAccess::Kind::Locked};
    case Status::LockedOut: return AppAccess{AppAccess::Kind::LockedOut, status->seconds_left};
  }
  return AppAccess{AppAccess::Kind::Locked};
}

App::Result<std::shared_ptr<Session>> App::session() const {
  std::shared_ptr<Session> running;
  {
    std::shared_lock hold(session_mutex_);
    running = session_;
  }
  if (!running) return result::unexpected(AppError(AppError::Kind::Locked));
  return running;
}

App::Result<foundation::preferences::AutoLockPreference> App::auto_lock_preference() const {
  return as_app(preferences_.auto_lock());
}
App::Result<void> App::set_auto_lock_preference(foundation::preferences::AutoLockPreference value) const {
  return as_app(preferences_.set_auto_lock(value));
}
App::Result<foundation::preferences::ZoomPreference> App::zoom_preference() const {
  return as_app(preferences_.zoom());
}
App::Result<void> App::set_zoom_preference(foundation::preferences::ZoomPreference value) const {
  return as_app(preferences_.set_zoom(value));
}
App::Result<foundation::preferences::ThemePreference> App::theme_preference() const {
  return as_app(preferences_.theme());
}
App::Result<void> App::set_theme_preference(foundation::preferences::ThemePreference value) const {
  return as_app(preferences_.set_theme(value));
}
App::Result<std::optional<std::string>> App::journal_columns_preference() const {
  return as_app(preferences_.journal_columns());
}
App::Result<void> App::set_journal_columns_preference(std::string_view layout) const {
  return preferences_.set_journal_columns(layout).map_error(
      [](foundation::preferences::PreferenceError e) { return AppError(std::move(e)); });
}

}  // namespace app
