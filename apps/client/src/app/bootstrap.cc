/*
 * Takes the process from its environment to a visible window. AppHost::start calls bootstrapApp,
 * which binds the core library, then chains two asynchronous core calls, reading the settings
 * between them. A failing step calls `done` with its text and ends the chain, so the steps after
 * it never run. The library comes from an ordered list of places, which processCoreSearch and
 * corePlaces build and openCore walks. AppHost keeps the resulting window and, on success, the
 * started client and settings.
 */
#include "app/bootstrap.h"

#include <dlfcn.h>

#include <QtWidgets/qwidget.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "api/calls.h"
#include "api/functions.h"
#include "app/app_module.h"
#include "app/app_root.h"
#include "app/platform_info.h"
#include "app/startup_error_app.h"
#include "client_foundation/platform/core_adapter.h"
#include "client_foundation/platform/method_channels.h"
#include "design_system/motion.h"
#include "router/navigation.h"

namespace client {

namespace {

std::string inFolder(const std::string& folder) {
  return (std::filesystem::path(folder) / kCoreFileName).string();
}

QString textOf(const api::CallError& error) { return QString::fromStdString(error.message()); }

}  // namespace

Environment processEnvironment() {
  // Keeps unset (no value) apart from set but empty (an empty string); it is the callers that
  // treat the two alike.
  return [](const char* name) -> std::optional<QString> {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return QString::fromLocal8Bit(value);
  };
}

result::Result<BootstrapConfig, QString> BootstrapConfig::load(const Environment& environment) {
  auto nonEmpty = [&](const char* name) -> std::optional<QString> {
    std::optional<QString> value = environment(name);
    if (!value || value->isEmpty()) return std::nullopt;
    return value;
  };
  BootstrapConfig config;
  config.profile = nonEmpty("TALLIS_PROFILE").value_or(QStringLiteral("default"));
  // A named folder ends the search here, so start-up works with neither XDG_DATA_HOME nor HOME
  // set.
  if (auto folder = nonEmpty("TALLIS_DATA_DIR")) {
    config.dataDirectory = *folder;
    return config;
  }
  // A relative XDG_DATA_HOME is ignored, as desktops do: it would depend on the working folder.
  std::optional<QString> base = nonEmpty("XDG_DATA_HOME");
  if (!base || !base->startsWith(QLatin1Char('/'))) {
    const std::optional<QString> home = nonEmpty("HOME");
    if (!home || !home->startsWith(QLatin1Char('/')))
      return result::unexpected(QStringLiteral("the user's data folder cannot be determined: HOME is not set"));
    // With HOME=/home/a and XDG_DATA_HOME=data, the relative value is passed over, the base
    // becomes /home/a/.local/share and the data folder /home/a/.local/share/veldrin.
    base = *home + QStringLiteral("/.local/share");
  }
  config.dataDirectory = *base + QStringLiteral("/veldrin");
  return config;
}

std::vector<CorePlace> corePlaces(const CoreSearch& search) {
  std::vector<CorePlace> places;
  if (search.developerBuild) {
    // A relative folder would be looked up from wherever the program was started: a file
    // planted there would run, so only an absolute one counts.
    const bool named = search.coreDirVariable && std::filesystem::path(*search.coreDirVariable).is_absolute();
    // The variable replaces the build folder rather than adding a place. If it names an absolute
    // folder without the library, openCore goes on to the executable's folder, not to the build
    // tree.
    const std::string folder = named ? *search.coreDirVariable : search.buildCoreDir;
    if (!folder.empty() && std::filesystem::path(folder).is_absolute()) places.push_back({inFolder(folder), true});
  }
  if (!search.executableDir.empty()) places.push_back({inFolder(search.executableDir), false});
  if (!search.installedDir.empty()) places.push_back({inFolder(search.installedDir), false});
  return places;
}

CoreSearch processCoreSearch(const Environment& environment) {
  CoreSearch search;
#ifdef VELDRIN_DEVELOPER_CORE_DIR
  search.developerBuild = true;
  search.buildCoreDir = VELDRIN_DEVELOPER_CORE_DIR;
#endif
#ifdef VELDRIN_INSTALLED_CORE_DIR
  search.installedDir = VELDRIN_INSTALLED_CORE_DIR;
#endif
  if (auto folder = environment("VELDRIN_CORE_DIR"); folder && !folder->isEmpty())
    search.coreDirVariable = folder->toStdString();
  std::error_code error;
  // Resolves the link to the real file, so a program started through a symbolic link looks beside
  // the actual executable. On failure executableDir stays empty and corePlaces leaves that place
  // out.
  const auto executable = std::filesystem::canonical("/proc/self/exe", error);
  if (!error) search.executableDir = executable.parent_path().string();
  return search;
}

result::Result<std::shared_ptr<api::CoreLibrary>, std::string> openCore(const std::vector<CorePlace>& places,
                                                                         std::uint32_t expectedHash) {
  std::string tried;
  for (const CorePlace& place : places) {
    std::error_code error;
    // With an error code passed in, exists() returns false instead of throwing, so a path that
    // cannot be examined is passed over like a missing one.
    if (place.whenPresent && !std::filesystem::exists(place.path, error)) {
      tried += "\n  " + place.path + ": no such file";
      continue;
    }
    // Kept loaded for good: the core's threads run until the process ends.
    if (!dlopen(place.path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      // Read straight after the failed dlopen, since dlerror reports the latest failure and then
      // clears it; it may return null.
      const char* why = dlerror();
      tried += "\n  " + place.path + ": " + (why ? why : "cannot be loaded");
      continue;
    }
    // A library that loads settles the choice: if it is refused here, the search ends with an
    // error and later places are not tried.
    auto library = api::CoreLibrary::open(place.path, expectedHash);
    if (!library)
      return result::unexpected(place.path + ": " + library.error() +
                                "; the two sides of the generated interface are out of sync and must be "
                                "rebuilt together");
    return *library;
  }
  return result::unexpected("the core library cannot be opened from any place:" +
                            (tried.empty() ? std::string(" none to try") : tried));
}

result::Result<api::CoreClient*, std::string> initialiseCoreBinding(const std::vector<CorePlace>& places) {
  static std::atomic<bool> attempted{false};
  // The exchange lets one caller through even when two threads arrive together. It marks the
  // attempt, not its success, so a call after a failed opening is refused too.
  if (attempted.exchange(true)) return result::unexpected(std::string("the core binding is initialised already"));
  auto library = openCore(places, api::kContentHash);
  if (!library) return result::unexpected(library.error());
  // Never destroyed: the core's pool may post to it until the process ends.
  static api::CoreClient* const client = new api::CoreClient(*library, coreExecutor());
  return client;
}

void bootstrapApp(QObject* context, BootstrapOptions options,
                  std::function<void(result::Result<Started, QString>)> done) {
  // Defaults are filled in before the search below reads the environment and before the callback
  // copies the options.
  if (!options.environment) options.environment = processEnvironment();
  if (!options.channels) options.channels = &MethodChannels::instance();
  auto bound = options.bindCore ? options.bindCore()
                                : initialiseCoreBinding(corePlaces(processCoreSearch(options.environment)));
  // This failure reaches `done` before bootstrapApp returns, whereas the later ones arrive from a
  // callback.
  if (!bound) return done(result::unexpected(QString::fromStdString(bound.error())));
  api::CoreClient* client = *bound;
  // The callback holds its own copies of the options and `done`, because this function has
  // returned by the time an asynchronous answer comes. The client is a plain pointer, so one
  // supplied by bindCore must outlive start-up.
  api::calls::init_app(*client, bind(context, [context, client, options, done](api::CallResult<void> initialised) {
    if (!initialised) return done(result::unexpected(textOf(initialised.error())));
    auto config = BootstrapConfig::load(options.environment);
    if (!config) return done(result::unexpected(config.error()));
    const QString device = PlatformInfo::defaultDeviceName(*options.channels);
    const api::CoreConfig core{config->dataDirectory.toStdString(), PlatformInfo::kPlatform.toStdString(),
                               device.toStdString()};
    api::calls::init_core(*client, core, bind(context, [client, config = *config, done](api::CallResult<void> opened) {
                            if (!opened) return done(result::unexpected(textOf(opened.error())));
                            // Asked only once the core is open; the answer comes back directly,
                            // without another callback.
                            auto edition = api::calls::app_edition(*client);
                            if (!edition) return done(result::unexpected(textOf(edition.error())));
                            done(Started{client, config, *edition});
                          }));
  }));
}

AppHost::AppHost(BootstrapOptions options, QObject* parent) : QObject(parent), options_(std::move(options)) {}

// Defined here because the header only forward-declares QWidget, and destroying window_ needs the
// complete type.
AppHost::~AppHost() = default;

void AppHost::start() {
  bootstrapApp(this, options_, [this](result::Result<Started, QString> started) {
    if (started) {
      // Stored first, since the module below is built from the stored config and client. After a
      // failure started_ stays empty, which tells the two outcomes apart.
      started_ = std::move(*started);
      auto root = std::make_unique<AppRoot>();
      new ThemeFade(*root);
      root->setContent(new ModularApp(createAppModule(started_->config, started_->edition, *started_->client),
                                      applicationContent, applicationScope(), QStringLiteral("/procedures")));
      window_ = std::move(root);
    } else {
      // The reason goes to standard error only; the error window is not given it.
      std::fprintf(stderr, "Startup failed: %s\n", started.error().toLocal8Bit().constData());
      window_ = std::make_unique<StartupErrorApp>();
    }
    // The size the window asks for, which Qt would otherwise hold to two thirds of the screen.
    window_->resize(window_->sizeHint());
    window_->show();
    // Sent for the error window as well as for the root, once it has been shown.
    emit shown(window_.get());
  });
}

}  // namespace client
