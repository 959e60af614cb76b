/*
 * Exercises the Noise handshake and the transport that follows it in three ways: byte for byte
 * against a shared vector file, with altered or misplaced messages that must be refused, and live
 * against a Python process. Each handshake takes two messages, initiator first, and only then do
 * both ends turn into transports. From there each direction counts its own nonces, so messages
 * must be read in the order they were written. The hex helpers serve both the vector file and the
 * line protocol of the child process.
 */
#include "noise/noise.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <tuple>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "testing/result_matchers.h"
#include "testing/shared_data.h"

namespace noise {
namespace {

using testing_support::IsError;
using testing_support::IsOk;
using testing_support::IsOkAnd;

// Takes two digits at a time, so "0aff" gives {10, 255} and an odd last digit is dropped.
// std::stoi throws when a pair does not start with a hex digit.
Bytes from_hex(const std::string& text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Lowercase, high nibble first: 15 becomes "0f". Peer answers are compared as text, so the case of
// the digits matters.
std::string to_hex(std::span<const std::uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// The input must hold at least key.size() bytes, since copy_n does not check; further bytes are
// ignored.
Key key_from(const Bytes& bytes) {
  Key key{};
  std::copy_n(bytes.begin(), key.size(), key.begin());
  return key;
}

// The string value after `"name":` (or the first string of a list), from `from`.
std::string json_string(const std::string& json, const std::string& name, std::size_t& from) {
  // The search starts at `from`, so fields have to be asked for in the order they stand in the
  // file. A missing name gives an empty string and leaves `from` where it was. Escaped quotes are
  // not handled.
  const std::size_t key = json.find("\"" + name + "\"", from);
  if (key == std::string::npos) return {};
  // Looking for the next quote after the colon steps over an opening bracket, so "init_psks":
  // ["ab"] yields ab.
  const std::size_t open = json.find('"', json.find(':', key) + 1);
  const std::size_t close = json.find('"', open + 1);
  // Moves past the closing quote, so that a repeated name such as "payload" finds its next
  // occurrence.
  from = close + 1;
  return json.substr(open + 1, close - open - 1);
}

TEST(Noise, KnownAnswerVector) {
  REQUIRE_SHARED_DATA(path, "vectors/noise_nnpsk0_25519_chachapoly_blake2s.json");
  std::ifstream file(path);
  std::stringstream buffer;
  buffer << file.rdbuf();
  const std::string json = buffer.str();
  std::size_t at = 0;
  ASSERT_EQ(json_string(json, "protocol_name", at), "Noise_NNpsk0_25519_ChaChaPoly_BLAKE2s");
  const Bytes prologue = from_hex(json_string(json, "init_prologue", at));
  const Bytes psk = from_hex(json_string(json, "init_psks", at));
  // With both ephemerals given, the handshake is deterministic and its ciphertexts can be compared
  // with the file.
  const Key init_e = key_from(from_hex(json_string(json, "init_ephemeral", at)));
  ASSERT_EQ(from_hex(json_string(json, "resp_prologue", at)), prologue);
  ASSERT_EQ(from_hex(json_string(json, "resp_psks", at)), psk);
  const Key resp_e = key_from(from_hex(json_string(json, "resp_ephemeral", at)));
  const Bytes hash = from_hex(json_string(json, "handshake_hash", at));
  std::vector<std::pair<Bytes, Bytes>> messages;
  for (;;) {
    // Probes with a copy of the cursor: a failed lookup leaves `next` equal to `at`, which ends
    // the loop.
    std::size_t next = at;
    const std::string payload = json_string(json, "payload", next);
    if (next <= at || payload.empty()) break;
    at = next;
    messages.emplace_back(from_hex(payload), from_hex(json_string(json, "ciphertext", at)));
  }
  // Two handshake messages and four transport messages; the indexing below relies on this count.
  ASSERT_EQ(messages.size(), 6u);
  ASSERT_EQ(psk.size(), kKeyLen);

  HandshakeState initiator(Role::initiator, std::span<const std::uint8_t, 32>(psk.data(), 32), prologue, init_e);
  HandshakeState responder(Role::responder, std::span<const std::uint8_t, 32>(psk.data(), 32), prologue, resp_e);
  EXPECT_THAT(initiator.write_message(messages[0].first), IsOkAnd(messages[0].second));
  EXPECT_THAT(responder.read_message(messages[0].second), IsOkAnd(messages[0].first));
  EXPECT_THAT(responder.write_message(messages[1].first), IsOkAnd(messages[1].second));
  EXPECT_THAT(initiator.read_message(messages[1].second), IsOkAnd(messages[1].first));
  ASSERT_TRUE(initiator.is_finished() && responder.is_finished());
  EXPECT_EQ(Bytes(initiator.handshake_hash().begin(), initiator.handshake_hash().end()), hash);
  // Equal hashes show that both sides took in the same transcript.
  EXPECT_EQ(responder.handshake_hash(), initiator.handshake_hash());

  auto i = initiator.into_transport();
  auto r = responder.into_transport();
  ASSERT_THAT(i, IsOk());
  ASSERT_THAT(r, IsOk());
  for (std::size_t m = 2; m < messages.size(); ++m) {
    // Even messages go from initiator to responder, odd ones back. std::tie holds references, so
    // the nonces advance in *i and *r themselves and not in copies.
    auto [sender, receiver] = m % 2 == 0 ? std::tie(*i, *r) : std::tie(*r, *i);
    EXPECT_THAT(sender.write_message(messages[m].first), IsOkAnd(messages[m].second)) << m;
    EXPECT_THAT(receiver.read_message(messages[m].second), IsOkAnd(messages[m].first)) << m;
  }
}

// Both ends of one handshake, held in the same process.
struct Pair {
  HandshakeState initiator;
  HandshakeState responder;
};

// Passes no ephemerals, unlike the vector test, so callers check lengths and outcomes instead of
// fixed bytes. Separate keys and prologues for the two sides allow a mismatch to be set up.
Pair fresh_pair(const Key& psk_i, const Key& psk_r, const Bytes& prologue_i = {}, const Bytes& prologue_r = {}) {
  return Pair{HandshakeState(Role::initiator, psk_i, prologue_i), HandshakeState(Role::responder, psk_r, prologue_r)};
}

TEST(Noise, TamperedOrMismatchedHandshakesFail) {
  Key psk{};
  psk.fill(7);
  Key other = psk;
  other[0] ^= 1;
  const Bytes prologue = {1, 2, 3};

  struct Case {
    std::string name;
    // Returns true when the failure came as expected. The lambdas capture the locals above by
    // reference, which outlive the table.
    std::function<bool()> fails_as_expected;
  };
  const std::vector<Case> cases = {
      {"another psk: the responder's first read fails",
       [&] {
         Pair p = fresh_pair(psk, other);
         auto m1 = p.initiator.write_message({});
         // An empty payload gives 48 bytes: a 32-byte ephemeral and a 16-byte tag. The psk is
         // mixed in before that tag is made, so a wrong one shows in the very first message.
         return m1 && m1->size() == 48 && !p.responder.read_message(*m1);
       }},
      {"another prologue",
       [&] {
         // The prologues differ only in their last byte, 3 against 4. The prologue is hashed but
         // not sent, so the mismatch surfaces as a failed tag.
         Pair p = fresh_pair(psk, psk, prologue, Bytes{1, 2, 4});
         auto m1 = p.initiator.write_message({});
         return m1 && !p.responder.read_message(*m1);
       }},
      {"message 1 with a flipped ephemeral bit",
       [&] {
         Pair p = fresh_pair(psk, psk);
         // Byte 3 lies within the 32-byte ephemeral at the front of the message.
         auto m1 = p.initiator.write_message({});
         (*m1)[3] ^= 0x10;
         return !p.responder.read_message(*m1);
       }},
      {"message 2 with a flipped tag bit",
       [&] {
         Pair p = fresh_pair(psk, psk);
         auto m1 = p.initiator.write_message({});
         // Message 1 has to be accepted first; otherwise the case could pass without ever reaching
         // message 2.
         if (!p.responder.read_message(*m1)) return false;
         auto m2 = p.responder.write_message({});
         m2->back() ^= 1;
         return !p.initiator.read_message(*m2);
       }},
      {"short message",
       [&] {
         Pair p = fresh_pair(psk, psk);
         auto m1 = p.initiator.write_message({});
         // Leaves 47 bytes, one fewer than an ephemeral and a tag need.
         m1->pop_back();
         return p.responder.read_message(*m1).error() == Error::short_message;
       }},
      {"out of turn",
       [&] {
         Pair p = fresh_pair(psk, psk);
         // The responder may not write first, the initiator may not read first, and neither may go
         // to transport before the handshake ends. The 48 bytes have the length of an empty
         // message, which leaves the turn as the reason for refusal.
         return p.responder.write_message({}).error() == Error::wrong_state &&
                p.initiator.read_message(Bytes(48)).error() == Error::wrong_state &&
                p.initiator.into_transport().error() == Error::wrong_state;
       }},
      {"a small-order ephemeral gives a degenerate key agreement",
       [&] {
         Pair p = fresh_pair(psk, psk);
         auto m1 = p.initiator.write_message({});
         if (!p.responder.read_message(*m1)) return false;
         // Message 2 claiming the all-zero point: the initiator's ee fails before any tag check.
         Bytes m2(48, 0);
         // Comparing with bad_dh, not just any error, tells a failed key agreement from a failed
         // tag.
         return p.initiator.read_message(m2).error() == Error::bad_dh;
       }},
  };
  // EXPECT lets the remaining cases run after one fails, and the name tells which it was.
  for (const auto& c : cases) EXPECT_TRUE(c.fails_as_expected()) << c.name;
}

TEST(Noise, TransportRefusesReplayReorderAndTheLastNonce) {
  Key psk{};
  Pair p = fresh_pair(psk, psk);
  auto m1 = p.initiator.write_message({});
  ASSERT_THAT(p.responder.read_message(*m1), IsOk());
  auto m2 = p.responder.write_message({});
  ASSERT_THAT(p.initiator.read_message(*m2), IsOk());
  auto i = p.initiator.into_transport();
  auto r = p.responder.into_transport();
  ASSERT_THAT(i, IsOk());

  // These are sealed under nonces 0 and 1. The nonce is not sent, so the receiver can open only
  // the message that matches its own counter.
  auto a = i->write_message(Bytes{1});
  auto b = i->write_message(Bytes{2});
  EXPECT_THAT(r->read_message(*b), IsError(Error::decrypt_failed));  // reordered
  EXPECT_THAT(r->read_message(*a), IsOkAnd(Bytes{1}));               // the failure did not move the nonce
  EXPECT_THAT(r->read_message(*a), IsError(Error::decrypt_failed));  // replayed
  EXPECT_THAT(r->read_message(*b), IsOkAnd(Bytes{2}));
  // 15 bytes cannot even hold the 16-byte tag.
  EXPECT_THAT(r->read_message(Bytes(15)), IsError(Error::decrypt_failed));

  // 2^64 - 1 is never used as a nonce; 2^64 - 2 is the last one.
  i->sending().set_nonce(UINT64_MAX - 1);
  // Both counters are moved together, since reader and writer must agree on the nonce; counting up
  // to it would take far too long.
  r->receiving().set_nonce(UINT64_MAX - 1);
  auto last = i->write_message(Bytes{3});
  ASSERT_THAT(last, IsOk());
  EXPECT_THAT(r->read_message(*last), IsOkAnd(Bytes{3}));
  EXPECT_THAT(i->write_message(Bytes{4}), IsError(Error::nonce_exhausted));
  // The reader has used its last nonce as well, so it reports exhaustion here and not a failed tag
  // as for the replay above.
  EXPECT_THAT(r->read_message(*last), IsError(Error::nonce_exhausted));
}

// The Python peer in a child process, spoken to line by line.
class PythonPeer {
 public:
  static constexpr const char* kPython = "/usr/bin/python3";

  // Connects two pipes to the child: one feeds its standard input, the other carries its standard
  // output back. Must succeed before ask is called.
  bool start() {
    const auto script = std::filesystem::path(VELDRIN_SOURCE_DIR) / "libs/noise/tests/noise_peer.py";
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      // The child drops the parent's ends. If it kept the write end of its own input, it would
      // never see end of file there.
      close(to_child[1]);
      close(from_child[0]);
      execl(kPython, kPython, script.c_str(), static_cast<char*>(nullptr));
      // Reached only when execl fails. _exit ends the child without running the test program's
      // exit handlers or flushing its copied buffers.
      _exit(127);
    }
    // Without closing the child's ends here, a read would not see end of file after the child
    // exits.
    close(to_child[0]);
    close(from_child[1]);
    in_ = fdopen(to_child[1], "w");
    out_ = fdopen(from_child[0], "r");
    return pid_ > 0 && in_ && out_;
  }

  ~PythonPeer() {
    // Closing the child's input comes before the wait, because a child still waiting for a line
    // would keep waitpid blocked.
    if (in_) fclose(in_);
    if (out_) fclose(out_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }

  // Sends one line and returns the one line that answers it, without its newline. Yields an empty
  // string if the output ends before anything arrives.
  std::string ask(const std::string& line) {
    fputs((line + "\n").c_str(), in_);
    // A stream on a pipe is buffered, so without the flush both processes could wait for each
    // other.
    fflush(in_);
    std::string answer;
    char buffer[65536];
    // A long answer takes several reads: a payload of 65535 bytes is 131070 digits and a newline,
    // which fgets delivers in three parts.
    while (fgets(buffer, sizeof buffer, out_)) {
      answer += buffer;
      if (!answer.empty() && answer.back() == '\n') break;
    }
    if (!answer.empty()) answer.pop_back();
    return answer;
  }

 private:
  // These defaults let the destructor run after a failed start. The pid is tested before waiting,
  // since waitpid(-1) would wait for whichever child ends first.
  pid_t pid_ = -1;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
};

TEST(Noise, InteroperatesWithAnIndependentPeerInEitherRole) {
  if (access(PythonPeer::kPython, X_OK) != 0) GTEST_SKIP() << "missing " << PythonPeer::kPython;
  // The exit status of a trial import tells whether the module is installed.
  if (std::system("/usr/bin/python3 -c 'import cryptography' 2>/dev/null") != 0) {
    GTEST_SKIP() << "missing python3-cryptography for /usr/bin/python3";
  }
  PythonPeer peer;
  ASSERT_TRUE(peer.start());
  // A fixed seed repeats the same keys, prologues and payloads on each run.
  std::mt19937 random(20261216);
  const auto random_bytes = [&](std::size_t n) {
    Bytes out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(random());
    return out;
  };
  // With its tag, a payload of 65535 - kTagLen bytes seals to 65535, the largest Noise message;
  // the last size goes beyond that and is expected to work too.
  const std::size_t sizes[] = {0, 1, 17, 4096, 65535 - kTagLen, 65535};
  for (int trial = 0; trial < 6; ++trial) {
    const bool we_initiate = trial % 2 == 0;
    const Bytes psk = random_bytes(32);
    const Bytes prologue = random_bytes(random() % 40);
    // The peer gets the opposite role. "start" also begins a new session, so one process serves
    // all six trials.
    ASSERT_EQ(peer.ask("start " + std::string(we_initiate ? "r " : "i ") + to_hex(psk) + " " + to_hex(prologue)),
              "ok");
    HandshakeState ours(we_initiate ? Role::initiator : Role::responder,
                        std::span<const std::uint8_t, 32>(psk.data(), 32), prologue);
    const Bytes p1 = random_bytes(random() % 64), p2 = random_bytes(random() % 64);
    if (we_initiate) {
      auto m1 = ours.write_message(p1);
      ASSERT_EQ(peer.ask("read " + to_hex(*m1)), to_hex(p1));
      auto m2 = from_hex(peer.ask("write " + to_hex(p2)));
      ASSERT_THAT(ours.read_message(m2), IsOkAnd(p2));
    } else {
      auto m1 = from_hex(peer.ask("write " + to_hex(p1)));
      ASSERT_THAT(ours.read_message(m1), IsOkAnd(p1));
      auto m2 = ours.write_message(p2);
      ASSERT_EQ(peer.ask("read " + to_hex(*m2)), to_hex(p2));
    }
    ASSERT_EQ(peer.ask("hash"), to_hex(ours.handshake_hash()));
    auto transport = ours.into_transport();
    ASSERT_THAT(transport, IsOk());
    for (std::size_t size : sizes) {
      // The first trial sends exactly the listed sizes and later ones send random lengths up to
      // 65535. The way back uses the listed sizes in each trial.
      const Bytes payload = random_bytes(trial == 0 ? size : random() % 65536);
      auto sealed = transport->write_message(payload);
      ASSERT_EQ(peer.ask("read " + to_hex(*sealed)), to_hex(payload));
      const Bytes back = random_bytes(size);
      ASSERT_THAT(transport->read_message(from_hex(peer.ask("write " + to_hex(back)))), IsOkAnd(back));
    }
    // A tampered message fails on the other side too.
    auto sealed = transport->write_message(Bytes{9, 9});
    (*sealed)[0] ^= 1;
    // The peer answers with the word "error" in place of hex. This is the last exchange of the
    // trial, so no later message depends on the nonces.
    EXPECT_EQ(peer.ask("read " + to_hex(*sealed)), "error");
  }
}

}  // namespace
}  // namespace noise
