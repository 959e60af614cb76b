// The area sync and its event streams: the stream tasks over channels of the test's own
// in process, then the library as the client loads it, one scenario per child process,
// and two devices syncing over loopback, each in a process of its own.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "api/sync/streams.h"
#include "client_support.h"
#include "foundation/sync/settings.h"
#include "interop/state/frame.h"
#include "runtime/runtime.h"
#include "testing/temp_folder.h"

namespace {

using namespace client_support;
using api::CoreErrorCode;
using api::SecretText;
namespace calls = api::calls;
using Bytes = std::vector<std::uint8_t>;
using std::chrono::seconds;

constexpr auto kStreamWait = seconds(20);

// ---- The tasks over channels of the test's own --------------------------------------

// Every frame posted to each port; ports in `closed` refuse them (the client stopped
// listening), as the client's runtime does.
struct Posted {
  std::mutex mutex;
  std::condition_variable arrived;
  std::map<std::int64_t, std::vector<Bytes>> frames;
  std::set<std::int64_t> closed;

  static bool post(void* self, std::int64_t port, std::uint8_t* bytes, std::uint32_t len) {
    auto* posted = static_cast<Posted*>(self);
    bool open = false;
    {
      std::lock_guard hold(posted->mutex);
      posted->frames[port].emplace_back(bytes, bytes + len);
      open = posted->closed.count(port) == 0;
    }
    api::free_buffer(bytes, len);
    posted->arrived.notify_all();
    return open;
  }
  // The frames of `port` once its end-of-stream frame came; empty after the deadline.
  std::vector<Bytes> until_end(std::int64_t port) {
    std::unique_lock hold(mutex);
    const bool ended = arrived.wait_for(hold, kStreamWait, [&] {
      const auto& f = frames[port];
      return !f.empty() && f.back() == Bytes{2};
    });
    return ended ? frames[port] : std::vector<Bytes>{};
  }
  std::size_t count(std::int64_t port) {
    std::lock_guard hold(mutex);
    return frames[port].size();
  }
  bool wait_count(std::int64_t port, std::size_t n) {
    std::unique_lock hold(mutex);
    return arrived.wait_for(hold, kStreamWait, [&] { return frames[port].size() >= n; });
  }
};

template <class T>
T item_of(const Bytes& frame) {
  T value{};
  EXPECT_FALSE(frame.empty());
  if (frame.empty()) return value;
  EXPECT_EQ(frame[0], 0) << "an item is a success frame";
  api::Reader r(frame.data() + 1, frame.size() - 1);
  EXPECT_TRUE(api::get(r, value) && r.remaining() == 0) << r.fault();
  return value;
}

class StreamTasks : public ::testing::Test {
 protected:
  StreamTasks() : frame_(interop::Frame::Options{{}, 2}), runtime_(runtime::Runtime::start().value()) {
    frame_.set_post(&posted_, &Posted::post);
  }
  void run(asio::awaitable<void> task) { runtime_->handle().spawn(std::move(task)); }

