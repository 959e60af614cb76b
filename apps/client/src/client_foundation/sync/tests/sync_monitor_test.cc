// SyncMonitor over the fake core: the status held and cleared, stream failures ignored,
// and who hears which remote change.
#include <gtest/gtest.h>

#include <QtCore/qstring.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client_foundation/sync/sync_monitor.h"
#include "fake_core.h"

namespace client {
namespace {

using api::Fn;
using client::testing::deliver;
using client::testing::FakeCore;

// The phase is the same in each status made here, so the peer count alone tells one pushed status
// from another.
SyncStatus withPeers(std::uint32_t peers) {
  SyncStatus status;
  status.phase = SyncPhase::connected;
  status.linked_peers = peers;
  return status;
}

TEST(SyncMonitor, EachListenerHearsTheDocumentsOfItsPrefixAndEveryFallBehind) {
  FakeCore core;
  CoreSyncRepository repository(core.client());
  SyncMonitor monitor(repository);
  monitor.start();
  // "*" stays last because the test later checks that the last key passed on is "*".
  const std::vector<std::string> keys = {"procedure_log.entries", "procedure_log.templates",
                                         "procedure_log.catalogs", "procedure_log.profile",
                                         "procedure_log.favorites", "system", "*"};
  struct Case {
    const char* prefix;
    int heard;  // of the keys above, pushed once each
  };
  const std::vector<Case> cases = {
      {"procedure_log.", 6},          // the five register documents and "*"
      {"procedure_log.profile", 2},   // not "procedure_log.entries"
      {"procedure_log.favorites", 2},
      {"system", 2},
  };
  std::map<std::string, int> heard;
  std::vector<std::unique_ptr<RemoteChangeSubscription>> listeners;
  for (const auto& c : cases) {
    listeners.push_back(monitor.changesOf(QString::fromLatin1(c.prefix)));
    // The prefix pointer is copied into the lambda because the loop's reference ends with each
    // round. The map is declared before the listeners, so it outlives the subscriptions that write
    // to it.
    QObject::connect(listeners.back().get(), &RemoteChangeSubscription::changed, [&heard, p = c.prefix] { ++heard[p]; });
  }
  std::vector<QString> all;
  QObject::connect(&monitor, &SyncMonitor::remoteChange, [&](const QString& key) { all.push_back(key); });

  // Both watches were opened by start(). The status one is answered and then left silent, as only
  // remote keys matter here.
  core.take<Fn::watch_sync_status>()->answer();
  auto remote = core.take<Fn::watch_remote_changes>();
  ASSERT_TRUE(remote);
  remote->answer();
  for (const auto& key : keys) remote->push(key);
  deliver();
  for (const auto& c : cases) EXPECT_EQ(heard[c.prefix], c.heard) << c.prefix;
  EXPECT_EQ(all.size(), keys.size()) << "the monitor passes every key on unchanged";
  EXPECT_EQ(all.back(), QStringLiteral("*"));

  // A listener destroyed hears nothing more; the others go on.
  listeners.front().reset();
  remote->push(std::string("procedure_log.entries"));
  remote->push(std::string("system"));
  deliver();
  // The count stays at 6 although "procedure_log.entries" matches the prefix, because that
  // listener is gone. "system" goes from 2 to 3.
  EXPECT_EQ(heard["procedure_log."], 6);
  EXPECT_EQ(heard["system"], 3);
}

TEST(SyncMonitor, KeepsTheLastStatusThroughStreamFailuresAndClearsItOnStop) {
  FakeCore core;
  CoreSyncRepository repository(core.client());
  SyncMonitor monitor(repository);
  int notified = 0;
  QObject::connect(&monitor, &SyncMonitor::statusChanged, [&] { ++notified; });
  auto heard = 0;
  auto listener = monitor.changesOf(QStringLiteral("system"));
  QObject::connect(listener.get(), &RemoteChangeSubscription::changed, [&] { ++heard; });

  monitor.start();
  auto status = core.take<Fn::watch_sync_status>();
  auto remote = core.take<Fn::watch_remote_changes>();
  ASSERT_TRUE(status && remote);
  status->answer();
  status->push(withPeers(1));
  status->push(withPeers(2));
  deliver();
  ASSERT_TRUE(monitor.status());
  EXPECT_EQ(monitor.status()->linked_peers, 2u);
  EXPECT_EQ(notified, 2);

  // The stream breaking off, or the remote one refused, changes nothing.
  status->end();
  // This request was never answered, so it fails at the opening, while the status stream above
  // ends after delivering two items.
  remote->fail(api::CoreErrorCode::locked);
  deliver();
  ASSERT_TRUE(monitor.status());
  EXPECT_EQ(monitor.status()->linked_peers, 2u);
  EXPECT_EQ(notified, 2);

  // A new start leaves the old streams: their late items reach nobody.
  monitor.start();
  // There is no deliver() in between, so the clearing is announced inside start() itself.
  EXPECT_EQ(notified, 3) << "starting again first stops, which clears the status";
  auto status2 = core.take<Fn::watch_sync_status>();
  auto remote2 = core.take<Fn::watch_remote_changes>();
  ASSERT_TRUE(status2 && remote2);
  // The old items go in before the new ones. A 9 let through would be overwritten by the 3 and
  // show only in the count of notifications below; a "system" let through would make heard 2.
  status->push(withPeers(9));
  remote->push(std::string("system"));
  status2->push(withPeers(3));
  remote2->push(std::string("system"));
  deliver();
  EXPECT_EQ(monitor.status()->linked_peers, 3u);
  EXPECT_EQ(heard, 1);

  monitor.stop();
  EXPECT_FALSE(monitor.status());
  // Five in all: two pushes on the first stream, the clearing on restart, one push on the second
  // stream, and this stop.
  EXPECT_EQ(notified, 5);
  monitor.stop();
  EXPECT_EQ(notified, 5) << "no status held: nothing to tell";
  // Both second streams are still held by the test, so it can push after stop() and check that
  // neither a status nor a change comes through.
  status2->push(withPeers(4));
  remote2->push(std::string("system"));
  deliver();
  EXPECT_FALSE(monitor.status());
  EXPECT_EQ(heard, 1);
}

}  // namespace
}  // namespace client
