// The links registry played from both devices of a pair, and admission against
// the registry's roster.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/sync/admission.h"
#include "foundation/sync/links.h"
#include "foundation/sync/tests/link_support.h"
#include "runtime/oneshot.h"

namespace foundation::sync {
namespace {

using testing::device_of;
using transport::Role;

// A handle whose closing the test can see: the link side of its close signal.
struct Watched {
  link::LinkHandle handle;
  // Shared because the handle moves into the registry while the test keeps this end to look at
  // later.
  std::shared_ptr<runtime::oneshot::Receiver<std::monostate>> close;
};

// The handle was dropped: its close signal can no longer fire.
bool receiver_closed(runtime::oneshot::Receiver<std::monostate>& close) {
  // A signal that has not fired but still could also gives no value, so the error kind has to be
  // checked as well. A value that did arrive counts as not closed.
  auto got = close.try_recv();
  return !got && got.error() == runtime::TryRecvError::closed;
}

// The receiving half of the command channel dies when this returns, so these handles serve only to
// show when they are dropped, not to carry commands.
Watched watched(const protocol::DeviceId& device, Role role) {
  auto [close_tx, close_rx] = runtime::oneshot::channel<std::monostate>();
  auto commands = runtime::mpsc::unbounded_channel<link::Command>();
  return {link::LinkHandle(std::move(commands.first), device, std::move(close_tx), role),
          std::make_shared<runtime::oneshot::Receiver<std::monostate>>(std::move(close_rx))};
}

// One device of the pair: its registry, and what it makes of each connection.
struct LinkSide {
  protocol::DeviceId own;
  protocol::DeviceId peer;
  // Built from own, so own has to stay declared above it.
  Links links{own};
  // With base 1 on device 01 and 2 on device 02, connection 2 is link 21 on one side and 22 on the
  // other. A registry that relied on both sides sharing numbers would fail here.
  int number_base;  // link numbers differ on the two sides
  // Keyed by connection and filled only by up steps, so a connection that was merely claimed has
  // no entry.
  std::map<int, std::shared_ptr<runtime::oneshot::Receiver<std::monostate>>> closes;