  Posted posted_;
  interop::Frame frame_;
  // Stopped before the frame its sinks post through.
  std::unique_ptr<runtime::Runtime> runtime_;
};

TEST_F(StreamTasks, RemoteChangesTellPeersChangesAndOneStarForALag) {
  using foundation::crdt::ChangeOrigin;
  using foundation::crdt::DocumentChange;
  auto [sender, first] = runtime::broadcast::channel<DocumentChange>(foundation::crdt::kChangeCapacity);
  auto receiver = sender.subscribe();
  // 257 changes before the task runs: the oldest is lost; local and reset changes say nothing.
  sender.send(DocumentChange{"system", ChangeOrigin::Remote});
  for (int i = 0; i < 254; ++i) sender.send(DocumentChange{"procedure_log.entries", ChangeOrigin::Remote});
  sender.send(DocumentChange{"procedure_log.templates", ChangeOrigin::Local});
  sender.send(DocumentChange{"procedure_log.catalogs", ChangeOrigin::Reset});
  run(core_api::streams::remote_changes(std::move(receiver), core_api::Sink(frame_, 5)));
  ASSERT_TRUE(posted_.wait_count(5, 255));
  sender.send(DocumentChange{"procedure_log.profile", ChangeOrigin::Remote});
  ASSERT_TRUE(posted_.wait_count(5, 256));
  {
    auto dropped = std::move(sender);  // the session's documents are gone: the stream ends
  }
  const auto frames = posted_.until_end(5);
  ASSERT_EQ(frames.size(), 257u);
  EXPECT_EQ(item_of<std::string>(frames[0]), "*");
  for (std::size_t i = 1; i < 255; ++i) ASSERT_EQ(item_of<std::string>(frames[i]), "procedure_log.entries");
  EXPECT_EQ(item_of<std::string>(frames[255]), "procedure_log.profile");
}

TEST_F(StreamTasks, WatchesPostTheValueNowThenEachChange) {
  using foundation::sync::SyncPhase;
  using foundation::sync::SyncStatus;
  auto [status, status_rx] = runtime::watch::channel(SyncStatus{});
  auto [beacon, beacon_rx] = runtime::watch::channel(std::optional<foundation::sync::Beacon>{});
  run(core_api::streams::sync_status(status_rx, core_api::Sink(frame_, 1)));
  run(core_api::streams::sync_beacon(beacon_rx, core_api::Sink(frame_, 2)));
  ASSERT_TRUE(posted_.wait_count(1, 1) && posted_.wait_count(2, 1));

  SyncStatus linked{SyncPhase::connected,
                    {protocol::DeviceId{}, protocol::DeviceId{}},
                    true,
                    calendar::UtcDateTime::from_unix_millis(1'700'000'000'123)};
  status.send(linked);
  const foundation::sync::Beacon announced{"0123456789abcdef", {{"v", "1"}, {"n", "ab"}, {"t", "cd"}}, 40123};
  beacon.send(announced);
  ASSERT_TRUE(posted_.wait_count(1, 2) && posted_.wait_count(2, 2));
  // The engine sends its beacon again at each pass: unchanged, the client hears nothing.
  beacon.send(announced);
  {
    auto ended_status = std::move(status);
    auto ended_beacon = std::move(beacon);
  }
  const auto statuses = posted_.until_end(1);
  const auto beacons = posted_.until_end(2);
  ASSERT_EQ(statuses.size(), 3u);
  ASSERT_EQ(beacons.size(), 3u);
  EXPECT_EQ(item_of<api::SyncStatus>(statuses[0]),
            (api::SyncStatus{api::SyncPhase::disabled, 0, false, std::nullopt}));
  EXPECT_EQ(item_of<api::SyncStatus>(statuses[1]),
            (api::SyncStatus{api::SyncPhase::connected, 2, true, 1'700'000'000'123}));
  EXPECT_EQ(item_of<std::optional<api::SyncBeacon>>(beacons[0]), std::nullopt);
  EXPECT_EQ(
      item_of<std::optional<api::SyncBeacon>>(beacons[1]),
      (api::SyncBeacon{"_veldrin._tcp", "0123456789abcdef", 40123, {{"v", "1"}, {"n", "ab"}, {"t", "cd"}}}));
}

TEST_F(StreamTasks, AClosedPortEndsTheTask) {
  auto [status, status_rx] = runtime::watch::channel(foundation::sync::SyncStatus{});
  auto [changes, first] = runtime::broadcast::channel<foundation::crdt::DocumentChange>(4);
  {
    std::lock_guard hold(posted_.mutex);
    posted_.closed = {7, 8};
  }
  // The status's first post fails; the remote changes' first remote change does.
  run(core_api::streams::sync_status(status_rx, core_api::Sink(frame_, 7)));
  run(core_api::streams::remote_changes(changes.subscribe(), core_api::Sink(frame_, 8)));
  changes.send({"system", foundation::crdt::ChangeOrigin::Remote});
  // Both end while their channels stay open.
  EXPECT_EQ(posted_.until_end(7).size(), 2u);
  EXPECT_EQ(posted_.until_end(8).size(), 2u);
  // `first` alone once the task has dropped its receiver, which it does just after its end frame.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (changes.receiver_count() != 1u && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(changes.receiver_count(), 1u);
}

// ---- Through the library, one scenario per child process -----------------------------

// The items of one stream as they arrive, its end, and the answer of its call.
template <class T>
struct Stream {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<T> items;
  bool ended = false;
  std::optional<api::CallResult<void>> answer;
  std::int64_t port = 0;

