// MdnsLanDiscovery's bookkeeping over a fake mDNS platform and a fake timer: what is its
// own, one advertisement for overlapping subscriptions, bounded waits for starts that never
// confirm, and which events become sightings. Then the real responders on loopback.
#include <gtest/gtest.h>

#include <QtCore/qpointer.h>
#include <QtTest/qtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "client_foundation/sync/mdns_lan_discovery.h"
#include "fake_core.h"

namespace client {
namespace {

using namespace std::chrono_literals;
using client::testing::deliver;

// The record of one broadcast or discover call. The platform's list and the channel share it, so
// it can still be read, and its handlers called, after the channel is gone.
struct Opened {
  bool broadcast = false;
  mdns::Service service;  // of a broadcast
  std::string type;       // of a browse
  MdnsHandlers handlers;
  bool alive = true;
};

class FakeChannel final : public MdnsChannel {
 public:
  explicit FakeChannel(std::shared_ptr<Opened> opened) : opened_(std::move(opened)) {}
  ~FakeChannel() override { opened_->alive = false; }

 private:
  std::shared_ptr<Opened> opened_;
};

class FakePlatform final : public MdnsPlatform {
 public:
  explicit FakePlatform(std::vector<std::shared_ptr<Opened>>& opened) : opened_(opened) {}
  std::unique_ptr<MdnsChannel> broadcast(const mdns::Service& service, MdnsHandlers handlers) override {
    return open(Opened{true, service, {}, std::move(handlers)});
  }
  std::unique_ptr<MdnsChannel> discover(const std::string& type, MdnsHandlers handlers) override {
    return open(Opened{false, {}, type, std::move(handlers)});
  }

 private:
  std::unique_ptr<MdnsChannel> open(Opened opened) {
    opened_.push_back(std::make_shared<Opened>(std::move(opened)));
    return std::make_unique<FakeChannel>(opened_.back());
  }
  std::vector<std::shared_ptr<Opened>>& opened_;
};

// A clock that stands at zero until advance moves it, so a ten-second wait takes no real time.
class FakeTimer {
 public:
  MdnsLanDiscovery::Timer timer() {
    return [this](std::chrono::milliseconds delay, QObject* context, std::function<void()> fn) {
      // The due time is absolute: a delay of 10000 ms asked for at 0 falls due at 10000. The
      // QPointer turns null when its context is destroyed.
      pending_.push_back({now_ + delay, QPointer<QObject>(context), std::move(fn)});
    };
  }
  void advance(std::chrono::milliseconds by) {
    now_ += by;
    // A callback may add timers and so invalidate the iterators, so the scan starts over after
    // each one and ends once a full pass finds nothing due. Timers due within one advance run in
    // the order they were added, not by due time.
    for (bool fired = true; fired;) {
      fired = false;
      for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->due > now_) continue;
        auto due = std::move(*it);
        pending_.erase(it);
        if (due.context) due.fn();
        fired = true;
        break;
      }
    }
    deliver();
  }

 private:
  struct Due {
    std::chrono::milliseconds due;
    QPointer<QObject> context;
    std::function<void()> fn;
  };
  std::chrono::milliseconds now_{0};
  std::vector<Due> pending_;
};

api::SyncBeacon advertised(const std::string& name, std::uint16_t port) {
  return api::SyncBeacon{"_veldrin._tcp", name, port, {{"v", "1"}, {"n", "00ff"}, {"t", "ab"}}};
}

// The order of members matters: discovery is destroyed first, while the list and the timer that it
// refers to still exist.
struct DiscoveryFixture {
  std::vector<std::shared_ptr<Opened>> opened;
  FakeTimer timer;
  MdnsLanDiscovery discovery{std::make_unique<FakePlatform>(opened), timer.timer()};

