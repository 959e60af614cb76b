// The namespace test's device: advertises one beacon through MdnsLanDiscovery and prints
// what it sights, until a stop file appears or time is up; then withdraws and says so.
//   lan_discovery_probe --type T --name N --port P [--txt k=v]... [--seconds S] [--stop-file F]
// Prints "ready", "sighted PORT ADDRESSES ATTRIBUTES" (comma-separated; "-" for none),
// "failed MESSAGE", and "stopped" once the advertisement is withdrawn.
#include <QtCore/qcoreapplication.h>
#include <QtCore/qfileinfo.h>
#include <QtCore/qtimer.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "client_foundation/sync/mdns_lan_discovery.h"

namespace {

std::string joined(const std::vector<std::string>& items) {
  if (items.empty()) return "-";
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ",") + item;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  api::SyncBeacon beacon;
  double seconds = 30;
  QString stopFile;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--type") {
      beacon.service_type = value;
    } else if (flag == "--name") {
      beacon.instance_name = value;
    } else if (flag == "--port") {
      beacon.port = static_cast<std::uint16_t>(std::stoi(value));
    } else if (flag == "--txt") {
      const auto eq = value.find('=');
      beacon.attributes.push_back({value.substr(0, eq), eq == std::string::npos ? "" : value.substr(eq + 1)});
    } else if (flag == "--seconds") {
      seconds = std::stod(value);
    } else if (flag == "--stop-file") {
      stopFile = QString::fromStdString(value);
    } else {
      std::fprintf(stderr, "unknown option %s\n", flag.c_str());
      return 2;
    }
  }
  auto discovery = std::make_unique<client::MdnsLanDiscovery>();
  auto sightings = discovery->around(beacon);
  QObject::connect(sightings.get(), &client::LanSightings::sighted, [](const client::SightedService& s) {
    std::vector<std::string> attributes;
    for (const auto& [k, v] : s.attributes) attributes.push_back(k + "=" + v);
    std::printf("sighted %u %s %s\n", unsigned{s.port}, joined(s.addresses).c_str(), joined(attributes).c_str());
    std::fflush(stdout);
  });
  QObject::connect(sightings.get(), &client::LanSightings::failed, [](const QString& message) {
    std::printf("failed %s\n", message.toStdString().c_str());
    std::fflush(stdout);
  });
  sightings->listen();
  std::printf("ready\n");
  std::fflush(stdout);

  const auto finish = [&] {
    if (!sightings) return;
    sightings.reset();
    // The subscription's end runs on the event loop; the discovery's end says goodbye.
    QTimer::singleShot(0, &app, [&] {
      discovery.reset();
      std::printf("stopped\n");
      std::fflush(stdout);
      app.quit();
    });
  };
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!stopFile.isEmpty() && QFileInfo::exists(stopFile)) finish();
  });
  poll.start(50);
  QTimer::singleShot(std::chrono::milliseconds(static_cast<long>(seconds * 1000)), &app, finish);
  return app.exec();
}