  auto on_item() {
    return [this](api::CallResult<T> r) {
      {
        std::lock_guard hold(mutex);
        if (r)
          items.push_back(std::move(*r));
        else
          ended = true;
        CHILD_CHECK(r || r.error().kind == api::CallError::Kind::end_of_stream);
      }
      changed.notify_all();
    };
  }
  auto on_answer() {
    return [this](api::CallResult<void> r) {
      {
        std::lock_guard hold(mutex);
        answer = std::move(r);
      }
      changed.notify_all();
    };
  }
  // Waits until `ready` holds of this stream, at most the stream deadline.
  template <class Ready>
  bool wait(Ready ready) {
    std::unique_lock hold(mutex);
    return changed.wait_for(hold, kStreamWait, [&] { return ready(*this); });
  }
  bool wait_end() {
    return wait([](const Stream& s) { return s.ended && s.answer.has_value(); });
  }
  std::size_t size() {
    std::lock_guard hold(mutex);
    return items.size();
  }
};

template <class T, class Open>
void open(Stream<T>& stream, Open call, api::CoreClient& client) {
  stream.port = call(client, stream.on_item(), stream.on_answer());
}

// The three streams of the area, opened together.
struct AllStreams {
  Stream<api::SyncStatus> status;
  Stream<std::optional<api::SyncBeacon>> beacon;
  Stream<std::string> remote;

  explicit AllStreams(api::CoreClient& c) {
    open(status, calls::watch_sync_status, c);
    open(beacon, calls::watch_sync_beacon, c);
    open(remote, calls::watch_remote_changes, c);
  }
};

struct Sync {
  api::CoreClient& c;

  api::CallResult<api::Enrollment> create(const char* pin) {
    return wait_for<api::Enrollment>(
        [&](auto done) { calls::create_vault(c, SecretText(pin), std::move(done)); });
  }
  api::CallResult<api::SyncSettings> settings() {
    return wait_for<api::SyncSettings>([&](auto done) { calls::sync_settings(c, std::move(done)); });
  }
  api::CallResult<api::SyncSettings> update(std::optional<std::string> relay, bool enabled) {
    return wait_for<api::SyncSettings>(
        [&](auto done) { calls::update_sync_settings(c, relay, enabled, std::move(done)); });
  }
  api::CallResult<std::vector<api::LinkedDevice>> devices() {
    return wait_for<std::vector<api::LinkedDevice>>(
        [&](auto done) { calls::linked_devices(c, std::move(done)); });
  }
  api::CallResult<void> remove(const std::string& id) {
    return wait_for<void>([&](auto done) { calls::remove_linked_device(c, id, std::move(done)); });
  }
  api::CallResult<void> rename(const std::string& name) {
    return wait_for<void>([&](auto done) { calls::rename_current_device(c, name, std::move(done)); });
  }
  api::CallResult<void> sighted(std::uint16_t port, const std::vector<api::BeaconAttribute>& attributes,
                                const std::vector<std::string>& addresses) {
    return wait_for<void>(
        [&](auto done) { calls::sync_device_sighted(c, port, attributes, addresses, std::move(done)); });
  }
  // The relay that a pairing link made now carries.
  std::optional<std::string> pairing_relay(const api::Enrollment& e) {
    auto link = wait_for<SecretText>([&](auto done) {
      calls::pairing_payload(c, SecretText("123456"), e.device_secret, std::move(done));
    });
    CHILD_CHECK(link);
    auto info = calls::parse_pairing_payload(c, *link);
    CHILD_CHECK(info);
    return info->relay;
  }
};

class SyncApi : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  std::string data(const char* name = "d") const { return (folder_.path() / name).string(); }
  testing_support::TempFolder folder_;
};