  // Includes stopped channels, in the order they were opened, so its size counts every start;
  // alive counts those still running.
  std::vector<std::shared_ptr<Opened>> of(bool broadcasts) const {
    std::vector<std::shared_ptr<Opened>> out;
    for (const auto& o : opened) {
      if (o->broadcast == broadcasts) out.push_back(o);
    }
    return out;
  }
  std::size_t alive(bool broadcasts) const {
    std::size_t n = 0;
    for (const auto& o : of(broadcasts)) n += o->alive ? 1 : 0;
    return n;
  }
  // Starts and confirms every platform object opened so far that has not started.
  void confirmAll() {
    // By index, and with the size read afresh, because a handler may open another channel and make
    // the vector reallocate. A channel added that way is confirmed in the same pass.
    for (std::size_t i = 0; i < opened.size(); ++i) {
      auto o = opened[i];
      // The handler is cleared before it is called, so each fires once however often confirmAll
      // runs.
      if (o->handlers.opened) std::exchange(o->handlers.opened, nullptr)(std::nullopt);
      if (o->handlers.started) std::exchange(o->handlers.started, nullptr)();
    }
  }
};

TEST(MdnsLanDiscovery, TellsItsOwnServiceByNameOrByExactlyItsAttributes) {
  const mdns::Txt same = {{"v", "1"}, {"n", "00ff"}, {"t", "ab"}};
  struct Case {
    const char* what;
    api::SyncBeacon beacon;
    std::string instance;
    mdns::Txt attributes;
    bool own;
  };
  const api::SyncBeacon bare{"_veldrin._tcp", "0a1b", 52100, {}};
  // For the beacon with attributes, the first row matches by name alone and the later ones carry
  // another name, so each rule decides on its own. For the bare beacon, an empty attribute list
  // must not match another empty one, or a stranger without attributes would pass for this device.
  const std::vector<Case> cases = {
      {"its name", advertised("0a1b", 1), "0a1b", {{"v", "1"}}, true},
      {"its attributes under another name", advertised("0a1b", 1), "0a1b (2)", same, true},
      {"its attributes in another order", advertised("0a1b", 1), "x", {{"t", "ab"}, {"v", "1"}, {"n", "00ff"}}, true},
      {"one value differs", advertised("0a1b", 1), "x", {{"v", "1"}, {"n", "00fe"}, {"t", "ab"}}, false},
      {"one attribute more", advertised("0a1b", 1), "x", {{"v", "1"}, {"n", "00ff"}, {"t", "ab"}, {"x", ""}}, false},
      {"one attribute less", advertised("0a1b", 1), "x", {{"v", "1"}, {"n", "00ff"}}, false},
      {"a key missing", advertised("0a1b", 1), "x", {{"v", "1"}, {"n", "00ff"}, {"u", "ab"}}, false},
      {"no attributes: the name alone", bare, "0a1b", {}, true},
      {"no attributes, another name", bare, "x", {}, false},
      {"no attributes, a service without either", bare, "x", {{"v", "1"}}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MdnsLanDiscovery::isOwn(c.beacon, c.instance, c.attributes), c.own) << c.what;
  }
}

TEST(MdnsLanDiscovery, OverlappingSubscriptionsShareOneAdvertisement) {
  DiscoveryFixture f;
  auto first = f.discovery.around(advertised("a", 52100));
  first->listen();
  ASSERT_EQ(f.of(true).size(), 1u);
  EXPECT_EQ(f.of(true)[0]->service.instance, "a");
  EXPECT_EQ(f.of(true)[0]->service.port, 52100);
  EXPECT_EQ(f.of(true)[0]->service.txt, (mdns::Txt{{"v", "1"}, {"n", "00ff"}, {"t", "ab"}}));
  EXPECT_TRUE(f.of(false).empty()) << "the browse starts once the advertisement has";
  f.confirmAll();
  // The browse opens only after the advertisement, so a second pass confirms it should the first
  // have missed it.
  f.confirmAll();
  ASSERT_EQ(f.of(false).size(), 1u);
  EXPECT_EQ(f.of(false)[0]->type, "_veldrin._tcp");

  // A refresh: the old subscription goes, a new one around the same beacon comes at once.
  first.reset();
  // The event loop does not run between the reset and this call, so the new subscription meets the
  // advertisement before it is withdrawn.
  auto second = f.discovery.around(advertised("a", 52100));
  second->listen();
  deliver();
  f.confirmAll();
  EXPECT_EQ(f.of(true).size(), 1u) << "one advertisement throughout";
  EXPECT_EQ(f.alive(true), 1u);
  // Each subscription has a browse of its own: two were opened, and only the second still runs.
  EXPECT_EQ(f.of(false).size(), 2u);
  EXPECT_EQ(f.alive(false), 1u) << "the old browse stopped";

  // Another beacon advertises anew; the last subscription gone, nothing runs.
  auto other = f.discovery.around(advertised("b", 52101));
  other->listen();
  // The other name and port make another registry key, b._veldrin._tcp:52101, so nothing is
  // shared.
  EXPECT_EQ(f.of(true).size(), 2u);
  second.reset();
  other.reset();
  deliver();
  // Stopping waits for a start to be confirmed. Without these passes the advertisement that never
  // started would run on until the timer, which stands still here.
  f.confirmAll();
  f.confirmAll();
  deliver();
  EXPECT_EQ(f.alive(true), 0u);
  EXPECT_EQ(f.alive(false), 0u);
}

