// Start-up: binding the core library, the two start-up settings, opening the core, and
// the host that shows the application's window once start-up has run, or the start-up
// error screen when any step failed.
#pragma once

#include <QtCore/qobject.h>
#include <QtCore/qstring.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/records.h"
#include "result/result.h"

class QWidget;

namespace client {

class MethodChannels;

// Reads an environment variable: none when unset.
using Environment = std::function<std::optional<QString>(const char* name)>;
Environment processEnvironment();

// The start-up settings, read once.
struct BootstrapConfig {
  // The folder of the core's database, given to the core.
  QString dataDirectory;
  // Names this installation's keychain items only; never empty, not given to the core.
  QString profile;

  // TALLIS_DATA_DIR, else the user's data folder ($XDG_DATA_HOME/veldrin, or
  // ~/.local/share/veldrin); TALLIS_PROFILE, else "default". An empty value counts as
  // unset; other values are taken as they are. Fails when no data folder can be named.
  [[nodiscard]] static result::Result<BootstrapConfig, QString> load(const Environment& environment);
};

// One place the core library may be opened from.
struct CorePlace {
  std::string path;
  // Opened only when the file exists (the developer's build tree); a missing file is
  // passed over without counting as a failure.
  bool whenPresent = false;
  friend bool operator==(const CorePlace&, const CorePlace&) = default;
};

// What decides the places: whether this is a developer build and its build tree's core
// folder, VELDRIN_CORE_DIR, the executable's real folder and the installed library folder.
struct CoreSearch {
  bool developerBuild = false;
  std::string buildCoreDir;
  std::optional<std::string> coreDirVariable;
  std::string executableDir;
  std::string installedDir;
};

inline constexpr const char* kCoreFileName = "libtallis_core.so";

// The places in the order tried: (a) in a developer build only, VELDRIN_CORE_DIR when it
// is an absolute path, else the build tree's folder, when the file is there; (b) beside
// the executable; (c) the installed library folder. Never the working directory.
std::vector<CorePlace> corePlaces(const CoreSearch& search);
// This process's search: the compiled-in folders, the environment, /proc/self/exe.
CoreSearch processCoreSearch(const Environment& environment);

// Opens the first place that loads, and holds it to the client's interface hash. The
// error lists every place tried and why each failed, or names both hashes.
[[nodiscard]] result::Result<std::shared_ptr<api::CoreLibrary>, std::string> openCore(
    const std::vector<CorePlace>& places, std::uint32_t expectedHash);

// The process's one binding: the library opened from `places` and the client every core
// call goes through; it lives until the process ends. A second initialisation fails.
[[nodiscard]] result::Result<api::CoreClient*, std::string> initialiseCoreBinding(const std::vector<CorePlace>& places);

// What start-up hands the application.
struct Started {
  api::CoreClient* client = nullptr;
  BootstrapConfig config;
  api::AppEdition edition{};
};

struct BootstrapOptions {
  // Binds the core; by default the process binding over `corePlaces`.
  std::function<result::Result<api::CoreClient*, std::string>()> bindCore;
  Environment environment;
  const MethodChannels* channels = nullptr;
};

// Runs start-up in order, each step awaited before the next: bind the core, init_app,
// the settings, the device name, init_core (platform "linux"), the edition. `done` gets
// what the application needs, or the first failure's text.
void bootstrapApp(QObject* context, BootstrapOptions options,
                  std::function<void(result::Result<Started, QString>)> done);

// Shows the application's window once start-up has run: the root, or the start-up error
// screen after printing "Startup failed: " and the error.
class AppHost : public QObject {
  Q_OBJECT

 public:
  explicit AppHost(BootstrapOptions options = {}, QObject* parent = nullptr);
  ~AppHost() override;

  void start();
  QWidget* window() const { return window_.get(); }
  const std::optional<Started>& started() const { return started_; }

 signals:
  void shown(QWidget* window);

 private:
  BootstrapOptions options_;
  std::unique_ptr<QWidget> window_;
  std::optional<Started> started_;
};

}  // namespace client
