// LanDiscovery over multicast DNS service discovery (libs/mdns). The responders run on a
// runtime of their own, one worker thread; their events come to the GUI thread, where all
// of the bookkeeping below lives. Two overlapping subscriptions around one beacon share
// one advertisement, so that browsing afresh keeps the service advertised without a gap.
#pragma once

#include <QtCore/qobject.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "client_foundation/sync/lan_discovery.h"
#include "mdns/responder.h"

namespace client {

// One running responder: an advertised service or a browsed service type. Destroying it
// stops it (an advertisement says goodbye) without blocking the GUI thread; nothing
// reaches its handlers afterwards.
class MdnsChannel {
 public:
  virtual ~MdnsChannel() = default;
};

// What a channel tells, on the GUI thread.
struct MdnsHandlers {
  // The start is done: the responder runs and was asked to advertise or browse; or why it
  // could not.
  std::function<void(std::optional<std::string> failure)> opened;
  // The advertisement went out, or the browse runs.
  std::function<void()> started;
  // A browsed service found, changed or gone.
  std::function<void(const mdns::Event&)> event;
};

class MdnsPlatform {
 public:
  virtual ~MdnsPlatform() = default;
  virtual std::unique_ptr<MdnsChannel> broadcast(const mdns::Service& service, MdnsHandlers handlers) = 0;
  virtual std::unique_ptr<MdnsChannel> discover(const std::string& type, MdnsHandlers handlers) = 0;
};

// The responders of libs/mdns on a runtime of their own, on the interface named by
// VELDRIN_MDNS_INTERFACE (an IPv4 address) when set, else the library's default.
std::unique_ptr<MdnsPlatform> responderPlatform();

class MdnsLanDiscovery : public QObject, public LanDiscovery {
  Q_OBJECT

 public:
  // Runs `fn` after `delay` unless `context` is gone first.
  using Timer = std::function<void(std::chrono::milliseconds delay, QObject* context, std::function<void()> fn)>;
  // How long stopping waits for a start that never confirmed.
  static constexpr std::chrono::milliseconds kStartWait{10000};

  explicit MdnsLanDiscovery(QObject* parent = nullptr);
  MdnsLanDiscovery(std::unique_ptr<MdnsPlatform> platform, Timer timer, QObject* parent = nullptr);
  ~MdnsLanDiscovery() override;

  [[nodiscard]] std::unique_ptr<LanSightings> around(const api::SyncBeacon& beacon) override;

  // Whether a service seen is this device's own: the beacon's instance name, or, when the
  // beacon has attributes, exactly the beacon's attributes.
  static bool isOwn(const api::SyncBeacon& beacon, const std::string& instance, const mdns::Txt& attributes);

  struct Advertisement;
  struct Search;

 private:
  friend class MdnsSightings;

  std::shared_ptr<Advertisement> advertisementOf(const api::SyncBeacon& beacon);
  void hold(const std::shared_ptr<Advertisement>& ad, std::function<void(std::optional<std::string>)> started);
  void release(const std::shared_ptr<Advertisement>& ad);
  void forget(const std::shared_ptr<Advertisement>& ad);
  void startSearch(const std::shared_ptr<Search>& search, std::function<void()> done);
  void stopSearch(const std::shared_ptr<Search>& search, std::function<void()> done);

  std::unique_ptr<MdnsPlatform> platform_;
  Timer timer_;
  // The live advertisements by their key: instance name, ".", service type, ":", port.
  std::map<std::string, std::shared_ptr<Advertisement>> registry_;
  // Every advertisement and search not yet stopped, so that none outlives the platform.
  std::set<std::shared_ptr<Advertisement>> advertisements_;
  std::set<std::shared_ptr<Search>> searches_;
};

}  // namespace client