TEST(MdnsLanDiscovery, StoppingAStartThatNeverConfirmsWaitsTenSecondsAtMost) {
  struct Case {
    const char* what;
    bool broadcastConfirms;
    bool browseConfirms;
  };
  for (const Case c : {Case{"the advertisement never confirms", false, true},
                       Case{"the browse never confirms", true, false}}) {
    SCOPED_TRACE(c.what);
    DiscoveryFixture f;
    auto sightings = f.discovery.around(advertised("a", 52100));
    sightings->listen();
    // opened says that the responder runs, started that the advertisement or browse is in effect.
    // Both channels get the first here, and the second is withheld from one of them.
    std::exchange(f.of(true)[0]->handlers.opened, nullptr)(std::nullopt);
    if (c.broadcastConfirms) f.of(true)[0]->handlers.started();
    // Holds in the first case too, where the advertisement never reported started: opened is
    // enough to let the browse begin.
    ASSERT_EQ(f.of(false).size(), 1u);
    std::exchange(f.of(false)[0]->handlers.opened, nullptr)(std::nullopt);
    if (c.browseConfirms) f.of(false)[0]->handlers.started();
    sightings.reset();
    deliver();
    // Stopping began at 0 and kStartWait is 10000 ms, so at 9999 a channel must still be alive,
    // and the last millisecond makes the timer due.
    f.timer.advance(9999ms);
    EXPECT_GT(f.alive(true) + f.alive(false), 0u);
    f.timer.advance(1ms);
    EXPECT_EQ(f.alive(true) + f.alive(false), 0u);
  }

  // Cancelled before it was listened to: nothing ever opened, nothing to wait for.
  DiscoveryFixture f;
  f.discovery.around(advertised("a", 52100)).reset();
  deliver();
  EXPECT_TRUE(f.opened.empty());
}

TEST(MdnsLanDiscovery, ReportsOtherDevicesFoundOrChangedAndFailuresAsErrors) {
  DiscoveryFixture f;
  auto sightings = f.discovery.around(advertised("a", 52100));
  std::vector<SightedService> seen;
  std::vector<QString> failures;
  QObject::connect(sightings.get(), &LanSightings::sighted, [&](const SightedService& s) { seen.push_back(s); });
  QObject::connect(sightings.get(), &LanSightings::failed, [&](const QString& m) { failures.push_back(m); });
  sightings->listen();
  f.confirmAll();
  f.confirmAll();
  // of returns a temporary vector, but f.opened keeps the same record alive, so the reference
  // stays valid.
  const auto& browse = f.of(false).at(0)->handlers.event;
  const mdns::Resolved other{"b", "_veldrin._tcp", "veldrin-1.local", 5151, {{"v", "1"}, {"n", "11"}}, {"10.0.0.2"}};
  mdns::Resolved own = other;
  own.instance = "a";
  mdns::Resolved moved = other;
  moved.port = 5152;
  browse(mdns::Event{mdns::Change::Found, other});
  browse(mdns::Event{mdns::Change::Found, own});
  browse(mdns::Event{mdns::Change::Changed, moved});
  browse(mdns::Event{mdns::Change::Removed, moved});
  // Four events give two sightings: the service under this device's name is dropped, and so is the
  // removal.
  EXPECT_EQ(seen, (std::vector<SightedService>{{5151, {{"v", "1"}, {"n", "11"}}, {"10.0.0.2"}},
                                              {5152, {{"v", "1"}, {"n", "11"}}, {"10.0.0.2"}}}));
  EXPECT_TRUE(failures.empty());

  // An advertisement that cannot start: the failure reaches the subscriber, no browse
  // starts, and the next subscription tries a new advertisement.
  auto failing = f.discovery.around(advertised("c", 52102));
  QObject::connect(failing.get(), &LanSightings::failed, [&](const QString& m) { failures.push_back(m); });
  failing->listen();
  const auto browses = f.of(false).size();
  f.of(true).back()->handlers.opened(std::string("no interface"));
  EXPECT_EQ(failures, (std::vector<QString>{QStringLiteral("no interface")}));
  EXPECT_EQ(f.of(false).size(), browses);
  failing.reset();
  deliver();
  auto again = f.discovery.around(advertised("c", 52102));
  again->listen();
  // One for a, the failed one for c and a new one for c: a failed advertisement is not reused
  // under its key.
  EXPECT_EQ(f.of(true).size(), 3u);

  // A browse that cannot start.
  std::exchange(f.of(true).back()->handlers.opened, nullptr)(std::nullopt);
  QObject::connect(again.get(), &LanSightings::failed, [&](const QString& m) { failures.push_back(m); });
  f.of(false).back()->handlers.opened(std::string("socket"));
  EXPECT_EQ(failures.size(), 2u);
}

