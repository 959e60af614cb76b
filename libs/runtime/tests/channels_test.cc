/*
 * Tests the four channel kinds: queues with many senders, single-value replies, latest-value
 * watches and broadcasts with a fixed capacity. Most checks run on the test's own thread, where
 * run_local drives a coroutine until its io_context has no work left, including tasks started
 * beside it. Tests that need real threads start a runtime and collect the outcome through a
 * oneshot with a time limit. Ends are dropped by moving them into a short inner scope.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/detached.hpp>

#include "runtime/broadcast.h"
#include "runtime/mpsc.h"
#include "runtime/oneshot.h"
#include "runtime/time.h"
#include "runtime/watch.h"
#include "test_support.h"
#include "testing/result_matchers.h"

namespace {

using namespace std::chrono_literals;
using runtime::Closed;
using runtime::RecvTimeoutError;
using runtime::TryRecvError;
using runtime::TrySendFailure;
using runtime_test::run_local;
using testing_support::IsError;
using testing_support::IsOk;
using testing_support::IsOkAnd;

// Ends at the first empty item, which recv gives once the channel is closed and its queue used up.
// While a sender lives it keeps waiting, so callers have to drop theirs.
template <class T>
asio::awaitable<std::vector<T>> drain(runtime::mpsc::Receiver<T>& rx) {
  std::vector<T> items;
  for (;;) {
    auto item = co_await rx.recv();
    if (!item) break;
    items.push_back(std::move(*item));
  }
  co_return items;
}

// Keeps `value` (a channel end) for a while, then drops it.
template <class T>
asio::awaitable<void> drop_after([[maybe_unused]] T value, runtime::Clock::duration delay) {
  // The value lives in the coroutine frame, so it is destroyed when the coroutine ends after this
  // sleep.
  co_await runtime::sleep_for(delay);
}

// Starts `task` beside the current coroutine.
asio::awaitable<void> start_beside(asio::awaitable<void> task) {
  // Nobody awaits the detached task and an exception from it goes unnoticed. Whatever it refers to
  // must outlive it, which holds under run_local because the io_context runs until that task is
  // done as well.
  asio::co_spawn(co_await asio::this_coro::executor, std::move(task), asio::detached);
}

TEST(RuntimeUnbounded, DeliversInOrderAndClosesWhenEverySenderIsGone) {
  auto [tx, rx] = runtime::mpsc::unbounded_channel<int>();
  {
    // The copy dies at the end of this scope while tx lives on, so the send of 3 below must still
    // be accepted.
    auto copy = tx;
    EXPECT_THAT(tx.send(1), IsOk());
    EXPECT_THAT(copy.send(2), IsOk());
  }
  EXPECT_THAT(rx.try_recv(), IsOkAnd(1));
  EXPECT_THAT(tx.send(3), IsOk());
  { auto gone = std::move(tx); }
  // What was queued before the last sender went still arrives, then the end.
  EXPECT_EQ(run_local(drain(rx)), (std::vector<int>{2, 3}));
  EXPECT_THAT(rx.try_recv(), IsError(TryRecvError::closed));
}

TEST(RuntimeUnbounded, DroppingTheReceiverFailsSendsAndDiscardsQueuedItems) {
  // The items are themselves oneshot senders, so the destruction of a queued item can be seen from
  // its receiver.
  auto [tx, rx] = runtime::mpsc::unbounded_channel<runtime::oneshot::Sender<int>>();
  auto [reply, reply_rx] = runtime::oneshot::channel<int>();
  ASSERT_THAT(tx.send(std::move(reply)), IsOk());
  EXPECT_THAT(reply_rx.try_recv(), IsError(TryRecvError::empty));
  { auto gone = std::move(rx); }
  // The queued reply sender died with the receiver, so its waiter hears at once.
  EXPECT_THAT(reply_rx.try_recv(), IsError(TryRecvError::closed));
  EXPECT_TRUE(tx.is_closed());
  auto [again, again_rx] = runtime::oneshot::channel<int>();
  // The item type can only be moved, so a refused send has to hand it back through the error or it
  // would be lost.
  auto sent = tx.send(std::move(again));
  ASSERT_FALSE(sent);
  // The refused item comes back intact and still works.
  EXPECT_THAT(sent.error().item.send(7), IsOk());
  EXPECT_THAT(again_rx.try_recv(), IsOkAnd(7));
}

TEST(RuntimeUnbounded, CloseRefusesNewItemsButKeepsQueuedOnes) {
  auto [tx, rx] = runtime::mpsc::unbounded_channel<int>();
  ASSERT_THAT(tx.send(1), IsOk());
  rx.close();
  EXPECT_FALSE(tx.send(2));
  EXPECT_THAT(rx.try_recv(), IsOkAnd(1));
  // The sender is still alive, so it is close() alone that makes an emptied queue report closed
  // instead of empty.
  EXPECT_THAT(rx.try_recv(), IsError(TryRecvError::closed));
}

// Takes the receiver by value so that the spawned task owns it, as drain holds no more than a
// reference.
asio::awaitable<std::vector<int>> receive_all(runtime::mpsc::Receiver<int> rx) {
  co_return co_await drain(rx);
}

TEST(RuntimeUnbounded, ManyThreadsSendWhileATaskReceives) {
  auto started = runtime::Runtime::start();
  ASSERT_THAT(started, IsOk());
  auto handle = (*started)->handle();
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  auto [tx, rx] = runtime::mpsc::unbounded_channel<int>();
  // The optional inside is empty when the receiving task threw, which is separate from the reply
  // not arriving in time.
  auto [reply, result] = runtime::oneshot::channel<std::optional<std::vector<int>>>();
  handle.spawn(runtime_test::reply_with(receive_all(std::move(rx)), std::move(reply)));
  {
    // These threads are joined at the end of the scope. The original sender is dropped before
    // that, so the last copy goes with the last thread and the receiving task can finish.
    std::vector<std::jthread> producers;
    for (int t = 0; t < kThreads; ++t) {
      producers.emplace_back([tx = tx, t] {
        // The number carries its producer: with 2000 items each, 4001 is item 1 of thread 2, and
        // dividing by kEach gives the thread back.
        for (int i = 0; i < kEach; ++i) (void)tx.send(t * kEach + i);
      });
    }
    { auto gone = std::move(tx); }
  }
  // The limit turns a missed wake-up into a failed test instead of a hang.
  auto got = result.blocking_recv(std::chrono::steady_clock::now() + 10s);
  ASSERT_THAT(got, IsOk());
  ASSERT_TRUE(got->has_value());
  const auto& items = **got;
  ASSERT_EQ(items.size(), std::size_t{kThreads * kEach});
  // Each producer's items arrive in the order it sent them.
  std::vector<int> last(kThreads, -1);
  for (int item : items) {
    // Strictly greater also rules out duplicates, and starting from -1 lets the first item of
    // thread 0, which is 0, pass.
    EXPECT_GT(item, last[item / kEach]);
    last[item / kEach] = item;
  }
}

TEST(RuntimeBounded, TrySendReportsFullAndClosedAndGivesTheItemBack) {
  auto [tx, rx] = runtime::mpsc::channel<std::string>(2);
  EXPECT_THAT(tx.try_send("a"), IsOk());
  EXPECT_THAT(tx.try_send("b"), IsOk());
  // Both slots are taken, so this one is refused. It fits further down, after one receive has
  // freed a slot.
  auto full = tx.try_send("c");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().reason, TrySendFailure::full);
  EXPECT_EQ(full.error().item, "c");
  EXPECT_THAT(rx.try_recv(), IsOkAnd(std::string("a")));
  EXPECT_THAT(tx.try_send("c"), IsOk());
  { auto gone = std::move(rx); }
  // Both slots were filled again before the receiver went, yet the reason has to be closed and not
  // full.
  auto closed = tx.try_send("d");
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().reason, TrySendFailure::closed);
  EXPECT_EQ(closed.error().item, "d");
}

TEST(RuntimeBounded, PermitsHoldSlotsAndKeepTheChannelOpen) {
  auto [tx, rx] = runtime::mpsc::channel<int>(1);
  auto permit = runtime_test::run_local(tx.reserve());
  ASSERT_THAT(permit, IsOk());
  // The one slot is promised: nothing else fits.
  EXPECT_FALSE(tx.try_send(1));
  { auto gone = std::move(tx); }
  // The last sender is gone but the permit may still deliver.
  EXPECT_THAT(rx.try_recv(), IsError(TryRecvError::empty));
  // Sending uses up the permit, which was the last thing holding the channel open. That is why the
  // receiver sees 5 and then closed.
  std::move(*permit).send(5);
  EXPECT_THAT(rx.try_recv(), IsOkAnd(5));
  EXPECT_THAT(rx.try_recv(), IsError(TryRecvError::closed));
}

TEST(RuntimeBounded, DroppedPermitGivesTheSlotBack) {
  auto [tx, rx] = runtime::mpsc::channel<int>(1);
  {
    // The permit is destroyed unused at the end of this scope, and the slot it held must be free
    // for the send that follows.
    auto permit = run_local(tx.reserve());
    ASSERT_THAT(permit, IsOk());
    EXPECT_FALSE(tx.try_send(1));
  }
  EXPECT_THAT(tx.try_send(1), IsOk());
  EXPECT_THAT(rx.try_recv(), IsOkAnd(1));
}

asio::awaitable<void> read_three_later(runtime::mpsc::Receiver<int>& rx, std::vector<int>& got) {
  // The pause lets the sender fill both slots and block on its third item before anything is read.
  co_await runtime::sleep_for(5ms);
  for (int i = 0; i < 3; ++i) {
    auto item = co_await rx.recv();
    // A -1 marks a receive that found the channel closed, so an early end shows up in the final
    // comparison.
    got.push_back(item.value_or(-1));
  }
}

asio::awaitable<void> send_three(runtime::mpsc::Sender<int> tx, runtime::mpsc::Receiver<int>& rx,
                                 std::vector<int>& got) {
  co_await start_beside(read_three_later(rx, got));
  // With a capacity of 2, items 1 and 2 go in at once and 3 has to wait for the first read.
  for (int i = 1; i <= 3; ++i) {
    auto sent = co_await tx.send(i);
    EXPECT_TRUE(sent);
  }
  // The third send could only finish once the reader had made room.
  EXPECT_FALSE(got.empty());
}

TEST(RuntimeBounded, SendWaitsForRoom) {
  auto [tx, rx] = runtime::mpsc::channel<int>(2);
  std::vector<int> got;
  run_local(send_three(tx, rx, got));
  // The reader may still be busy when send_three returns, but run_local stays until it has
  // finished, so all three items are in.
  EXPECT_THAT(got, testing::ElementsAre(1, 2, 3));
}

asio::awaitable<void> send_one(runtime::mpsc::Sender<int> tx, int item) { (void)co_await tx.send(item); }

TEST(RuntimeBounded, CancelledSendLeavesTheChannelAsItWas) {
  auto [tx, rx] = runtime::mpsc::channel<int>(2);
  ASSERT_THAT(tx.try_send(1), IsOk());
  ASSERT_THAT(tx.try_send(2), IsOk());
  // The queue is full and nobody reads, so the send can only end by being cancelled at the limit.
  const bool finished = run_local(runtime::timeout(10ms, send_one(tx, 3)));
  EXPECT_FALSE(finished);
  // No slot leaked to the cancelled wait and no item slipped in.
  EXPECT_FALSE(tx.try_send(4));
  EXPECT_THAT(rx.try_recv(), IsOkAnd(1));
  EXPECT_THAT(tx.try_send(4), IsOk());
  // The queue now holds 2 and 4. A slot gained by the cancelled send would let 5 in here.
  EXPECT_FALSE(tx.try_send(5));
  EXPECT_THAT(rx.try_recv(), IsOkAnd(2));
  EXPECT_THAT(rx.try_recv(), IsOkAnd(4));
  EXPECT_THAT(rx.try_recv(), IsError(TryRecvError::empty));
}

// Sends 2 while the receiver goes away a little later: the item comes back.
asio::awaitable<std::optional<int>> send_back(runtime::mpsc::Sender<int> tx,
                                              runtime::mpsc::Receiver<int> rx) {
  // The caller has already filled the single slot, so the send below is waiting when the receiver
  // is destroyed.
  co_await start_beside(drop_after(std::move(rx), 5ms));
  auto sent = co_await tx.send(2);
  // An empty result stands for a send that went through, which the test would then see as a
  // mismatch with 2.
  if (sent) co_return std::nullopt;
  co_return sent.error().item;
}

TEST(RuntimeBounded, WaitingSendSeesTheReceiverGo) {
  auto [tx, rx] = runtime::mpsc::channel<int>(1);
  ASSERT_THAT(tx.try_send(1), IsOk());
  auto result = run_local(send_back(tx, std::move(rx)));
  EXPECT_EQ(result, 2);
}

TEST(RuntimeOneshot, DeliversTheValueOnce) {
  auto [tx, rx] = runtime::oneshot::channel<std::string>();
  EXPECT_THAT(rx.try_recv(), IsError(TryRecvError::empty));
  EXPECT_THAT(tx.send("yes"), IsOk());
  EXPECT_EQ(run_local(rx.recv()), "yes");
  // Once the value has been taken the receiver reports closed, where before the send it reported
  // empty.
  EXPECT_THAT(rx.try_recv(), IsError(TryRecvError::closed));
  // A used sender refuses a second value.
  EXPECT_FALSE(tx.send("again"));
}

// The sender is taken by reference because the test goes on to check it and to send through it
// after the receiver is gone.
asio::awaitable<void> wait_closed(runtime::oneshot::Sender<int>& tx, runtime::oneshot::Receiver<int> rx) {
  co_await start_beside(drop_after(std::move(rx), 5ms));
  co_await tx.closed();
}

TEST(RuntimeOneshot, EachSideSeesTheOtherGo) {
  {
    auto [tx, rx] = runtime::oneshot::channel<int>();
    { auto gone = std::move(tx); }
    // A sender dropped without a value gives an empty result instead of leaving the receiver
    // waiting.
    EXPECT_EQ(run_local(rx.recv()), std::nullopt);
  }
  {
    auto [tx, rx] = runtime::oneshot::channel<int>();
    EXPECT_FALSE(tx.is_closed());
    run_local(wait_closed(tx, std::move(rx)));
    EXPECT_TRUE(tx.is_closed());
    auto refused = tx.send(9);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().item, 9);
  }
}

asio::awaitable<void> answer_later(runtime::oneshot::Sender<int> tx, runtime::Clock::duration delay) {
  co_await runtime::sleep_for(delay);
  (void)tx.send(42);
}

TEST(RuntimeOneshot, BlockingReceiveFromAPlainThread) {
  auto started = runtime::Runtime::start();
  ASSERT_THAT(started, IsOk());
  auto handle = (*started)->handle();
  // Called anew for each receive, so time spent in one step does not shorten the limit of the
  // next.
  const auto soon = [] { return std::chrono::steady_clock::now() + 5s; };

  auto [tx1, rx1] = runtime::oneshot::channel<int>();
  handle.spawn(answer_later(std::move(tx1), 5ms));
  EXPECT_THAT(rx1.blocking_recv(soon()), IsOkAnd(42));

  auto [tx2, rx2] = runtime::oneshot::channel<int>();
  // Drops the sender without answering, so the waiting thread must get closed well before its
  // limit.
  handle.spawn(drop_after(std::move(tx2), 5ms));
  EXPECT_THAT(rx2.blocking_recv(soon()), IsError(RecvTimeoutError::closed));

  auto [tx3, rx3] = runtime::oneshot::channel<int>();
  const auto before = std::chrono::steady_clock::now();
  // The sender is still held here, so running out of time is the sole reason for this receive to
  // end.
  EXPECT_THAT(rx3.blocking_recv(before + 30ms), IsError(RecvTimeoutError::timed_out));
  EXPECT_GE(std::chrono::steady_clock::now() - before, 30ms);
  // The sender can still answer after the waiter gave up once.
  handle.spawn(answer_later(std::move(tx3), 1ms));
  // Passing nullopt means no limit, so this blocks until the answer comes.
  EXPECT_THAT(rx3.blocking_recv(std::nullopt), IsOkAnd(42));
}

TEST(RuntimeWatch, PublishesIfChangedOrForcedAndCollapsesQuickChanges) {
  auto [tx, rx] = runtime::watch::channel<int>(0);
  auto other = tx.subscribe();
  // The initial value counts as already seen, so a new receiver has nothing to report.
  EXPECT_THAT(rx.has_changed(), IsOkAnd(false));
  EXPECT_FALSE(tx.send_if_changed(0));
  EXPECT_THAT(rx.has_changed(), IsOkAnd(false));
  EXPECT_TRUE(tx.send_if_changed(1));
  tx.send(2);
  tx.send(3);
  // One call covers the three publishes 1, 2 and 3: it marks the newest as seen, and the values
  // between are never delivered.
  EXPECT_TRUE(run_local(rx.changed()));
  EXPECT_EQ(rx.borrow(), 3);
  EXPECT_THAT(rx.has_changed(), IsOkAnd(false));
  // A forced publish of the same value still wakes receivers.
  tx.send(3);
  EXPECT_THAT(rx.has_changed(), IsOkAnd(true));
  // Each receiver keeps its own mark; a copy starts from its original's.
  auto copy = other;
  // The copy was made while the change was still unseen, so updating the mark here must leave the
  // copy's mark alone.
  EXPECT_EQ(other.borrow_and_update(), 3);
  EXPECT_THAT(other.has_changed(), IsOkAnd(false));
  EXPECT_THAT(copy.has_changed(), IsOkAnd(true));
}

TEST(RuntimeWatch, ClosesWhenTheSenderGoesAndKeepsTheLastValue) {
  auto [tx, rx] = runtime::watch::channel<std::string>("first");
  tx.send("last");
  { auto gone = std::move(tx); }
  // The unseen change is still reported before the end.
  EXPECT_TRUE(run_local(rx.changed()));
  // The first call used up the pending change. With the sender gone, this one returns false
  // instead of waiting.
  EXPECT_FALSE(run_local(rx.changed()));
  EXPECT_EQ(rx.borrow(), "last");
  EXPECT_THAT(rx.has_changed(), IsError(Closed{}));
}

asio::awaitable<void> publish_later(runtime::watch::Sender<int>& tx) {
  co_await runtime::sleep_for(5ms);
  tx.send(7);
}

asio::awaitable<void> wait_for_publish(runtime::watch::Sender<int>& tx, runtime::watch::Receiver<int>& rx) {
  // The publish comes 5 ms later, so changed() has nothing to report at first and has to be woken.
  co_await start_beside(publish_later(tx));
  const bool changed = co_await rx.changed();
  EXPECT_TRUE(changed);
  EXPECT_EQ(rx.borrow(), 7);
}

TEST(RuntimeWatch, ChangedWakesAWaitingTask) {
  auto [tx, rx] = runtime::watch::channel<int>(0);
  run_local(wait_for_publish(tx, rx));
}

using Received = runtime::broadcast::Received<int>;
using runtime::broadcast::Lagged;

// Stops at the first empty try_recv and never waits. A lag report is collected like a value, so
// tests can check where in the sequence it appears.
std::vector<Received> take_ready(runtime::broadcast::Receiver<int>& rx) {
  std::vector<Received> out;
  while (auto got = rx.try_recv()) out.push_back(*got);
  return out;
}

TEST(RuntimeBroadcast, EveryReceiverGetsEveryLaterValueInOrder) {
  auto [tx, rx] = runtime::broadcast::channel<int>(8);
  // The count returned is the number of receivers reached: 1 here, 2 after the subscription and 3
  // after the copy.
  EXPECT_EQ(tx.send(1), 1u);
  auto late = tx.subscribe();
  EXPECT_EQ(tx.send(2), 2u);
  // Copied while 2 is still unread, so the copy starts from the same place and receives 2 as well.
  auto copy = late;
  EXPECT_EQ(tx.send(3), 3u);
  EXPECT_THAT(take_ready(rx), testing::ElementsAre(Received(1), Received(2), Received(3)));
  EXPECT_THAT(take_ready(late), testing::ElementsAre(Received(2), Received(3)));
  EXPECT_THAT(take_ready(copy), testing::ElementsAre(Received(2), Received(3)));
}

TEST(RuntimeBroadcast, ALaggingReceiverLearnsHowManyItMissedAndContinues) {
  auto [tx, rx] = runtime::broadcast::channel<int>(4);
  auto keeping_up = tx.subscribe();
  for (int i = 0; i < 3; ++i) tx.send(i);
  EXPECT_EQ(take_ready(keeping_up).size(), 3u);
  // After this the channel has carried 0 to 9 and keeps the last four, 6 to 9. The receiver that
  // read nothing missed 0 to 5, which is six, and the one that had read 0 to 2 missed 3, 4 and 5.
  for (int i = 3; i < 10; ++i) tx.send(i);
  EXPECT_THAT(take_ready(rx),
              testing::ElementsAre(Received(Lagged{6}), Received(6), Received(7), Received(8), Received(9)));
  // One that fell behind by fewer than the capacity loses nothing.
  EXPECT_THAT(take_ready(keeping_up),
              testing::ElementsAre(Received(Lagged{3}), Received(6), Received(7), Received(8), Received(9)));
}

TEST(RuntimeBroadcast, DropsWithoutReceiversAndClosesAfterTheLastSender) {
  auto [tx, rx] = runtime::broadcast::channel<int>(4);
  { auto gone = std::move(rx); }
  // With no receiver the value is dropped, so the subscriber added next starts with 2 and never
  // sees 1.
  EXPECT_EQ(tx.send(1), 0u);
  auto rx2 = tx.subscribe();
  tx.send(2);
  { auto gone = std::move(tx); }
  EXPECT_EQ(run_local(rx2.recv()), Received(2));
  EXPECT_EQ(run_local(rx2.recv()), Received(runtime::Closed{}));
}

asio::awaitable<void> send_later(runtime::broadcast::Sender<int> tx) {
  co_await runtime::sleep_for(5ms);
  tx.send(11);
}

asio::awaitable<Received> receive_while_sending(runtime::broadcast::Sender<int> tx,
                                                runtime::broadcast::Receiver<int>& rx) {
  // The task takes over the sender, so the channel closes right after 11 is sent, and the waiting
  // receiver must still get the value first.
  co_await start_beside(send_later(std::move(tx)));
  co_return co_await rx.recv();
}

TEST(RuntimeBroadcast, AWaitingReceiverWakesOnSend) {
  auto [tx, rx] = runtime::broadcast::channel<int>(4);
  const auto got = run_local(receive_while_sending(std::move(tx), rx));
  EXPECT_EQ(got, Received(11));
}

}  // namespace