void settings_and_devices(const std::string& dir) {
  auto core = load();
  Sync s{*core.client};
  // The identifier is read before anything else.
  CHILD_CHECK(is_code(s.remove("abc"), CoreErrorCode::invalidInput));
  CHILD_CHECK(is_code(s.remove(std::string(32, 'a')), CoreErrorCode::notInitialized));
  CHILD_CHECK(init_core(*core.client, dir, "linux"));
  CHILD_CHECK(is_code(s.remove("abc"), CoreErrorCode::invalidInput));
  CHILD_CHECK(is_code(s.settings(), CoreErrorCode::locked));
  auto enrolled = s.create("123456");
  CHILD_CHECK(enrolled);

  const std::string kDefault(foundation::sync::kDefaultRelayUrl);
  CHILD_CHECK(s.settings().value() == (api::SyncSettings{kDefault, false}));
  struct Case {
    std::optional<std::string> relay;
    std::optional<std::string> answered;  // none: refused with `refusal`
    std::optional<std::string> stored;
    CoreErrorCode refusal = CoreErrorCode::internal;
  };
  const Case cases[] = {
      {"   ", kDefault, std::nullopt},
      {"http://192.168.1.20:8080/", "ws://192.168.1.20:8080", "ws://192.168.1.20:8080"},
      {kDefault, kDefault, std::nullopt},
      {"relay.example.org/v1/", "wss://relay.example.org/v1", "wss://relay.example.org/v1"},
      {std::nullopt, kDefault, std::nullopt},
      {"http://relay.example.org", std::nullopt, std::nullopt, CoreErrorCode::insecureRelayUrl},
      {"ftp://relay.example.org", std::nullopt, std::nullopt, CoreErrorCode::invalidRelayUrl},
      {"wss://user@relay.example.org", std::nullopt, std::nullopt, CoreErrorCode::invalidRelayUrl},
  };
  std::optional<std::string> stored;
  for (const auto& c : cases) {
    auto updated = s.update(c.relay, true);
    if (c.answered) {
      CHILD_CHECK(updated && *updated == (api::SyncSettings{c.answered, true}));
      stored = c.stored;
    } else {
      CHILD_CHECK(is_code(updated, c.refusal));
    }
    // A refusal keeps what was stored; the default is never written.
    CHILD_CHECK(s.settings().value() == (api::SyncSettings{stored ? stored : kDefault, true}));
    CHILD_CHECK(s.pairing_relay(*enrolled) == stored);
  }
  // The engine takes settings up on its own task: what it publishes tells when it has,
  // first that sync is on, then, once switched off, that it is off.
  Stream<api::SyncStatus> engine;
  open(engine, calls::watch_sync_status, *core.client);
  CHILD_CHECK(engine.wait([](auto& x) { return !x.items.empty() && x.items.back().phase != api::SyncPhase::disabled; }));
  CHILD_CHECK(s.update(std::nullopt, false).value() == (api::SyncSettings{kDefault, false}));
  CHILD_CHECK(engine.wait([](auto& x) { return x.items.back().phase == api::SyncPhase::disabled; }));

  // This device alone: current and never online; names cleaned as the registry does.
  auto devices = s.devices();
  CHILD_CHECK(devices && devices->size() == 1);
  const api::LinkedDevice self = devices->front();
  CHILD_CHECK(self.current && !self.online && self.id.size() == 32 && self.name == "Poste de test" &&
              self.platform == "linux" && !self.last_synced_at);
  const std::pair<std::string, std::string> names[] = {
      {std::string(70, 'x'), std::string(60, 'x')},
      {"  Bloc   opératoire  ", "Bloc opératoire"},
      {"\x01\x02\x7f", ""},
  };
  for (const auto& [name, kept] : names) {
    CHILD_CHECK(s.rename(name));
    CHILD_CHECK(s.devices().value().front().name == kept);
  }
  CHILD_CHECK(is_code(s.remove(self.id), CoreErrorCode::invalidInput));
  CHILD_CHECK(s.devices().value().size() == 1);

  // Fire and forget: the engine checks the sighting, not the call.
  CHILD_CHECK(s.sighted(40000, {}, {"127.0.0.1"}));
  CHILD_CHECK(wait_for<void>([&](auto done) { calls::sync_now(*core.client, std::move(done)); }));
  auto status = wait_for<api::SyncStatus>(
      [&](auto done) { calls::current_sync_status(*core.client, std::move(done)); });
  CHILD_CHECK(status && status->phase == api::SyncPhase::disabled && status->linked_peers == 0);
  std::_Exit(0);
}

TEST_F(SyncApi, SettingsAndDevices) {
  EXPECT_EXIT(settings_and_devices(data()), ::testing::ExitedWithCode(0), "");
}

