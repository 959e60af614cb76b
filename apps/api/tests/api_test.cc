/*
 * Tests the function table, the wire codec, the identifier text, the arena-backed lists, the
 * decoding of replies and the wiping of buffers. Most tests turn a value into bytes with encode
 * and back with decode_all, while le32 and cat spell out bytes by hand, so that a mistake shared
 * by writer and reader still shows. sample_entry and listed supply well-filled records.
 * CountingBuffers stands in as a writer's memory to observe how often it allocates, and arenas_of
 * tells where a record's lists are stored.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "api/codec.h"
#include "api/functions.h"
#include "api/reply.h"

namespace api {
// Failures show the text rather than the value's bytes.
void PrintTo(const IdText& id, std::ostream* out) { *out << '"' << id.view() << '"'; }
}  // namespace api

namespace {

using Bytes = std::vector<std::uint8_t>;

template <class T>
Bytes encode(const T& value) {
  // The bytes are copied out because the writer frees its block when it goes. The check is an
  // EXPECT since ASSERT macros need a function that returns void.
  api::Writer w;
  api::put(w, value);
  EXPECT_TRUE(w.ok());
  return Bytes(w.data(), w.data() + w.size());
}

template <class T>
T decode_all(const Bytes& bytes, std::string* fault = nullptr) {
  api::Reader r(bytes.data(), bytes.size());
  T value{};
  // A value that decodes but leaves bytes over is not ok either. After a failure the result may be
  // partly filled, so tests of bad input go by the fault.
  const bool ok = api::get(r, value) && r.remaining() == 0;
  if (fault) *fault = ok ? "" : r.fault();
  return value;
}

Bytes le32(std::int32_t v) {
  Bytes b(4);
  // Copies the host's own byte order, so the result is little-endian on a little-endian machine: 5
  // becomes 05 00 00 00 and -1 becomes four bytes of FF.
  std::memcpy(b.data(), &v, 4);
  return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(ApiDefinition, FunctionTable) {
  ASSERT_EQ(api::kFunctionCount, 108u);
  std::vector<std::string> names;
  std::set<std::string> sync;
  for (std::uint32_t n = 1; n <= api::kFunctionCount; ++n) {
    const auto* info = api::function_info(n);
    // Fatal on purpose: the lines after it dereference info.
    ASSERT_NE(info, nullptr);
    names.push_back(info->name);
    if (info->kind == api::CallKind::sync) sync.insert(info->name);
  }
  // Numbers follow the alphabetical order of the names, so a function added in the middle shifts
  // the ones after it, and the pinned numbers below then fail.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // Numbering starts at 1, so 0 and the number after the last must both be refused.
  EXPECT_EQ(api::function_info(0), nullptr);
  EXPECT_EQ(api::function_info(109), nullptr);
  // The numbers clients and cores have agreed on.
  EXPECT_EQ(static_cast<std::uint32_t>(api::Fn::access_state), 1u);
  EXPECT_EQ(static_cast<std::uint32_t>(api::Fn::init_core), 41u);
  EXPECT_EQ(static_cast<std::uint32_t>(api::Fn::new_payment_id), 56u);
  EXPECT_EQ(static_cast<std::uint32_t>(api::Fn::zoom_preference), 108u);
  const std::set<std::string> expected_sync = {"access_state",
                                               "app_edition",
                                               "auto_lock_preference",
                                               "biometric_unlock_enabled",
                                               "is_valid_pin",
                                               "journal_columns_preference",
                                               "lock",
                                               "max_backup_bytes",
                                               "min_backup_password_chars",
                                               "new_payment_id",
                                               "new_procedure_id",
                                               "parse_pairing_payload",
                                               "pin_length",
                                               "theme_preference",
                                               "zoom_preference"};
  // Whole sets are compared: a function that turns synchronous by accident fails as surely as one
  // that stops being so.
  EXPECT_EQ(sync, expected_sync);
  const std::set<std::string> needs_nothing = {"init_app",         "init_core",
                                               "is_valid_pin",     "parse_pairing_payload",
                                               "backup_file_kind", "new_payment_id",
                                               "new_procedure_id", "pin_length",
                                               "max_backup_bytes", "min_backup_password_chars"};
  for (std::uint32_t n = 1; n <= api::kFunctionCount; ++n) {
    const auto* info = api::function_info(n);
    // Comparing two truth values checks both directions: a listed function must need nothing, and
    // an unlisted one must need something. The name is printed because the loop knows only
    // numbers.
    EXPECT_EQ(info->needs == api::Needs::nothing, needs_nothing.count(info->name) == 1) << info->name;
  }
}

TEST(ApiCodec, GoldenBytes) {
  // Field order, little-endian numbers, byte lengths of texts, one-byte options.
  api::CoreError error{api::CoreErrorCode::wrongPin, 4u, std::nullopt, std::string("é")};
  // Read from the left: 5 is the index of wrongPin, then a present option holding 4, an absent
  // option as a lone 0, and a present text whose length is 2 because é takes two bytes in UTF-8.
  EXPECT_EQ(encode(error), cat({le32(5), Bytes{1}, le32(4), Bytes{0}, Bytes{1}, le32(2), Bytes{0xC3, 0xA9}}));

  api::DateRange range{api::CalendarDate{2025, 2, 28}, api::CalendarDate{2025, 3, 1}};
  // Nested records add neither a tag nor a length: two dates are just six numbers, 24 bytes.
  EXPECT_EQ(encode(range), cat({le32(2025), le32(2), le32(28), le32(2025), le32(3), le32(1)}));

  api::CoreConfig config{"/d", "macos", ""};
  EXPECT_EQ(encode(config),
            cat({le32(2), Bytes{'/', 'd'}, le32(5), Bytes{'m', 'a', 'c', 'o', 's'}, le32(0)}));

  // An empty list is its count alone, and an absent option below is one zero byte with nothing
  // after it.
  EXPECT_EQ(encode(std::vector<std::string>{}), le32(0));
  EXPECT_EQ(encode(std::optional<std::uint32_t>{}), Bytes{0});
  EXPECT_EQ(encode(std::optional<std::uint32_t>{7}), cat({Bytes{1}, le32(7)}));
  // An enum travels as the 32-bit index of its value, so reordering the enumerators would change
  // the wire format.
  EXPECT_EQ(encode(api::TagColor::gray), le32(8));
}

TEST(ApiCodec, RoundTripOfEveryRecord) {
  // The record type is deduced from the argument, with const and the reference stripped, so that
  // decode_all can build one. A round trip cannot see an error made alike in both directions; the
  // golden bytes above are there for that.
  auto check = [](const auto& value) {
    using T = std::decay_t<decltype(value)>;
    std::string fault;
    EXPECT_EQ(decode_all<T>(encode(value), &fault), value);
    EXPECT_EQ(fault, "");
  };
  // The largest 32-bit number, between absent options, shows that neither its top bit nor its
  // position is lost.
  check(api::CoreError{api::CoreErrorCode::lockedOut, std::nullopt, 4294967295u, std::nullopt});
  check(api::CoreError{api::CoreErrorCode::storage, std::nullopt, std::nullopt,
                       std::string("database error: x")});
  check(api::CoreConfig{"/tmp/é", "android", "Poste 1"});
  check(api::DateRange{api::CalendarDate{2024, 2, 29}, api::CalendarDate{2100, 12, 31}});
  check(api::AccessState{api::AccessStatus::locked, 30u});
  check(api::Enrollment{api::SecretBytes(Bytes(32, 0xAB)), api::SecretText("ABCD-EFGH"), true});
  check(api::PairingInfo{api::SecretText("0123-4567"), true, std::string("wss://relay.example")});
  check(api::PaymentDelayState{45, 365});
  check(api::BackupImportReport{12, 3, 2, 40, true});
  check(api::EraseScope{true, false, {api::CatalogKind::tag, api::CatalogKind::adverseEventType}, true});
  check(api::EraseReport{5, 1, 2, {api::CatalogErasure{api::CatalogKind::pathology, 3, 1}}, 4, false});
  check(api::DataInventory{9, 2, 1, {api::CatalogCount{api::CatalogKind::laboratory, 7}}, true});
  // The last field is negative, so its sign has to survive the crossing.
  check(api::SyncStatus{api::SyncPhase::incompatible, 0, true, -1});
  check(api::SyncSettings{std::string("wss://relay"), false});
  // The time does not fit in 32 bits, so a field narrowed on the way would fail here.
  check(api::LinkedDevice{
      "0123456789abcdef0123456789abcdef", "Bureau", "macos", true, false, 1700000000000, {}});
  check(api::SyncBeacon{"_veldrin._tcp", "00ff00ff00ff00ff", 40123, {{"v", "1"}, {"n", "ab"}}});
}

TEST(ApiCodec, MalformedInputsAreFaults) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* fault;
  };
  // Two bytes cannot fill a four-byte number. The other two cases are complete numbers that name
  // no enumerator, one on either side of the range, and the fault must repeat the index with its
  // sign.
  const Case cases[] = {
      {"short number", Bytes{1, 2}, "unexpected end of data"},
      {"enum index past the end", le32(42), "Invalid variant for CoreErrorCode: 42"},
      {"negative enum index", le32(-1), "Invalid variant for CoreErrorCode: -1"},
  };
  for (const auto& c : cases) {
    std::string fault;
    decode_all<api::CoreErrorCode>(c.bytes, &fault);
    EXPECT_EQ(fault, c.fault) << c.name;
  }
  std::string fault;
  // 0xC3 opens a two-byte character, but 0x28 cannot follow it. The empty texts after it are well
  // formed, so the first field alone causes the fault.
  decode_all<api::CoreConfig>(cat({le32(2), Bytes{0xC3, 0x28}, le32(0), le32(0)}), &fault);
  EXPECT_EQ(fault, "text is not valid UTF-8");
  // A day that does not exist crosses as it is: the core's conversions refuse it.
  EXPECT_EQ(
      decode_all<api::DateRange>(cat({le32(2025), le32(2), le32(30), le32(-1), le32(0), le32(99)}), &fault),
      (api::DateRange{{2025, 2, 30}, {-1, 0, 99}}));
  EXPECT_EQ(fault, "");
  // A text longer than the data, and a negative length meaning empty.
  decode_all<std::string>(cat({le32(10), Bytes{'a'}}), &fault);
  EXPECT_EQ(fault, "count exceeds the data");
  EXPECT_EQ(decode_all<std::string>(le32(-5), &fault), "");
  EXPECT_EQ(fault, "");
}

TEST(ApiCodec, StreamSinksAreDecimalPortNumbers) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> port;
  };
  // The whole text must be a number that fits 64 signed bits. The second 19-digit case is one more
  // than the largest; 12a and 0x10 are refused because parsing stops before their end, while a
  // leading space or plus sign is not accepted at all.
  const Case cases[] = {
      {"0", 0},
      {"42", 42},
      {"-7", -7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"", std::nullopt},
      {"9223372036854775808", std::nullopt},
      {"12a", std::nullopt},
      {" 1", std::nullopt},
      {"+1", std::nullopt},
      {"0x10", std::nullopt},
      {"-", std::nullopt},
  };
  for (const auto& c : cases) {
    std::string fault;
    const auto sink = decode_all<api::StreamSink>(encode(c.text), &fault);
    if (c.port) {
      EXPECT_EQ(fault, "") << c.text;
      EXPECT_EQ(sink.port, *c.port) << c.text;
      // A sink is written back as the same decimal text it was read from, which holds here because
      // the accepted cases have no leading zeros.
      EXPECT_EQ(encode(sink), encode(c.text));
    } else {
      // The reader quotes at most 40 characters of the text. These cases are shorter, so the whole
      // text is expected.
      EXPECT_EQ(fault, "the stream sink \"" + c.text + "\" is not a port number");
    }
  }
}

TEST(ApiCodec, HugeCountsAllocateNothing) {
  // 2^31 - 1 items announced in 8 bytes: refused before any reservation.
  const Bytes bytes = cat({le32(0x7FFFFFFF), le32(0)});
  std::string fault;
  auto list = decode_all<std::vector<api::CoreConfig>>(bytes, &fault);
  EXPECT_EQ(fault, "count exceeds the data");
  // A zero capacity shows that nothing was reserved on the word of the count: only four bytes
  // follow it.
  EXPECT_EQ(list.capacity(), 0u);
  decode_all<std::vector<std::uint8_t>>(bytes, &fault);
  EXPECT_EQ(fault, "count exceeds the data");
}

// Buffers that count their growths and can refuse to grow past a size.
struct CountingBuffers {
  // Counts the growths that were granted. A refused one returns null before the count.
  int grows = 0;
  int fresh = 0;
  // The largest block granted. Beyond it the source returns null, which the writer turns into its
  // failed state.
  std::uint32_t most = 0xFFFFFFFFu;
  // Whether the source hands out blocks left unzeroed, for a writer that fills them whole.
  bool offers_fresh = false;

  // The source points back at this object, so declare the buffers before the writer that uses
  // them. offers_fresh is read when this is called: set it beforehand.
  api::BufferSource source() {
    return {this,
            [](void* self, std::uint8_t* old, std::uint32_t old_cap, std::uint32_t len,
               std::uint32_t new_cap) -> std::uint8_t* {
              auto* me = static_cast<CountingBuffers*>(self);
              if (new_cap > me->most) return nullptr;
              ++me->grows;
              return api::grow_buffer(old, old_cap, len, new_cap);
            },
            [](void*, std::uint8_t* ptr, std::uint32_t cap) { api::free_buffer(ptr, cap); },
            offers_fresh ? +[](void* self, std::uint32_t cap) -> std::uint8_t* {
              ++static_cast<CountingBuffers*>(self)->fresh;
              // Filled with a pattern, not zeros: every byte must be written over.
              auto* p = static_cast<std::uint8_t*>(std::malloc(cap));
              // If the writer skipped a byte, 0xA5 would show up in the comparison with the bytes
              // written into zeroed memory.
              if (p) std::memset(p, 0xA5, cap);
              return p;
            }
                         : nullptr};
  }
};

api::ProcedureRecord sample_entry(int i) {
  api::ProcedureRecord r;
  // The prefix ends four digits short of a UUID, and 1000 + i supplies them: i = 2 ends in 1002.
  // That gives 36 characters for i from 0 to 8999.
  r.id = "0190a5b2-7c4e-7d3a-9f21-3b5c8e6d" + std::to_string(1000 + i);
  r.input.surgery_date = {2024, 6, static_cast<std::uint32_t>(1 + i)};
  // An accented letter makes the byte length differ from the number of characters, which a size
  // worked out in advance has to respect.
  r.input.patient_last_name = "Lefèvre";
  r.input.patient_birth_date = api::CalendarDate{1960, 5, 4};
  r.input.tag_ids = {r.id, r.id};
  r.input.surgeries = {{r.id, api::LimbSide::left}, {r.id, std::nullopt}};
  r.input.duration_minutes = 75;
  r.input.acts = {{r.id, 1, std::nullopt, "7J", api::AssociationCode::principal, std::nullopt}};
  r.input.payments = {{r.id, {2024, 6, 1}, "chèque", 9'000, api::PaymentKind::ccam}};
  r.labels.tags = {{"Urgent", api::TagColor::red}};
  r.labels.laboratory = "Laboratoire de l'Ouest";
  r.payment_summary.suggestions = {{api::PaymentKind::ccam, 18'000}};
  r.findings = {{api::ComplianceRule::writtenEstimate, api::ComplianceSeverity::warning, 7'000}};
  r.created_at = 1'717'000'000'000 + i;
  return r;
}

TEST(ApiCodec, AValueIsSizedOnceAndWrittenInOneBlock) {
  api::ProcedureListing listing;
  for (int i = 0; i < 3; ++i) listing.procedures.push_back(sample_entry(i));
  listing.counts = {3, 1, 2, 0};

  CountingBuffers buffers;
  api::Writer w(buffers.source());
  api::put(w, listing);
  ASSERT_TRUE(w.ok());
  // The size is computed before the first byte is written, so one exact growth is enough and no
  // spare capacity remains. A size that is too small would show as a second growth, one that is
  // too large as capacity left over.
  EXPECT_EQ(buffers.grows, 1);
  EXPECT_EQ(w.capacity(), w.size());
  EXPECT_EQ(w.size(), api::wire_size(listing));
  EXPECT_EQ(decode_all<api::ProcedureListing>(Bytes(w.data(), w.data() + w.size())), listing);

  // A source that can hand out an unzeroed block gives one to a value written whole into an
  // empty writer: the same bytes. Whatever follows grows it as before, keeping them.
  CountingBuffers unzeroed;
  unzeroed.offers_fresh = true;
  api::Writer whole(unzeroed.source());
  api::put(whole, listing);
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(unzeroed.fresh, 1);
  EXPECT_EQ(unzeroed.grows, 0);
  EXPECT_EQ(Bytes(whole.data(), whole.data() + whole.size()), Bytes(w.data(), w.data() + w.size()));
  // The block is exactly full, so these four bytes force a growth. It has to go through the
  // copying path, since a fresh block would lose the listing.
  api::put(whole, std::uint32_t{9});
  EXPECT_EQ(unzeroed.fresh, 1);
  EXPECT_EQ(unzeroed.grows, 1);
  EXPECT_EQ(Bytes(whole.data() + w.size(), whole.data() + whole.size()), le32(9));
  EXPECT_EQ(decode_all<api::ProcedureListing>(Bytes(whole.data(), whole.data() + w.size())), listing);

  // Values appended one by one grow the block by doubling, not once per value.
  CountingBuffers appended;
  api::Writer many(appended.source());
  for (int i = 0; i < 2'000; ++i) api::put(many, std::string("a text of some length"));
  ASSERT_TRUE(many.ok());
  // Each text takes 4 bytes of length and 21 characters, 25 in all, so 50,000 bytes are written.
  EXPECT_EQ(many.size(), 2'000u * 25u);
  // Starting from 64 bytes, ten doublings reach 65,536, which holds the 50,000. With a smaller
  // first block that makes about a dozen growths.
  EXPECT_LT(appended.grows, 16);
}

TEST(ApiCodec, AValueThatCannotFitWritesNothing) {
  CountingBuffers buffers;
  buffers.most = 64;
  api::Writer w(buffers.source());
  // Takes 8 bytes: a length of 4 and four characters.
  api::put(w, std::string("kept"));
  ASSERT_TRUE(w.ok());
  api::put(w, sample_entry(1));  // more than 64 bytes: the block cannot grow
  EXPECT_FALSE(w.ok());
  // The failed record leaves no partial bytes behind: the size is still that of the first text.
  EXPECT_EQ(w.size(), 8u);
  // Later writes, even those that would fit the block, are dropped as well.
  w.put(std::uint8_t{7});
  api::put(w, std::uint32_t{9});
  EXPECT_EQ(w.size(), 8u);
  // Cleared, the writer works again.
  w.clear();
  // clear() keeps the block but resets the length and the failed state, so this number lands at
  // the very start.
  api::put(w, std::uint32_t{9});
  EXPECT_TRUE(w.ok());
  EXPECT_EQ(Bytes(w.data(), w.data() + w.size()), le32(9));
}

TEST(ApiCodec, TextsAreCheckedAcrossEveryWordBoundary) {
  // Texts are checked eight ASCII bytes at a time, then byte by byte: place the first
  // non-ASCII byte at each position around the word boundaries.
  struct Case {
    std::string text;
    bool valid;
  };
  std::vector<Case> cases;
  // The leads lie on either side of multiples of eight. With 7, the two bytes of é fall into
  // different words; with 8, the first word is pure ASCII and the check has to stop in the second.
  for (std::size_t lead : {0u, 1u, 6u, 7u, 8u, 9u, 15u, 16u, 17u}) {
    const std::string ascii(lead, 'a');
    cases.push_back({ascii, true});
    cases.push_back({ascii + "é", true});
    cases.push_back({ascii + "é" + "bbbbbbbbb", true});
    // Characters of three and four bytes, side by side.
    cases.push_back({ascii + "€𝄞", true});
    cases.push_back({ascii + "\xC3", false});                              // cut short at the end
    cases.push_back({ascii + "\xC3" + "bbbbbbbbb", false});                // a lead byte without its follower
    cases.push_back({ascii + "\xA9" + "bbbbbbbbb", false});                // a follower without its lead
    cases.push_back({ascii + "\xC0\xAF", false});                          // overlong
    cases.push_back({ascii + "\xED\xA0\x80", false});                      // surrogate
    cases.push_back({ascii + "\xF4\x90\x80\x80", false});                  // above U+10FFFF
    cases.push_back({ascii + "é" + std::string(9, 'b') + "\xFF", false});  // bad after good
  }
  for (const auto& c : cases) {
    const Bytes bytes =
        cat({le32(static_cast<std::int32_t>(c.text.size())), Bytes(c.text.begin(), c.text.end())});
    std::string fault, id_fault;
    const auto text = decode_all<std::string>(bytes, &fault);
    const auto id = decode_all<api::IdText>(bytes, &id_fault);
    // Identifiers have a decoder of their own, so each case goes through both and must end in the
    // same verdict.
    EXPECT_EQ(id_fault, fault) << c.text;
    if (c.valid) {
      EXPECT_EQ(fault, "") << c.text;
      EXPECT_EQ(text, c.text);
      EXPECT_EQ(id, c.text);
    } else {
      EXPECT_EQ(fault, "text is not valid UTF-8") << c.text.size();
    }
  }
}

TEST(ApiIdText, KeepsAnyTextInlineOrInItsOwnBlock) {
  const std::string uuid = "0190a5b2-7c4e-7d3a-9f21-3b5c8e6d4a10";
  const std::string fits(api::IdText::kInlineBytes, 'x');
  // Nine characters more than the 36 of a UUID make 45, one above the largest inline room the
  // assertion below allows, so this text needs its own block.
  const std::string spills = "urn:uuid:" + uuid;
  // Every size up to the inline room is decoded by a copy of its own: each kind, in
  // characters that differ by place.
  const std::string places = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGH";
  // places has 44 characters, so a larger inline room would leave sizes that the substrings below
  // cannot reach.
  static_assert(api::IdText::kInlineBytes <= 44);
  std::vector<std::string> texts = {"", uuid, "{" + uuid + "}", fits, fits + "y", spills, std::string(300, 'z')};
  // The sizes sit at the edges of the branches in copy_short. At 31, two 16-byte moves cover bytes
  // 0 to 15 and 15 to 30; a wrong offset would show because no two characters of places are equal.
  for (std::size_t n : {1, 2, 3, 4, 7, 8, 15, 16, 31, 32, 44}) texts.push_back(places.substr(0, n));
  for (const auto& a : texts) {
    // The wire bytes are a text's, both ways.
    EXPECT_EQ(api::IdText(a).size(), a.size());
    EXPECT_EQ(encode(api::IdText(a)), encode(a)) << a;
    EXPECT_EQ(decode_all<api::IdText>(encode(a)), a) << a;
    for (const auto& b : texts) {
      // Copies, moves and assignments between every pair of sizes, inline or not.
      api::IdText x(a), y(b);
      EXPECT_EQ(x == y, a == b);
      EXPECT_EQ(x <=> y, a <=> b);
      // Equal hashes matter for lookups that use a plain text in place of an identifier.
      EXPECT_EQ(std::hash<api::IdText>{}(x), std::hash<std::string_view>{}(a));
      api::IdText copied = y;
      x = copied;
      EXPECT_EQ(x, b);
      EXPECT_EQ(copied, b);
      api::IdText moved(std::move(copied));
      EXPECT_EQ(moved, b);
      // A moved-from identifier must be empty, not merely valid, whether its text was inline or in
      // a block.
      EXPECT_TRUE(copied.empty());
      // Gives the target a text of its own again, so that the move below has something to replace.
      x = a;
      x = std::move(moved);
      EXPECT_EQ(x.view(), b);
      EXPECT_TRUE(moved.empty());
      // A decoder filling a value that held another text.
      Bytes bytes = encode(a);
      api::Reader into(bytes.data(), bytes.size());
      EXPECT_TRUE(into.get(x));
      EXPECT_EQ(std::string(x), a);
    }
    api::IdText self(a);
    // Assigning through a reference is still self-assignment. For a text in its own block, freeing
    // before copying would lose the source.
    const api::IdText& alias = self;
    self = alias;
    EXPECT_EQ(self, a);
  }
}

// An entry as a journal lists it: a list in every list field that usually holds one.
api::ProcedureRecord listed(int i) {
  const api::IdText id = "0190a5b2-7c4e-7d3a-9f21-3b5c8e6d" + std::to_string(1000 + i);
  api::ProcedureRecord r;
  r.id = id;
  r.input.patient_last_name = "Patient " + std::to_string(i);
  r.input.tag_ids = {id, id};
  r.input.pathology_ids = {id};
  r.input.surgeries = {{id, api::LimbSide::left}};
  r.input.notes = std::string(40, 'n');
  r.input.acts = {{id, 1, 0, "7J", api::AssociationCode::principal, std::nullopt}, {id, 1, 0, "", {}, {}}};
  r.input.payments = {{id, {2024, 6, 1}, "chèque 1234", 9'000, api::PaymentKind::ccam}};
  r.input.dismissed_attention = {"followUp"};
  // Filled by position: tags, pathologies, surgeries, an absent value, codifications, and another
  // absent value. A change in the order of the fields has to be followed here.
  r.labels = {{{"Urgent", api::TagColor::red}},
              {"Rupture du ligament croisé antérieur"},
              {{"Ligamentoplastie", api::LimbSide::left}},
              std::nullopt,
              {"NFMC003", "NFKA008"},
              std::nullopt};
  r.payment_summary.suggestions = {{api::PaymentKind::overFee, 15'000}};
  r.findings = {{api::ComplianceRule::writtenEstimate, api::ComplianceSeverity::warning, 7'000}};
  return r;
}

// Every list of a record, as the arena it was allocated in (null: the heap).
std::set<const api::ListArena*> arenas_of(const api::ProcedureRecord& r) {
  std::set<const api::ListArena*> out;
  auto add = [&](const auto& list) {
    // An empty list is skipped: it stores no elements, so its allocator says nothing about where
    // the record's data lies.
    if (!list.empty()) out.insert(list.get_allocator().arena());
  };
  // The lists are named one by one. A list field added to the record goes unchecked until it is
  // added here too.
  add(r.input.tag_ids), add(r.input.pathology_ids), add(r.input.surgeries), add(r.input.acts);
  add(r.input.payments), add(r.input.dismissed_attention), add(r.labels.tags), add(r.labels.pathologies);
  add(r.labels.surgeries), add(r.labels.codifications), add(r.payment_summary.suggestions), add(r.findings);
  return out;
}

TEST(ApiList, ADecodedListingKeepsItsRecordsListsInOneArena) {
  api::ProcedureListing listing;
  for (int i = 0; i < 300; ++i) listing.procedures.push_back(listed(i));
  const auto decoded = decode_all<api::ProcedureListing>(encode(listing));
  ASSERT_EQ(decoded, listing);
  const auto arenas = arenas_of(decoded.procedures.front());
  // A single entry rules out a mix of arena and heap. Since that entry could still be the null of
  // the heap, the pointer is checked as well.
  ASSERT_EQ(arenas.size(), 1u);
  const api::ListArena* arena = *arenas.begin();
  ASSERT_NE(arena, nullptr);
  for (const auto& r : decoded.procedures) EXPECT_EQ(arenas_of(r), arenas);
  // Sized from the reply: one block, or two when the lists take more than guessed.
  EXPECT_LE(arena->blocks(), 2u);
  // A record read alone, and the records built here, are on the heap.
  EXPECT_EQ(arenas_of(decode_all<api::ProcedureRecord>(encode(listing.procedures[0]))),
            std::set<const api::ListArena*>{nullptr});
  EXPECT_EQ(arenas_of(listing.procedures[0]), std::set<const api::ListArena*>{nullptr});
  // A listing cut short in its last record is refused, its arena freed with what it decoded.
  auto bytes = encode(listing);
  bytes.resize(bytes.size() - 20);
  std::string fault;
  decode_all<api::ProcedureListing>(bytes, &fault);
  EXPECT_EQ(fault, "unexpected end of data");
}

TEST(ApiList, RecordsAndListsMovedOutOutliveTheirListing) {
  api::ProcedureListing listing;
  for (int i = 0; i < 8; ++i) listing.procedures.push_back(listed(i));
  // Held by pointer so that the listing can be destroyed in the middle of the test while what was
  // taken from it lives on.
  auto decoded = std::make_unique<api::ProcedureListing>(decode_all<api::ProcedureListing>(encode(listing)));
  api::ProcedureRecord moved = std::move(decoded->procedures[1]);
  api::ProcedureRecord copied = decoded->procedures[2];
  // Only the list is moved out, not its record, so the list by itself has to keep its storage
  // valid.
  api::List<api::IdText> tags = std::move(decoded->procedures[3].input.tag_ids);
  std::vector<api::BilledActInput> acts = decoded->procedures[4].input.acts;
  // A copy is the heap's: it keeps nothing of the listing alive.
  EXPECT_EQ(arenas_of(copied), std::set<const api::ListArena*>{nullptr});
  // Records leave on other threads while the listing goes on this one.
  api::ProcedureRecord elsewhere = std::move(decoded->procedures[5]);
  std::thread away([r = std::move(elsewhere)]() mutable {
    // The list grows on the other thread, and the argument is one of its own elements: it must be
    // read before the old storage goes.
    r.input.payments.push_back(r.input.payments.front());
    // The record ends inside the thread, possibly while the listing is being destroyed on this
    // one, so giving up the shared arena must work from both at once.
    const api::ProcedureRecord gone = std::move(r);
  });
  decoded.reset();
  away.join();
  EXPECT_EQ(moved, listing.procedures[1]);
  EXPECT_EQ(copied, listing.procedures[2]);
  EXPECT_EQ(tags, listing.procedures[3].input.tag_ids);
  EXPECT_EQ(acts, listing.procedures[4].input.acts);
  // Grown, shrunk and reassigned after the listing has gone: heap blocks from here on.
  for (int i = 0; i < 20; ++i) moved.input.tag_ids.push_back(moved.id);
  moved.input.tag_ids.erase(moved.input.tag_ids.begin(), moved.input.tag_ids.begin() + 10);
  // Two tags from listed, plus 20, minus 10.
  EXPECT_EQ(moved.input.tag_ids.size(), 12u);
  moved.labels.codifications = std::vector<std::string>{"A", "B", "C"};
  EXPECT_EQ(moved.labels.codifications, (std::vector<std::string>{"A", "B", "C"}));
  std::vector<std::string> plain = moved.labels.pathologies;
  EXPECT_EQ(plain, (std::vector<std::string>{"Rupture du ligament croisé antérieur"}));
  // The two lists differ in origin, one decoded with the listing and one copied to the heap, and a
  // swap must still exchange their contents whole.
  std::swap(moved.input.acts, copied.input.acts);
  EXPECT_EQ(copied.input.acts, listing.procedures[1].input.acts);
}

TEST(ApiReply, Actions) {
  // The bytes are taken by value, so they outlive the reader, which only points at them.
  auto reply = [](Bytes b, bool has_error) {
    api::Reader r(b.data(), b.size());
    return api::decode_reply<std::uint32_t>(r, has_error);
  };
  auto ok = reply(cat({Bytes{0}, le32(6)}), false);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, 6u);

  // Action 1, the index 3 for locked, then three zero bytes for the absent options. It decodes as
  // an error only because has_error is true.
  auto err = reply(cat({Bytes{1}, le32(3), Bytes{0, 0, 0}}), true);
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().kind, api::CallError::Kind::core);
  EXPECT_EQ(err.error().core.code, api::CoreErrorCode::locked);

  // The same action for a function that declares no errors: the body is not decoded but shown as
  // hex, the action byte included.
  auto unexpected_error = reply(Bytes{1, 0xFF}, false);
  ASSERT_FALSE(unexpected_error);
  EXPECT_EQ(unexpected_error.error().kind, api::CallError::Kind::bad_reply);
  EXPECT_EQ(unexpected_error.error().text, "an error reply to a function without errors: 01ff");

  auto fault = reply(cat({Bytes{3}, le32(4), Bytes{'b', 'o', 'o', 'm'}}), false);
  ASSERT_FALSE(fault);
  EXPECT_EQ(fault.error().kind, api::CallError::Kind::fault);
  EXPECT_EQ(fault.error().text, "boom");

  auto unsupported = reply(Bytes{4}, false);
  ASSERT_FALSE(unsupported);
  EXPECT_EQ(unsupported.error().kind, api::CallError::Kind::unsupported_action);
  EXPECT_EQ(unsupported.error().text, "Unsupported message (action=4)");

  EXPECT_EQ(reply(Bytes{2}, false).error().kind, api::CallError::Kind::end_of_stream);
  // The number decodes, but one byte is left over, which is enough to refuse the reply.
  EXPECT_EQ(reply(cat({Bytes{0}, le32(6), Bytes{0}}), false).error().text, "trailing bytes in the reply");
  EXPECT_EQ(reply(Bytes{}, false).error().text, "empty reply");
}

TEST(ApiSecret, WipedWhenReleased) {
  // The observer is a plain function pointer and cannot capture, so it reaches the local vector
  // through this static pointer.
  static std::vector<Bytes>* released = nullptr;
  std::vector<Bytes> all;
  released = &all;
  // free_buffer calls the observer after wiping and before freeing, so the block can still be read
  // here and should hold only zeros.
  api::observe_releases([](const std::uint8_t* p, std::uint32_t cap) { released->emplace_back(p, p + cap); });
  {
    api::Writer w;
    for (int i = 0; i < 40; ++i) w.put(api::SecretText("123456"));  // grows twice
  }
  // Must come before all goes out of scope: a later release would otherwise write through a
  // dangling pointer.
  api::observe_releases(nullptr);
  // At least one block outgrown on the way, and the last one, freed with the writer at the end of
  // the scope above.
  ASSERT_GE(all.size(), 2u);
  // Counted over the full capacity, so the part of a block that was never written has to be zero
  // too.
  for (const auto& b : all) EXPECT_EQ(std::count(b.begin(), b.end(), 0), static_cast<long>(b.size()));
}

}  // namespace