  std::uint64_t number(int connection) const { return static_cast<std::uint64_t>(connection * 10 + number_base); }
  // Connections 1 and 3 are dialled by device 01, connection 2 by device 02.
  Role role(int connection) const {
    const bool dialled_by_01 = connection != 2;
    // The two sides always get opposite roles. For connection 2, device 01 compares false with
    // true and is Responder, while device 02 compares false with false and is Initiator.
    return dialled_by_01 == (own == device_of(1)) ? Role::Initiator : Role::Responder;
  }
};

enum class Op { claim, up, down };
struct LinkStep {
  Op op;
  int connection;
  bool answer;  // claim and up: the boolean; down: whether a device came back
};

bool play(LinkSide& side, const LinkStep& step) {
  switch (step.op) {
    case Op::claim: return side.links.claim(side.number(step.connection), side.peer, side.role(step.connection));
    case Op::up: {
      auto w = watched(side.peer, side.role(step.connection));
      // Stored before the handle is handed over, because up may refuse the link and drop the
      // handle at once, and that closing must still be visible afterwards.
      side.closes[step.connection] = w.close;
      return side.links.up(side.number(step.connection), std::move(w.handle));
    }
    // False covers both a number the registry no longer knows and a pending claim that went down
    // without ever being live.
    case Op::down: return side.links.down(side.number(step.connection)).has_value();
  }
  return false;
}

// The connection whose link a side keeps live, 0 for none.
int live(const LinkSide& side) {
  if (!side.links.with(side.peer)) return 0;
  for (int c = 1; c <= 3; ++c) {
    // Only a link that is up resolves to a device, so a pending claim is not mistaken for the live
    // one.
    if (side.links.device_of(side.number(c))) return c;
  }
  // The registry has a handle for the peer but none of the three numbers resolves. No case expects
  // -1, so this shows up as a failure.
  return -1;
}

TEST(Links, BothSidesKeepTheSameConnection) {
  struct Case {
    const char* name;
    std::vector<LinkStep> steps;
    int kept;  // the live connection at the end on both sides
  };
  // Connection 1, dialled by device 01, wins over connection 2. In the first case claiming 1
  // displaces the claim of 2, so the late up of 2 answers false and its handle is dropped. In the
  // third, 2 is already live and stays so until 1 is up, after which down for 2 finds nothing.
  const Case cases[] = {
      {"the winner's link claimed second replaces the unconfirmed loser",
       {{Op::claim, 2, true}, {Op::claim, 1, true}, {Op::up, 1, true}, {Op::up, 2, false}},
       1},
      {"the loser's link claimed second is the duplicate",
       {{Op::claim, 1, true}, {Op::claim, 2, false}, {Op::up, 1, true}},
       1},
      {"the winner's link replaces a live loser once it is up",
       {{Op::claim, 2, true}, {Op::up, 2, true}, {Op::claim, 1, true}, {Op::up, 1, true}, {Op::down, 2, false}},
       1},
      {"of two links dialled by the winner the first stays",
       {{Op::claim, 1, true}, {Op::claim, 3, false}, {Op::up, 1, true}},
       1},
      {"a live link with a pending replacement going down leaves the replacement",
       {{Op::claim, 2, true}, {Op::up, 2, true}, {Op::claim, 1, true}, {Op::down, 2, true}, {Op::up, 1, true}},
       1},
      {"the pending replacement going down leaves the live link",
       {{Op::claim, 2, true}, {Op::up, 2, true}, {Op::claim, 1, true}, {Op::down, 1, false}},
       2},
      {"a live link alone going down leaves nothing",
       {{Op::claim, 2, true}, {Op::up, 2, true}, {Op::down, 2, true}, {Op::down, 2, false}},
       0},
      {"a number that matches nothing changes nothing",
       {{Op::claim, 1, true}, {Op::up, 1, true}, {Op::down, 3, false}},
       1},
  };
  for (const auto& c : cases) {
    LinkSide a{device_of(1), device_of(2), Links(device_of(1)), 1, {}};
    LinkSide b{device_of(2), device_of(1), Links(device_of(2)), 2, {}};
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      // Both registries play the same script independently and must give the same answer at each
      // step, although their link numbers and roles differ.
      EXPECT_EQ(play(a, c.steps[i]), c.steps[i].answer) << c.name << ", step " << i << " on 01";
      EXPECT_EQ(play(b, c.steps[i]), c.steps[i].answer) << c.name << ", step " << i << " on 02";
    }
    EXPECT_EQ(live(a), c.kept) << c.name;
    EXPECT_EQ(live(b), c.kept) << c.name;
    // Every handle other than the kept one was dropped, which closes its link.
    for (LinkSide* side : {&a, &b}) {
      for (const auto& [connection, close] : side->closes) {
        // Checked in both directions: the kept link must still be open, and the others closed.
        // This has to run while a and b exist, since destroying a registry would drop its handles
        // too.
        EXPECT_EQ(receiver_closed(*close), connection != c.kept) << c.name << ", connection " << connection;
      }
    }
  }
}

TEST(Links, LinkedIsInIdOrderAndClearClosesEveryLink) {
  Links links(device_of(5));
  std::vector<std::shared_ptr<runtime::oneshot::Receiver<std::monostate>>> closes;
  // Out of order on purpose, so a list in insertion order would fail. Each id serves as both link
  // number and device.
  for (std::uint8_t id : {3, 1, 2}) {
    ASSERT_TRUE(links.claim(id, device_of(id), Role::Initiator));
    auto w = watched(device_of(id), Role::Initiator);
    closes.push_back(w.close);
    ASSERT_TRUE(links.up(id, std::move(w.handle)));
  }
  ASSERT_TRUE(links.claim(9, device_of(9), Role::Responder));  // claimed, not up: not linked
  EXPECT_EQ(links.linked(), (std::vector{device_of(1), device_of(2), device_of(3)}));
  // The argument is a link number, while the expected value is built by the test helper of the
  // same name.
  EXPECT_EQ(links.device_of(2), device_of(2));
  EXPECT_FALSE(links.device_of(9));
  EXPECT_FALSE(links.with(device_of(9)));
  ASSERT_TRUE(links.with(device_of(3)));
  EXPECT_EQ(links.with(device_of(3))->device(), device_of(3));
  EXPECT_EQ(links.handles().size(), 4u);
  // Shows the link of device 3, the first one brought up, is open beforehand, so its closing below
  // can be put down to clear.
  EXPECT_FALSE(receiver_closed(*closes[0]));
  links.clear();
  EXPECT_TRUE(links.linked().empty());
  for (const auto& close : closes) EXPECT_TRUE(receiver_closed(*close));
  // The numbers are forgotten too, so a late down for a cleared link returns no device.
  EXPECT_FALSE(links.down(1));
}

TEST(Admission, ChecksThePeerAgainstTheRoster) {
  const protocol::DeviceKey key = protocol::DeviceKey(protocol::DeviceKey::Bytes{1});
  const protocol::DeviceKey other = protocol::DeviceKey(protocol::DeviceKey::Bytes{2});
  admission::Roster roster;
  // Device 3 is also in the removed list and later presents its recorded key, which shows that
  // removal outweighs a matching key.
  roster.registered = {{device_of(1), std::nullopt}, {device_of(2), key}, {device_of(3), key}};
  roster.removed = {device_of(3), device_of(4)};
  struct Case {
    const char* name;
    std::uint8_t device;
    protocol::DeviceKey presented;
    // Empty when the peer is admitted.
    std::optional<link::Refusal> refusal;
  };
  const Case cases[] = {
      {"registered without a recorded key, any key", 1, other, std::nullopt},
      {"registered with this key", 2, key, std::nullopt},
      {"registered with another key", 2, other, link::Refusal::OtherKey},
      {"registered and removed", 3, key, link::Refusal::Removed},
      {"removed only", 4, key, link::Refusal::Removed},
      {"not listed at all", 5, other, std::nullopt},
  };
  for (const auto& c : cases) {
    // The answer must not depend on which side dialled, so each case runs once per role.
    for (Role role : {Role::Initiator, Role::Responder}) {
      EXPECT_EQ(admission::admit(roster, role, device_of(c.device), c.presented), c.refusal) << c.name;
    }
  }
}

}  // namespace
}  // namespace foundation::sync
