/*
 * Checks two sides of a beacon key: what it announces, and which addresses it offers to dial when
 * a beacon is sighted. The attributes of an announced beacon, or of one with a fixed tag, go back
 * through candidates, which recomputes nothing for the caller but simply returns no address when a
 * sighting is refused. The tests rely on the attribute order version, nonce, tag, reading the
 * nonce at index 1 and the tag at index 2. Results are compared as text, so an empty string means
 * nothing to dial.
 */
#include "foundation/sync/beacon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "foundation/storage/tests/storage_fixture.h"
#include "testing/result_matchers.h"

namespace foundation::sync {
namespace {

using storage::testing::key_of;
using testing_support::IsError;

// Puts a space after each address:port pair and keeps the order, so one string comparison covers
// addresses, ports, order and count.
std::string addresses_of(const std::vector<transport::SocketAddress>& candidates) {
  std::string out;
  for (const auto& c : candidates) out += c.address().to_string() + ":" + std::to_string(c.port()) + " ";
  return out;
}

// Changes an attribute only where the key is already present and adds nothing otherwise, so a
// misspelt key in a case would leave the sighting genuine.
void set(Attributes& attributes, const std::string& key, const std::string& value) {
  for (auto& [k, v] : attributes) {
    if (k == key) v = value;
  }
}

TEST(Beacon, AnnouncedBeaconsHaveTheirFormAndNeverRepeat) {
  const auto key = BeaconKey::derive(key_of(1));
  const auto a = key.announce(52100);
  const auto b = key.announce(52100);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->port, 52100);
  ASSERT_EQ(a->attributes.size(), 3u);
  EXPECT_EQ(a->attributes[0], (std::pair<std::string, std::string>{"v", "1"}));
  EXPECT_EQ(a->attributes[1].first, "n");
  EXPECT_EQ(a->attributes[2].first, "t");
  const auto lower_hex = [](const std::string& s, std::size_t n) {
    return s.size() == n && std::all_of(s.begin(), s.end(), [](char c) {
             // The cast matters because isdigit is undefined for negative values other than EOF.
             return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f');
           });
  };
  // At two hex digits a byte, these lengths are 8 bytes for the name, 16 for the nonce and 32 for
  // the tag.
  EXPECT_TRUE(lower_hex(a->instance_name, 16));
  EXPECT_TRUE(lower_hex(a->attributes[1].second, 32));
  EXPECT_TRUE(lower_hex(a->attributes[2].second, 64));
  // Key and port are the same in both calls, so these differences can only come from what each
  // call draws afresh.
  EXPECT_NE(a->instance_name, b->instance_name);
  EXPECT_NE(a->attributes[1].second, b->attributes[1].second);
  EXPECT_NE(a->attributes[2].second, b->attributes[2].second);
}

// The tag of a fixed nonce and port under a fixed master key, as b3sum computes
// it (--derive-key with the beacon label, then --keyed over "1", nonce, port).
TEST(Beacon, VerifiesATagMadeByAnIndependentImplementation) {
  const auto key = BeaconKey::derive(key_of(7));
  // The tag covers the version, nonce and port but not the addresses: the address here can be
  // changed freely, while a new port or nonce needs a new tag.
  const Sighting sighting{52100,
                          {{"v", "1"},
                           {"n", "000102030405060708090a0b0c0d0e0f"},
                           {"t", "fe8e2fd83996b26e2d64803e0880a7f0918895af2d024fad2a5508f0fa9a7ef2"}},
                          {"192.168.1.20"}};
  EXPECT_EQ(addresses_of(key.candidates(sighting, std::nullopt)), "192.168.1.20:52100 ");
}

TEST(Beacon, AFailingRandomSourceMakesNoBeacon) {
  const auto key = BeaconKey::derive(key_of(1));
  // The negative return reports failure with the buffer untouched; announce must hand the error on
  // instead of using a nonce that was never filled.
  EXPECT_THAT(key.announce(1, [](void*, std::size_t) { return -1; }),
              IsError(crypto::CryptoError::RandomUnavailable));
}

TEST(Beacon, SightingsYieldCandidatesOnlyWhenGenuineAndForeign) {
  const auto key = BeaconKey::derive(key_of(1));
  const auto other_vault = BeaconKey::derive(key_of(2));
  const auto own = key.announce(52100);
  ASSERT_TRUE(own);
  const Sighting base{52100, own->attributes, {"192.168.1.20"}};
  const std::string nonce = own->attributes[1].second;
  const std::string tag = own->attributes[2].second;
  std::string upper_tag = tag;
  std::transform(upper_tag.begin(), upper_tag.end(), upper_tag.begin(), ::toupper);
  std::string upper_nonce = nonce;
  std::transform(upper_nonce.begin(), upper_nonce.end(), upper_nonce.begin(), ::toupper);
  std::string mixed_nonce = nonce;
  // Only characters at even positions are raised, and digits stay as they are, so how mixed the
  // result is varies with the random nonce.
  for (std::size_t i = 0; i < mixed_nonce.size(); i += 2) mixed_nonce[i] = static_cast<char>(::toupper(mixed_nonce[i]));

  struct Case {
    const char* name;
    std::function<void(Sighting&)> change;
    // Whether the beacon behind the sighting is passed to candidates as this device's own.
    bool pass_own;
    std::string expected;
  };
  // The own-beacon cases with changed letter case require the nonce to be compared by value: a
  // text comparison would miss the match, and the device would dial itself.
  const std::vector<Case> cases = {
      {"foreign, genuine", [](Sighting&) {}, false, "192.168.1.20:52100 "},
      {"own beacon", [](Sighting&) {}, true, ""},
      {"port inside the tag", [](Sighting& s) { s.port = 52101; }, false, ""},
      {"upper-case tag", [&](Sighting& s) { set(s.attributes, "t", upper_tag); }, false, "192.168.1.20:52100 "},
      {"upper-case nonce", [&](Sighting& s) { set(s.attributes, "n", upper_nonce); }, false, "192.168.1.20:52100 "},
      {"own beacon, upper-case nonce", [&](Sighting& s) { set(s.attributes, "n", upper_nonce); }, true, ""},
      {"own beacon, mixed-case nonce and tag",
       [&](Sighting& s) {
         set(s.attributes, "n", mixed_nonce);
         set(s.attributes, "t", upper_tag);
         // Loopback is an address candidates accepts, so the empty result here must come from
         // recognising the own beacon.
         s.addresses = {"127.0.0.1"};
       },
       true, ""},
      {"version 2", [](Sighting& s) { set(s.attributes, "v", "2"); }, false, ""},
      {"version with a space", [](Sighting& s) { set(s.attributes, "v", "1 "); }, false, ""},
      {"no version", [](Sighting& s) { s.attributes.erase(s.attributes.begin()); }, false, ""},
      {"no nonce", [](Sighting& s) { s.attributes.erase(s.attributes.begin() + 1); }, false, ""},
      {"no tag", [](Sighting& s) { s.attributes.pop_back(); }, false, ""},
      {"port 0", [](Sighting& s) { s.port = 0; }, false, ""},
      {"odd tag", [&](Sighting& s) { set(s.attributes, "t", tag.substr(1)); }, false, ""},
      {"short tag", [&](Sighting& s) { set(s.attributes, "t", tag.substr(2)); }, false, ""},
      {"nonce not hex", [&](Sighting& s) { set(s.attributes, "n", "zz" + nonce.substr(2)); }, false, ""},
      {"forged tag", [&](Sighting& s) { set(s.attributes, "t", std::string(64, '0')); }, false, ""},
      {"first key counts",
       [](Sighting& s) { s.attributes.insert(s.attributes.begin(), {"v", "2"}); }, false, ""},
      {"later duplicate ignored", [](Sighting& s) { s.attributes.push_back({"v", "2"}); }, false,
       "192.168.1.20:52100 "},
      {"keys are case-sensitive", [](Sighting& s) { s.attributes[0].first = "V"; }, false, ""},
      {"address order, private IPv4 only, at most four",
       [](Sighting& s) {
         s.addresses = {"fe80::1",    "::ffff:10.0.0.5", "198.51.100.1", "192.168.1.2",
                        "172.20.0.1", "169.254.3.3",     "127.0.0.1",    "10.1.1.1"};
       },
       false, "10.0.0.5:52100 192.168.1.2:52100 172.20.0.1:52100 169.254.3.3:52100 "},
      {"range edges",
       [](Sighting& s) {
         s.addresses = {"172.15.255.255", "172.32.0.1", "169.253.1.1", "192.169.0.1", "11.0.0.1", "172.31.255.255"};
       },
       false, "172.31.255.255:52100 "},
      {"ports and zones skipped",
       [](Sighting& s) { s.addresses = {"192.168.1.2:80", "fe80::1%en0", "host.local", "", "10.0.0.1"}; }, false,
       "10.0.0.1:52100 "},
      {"no address passes", [](Sighting& s) { s.addresses = {"8.8.8.8", "::1"}; }, false, ""},
  };
  // Each case changes its own copy of the sighting, so no change carries over to the next.
  for (const auto& c : cases) {
    Sighting sighting = base;
    c.change(sighting);
    const std::optional<Beacon> own_beacon = c.pass_own ? own.value() : std::optional<Beacon>{};
    EXPECT_EQ(addresses_of(key.candidates(sighting, own_beacon)), c.expected) << c.name;
  }
  // Another vault's key verifies nothing of this one; an earlier beacon of this
  // device verifies like any other.
  EXPECT_EQ(addresses_of(other_vault.candidates(base, std::nullopt)), "");
  // Only the beacon passed in counts as own, so once a new one is announced, the earlier one leads
  // to candidates again.
  const auto later = key.announce(52100);
  ASSERT_TRUE(later);
  EXPECT_EQ(addresses_of(key.candidates(base, later.value())), "192.168.1.20:52100 ");
}

}  // namespace
}  // namespace foundation::sync