void streams_of_a_session(const std::string& dir) {
  auto core = load();
  auto& c = *core.client;
  Sync s{c};
  // Before init_core, and while locked: the call's error, then the end without items.
  for (int round = 0; round < 2; ++round) {
    AllStreams streams(c);
    auto& [status, beacon, remote] = streams;
    const auto code = round == 0 ? CoreErrorCode::notInitialized : CoreErrorCode::locked;
    CHILD_CHECK(status.wait_end() && is_code(*status.answer, code) && status.items.empty());
    CHILD_CHECK(beacon.wait_end() && is_code(*beacon.answer, code) && beacon.items.empty());
    CHILD_CHECK(remote.wait_end() && is_code(*remote.answer, code) && remote.items.empty());
    if (round == 0) CHILD_CHECK(init_core(c, dir, "linux"));
  }

  // Sync off: one disabled status, no beacon, and nothing more until the session ends.
  CHILD_CHECK(s.create("123456"));
  AllStreams streams(c);
  auto& [status, beacon, remote] = streams;
  CHILD_CHECK(status.wait([](auto& x) { return x.items.size() == 1 && x.answer; }));
  CHILD_CHECK(beacon.wait([](auto& x) { return x.items.size() == 1 && x.answer; }));
  CHILD_CHECK(remote.wait([](auto& x) { return x.answer.has_value(); }));
  CHILD_CHECK(*status.answer && *beacon.answer && *remote.answer);
  CHILD_CHECK(status.items[0] == (api::SyncStatus{api::SyncPhase::disabled, 0, false, std::nullopt}));
  CHILD_CHECK(!beacon.items[0]);
  // A local change is no remote one.
  CHILD_CHECK(s.rename("Cabinet"));
  CHILD_CHECK(calls::lock(c));
  CHILD_CHECK(status.wait_end() && beacon.wait_end() && remote.wait_end());
  CHILD_CHECK(status.size() == 1 && beacon.size() == 1 && remote.size() == 0);
  std::_Exit(0);
}

TEST_F(SyncApi, StreamsLiveAsLongAsTheSession) {
  EXPECT_EXIT(streams_of_a_session(data()), ::testing::ExitedWithCode(0), "");
}

// ---- Two devices for real -----------------------------------------------------------

// One message between the two processes: a length, then the bytes.
void send_message(int fd, const Bytes& bytes) {
  const auto n = static_cast<std::uint32_t>(bytes.size());
  CHILD_CHECK(::write(fd, &n, sizeof n) == sizeof n);
  CHILD_CHECK(bytes.empty() || ::write(fd, bytes.data(), n) == static_cast<ssize_t>(n));
}
Bytes receive_message(int fd) {
  std::uint32_t n = 0;
  CHILD_CHECK(::read(fd, &n, sizeof n) == sizeof n);
  Bytes bytes(n);
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, bytes.data() + got, n - got);
    CHILD_CHECK(r > 0);
    got += static_cast<std::size_t>(r);
  }
  return bytes;
}
template <class T>
Bytes encoded(const T& value) {
  api::Writer w;
  api::put(w, value);
  return Bytes(w.data(), w.data() + w.size());
}
template <class T>
T decoded(const Bytes& bytes) {
  api::Reader r(bytes.data(), bytes.size());
  T value{};
  CHILD_CHECK(api::get(r, value) && r.remaining() == 0);
  return value;
}

// Device A: creates the vault with sync on, hands its pairing link and its beacon to B,
// then saves an entry once B sees it online.
void device_a(api::CoreClient& c, const std::string& dir, int to_b, int from_b) {
  Sync s{c};
  CHILD_CHECK(init_core(c, dir, "linux"));
  auto enrolled = s.create("123456");
  CHILD_CHECK(enrolled);
  Stream<std::string> remote;
  open(remote, calls::watch_remote_changes, c);
  CHILD_CHECK(s.update(std::nullopt, true));
  auto link = wait_for<SecretText>([&](auto done) {
    calls::pairing_payload(c, SecretText("123456"), enrolled->device_secret, std::move(done));
  });
  CHILD_CHECK(link);
  send_message(to_b, Bytes(link->view().begin(), link->view().end()));

  Stream<std::optional<api::SyncBeacon>> beacon;
  open(beacon, calls::watch_sync_beacon, c);
  CHILD_CHECK(beacon.wait([](auto& x) { return !x.items.empty() && x.items.back().has_value(); }));
  send_message(to_b, encoded(*beacon.items.back()));

  // B has A online: A saves an entry, which B must receive while A's own stream stays silent.
  receive_message(from_b);
  const std::size_t before = remote.size();
  auto input = wait_for<api::ProcedureInput>([&](auto done) { calls::blank_procedure(c, std::move(done)); });
  CHILD_CHECK(input);
  input->patient_last_name = "Durand";
  auto saved = wait_for<api::ProcedureRecord>([&](auto done) {
    calls::save_procedure(c, calls::new_procedure_id(c).value(), *input, std::move(done));
  });
  CHILD_CHECK(saved);
  receive_message(from_b);
  {
    std::lock_guard hold(remote.mutex);
    for (std::size_t i = before; i < remote.items.size(); ++i)
      CHILD_CHECK(remote.items[i] != "procedure_log.entries");
  }
  send_message(to_b, {});
}

