// A headless device for the sync fault matrix: an App on its own data folder, its vault
// created, restored from a recovery code or unlocked again, sync switched on with short time
// limits over loopback. It tells its beacon on standard output and takes sightings, edits
// and questions on standard input, one command a line:
//   sight ADDRESS PORT V N T   a sighting of another device's beacon
//   tag LABEL                  adds a tag to the register, answered "ok LABEL" once stored
//   bulk COUNT PREFIX          adds COUNT tags PREFIX-0 ..., answered "ok bulk COUNT"
//   heads                      "heads NAME=HASH,HASH;..." over every document
//   tags                       "tags LABEL,LABEL,..." sorted
//   status                     "status PHASE LINKED"
//   quit                       locks the App and ends
// Output lines: "code CODE" (created), "secret HEX" (created or restored), "beacon PORT V N
// T" at each new beacon, "ready" once sync is on, "error TEXT" for a failed command.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/session.h"
#include "foundation/clock/clock.h"
#include "foundation/sync/link/timings.h"
#include "foundation/sync/transport/lan.h"
#include "hex/hex.h"
#include "runtime/runtime.h"

namespace {

constexpr std::string_view kPin = "123456";

std::mutex output_mutex;

void say(const std::string& line) {
  std::lock_guard hold(output_mutex);
  std::cout << line << std::endl;
}

[[noreturn]] void fail(const std::string& what) {
  say("error " + what);
  std::exit(2);
}

std::shared_ptr<const foundation::sync::link::Timings> short_timings() {
  using namespace std::chrono_literals;
  auto timings = std::make_shared<foundation::sync::link::Timings>();
  timings->admission = 2s;
  timings->connect = 1s;
  timings->silence = 3s;
  timings->probe_period = 1s;
  timings->push_delay = 20ms;
  timings->rest = 200ms;
  timings->redial = 200ms;
  timings->reopen = 300ms;
  return timings;
}

std::string heads_line(const app::Session& session) {
  std::string line = "heads ";
  for (const auto& document : session.documents->all()) {
    auto heads = document.heads();
    std::sort(heads.begin(), heads.end());
    line += document.name() + "=";
    for (std::size_t i = 0; i < heads.size(); ++i) line += (i ? "," : "") + hex::encode(heads[i]);
    line += ";";
  }
  return line;
}

std::string tags_line(const app::Session& session) {
  using procedure_log::domain::catalog::CatalogKind;
  auto listed = session.procedure_log.catalogs->list(CatalogKind::tag, true, {});
  if (!listed) return "error cannot list the tags";
  std::vector<std::string> labels;
  for (const auto& entry : *listed) labels.push_back(entry.item.label);
  std::sort(labels.begin(), labels.end());
  std::string line = "tags ";
  for (std::size_t i = 0; i < labels.size(); ++i) line += (i ? "," : "") + labels[i];
  return line;
}

bool add_tag(const app::Session& session, const std::string& label) {
  using procedure_log::domain::catalog::CatalogKind;
  return session.procedure_log.catalogs->ensure(CatalogKind::tag, label, std::nullopt).has_value();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: veldrin_sync_peer FOLDER create | restore CODE | unlock SECRET\n";
    return 1;
  }
  const std::string mode = argv[2];
  auto started = runtime::Runtime::start();
  if (!started) fail("no runtime");
  auto runtime = std::move(*started);

  app::AppConfig config;
  config.data_dir = argv[1];
  config.platform = "linux";
  config.device_name = "Pair";
  config.pin_kdf = {8, 1, 1};
  // A killed process loses nothing without the disk flush; only a power cut would.
  config.storage.synchronous = foundation::storage::Synchronous::off;
  config.sync_timings = short_timings();
  config.transports.push_back(std::make_shared<const foundation::sync::transport::LanTransport>(
      asio::ip::address_v4::loopback(), *config.sync_timings));
  auto opened = app::App::open(std::move(config), std::make_shared<const foundation::clock::SystemClock>(),
                               std::make_shared<const runtime::Handle>(runtime->handle()));
  if (!opened) fail("cannot open the App");
  auto app = std::move(*opened);

  if (mode == "create" || mode == "restore") {
    if (mode == "restore" && argc < 4) fail("no recovery code");
    auto enrolled = mode == "create" ? app->create_vault(kPin) : app->restore_vault(argv[3], kPin, false);
    if (!enrolled) fail("cannot enrol: " + enrolled.error().message());
    if (mode == "create") say("code " + std::string(enrolled->recovery_code.view()));
    say("secret " + hex::encode(enrolled->device_secret.bytes()));
  } else if (mode == "unlock" && argc > 3) {
    auto secret = hex::decode(argv[3]);
    if (!secret) fail("bad secret");
    if (auto unlocked = app->unlock(kPin, *secret); !unlocked) fail("cannot unlock: " + unlocked.error().message());
  } else {
    fail("unknown mode");
  }
  auto session = app->session();
  if (!session) fail("no session");
  // A device unlocked again keeps sync on from its settings, and its engine already listens:
  // saving the settings again would start a second pass on another port, leaving the beacon
  // printed first pointing at a closed one.
  auto settings = (*session)->sync_settings();
  if (!settings) fail("cannot read the sync settings");
  if (!settings->enabled && !(*session)->update_sync_settings(std::nullopt, true)) fail("cannot switch sync on");

  std::atomic<bool> done{false};
  std::thread beacons([&, watch = (*session)->sync.watch_beacon()]() mutable {
    std::optional<foundation::sync::Beacon> last;
    while (!done) {
      auto beacon = watch.borrow();
      if (beacon && beacon != last) {
        std::string line = "beacon " + std::to_string(beacon->port);
        for (const auto& [key, value] : beacon->attributes) line += " " + value;
        say(line);
      }
      last = beacon;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  say("ready");

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    const app::Session& live = **session;
    if (command == "sight") {
      std::string address, v, n, t;
      unsigned port = 0;
      words >> address >> port >> v >> n >> t;
      live.sync_sighted({static_cast<std::uint16_t>(port), {{"v", v}, {"n", n}, {"t", t}}, {address}});
    } else if (command == "tag") {
      std::string label;
      words >> label;
      say(add_tag(live, label) ? "ok " + label : "error cannot add " + label);
    } else if (command == "bulk") {
      int count = 0;
      std::string prefix;
      words >> count >> prefix;
      bool stored = true;
      for (int i = 0; i < count && stored; ++i) stored = add_tag(live, prefix + "-" + std::to_string(i));
      say(stored ? "ok bulk " + std::to_string(count) : "error bulk");
    } else if (command == "heads") {
      say(heads_line(live));
    } else if (command == "tags") {
      say(tags_line(live));
    } else if (command == "status") {
      const auto status = live.sync_status();
      say("status " + std::to_string(static_cast<int>(status.phase)) + " " + std::to_string(status.linked.size()));
    } else if (command == "quit") {
      break;
    } else {
      say("error unknown command " + command);
    }
  }
  done = true;
  beacons.join();
  session->reset();
  app->lock();
  app.reset();
  runtime.reset();
  return 0;
}
