#include "foundation/sync/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "foundation/sync/tests/link_support.h"
#include "testing/result_matchers.h"
#include "testing/temp_folder.h"

namespace foundation::sync {
namespace {

using testing_support::IsError;
using testing_support::IsOk;
using testing_support::IsOkAnd;

// The canonical form has a lower-case host, wss for https or a missing scheme, ws for http, and no
// outer spaces, trailing slashes or default port.
TEST(RelayUrl, Normalises) {
  using E = RelayUrlError;
  // The alternative held by outcome selects the matcher in the loop: text for success, an error
  // code for refusal.
  struct Case {
    const char* input;
    std::variant<const char*, RelayUrlError> outcome;
  };
  const Case cases[] = {
      {"relay.example.org", "wss://relay.example.org"},
      {"  HTTPS://Relay.Example.ORG/  ", "wss://relay.example.org"},
      {"WSS://Host/", "wss://host"},
      {"https://h:443", "wss://h"},
      {"https://h:80", "wss://h:80"},
      {"http://h.local:80/", "ws://h.local"},
      {"ws://192.168.1.20:9000", "ws://192.168.1.20:9000"},
      {"ws://localhost:8080", "ws://localhost:8080"},
      {"ws://a.localhost", "ws://a.localhost"},
      {"ws://printer.local", "ws://printer.local"},
      {"ws://10.2.3.4", "ws://10.2.3.4"},
      {"ws://0x7f.1", "ws://127.0.0.1"},
      {"ws://[::1]:8080", "ws://[::1]:8080"},
      {"ws://[fe80::1]", "ws://[fe80::1]"},
      {"ws://[fd00::5]/", "ws://[fd00::5]"},
      {"wss://relay.example.org/a/b//", "wss://relay.example.org/a/b"},
      {"wss://bücher.example", "wss://xn--bcher-kva.example"},
      {"[::1]:8080", "wss://[::1]:8080"},
      {"ws://203.0.113.5", E::Insecure},
      {"ws://[2001:db8::1]", E::Insecure},
      {"http://example.org", E::Insecure},
      {"ws://localhost.example", E::Insecure},
      {"ws://172.32.0.1", E::Insecure},
      {"ws://[::ffff:10.0.0.1]", E::Insecure},
      // The security rule comes before the user name, query and fragment rules.
      {"ws://203.0.113.5/?q", E::Insecure},
      {"ftp://relay.example.org", E::UnsupportedScheme},
      {"file:///tmp/relay", E::UnsupportedScheme},
      {"://relay", E::Invalid},
      {"   ", E::Invalid},
      {"", E::Invalid},
      {"wss://", E::Invalid},
      {"wss://u@relay.example.org", E::Invalid},
      {"wss://:p@relay.example.org", E::Invalid},
      {"wss://relay.example.org/?q=1", E::Invalid},
      {"wss://relay.example.org/#f", E::Invalid},
      {"wss://relay.example.org:99999", E::Invalid},
      {"wss://exa mple.org", E::Invalid},
      {"foo://relay", E::UnsupportedScheme},
  };
  for (const auto& c : cases) {
    auto got = settings::normalize_relay_url(c.input);
    if (std::holds_alternative<const char*>(c.outcome)) {
      EXPECT_THAT(got, IsOkAnd(std::string(std::get<const char*>(c.outcome)))) << c.input;
    } else {
      EXPECT_THAT(got, IsError(std::get<RelayUrlError>(c.outcome))) << c.input;
    }
  }
  // The bars keep the texts apart, so one comparison pins all three.
  std::ostringstream texts;
  texts << E::Invalid << "|" << E::UnsupportedScheme << "|" << E::Insecure;
  EXPECT_EQ(texts.str(),
            "the relay address is invalid|only ws:// and wss:// addresses are supported|"
            "unencrypted ws:// is only allowed on a local network");
}

// The path /v1/ws is added only when the address has none; a custom path is kept, less its
// trailing slash.
TEST(RelayUrl, EndpointsAndSettings) {
  EXPECT_EQ(settings::websocket_endpoint("wss://relay.example.org")->href(), "wss://relay.example.org/v1/ws");
  EXPECT_EQ(settings::websocket_endpoint("wss://relay.example.org/custom/")->href(), "wss://relay.example.org/custom");
  EXPECT_THAT(settings::websocket_endpoint("ws://203.0.113.5"), IsError(RelayUrlError::Insecure));

  // The default relay address stands for none, and an endpoint when sync is on.
  EXPECT_EQ(SyncSettings::make(std::string(kDefaultRelayUrl), true).relay, std::nullopt);
  // The default is its own normal form, so normalising it changes nothing.
  EXPECT_THAT(settings::normalize_relay_url(kDefaultRelayUrl), IsOkAnd(std::string(kDefaultRelayUrl)));
  EXPECT_EQ(SyncSettings::make(std::nullopt, true).endpoint()->href(), std::string(kDefaultRelayUrl) + "/v1/ws");
  const auto chosen = SyncSettings::make("wss://relay.example.org", true);
  EXPECT_EQ(chosen.pairing_relay_url(), "wss://relay.example.org");
  EXPECT_EQ(chosen.endpoint()->href(), "wss://relay.example.org/v1/ws");
  // The switch wins over the address: when off, a chosen relay gives neither a pairing address nor
  // an endpoint.
  const auto off = SyncSettings::make("wss://relay.example.org", false);
  EXPECT_EQ(off.pairing_relay_url(), std::nullopt);
  EXPECT_EQ(off.endpoint(), std::nullopt);
  EXPECT_EQ(SyncSettings::make(std::nullopt, true).pairing_relay_url(), std::nullopt);
  // An unusable address gives no endpoint and does not fall back to the default relay.
  EXPECT_EQ(SyncSettings::make("ftp://x", true).endpoint(), std::nullopt);
}

// A record is a relay tag of 0 or 1, for 1 a length and the text, then an enabled byte of 0 or 1.
// So {1, 3, 'w', 's', 's', 0} reads as the relay "wss", switched off; the text is not checked as
// an address here. Later bytes are ignored, and a record that breaks the layout gives the defaults
// as a whole.
TEST(SyncSettingsRecord, Decodes) {
  using Bytes = std::vector<std::uint8_t>;
  const SyncSettings defaults;
  struct Case {
    const char* name;
    Bytes bytes;
    SyncSettings settings;
  };
  const Case cases[] = {
      {"no relay, on", {0, 1}, {std::nullopt, true}},
      {"a relay, off", {1, 3, 'w', 's', 's', 0}, {"wss", false}},
      {"bytes after the record", {0, 1, 9, 9}, {std::nullopt, true}},
      {"an enabled byte of 2", {0, 2}, defaults},
      {"no enabled byte", {0}, defaults},
      {"a relay tag of 2", {2, 1}, defaults},
      {"a relay longer than the bytes", {1, 9, 'a', 1}, defaults},
      {"a relay not UTF-8", {1, 1, 0xff, 1}, defaults},
      {"nothing", {}, defaults},
  };
  for (const auto& c : cases) EXPECT_EQ(settings::decode(c.bytes), c.settings) << c.name;
  const SyncSettings relay_on{"wss://r.example", true};
  EXPECT_EQ(settings::decode(settings::encode(relay_on)), relay_on);
}

// The steps build on one another in one database: nothing stored, saved, damaged, marked as
// removed, then read under another key.
TEST(SyncSettingsStore, KeepsSettingsAndTheRemovalMarker) {
  testing_support::TempFolder folder;
  auto storage = storage::Storage::open(folder.path() / "db.sqlite");
  ASSERT_THAT(storage, IsOk());
  const storage::SealedStore store(*storage, testing::key_of(1));
  EXPECT_THAT(SyncSettingsStore::load(store), IsOkAnd(SyncSettings{}));
  // make() has already turned the default address into no relay, which is why the load returns
  // nullopt for it.
  ASSERT_THAT(SyncSettingsStore::save(store, SyncSettings::make(std::string(kDefaultRelayUrl), true)), IsOk());
  EXPECT_THAT(SyncSettingsStore::load(store), IsOkAnd(SyncSettings{std::nullopt, true}));
  // This value unseals but does not decode: it announces a relay of two bytes and ends. The load
  // therefore succeeds with the defaults.
  ASSERT_THAT(store.put_setting(kSettingsSetting, std::vector<std::uint8_t>{1, 2}), IsOk());
  EXPECT_THAT(SyncSettingsStore::load(store), IsOkAnd(SyncSettings{}));

  // The marker is separate from the settings record, so nothing above has set it.
  EXPECT_FALSE(SyncSettingsStore::was_removed(store));
  ASSERT_THAT(SyncSettingsStore::mark_removed(store), IsOk());
  EXPECT_TRUE(SyncSettingsStore::was_removed(store));

  // Under another key nothing reads: the marker reads as absent, the settings as the error.
  const storage::SealedStore other(*storage, testing::key_of(2));
  // was_removed() returns a plain bool and has no way to report the failure; load() returns a
  // result and does.
  EXPECT_FALSE(SyncSettingsStore::was_removed(other));
  EXPECT_FALSE(SyncSettingsStore::load(other).has_value());
}

}  // namespace
}  // namespace foundation::sync