// Device B: restores from A's pairing link with sync on, reports A's beacon to its engine
// on 127.0.0.1 and follows its own status and remote changes.
void device_b(api::CoreClient& c, const std::string& dir, int to_a, int from_a) {
  Sync s{c};
  CHILD_CHECK(init_core(c, dir, "linux"));
  const Bytes link = receive_message(from_a);
  auto info = calls::parse_pairing_payload(c, SecretText(std::string(link.begin(), link.end())));
  CHILD_CHECK(info && info->sync);
  CHILD_CHECK(wait_for<api::Enrollment>([&](auto done) {
    calls::restore_vault(c, info->recovery_code, SecretText("654321"), false, std::move(done));
  }));
  Stream<api::SyncStatus> status;
  Stream<std::string> remote;
  open(status, calls::watch_sync_status, c);
  open(remote, calls::watch_remote_changes, c);
  CHILD_CHECK(s.update(info->relay, info->sync));

  const auto beacon = decoded<api::SyncBeacon>(receive_message(from_a));
  CHILD_CHECK(beacon.service_type == "_veldrin._tcp" && beacon.port != 0 && beacon.attributes.size() == 3);
  CHILD_CHECK(s.sighted(beacon.port, beacon.attributes, {"127.0.0.1"}));
  CHILD_CHECK(status.wait([](auto& x) {
    return !x.items.empty() && x.items.back().phase == api::SyncPhase::connected &&
           x.items.back().linked_peers == 1;
  }));

  // A shows online once its registry entry arrived; each remote change is a moment to look.
  auto a_online = [&] {
    auto devices = s.devices();
    CHILD_CHECK(devices);
    for (const auto& d : *devices)
      if (!d.current && d.online) return true;
    return false;
  };
  std::size_t seen = 0;
  while (!a_online()) {
    CHILD_CHECK(remote.wait([&](auto& x) { return x.items.size() > seen; }));
    seen = remote.size();
  }
  send_message(to_a, {});

  CHILD_CHECK(remote.wait([&](auto& x) {
    return std::find(x.items.begin() + static_cast<std::ptrdiff_t>(seen), x.items.end(),
                     "procedure_log.entries") != x.items.end();
  }));
  auto listed = wait_for<api::ProcedureListing>(
      [&](auto done) { calls::list_procedures(c, api::ProcedureQuery{}, std::move(done)); });
  CHILD_CHECK(listed && listed->procedures.size() == 1 &&
              listed->procedures[0].input.patient_last_name == "Durand");
  send_message(to_a, {});
  receive_message(from_a);
}

void two_devices(const std::string& a_dir, const std::string& b_dir) {
  int a_to_b[2], b_to_a[2];
  CHILD_CHECK(::pipe(a_to_b) == 0 && ::pipe(b_to_a) == 0);
  // B is forked before either process loads the library: no thread runs yet.
  const pid_t b = ::fork();
  CHILD_CHECK(b >= 0);
  if (b == 0) {
    // Each keeps only its own ends: a process that dies ends the other's reads.
    ::close(a_to_b[1]);
    ::close(b_to_a[0]);
    auto core = load();
    device_b(*core.client, b_dir, b_to_a[1], a_to_b[0]);
    std::_Exit(0);
  }
  ::close(a_to_b[0]);
  ::close(b_to_a[1]);
  auto core = load();
  device_a(*core.client, a_dir, a_to_b[1], b_to_a[0]);
  int status = 0;
  CHILD_CHECK(::waitpid(b, &status, 0) == b && WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::_Exit(0);
}

TEST_F(SyncApi, TwoDevicesForReal) {
  EXPECT_EXIT(two_devices(data("a"), data("b")), ::testing::ExitedWithCode(0), "");
}

}  // namespace