// The real responders on loopback, each discovery on the worker of its own runtime: two
// devices see each other, each once, and never themselves. A service type of this run's
// own keeps other programs' traffic on the loopback out.
TEST(MdnsLanDiscovery, TwoDevicesOnLoopbackSeeEachOther) {
  ::setenv("VELDRIN_MDNS_INTERFACE", "127.0.0.1", 1);
  std::random_device random;
  // At most eight digits, which keeps the service name within the 15 characters that DNS-SD
  // allows.
  const std::string type = "_vt" + std::to_string(random() % 100000000) + "._tcp";
  const api::SyncBeacon a{type, "device-a", 41001, {{"v", "1"}, {"n", "aa"}}};
  const api::SyncBeacon b{type, "device-b", 41002, {{"v", "1"}, {"n", "bb"}}};
  MdnsLanDiscovery first;
  MdnsLanDiscovery second;
  std::vector<SightedService> byFirst, bySecond;
  std::vector<QString> failures;
  auto onFirst = first.around(a);
  auto onSecond = second.around(b);
  QObject::connect(onFirst.get(), &LanSightings::sighted, [&](const SightedService& s) { byFirst.push_back(s); });
  QObject::connect(onSecond.get(), &LanSightings::sighted, [&](const SightedService& s) { bySecond.push_back(s); });
  for (auto* s : {onFirst.get(), onSecond.get()}) {
    QObject::connect(s, &LanSightings::failed, [&](const QString& m) { failures.push_back(m); });
    s->listen();
  }
  // A failure ends the wait as well, so a machine without multicast DNS does not sit out the 15
  // seconds.
  EXPECT_TRUE(QTest::qWaitFor([&] { return (!byFirst.empty() && !bySecond.empty()) || !failures.empty(); }, 15000));
  // Only a failure to start skips the test; a different one fails the expectation below.
  if (!failures.empty() && failures.front().startsWith(QStringLiteral("mDNS cannot start"))) {
    ::unsetenv("VELDRIN_MDNS_INTERFACE");
    GTEST_SKIP() << "no multicast DNS on the loopback here: " << failures.front().toStdString();
  }
  EXPECT_TRUE(failures.empty()) << (failures.empty() ? std::string() : failures.front().toStdString());
  ASSERT_EQ(byFirst.size(), 1u);
  ASSERT_EQ(bySecond.size(), 1u);
  EXPECT_EQ(byFirst[0], (SightedService{41002, {{"v", "1"}, {"n", "bb"}}, {"127.0.0.1"}}));
  EXPECT_EQ(bySecond[0], (SightedService{41001, {{"v", "1"}, {"n", "aa"}}, {"127.0.0.1"}}));
  onFirst.reset();
  onSecond.reset();
  deliver();
  ::unsetenv("VELDRIN_MDNS_INTERFACE");
}

