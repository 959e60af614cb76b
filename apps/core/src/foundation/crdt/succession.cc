// How a document moves from one generation to the next: starting over on this device, and
// following a newer generation received from a peer.
#include <algorithm>
#include <limits>

#include "foundation/crdt/document.h"
#include "foundation/crdt/rebuild.h"

namespace foundation::crdt {

namespace {

// Per actor the highest sequence number, actors in the order their first change was met.
std::vector<ClockEntry> clock_of(const ::crdt::Document& doc) {
  // Changes A1, B1, A2 give the clock A:2, B:1.
  std::vector<ClockEntry> clock;
  for (const ::crdt::ChangeMeta& change : doc.changes()) {
    auto found = std::find_if(clock.begin(), clock.end(),
                              [&](const ClockEntry& entry) { return entry.actor == change.actor; });
    if (found == clock.end()) {
      clock.push_back(ClockEntry{change.actor, change.seq});
    } else {
      found->seq = std::max(found->seq, change.seq);
    }
  }
  return clock;
}

// Tells whether the step's clock had reached this change of the actor; the one highest number
// stands for all lower ones. Without a step nothing is covered.
bool covered(const Step* step, const ::crdt::ActorId& actor, std::uint64_t seq) {
  if (step == nullptr) return false;
  return std::any_of(step->clock.begin(), step->clock.end(),
                     [&](const ClockEntry& entry) { return entry.actor == actor && entry.seq >= seq; });
}

}  // namespace

// Finds the actor's operations in the left document that the step's clock did not reach. Both ends
// of a range are inclusive: a change starting at 10 with 3 operations gives 10 to 12. Changes
// without operations are skipped, as their range would end before it starts.
std::vector<OpRange> left_behind(const ::crdt::Document& left, const ::crdt::ActorId& actor,
                                 const Step* step) {
  std::vector<OpRange> ranges;
  for (const ::crdt::ChangeMeta& change : left.changes()) {
    if (change.actor != actor || change.op_count == 0 || covered(step, actor, change.seq)) continue;
    ranges.push_back(OpRange{change.start_op, change.start_op + change.op_count - 1});
  }
  return ranges;
}

// Commits after every kCopyBatch root keys, and once more for the rest, so that a large copy is
// split over several changes. A key counts once, however much lies below it.
DocumentResult<void> copy_root_keys(const ::crdt::Document& source, ::crdt::Document& target,
                                    const std::vector<std::string>& keys) {
  std::size_t in_batch = 0;
  for (const std::string& key : keys) {
    RESULT_TRY_VOID(copy_entry(source, ::crdt::kRoot, target, ::crdt::kRoot, Property(key)));
    if (++in_batch == kCopyBatch) {
      target.commit();
      in_batch = 0;
    }
  }
  target.commit();
  return {};
}

DocumentResult<void> start_over(Document& document, ::crdt::Document next, const GenerationRandom& random,
                                bool cleared) {
  const Generation& current = document.generation();
  Generation made;
  // The generation being left becomes the newest step, with the clock of the live document, which
  // must be read before restart replaces it.
  made.steps.push_back(Step{current.counter, current.random, clock_of(document.live())});
  // With eight steps already recorded, the seven newest are kept and the oldest falls out.
  for (std::size_t i = 0; i < current.steps.size() && made.steps.size() < kMaxSteps; ++i) {
    made.steps.push_back(current.steps[i]);
  }
  made.heads = next.heads();

  // A clearing outranks a rebuild begun elsewhere from the same state. A counter that cannot
  // rise any further (only a peer could have sent it) ends the lineage instead of wrapping.
  const std::uint32_t newest = document.incoming()
                                   ? std::max(document.incoming()->generation.counter, current.counter)
                                   : current.counter;
  // From counter 4 a rebuild gives 5 and a clearing 6; with an incoming generation at 9 they give
  // 10 and 11. The sum is taken in 64 bits so that passing the 32-bit limit shows.
  const std::uint64_t counter = std::uint64_t{newest} + 1 + (cleared ? 1 : 0);
  if (counter > std::numeric_limits<std::uint32_t>::max())
    return result::unexpected(DocumentError::invalid());
  made.counter = static_cast<std::uint32_t>(counter);
  made.random = random;
  made.cleared = cleared;
  return document.restart(std::move(next), std::move(made));
}

DocumentResult<std::optional<std::vector<::crdt::ChangeHash>>> follow_if_whole(Document& document) {
  using Heads = std::optional<std::vector<::crdt::ChangeHash>>;
  const std::optional<Incoming>& pending = document.incoming();
  if (!pending) return Heads{};
  // Until all heads named by the peer are present the pending generation stays where it is, and
  // the caller gets no heads. An empty list of heads passes at once.
  for (const ::crdt::ChangeHash& head : pending->generation.heads) {
    if (!pending->document.has_change(head)) return Heads{};
  }

  Incoming incoming = *document.take_incoming();
  // Noted before this device's entries are copied in, so the result names what was received and
  // not the copies.
  std::vector<::crdt::ChangeHash> heads = incoming.document.heads();

  if (!incoming.generation.cleared) {
    const GenerationId current = document.generation().id();
    const auto& steps = incoming.generation.steps;
    // Looks for the moment the lineage left the generation this device is still in. If found, its
    // clock tells which own changes were already seen there; if not, all own changes count as
    // unseen.
    const auto step =
        std::find_if(steps.begin(), steps.end(), [&](const Step& s) { return s.id() == current; });
    const ::crdt::Document& live = document.live();
    const ::crdt::ActorId& own = live.actor();
    const std::vector<OpRange> ranges = left_behind(live, own, step == steps.end() ? nullptr : &*step);

    std::vector<std::string> carried;
    if (!ranges.empty()) {
      RESULT_TRY(const std::vector<std::string> keys, live.keys(::crdt::kRoot));
      for (const std::string& key : keys) {
        RESULT_TRY(const std::optional<WriterId> by, writer(live, key));
        // The visible value must be this device's own. For an object its creator decides, not who
        // edited inside it.
        if (!by || by->actor != own) continue;
        const bool inside = std::any_of(ranges.begin(), ranges.end(), [&](const OpRange& range) {
          return by->counter >= range.first && by->counter <= range.last;
        });
        if (inside) carried.push_back(key);
      }
    }
    // Must run before the restart, since live refers to the document that the restart replaces.
    RESULT_TRY_VOID(copy_root_keys(live, incoming.document, carried));
  }

  RESULT_TRY_VOID(document.restart(std::move(incoming.document), std::move(incoming.generation)));
  return Heads(std::move(heads));
}

}  // namespace foundation::crdt
