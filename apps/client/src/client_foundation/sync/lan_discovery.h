// Finding this vault's other devices on the local network: while listened to, the
// engine's beacon is advertised and its service type browsed; every other device seen
// comes back as a sighting.
#pragma once

#include <QtCore/qobject.h>
#include <QtCore/qstring.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "api/codec.h"

namespace client {

// What was seen of another device.
struct SightedService {
  std::uint16_t port = 0;
  std::vector<std::pair<std::string, std::string>> attributes;  // as received, in order
  std::vector<std::string> addresses;                           // the host's addresses as texts

  friend bool operator==(const SightedService&, const SightedService&) = default;
};

// The sightings around one beacon. Nothing happens until `listen`; destroying it stops the
// advertising and the browsing.
class LanSightings : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  virtual void listen() = 0;

 signals:
  void sighted(const client::SightedService& service);
  // Advertising or browsing failed; nothing more comes.
  void failed(const QString& message);
};

class LanDiscovery {
 public:
  virtual ~LanDiscovery() = default;
  [[nodiscard]] virtual std::unique_ptr<LanSightings> around(const api::SyncBeacon& beacon) = 0;
};

}  // namespace client