// A network namespace of the test's own, with a veth pair (10.55.0.1 on v0), so that no
// packet leaves it: python3-zeroconf sees our advertisement and its withdrawal; a service
// that zeroconf registers reaches us as one sighting with its address; ours never does.
TEST(MdnsLanDiscovery, MeetsZeroconfInANamespaceOfItsOwn) {
  // The options give a new network namespace in which this user is mapped to root, so the script
  // can add interfaces without real root rights.
  if (std::system("unshare -rn true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no network namespace can be made here (unshare -rn failed)";
  }
  if (std::system("command -v ip >/dev/null 2>&1") != 0) GTEST_SKIP() << "ip (iproute2) is missing";
  if (std::system("/usr/bin/python3 -c 'import zeroconf' 2>/dev/null") != 0) {
    GTEST_SKIP() << "python3-zeroconf is missing";
  }
  const std::string peer = std::string("/usr/bin/python3 ") + VELDRIN_SOURCE_DIR + "/libs/mdns/tests/zeroconf_peer.py";
  // Under set -e an unguarded failure ends the script with its own code, while 77 is kept for a
  // veth pair that cannot be made. The probe polls for the stop file, which is touched once both
  // sides have seen each other or the probe has ended. Probe and finder are waited for before
  // their output is printed, with the prefixes "zc " and "probe " that the checks below select by.
  const std::string script =
      "set -eu\n"
      "ip link add v0 type veth peer name v1 2>/dev/null || exit 77\n"
      "ip addr add 10.55.0.1/24 dev v0\nip link set v0 up\nip link set v1 up\nip link set lo up\n"
      "d=$(mktemp -d)\n" +
      peer + " register _veldrin._tcp 10.55.0.1 zc1 5151 40 v=1 n=abcd >/dev/null & zc=$!\n"
      "VELDRIN_MDNS_INTERFACE=10.55.0.1 " LAN_DISCOVERY_PROBE " --type _veldrin._tcp --name ours --port 52100"
      " --txt v=1 --txt n=00ff --seconds 40 --stop-file $d/stop >$d/probe & probe=$!\n" +
      peer + " find _veldrin._tcp 10.55.0.1 40 >$d/zc & find=$!\n"
      // Withdrawn once each side has seen the other, however long that took.
      "while kill -0 $probe 2>/dev/null && ! { grep -qs '^found ours ' $d/zc && grep -qs '^sighted ' $d/probe; }; do\n"
      "  sleep 0.05\ndone\ntouch $d/stop\nwait $probe || true\nwait $find || true\nkill $zc 2>/dev/null || true\n"
      "sed 's/^/zc /' $d/zc\nsed 's/^/probe /' $d/probe\nrm -rf $d\n";
  // An array and not a pointer to a literal, since mkstemp writes the final name into it.
  char path[] = "/tmp/lan_discovery_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, script.data(), script.size()), static_cast<ssize_t>(script.size()));
  close(fd);
  std::string out;
  FILE* pipe = popen(("unshare -rn sh " + std::string(path) + " 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::array<char, 512> buffer{};
  while (fgets(buffer.data(), buffer.size(), pipe) != nullptr) out += buffer.data();
  // A wait status and not an exit code, hence the WIFEXITED checks.
  const int status = pclose(pipe);
  std::remove(path);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no veth pair can be made in the namespace";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  // Returns the whole output lines that start with prefix, in order. A last line without a newline
  // counts too, and rfind from 0 can match only at the start.
  const auto lines = [&](const std::string& prefix) {
    std::vector<std::string> found;
    std::size_t at = 0;
    while (at < out.size()) {
      const auto end = out.find('\n', at);
      const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (line.rfind(prefix, 0) == 0) found.push_back(line);
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return found;
  };
  // One exact line, so a second find or another address would fail.
  EXPECT_EQ(lines("zc found ours "), (std::vector<std::string>{"zc found ours 52100 10.55.0.1 v=1,n=00ff"})) << out;
  EXPECT_EQ(lines("zc removed ours"), (std::vector<std::string>{"zc removed ours"})) << out;
  // The probe's own service on port 52100 would show up here as a second line.
  EXPECT_EQ(lines("probe sighted "), (std::vector<std::string>{"probe sighted 5151 10.55.0.1 v=1,n=abcd"})) << out;
  EXPECT_TRUE(lines("probe failed").empty()) << out;
  EXPECT_EQ(lines("probe stopped").size(), 1u) << out;
}

}  // namespace
}  // namespace client
