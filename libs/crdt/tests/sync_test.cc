// Sync of documents: wire forms, persisted states, and seeded random traces in which three
// replicas edit and sync over lossy links (A-B and B-C) before every link levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <random>
#include <set>
#include <string_view>
#include <utility>

#include "blake3/blake3.h"

#include "crdt/sync.h"
#include "test_support.h"
#include "testing/result_matchers.h"

namespace crdt {
namespace {

using crdt_test::actor;
using crdt_test::dump;

ChangeHash hash_of(std::uint8_t b) {
  ChangeHash h{};
  h.fill(b);
  return h;
}

TEST(SyncWire, MessagesRoundTripAndHostileFormsAreRefused) {
  const std::vector<ChangeHash> some = {hash_of(1), hash_of(2)};
  // Changes no shorter than a change's fixed fields.
  const std::vector<std::vector<std::uint8_t>> changes = {std::vector<std::uint8_t>(9, 1),
                                                          std::vector<std::uint8_t>(20, 7)};
  SyncMessage m{some, {hash_of(9)}, SyncHave{some, BloomFilter(some)}, true, true, changes, {}, false};
  EXPECT_THAT(SyncMessage::decode(m.encode()), IsOkAnd(m));
  const SyncMessage bare;
  EXPECT_THAT(SyncMessage::decode(bare.encode()), IsOkAnd(bare));
  // Many alike changes travel deflated.
  SyncMessage bulky{some, {}, std::nullopt, true, false, std::vector<std::vector<std::uint8_t>>(50), {}, false};
  for (std::size_t i = 0; i < bulky.changes.size(); ++i)
    bulky.changes[i].assign(100, static_cast<std::uint8_t>(i % 3));
  const auto packed = bulky.encode();
  EXPECT_LT(packed.size(), 1000u);
  EXPECT_THAT(SyncMessage::decode(packed), IsOkAnd(bulky));
  auto broken = packed;
  broken[broken.size() - 3] ^= 0xff;

  auto unsorted = m;
  std::swap(unsorted.heads[0], unsorted.heads[1]);
  auto repeated = m;
  repeated.heads[1] = repeated.heads[0];
  auto bad_flags = bare.encode();
  bad_flags[1] = 0x80;
  auto bad_version = bare.encode();
  bad_version[0] = 0;
  auto trailing = bare.encode();
  trailing.push_back(0);
  auto too_short = m;
  too_short.changes[0].pop_back();
  // A filter claiming 2^40 entries in a few bytes.
  std::vector<std::uint8_t> huge_filter = {1, 4, 0, 0, 0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x20, 10, 7, 0xff};
  // A whole save travels in place of the changes, as it is (it is deflated already).
  SyncMessage with_save{some, {}, SyncHave{}, true, false, {}, std::vector<std::uint8_t>(3000, 5), true};
  // Saying it reads saves costs one request a reader before them ignores.
  SyncMessage says = m;
  says.reads_saves = true;
  EXPECT_EQ(says.encode().size(), m.encode().size() + 32);
  EXPECT_THAT(SyncMessage::decode(says.encode()), IsOkAnd(says));
  // A peer that reads only older saves, or said it reads saves in the first builds' word,
  // which named no version, is not sent one; the word leaves the requests all the same.
  {
    const auto said = says.encode();
    const std::string_view word = "veldrin sync: saves read up to ";
    const auto at = static_cast<std::size_t>(std::search(said.begin(), said.end(), word.begin(), word.end()) - said.begin());
    ASSERT_LE(at + 32, said.size());
    auto older = said;
    --older[at + 31];
    auto newer = said;
    ++newer[at + 31];
    auto unversioned = said;
    const std::string_view first_word = "veldrin sync: reads whole saves!";
    std::copy(first_word.begin(), first_word.end(), unversioned.begin() + static_cast<std::ptrdiff_t>(at));
    for (const auto& [bytes, reads] : {std::pair{older, false}, std::pair{unversioned, false}, std::pair{newer, true}}) {
      const auto told = SyncMessage::decode(bytes);
      ASSERT_TRUE(told.has_value());
      EXPECT_EQ(told->reads_saves, reads);
      EXPECT_EQ(told->need, m.need);
    }
  }
  const auto save_bytes = with_save.encode();
  EXPECT_GT(save_bytes.size(), 3000u);
  EXPECT_THAT(SyncMessage::decode(save_bytes), IsOkAnd(with_save));
  const std::vector<std::uint8_t> empty_save = {1, 16, 0, 0, 0};
  const std::vector<std::uint8_t> deflated_save = {1, 16 | 8, 0, 0, 1, 7};
  for (const auto& bytes : {unsorted.encode(), repeated.encode(), bad_flags, bad_version, trailing,
                            too_short.encode(), huge_filter, broken, std::vector<std::uint8_t>{}, empty_save,
                            deflated_save}) {
    EXPECT_THAT(SyncMessage::decode(bytes), IsError(Error{ErrorKind::invalid_data, {}}));
  }
}

TEST(SyncWire, StatesKeepOnlySharedHeadsAndAnythingElseDecodesFresh) {
  Document a(actor(1)), b(actor(2));
  ASSERT_THAT(a.put(kRoot, "k", 1), IsOk());
  a.commit();
  SyncState sa, sb;
  for (int i = 0; i < 4; ++i) {
    if (auto m = generate_sync_message(a, sa)) {
      ASSERT_THAT(receive_sync_message(b, sb, *m), IsOk());
    }
    if (auto m = generate_sync_message(b, sb)) {
      ASSERT_THAT(receive_sync_message(a, sa, *m), IsOk());
    }
  }
  ASSERT_EQ(sa.shared_heads(), a.heads());
  const SyncState restored = SyncState::decode(sa.encode());
  EXPECT_EQ(restored.shared_heads(), a.heads());
  EXPECT_FALSE(restored.their_heads().has_value());

  std::vector<std::uint8_t> unsorted = {1, 2};
  for (std::uint8_t fill : {2, 1}) unsorted.insert(unsorted.end(), 32, fill);
  for (const auto& bytes : {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{2, 0}, unsorted,
                            [&] {
                              auto v = sa.encode();
                              v.pop_back();
                              return v;
                            }(),
                            [&] {
                              auto v = sa.encode();
                              v.push_back(0);
                              return v;
                            }()}) {
    const SyncState s = SyncState::decode(bytes);
    EXPECT_TRUE(s.shared_heads().empty());
    EXPECT_FALSE(s.their_heads().has_value());
  }
}

TEST(SyncBloom, NoFalseNegativesAndFewFalsePositives) {
  std::mt19937_64 rng(7);
  auto random_hash = [&] {
    ChangeHash h;
    for (auto& x : h) x = static_cast<std::uint8_t>(rng());
    return h;
  };
  std::vector<ChangeHash> members(5000);
  for (auto& h : members) h = random_hash();
  const BloomFilter f(members);
  for (const auto& h : members) ASSERT_TRUE(f.contains(h));
  int false_positives = 0;
  for (int i = 0; i < 20000; ++i) false_positives += f.contains(random_hash()) ? 1 : 0;
  EXPECT_LT(false_positives, 20000 * 2 / 100);
  EXPECT_FALSE(BloomFilter().contains(members[0]));
}

// A document whose heads moved only through a bad message stays as it was.
TEST(SyncDocument, AMessageWithABrokenChangeIsRefusedWhole) {
  Document a(actor(1)), b(actor(2));
  ASSERT_THAT(a.put(kRoot, "k", 1), IsOk());
  const ChangeHash first = *a.commit();
  ASSERT_THAT(a.put(kRoot, "k", 2), IsOk());
  a.commit();
  SyncState s;
  SyncMessage m{a.heads(), {}, std::nullopt, false, false, {*a.change_bytes(first), {1, 2, 3}}, {}, false};
  EXPECT_THAT(receive_sync_message(b, s, m), IsError(Error{ErrorKind::invalid_data, {}}));
  EXPECT_TRUE(b.heads().empty());
  EXPECT_FALSE(s.their_heads().has_value());
}

// The encoded form of a generated message is that message's encoding, also when the size
// cap cut the message down (its last trial encoding is what is handed out).
TEST(SyncDocument, EncodedMessagesAreTheGeneratedMessagesEncoded) {
  Document a(actor(1)), b(actor(2));
  std::mt19937_64 rng(5);
  for (int c = 0; c < 40; ++c) {
    std::string noise(2'000, ' ');
    for (char& ch : noise) ch = static_cast<char>('a' + rng() % 26);
    ASSERT_THAT(a.put(kRoot, "k" + std::to_string(c), noise), IsOk());
    a.commit();
  }
  const SyncOptions small{20'000};
  SyncState sa, sb;
  bool cut = false;
  for (int round = 0; round < 40; ++round) {
    SyncState copy = sa;
    const auto message = generate_sync_message(a, copy, small);
    const auto bytes = generate_encoded_sync_message(a, sa, small);
    ASSERT_EQ(message.has_value(), bytes.has_value());
    if (message) {
      EXPECT_EQ(message->encode(), *bytes);
      EXPECT_LE(bytes->size(), small.max_message_bytes);
      cut = cut || message->more;
      ASSERT_THAT(receive_sync_message(b, sb, *SyncMessage::decode(*bytes)), IsOk());
    }
    const auto answer = generate_sync_message(b, sb, small);
    if (answer) {
      ASSERT_THAT(receive_sync_message(a, sa, *answer), IsOk());
    }
    if (!message && !answer) break;
  }
  EXPECT_TRUE(cut);
  EXPECT_EQ(b.heads(), a.heads());
}

// A header varint in a longer form than needed decodes to the same change but would be
// stored re-encoded, giving the change another hash after a save and load.
TEST(SyncDocument, AChangeInANonCanonicalEncodingIsRefused) {
  Document a(actor(1)), b(actor(2));
  ASSERT_THAT(a.put(kRoot, "k", 1), IsOk());
  const ChangeHash h = *a.commit();
  auto padded = *a.change_bytes(h);
  const std::size_t seq_at = 2 + actor(1).size();  // version, actor length, actor
  ASSERT_EQ(padded[seq_at], 1);
  padded[seq_at] = 0x81;
  padded.insert(padded.begin() + static_cast<std::ptrdiff_t>(seq_at) + 1, 0);
  EXPECT_THAT(b.apply_changes(std::vector<std::vector<std::uint8_t>>{padded}),
              IsError(Error{ErrorKind::invalid_data, {}}));
  EXPECT_THAT(b.apply_changes(std::vector<std::vector<std::uint8_t>>{*a.change_bytes(h)}), IsOkAnd(1u));
}

// ---- Whole saves for a peer that holds nothing ----

struct Talk {
  int rounds = 0;
  int saves = 0;
};

// Both sides speak, then hear each other (messages encoded as a link carries them), until
// neither has anything to say. An `older` b does not say it reads saves.
Talk converse(Document& a, SyncState& sa, Document& b, SyncState& sb, const SyncOptions& options = {},
              bool older = false) {
  Talk t;
  for (; t.rounds < 50; ++t.rounds) {
    auto ma = generate_encoded_sync_message(a, sa, options);
    auto mb = generate_encoded_sync_message(b, sb, options);
    if (!ma && !mb) return t;
    for (auto [m, to, state] : {std::tuple{&ma, &b, &sb}, std::tuple{&mb, &a, &sa}}) {
      if (!*m) continue;
      EXPECT_LE((*m)->size(), options.max_message_bytes);
      auto decoded = SyncMessage::decode(**m);
      EXPECT_THAT(decoded, IsOk());
      t.saves += decoded->save.empty() ? 0 : 1;
      if (older && to == &a) decoded->reads_saves = false;
      EXPECT_THAT(receive_sync_message(*to, *state, *decoded), IsOk());
    }
  }
  ADD_FAILURE() << "no convergence";
  return t;
}

// Some of every kind of object, over a few dozen changes.
Document filled(std::size_t entries = 12) {
  Document d(actor(1));
  for (std::size_t i = 0; i < entries; ++i) {
    const ObjId entry = d.put_object(kRoot, "entry-" + std::to_string(i), ObjType::map).value();
    EXPECT_THAT(d.put(entry, "name", "entry " + std::to_string(i)), IsOk());
    EXPECT_THAT(d.put(entry, "n", static_cast<std::int64_t>(i)), IsOk());
    const ObjId notes = d.put_object(entry, "notes", ObjType::text).value();
    EXPECT_THAT(d.splice_text(notes, 0, 0, "notes of " + std::to_string(i)), IsOk());
    d.commit();
  }
  const ObjId list = d.put_object(kRoot, "list", ObjType::list).value();
  for (std::size_t i = 0; i < 5; ++i) EXPECT_THAT(d.insert(list, i, static_cast<std::int64_t>(i)), IsOk());
  d.commit();
  EXPECT_THAT(d.delete_key(kRoot, "entry-0"), IsOk());
  d.commit();
  return d;
}

TEST(SyncWholeSave, AnEmptyQuietPeerLoadsTheSaveInTwoRoundsAndStaysQuiet) {
  Document a = filled(), b(actor(2));
  SyncState sa, sb;
  sb.set_quiet(true);
  const Talk catch_up = converse(a, sa, b, sb);
  EXPECT_EQ(catch_up.rounds, 2);
  EXPECT_EQ(catch_up.saves, 1);
  EXPECT_EQ(b.heads(), a.heads());
  EXPECT_EQ(dump(b), dump(a));
  EXPECT_EQ(b.actor(), actor(2));
  // What came in is not saved yet: the next chunk holds all of it.
  const PendingSave chunk = b.save_incremental();
  Document c(actor(3));
  ASSERT_THAT(c.load_incremental(chunk.bytes), IsOk());
  EXPECT_EQ(c.heads(), a.heads());

  // An edit on either side goes in one message; the quiet side never reports heads.
  ASSERT_THAT(a.put(kRoot, "k", 1), IsOk());
  a.commit();
  EXPECT_EQ(converse(a, sa, b, sb).rounds, 1);
  EXPECT_EQ(dump(b), dump(a));
  ASSERT_THAT(b.put(kRoot, "k", 2), IsOk());
  const ChangeHash mine = *b.commit();
  EXPECT_EQ(converse(a, sa, b, sb).rounds, 2);  // the side that is not quiet confirms
  EXPECT_EQ(a.heads(), b.heads());
  EXPECT_EQ(a.change(mine)->actor, actor(2));
}

// Whenever a save does not fit (the peer does not read saves, the save exceeds the cap) the
// changes go as ever; a peer that gained changes of its own before the save came merges it.
TEST(SyncWholeSave, OtherwiseTheChangesGoOrTheSaveIsMerged) {
  struct Case {
    const char* name;
    bool older;  // the peer does not say it reads saves
    std::size_t cap;
    bool edits_first;
    int saves;
  };
  const std::size_t save_size = filled(40).save_for_peer().size();
  for (const Case& c : {Case{"older peer", true, std::size_t{4} << 20, false, 0},
                        Case{"over the cap", false, save_size, false, 0},
                        Case{"peer no longer empty", false, std::size_t{4} << 20, true, 1}}) {
    SCOPED_TRACE(c.name);
    Document a = filled(40), b(actor(2));
    SyncState sa, sb;
    const SyncOptions options{c.cap};
    Talk t;
    if (c.edits_first) {
      // The peer says it holds nothing, then gains a change before the save arrives.
      auto hello = generate_sync_message(b, sb, options);
      ASSERT_THAT(receive_sync_message(a, sa, *hello), IsOk());
      ASSERT_THAT(b.put(kRoot, "mine", 1), IsOk());
      b.commit();
    }
    t = converse(a, sa, b, sb, options, c.older);
    EXPECT_EQ(t.saves, c.saves);
    EXPECT_EQ(b.heads(), a.heads());
    EXPECT_EQ(dump(b), dump(a));
    EXPECT_EQ(sa.their_heads(), b.heads());
  }
}

TEST(SyncWholeSave, ADamagedSaveIsRefusedAndChangesNothing) {
  Document a = filled(), b(actor(2));
  SyncState sa, sb;
  ASSERT_THAT(receive_sync_message(a, sa, *generate_sync_message(b, sb)), IsOk());
  auto m = generate_sync_message(a, sa);
  ASSERT_TRUE(m.has_value());
  ASSERT_FALSE(m->save.empty());
  SyncMessage damaged = *m;
  damaged.save[damaged.save.size() / 2] ^= 0x55;
  SyncMessage both = *m;
  both.changes.push_back(*a.change_bytes(a.heads()[0]));
  for (const SyncMessage& bad : {damaged, both}) {
    SyncState fresh = sb;
    EXPECT_THAT(receive_sync_message(b, fresh, bad), IsError(Error{ErrorKind::invalid_data, {}}));
    EXPECT_TRUE(b.heads().empty());
    EXPECT_TRUE(dump(b) == dump(Document(actor(2))));
  }
  EXPECT_THAT(receive_sync_message(b, sb, *m), IsOkAnd(true));
  EXPECT_EQ(dump(b), dump(a));
}

// ---- Random traces over lossy links ----

struct Replica {
  Document doc;
};

struct Link {
  std::size_t a, b;
  SyncState sa, sb;
  std::deque<std::vector<std::uint8_t>> to_a, to_b;
  // Whether the sides say they read whole saves (else they speak as older peers do), and
  // which side is quiet.
  bool saves = false, quiet_a = false, quiet_b = false;
  void configure() {
    sa.set_quiet(quiet_a);
    sb.set_quiet(quiet_b);
  }
  // What each side's state looks like once persisted, as a restart would find it.
  void reconnect() {
    sa = SyncState::decode(sa.encode());
    sb = SyncState::decode(sb.encode());
    configure();
    to_a.clear();
    to_b.clear();
  }
};

class SyncTrace {
 public:
  explicit SyncTrace(std::uint64_t seed) : rng_(seed) {
    replicas_.push_back({Document(actor(1))});
    replicas_.push_back({Document(actor(2))});
    replicas_.push_back({Document(actor(3, 8))});
    links_.push_back({0, 1, {}, {}, {}, {}});
    links_.push_back({1, 2, {}, {}, {}, {}});
    // Some links carry whole saves to a side that holds nothing; some sides are quiet.
    for (Link& l : links_) {
      l.saves = chance(0.5);
      l.quiet_a = chance(0.25);
      l.quiet_b = chance(0.25);
      l.configure();
    }
  }

  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }

  void edit(Document& d) {
    static const std::vector<std::string> keys = {"a", "b", "c", "d", "e"};
    for (std::size_t n = 1 + pick(3); n > 0; --n) {
      switch (pick(4)) {
        case 0:
          ASSERT_THAT(d.put(kRoot, keys[pick(keys.size())], static_cast<std::int64_t>(pick(100))), IsOk());
          break;
        case 1: ASSERT_THAT(d.delete_key(kRoot, keys[pick(keys.size())]), IsOk()); break;
        default: {
          auto t = d.get(kRoot, "text").value();
          ObjId text;
          if (t && std::holds_alternative<ObjectValue>(t->value)) {
            text = std::get<ObjectValue>(t->value).id;
          } else {
            text = d.put_object(kRoot, "text", ObjType::text).value();
          }
          const std::size_t len = d.length(text).value();
          ASSERT_THAT(d.splice_text(text, pick(len + 1), 0,
                                    std::string(1 + pick(4), static_cast<char>('a' + pick(26)))),
                      IsOk());
        }
      }
    }
    d.commit();
  }

  // Sends what `from` has to say to the other side over a channel that may lose or repeat it.
  void speak(Link& l, bool from_a, bool lossy) {
    SyncState& s = from_a ? l.sa : l.sb;
    auto m = generate_sync_message(replicas_[from_a ? l.a : l.b].doc, s);
    if (!m) return;
    auto bytes = m->encode();
    auto& channel = from_a ? l.to_b : l.to_a;
    if (lossy && chance(0.1)) return;
    if (lossy && chance(0.1)) channel.push_back(bytes);
    channel.push_back(std::move(bytes));
  }

  // Delivers one waiting message (any of them when lossy) and lets the receiver answer.
  bool deliver(Link& l, bool to_a, bool lossy) {
    auto& channel = to_a ? l.to_a : l.to_b;
    if (channel.empty()) return false;
    const std::size_t i = lossy ? pick(channel.size()) : 0;
    const auto bytes = channel[i];
    channel.erase(channel.begin() + static_cast<std::ptrdiff_t>(i));
    auto m = SyncMessage::decode(bytes);
    EXPECT_THAT(m, IsOk());
    if (!l.saves) {
      EXPECT_TRUE(m->save.empty());
      m->reads_saves = false;
    }
    Document& d = replicas_[to_a ? l.a : l.b].doc;
    if (!lossy) {
      // Once the links are back, only changes the receiver lacked when they came back cross.
      for (const auto& c : m->changes) EXPECT_EQ(held_[to_a ? l.a : l.b].count(::blake3::hash(c)), 0u);
    }
    EXPECT_THAT(receive_sync_message(d, to_a ? l.sa : l.sb, *m), IsOk());
    speak(l, to_a, lossy);
    return true;
  }

  void run() {
    for (int step = 0; step < 150; ++step) {
      const std::size_t action = pick(10);
      Link& l = links_[pick(links_.size())];
      if (action < 3) {
        edit(replicas_[pick(replicas_.size())].doc);
        if (testing::Test::HasFatalFailure()) return;
      } else if (action < 5) {
        speak(l, chance(0.5), true);
      } else if (action < 9) {
        deliver(l, chance(0.5), true);
      } else {
        l.reconnect();
      }
    }
    // Every link comes back up; the conversation then runs over reliable links.
    for (Link& l : links_) l.reconnect();
    for (const Replica& r : replicas_) {
      held_.emplace_back();
      for (const auto& c : r.doc.changes()) held_.back().insert(c.hash);
    }
    int rounds = 0;
    for (bool busy = true; busy; ++rounds) {
      ASSERT_LT(rounds, 60) << "no convergence";
      busy = false;
      for (Link& l : links_) {
        speak(l, true, false);
        speak(l, false, false);
        for (;;) {  // both directions each time round, never short-circuited
          const bool forth = deliver(l, true, false);
          const bool back = deliver(l, false, false);
          if (!forth && !back) break;
          busy = true;
        }
      }
    }
    for (const Replica& r : replicas_) {
      EXPECT_EQ(r.doc.heads(), replicas_[0].doc.heads());
      EXPECT_EQ(dump(r.doc), dump(replicas_[0].doc));
      EXPECT_TRUE(r.doc.queued().empty());
    }
    for (Link& l : links_) {
      // A quiet side does not report heads its peer holds.
      if (!l.quiet_b) {
        EXPECT_EQ(l.sa.their_heads(), replicas_[l.b].doc.heads());
      }
      if (!l.quiet_a) {
        EXPECT_EQ(l.sb.their_heads(), replicas_[l.a].doc.heads());
      }
      EXPECT_FALSE(generate_sync_message(replicas_[l.a].doc, l.sa).has_value());
      EXPECT_FALSE(generate_sync_message(replicas_[l.b].doc, l.sb).has_value());
    }
  }

 private:
  std::mt19937_64 rng_;
  std::vector<Replica> replicas_;
  std::vector<Link> links_;
  std::vector<std::set<ChangeHash>> held_;
};

TEST(SyncRandomTrace, LossyLinksLevelOnceReliableAndFallSilent) {
  crdt_test::for_each_seed([](std::uint64_t seed) { SyncTrace(seed).run(); });
}

}  // namespace
}  // namespace crdt
