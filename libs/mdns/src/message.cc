/*
 * Turns DNS messages into wire bytes and back for multicast DNS, and compares names without regard
 * to ASCII case. Decoding moves one cursor over the packet: the header's counts say how many
 * questions and records follow, and the first error ends the whole decode. Encoding appends to one
 * growing buffer, remembers where names were written so that later ones can point back at them,
 * and fills in each record's length afterwards. A query too big for one packet is split by
 * encoding it again after each added entry.
 */
#include "mdns/message.h"

#include <algorithm>
#include <map>
#include <optional>
#include <ostream>

namespace mdns {
namespace {

// Folds ASCII letters alone, whatever the locale, so the bytes of UTF-8 text above 0x7F pass
// unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_label(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lower(x) == lower(y);
         });
}

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t position() const { return position_; }
  // Subtracts instead of adding position_ and n, so a large n cannot wrap. This relies on
  // position_ staying at or below the size.
  bool has(std::size_t n) const { return bytes_.size() - position_ >= n; }

  result::Result<std::uint8_t, DecodeError> u8() {
    if (!has(1)) return result::unexpected(DecodeError::Truncated);
    return bytes_[position_++];
  }
  result::Result<std::uint16_t, DecodeError> u16() {
    if (!has(2)) return result::unexpected(DecodeError::Truncated);
    // Network order, high byte first: 0x01 0x02 reads as 258.
    const auto v = static_cast<std::uint16_t>(bytes_[position_] << 8 | bytes_[position_ + 1]);
    position_ += 2;
    return v;
  }
  result::Result<std::uint32_t, DecodeError> u32() {
    RESULT_TRY(const std::uint32_t high, u16());
    RESULT_TRY(const std::uint32_t low, u16());
    return high << 16 | low;
  }
  // Hands out a view into the caller's packet, not a copy. What must outlive the packet has to be
  // copied, as read_data does.
  result::Result<std::span<const std::uint8_t>, DecodeError> take(std::size_t n) {
    if (!has(n)) return result::unexpected(DecodeError::Truncated);
    auto out = bytes_.subspan(position_, n);
    position_ += n;
    return out;
  }

  // A name at the current position. Its direct part must end by `end`; a
  // pointer must point before the start of the stretch that led to it, so
  // every jump goes strictly backwards and the walk ends.
  result::Result<Name, DecodeError> name(std::size_t end) {
    Name out;
    std::size_t wire = 1;  // the root's zero byte
    std::size_t at = position_;
    // The offset a pointer has to stay below. For a name at 40 a pointer to 12 is good, but a
    // second pointer met after that jump must go below 12.
    std::size_t floor = position_;
    bool jumped = false;
    for (;;) {
      // Until the first jump the name is held to `end`, so a name in record data cannot run into
      // the next record. After a jump the packet's end is the bound.
      if (at >= end && !jumped) return result::unexpected(DecodeError::Truncated);
      if (at >= bytes_.size()) return result::unexpected(DecodeError::Truncated);
      const std::uint8_t length = bytes_[at];
      // Two set top bits mark a pointer; the other 14 bits are an offset from the packet's start.
      // 0xC0 0x0C leads to byte 12, just past the header.
      if ((length & 0xC0) == 0xC0) {
        if (at + 1 >= (jumped ? bytes_.size() : end)) return result::unexpected(DecodeError::Truncated);
        const std::size_t target = static_cast<std::size_t>(length & 0x3F) << 8 | bytes_[at + 1];
        // Reading resumes behind the first pointer, however many more the chain holds, so later
        // ones leave position_ alone.
        if (!jumped) position_ = at + 2;
        if (target >= floor) return result::unexpected(DecodeError::BadPointer);
        floor = target;
        at = target;
        jumped = true;
        continue;
      }
      // This also turns away bytes 0x40 to 0xBF, which are neither a plain length nor a pointer.
      if (length > kMaxLabel) return result::unexpected(DecodeError::LabelTooLong);
      if (length == 0) {
        if (!jumped) position_ = at + 1;
        return out;
      }
      // Counts the expanded name, so pointers that reuse earlier labels cannot build one beyond
      // kMaxName. "a.local" counts 1 + 2 + 6 = 9.
      wire += 1u + length;
      if (wire > kMaxName) return result::unexpected(DecodeError::NameTooLong);
      const std::size_t limit = jumped ? bytes_.size() : end;
      // The checks at the top of the loop keep `at` below the limit, so this subtraction cannot
      // wrap.
      if (limit - at - 1 < length) return result::unexpected(DecodeError::Truncated);
      out.labels.emplace_back(reinterpret_cast<const char*>(bytes_.data() + at + 1), length);
      at += 1u + length;
    }
  }

  void seek(std::size_t position) { position_ = position; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

result::Result<Question, DecodeError> read_question(Reader& r, std::size_t size) {
  Question q;
  RESULT_TRY(q.name, r.name(size));
  RESULT_TRY(q.type, r.u16());
  RESULT_TRY(q.klass, r.u16());
  return q;
}

// Reads one record's data in the layout of its type. The caller has made sure that `length` bytes
// remain, so `end` lies inside the packet.
result::Result<RData, DecodeError> read_data(Reader& r, std::uint16_t record_type, std::size_t length) {
  const std::size_t end = r.position() + length;
  // A name stops at its zero byte or first pointer, perhaps before the record does. Leftover bytes
  // make the record bad instead of being read as the start of the next one.
  const auto exactly_at_end = [&]() -> result::Result<void, DecodeError> {
    if (r.position() != end) return result::unexpected(DecodeError::BadRecordData);
    return {};
  };
  switch (record_type) {
    case type::A: {
      if (length != 4) return result::unexpected(DecodeError::BadRecordData);
      RESULT_TRY(auto raw, r.take(4));
      return RData(Address4{raw[0], raw[1], raw[2], raw[3]});
    }
    case type::PTR: {
      RESULT_TRY(auto target, r.name(end));
      RESULT_TRY_VOID(exactly_at_end());
      return RData(Ptr{std::move(target)});
    }
    case type::TXT: {
      TxtStrings strings;
      // One length byte precedes each string: 03 61 3D 31 gives "a=1". Data of length zero gives
      // no strings, a single zero byte gives one empty string.
      while (r.position() < end) {
        RESULT_TRY(const std::uint8_t n, r.u8());
        if (end - r.position() < n) return result::unexpected(DecodeError::BadRecordData);
        RESULT_TRY(auto raw, r.take(n));
        strings.emplace_back(reinterpret_cast<const char*>(raw.data()), raw.size());
      }
      return RData(std::move(strings));
    }
    case type::SRV: {
      // Three 16-bit fields and at least the one byte of a root name make seven.
      if (length < 7) return result::unexpected(DecodeError::BadRecordData);
      Srv srv;
      RESULT_TRY(srv.priority, r.u16());
      RESULT_TRY(srv.weight, r.u16());
      RESULT_TRY(srv.port, r.u16());
      RESULT_TRY(srv.target, r.name(end));
      RESULT_TRY_VOID(exactly_at_end());
      return RData(std::move(srv));
    }
    default: {
      // Other types are kept as raw bytes. A compressed name inside them is not expanded and still
      // holds an offset into this packet.
      RESULT_TRY(auto raw, r.take(length));
      return RData(Bytes(raw.begin(), raw.end()));
    }
  }
}

result::Result<Record, DecodeError> read_record(Reader& r, std::size_t size) {
  Record record;
  RESULT_TRY(record.name, r.name(size));
  RESULT_TRY(record.type, r.u16());
  RESULT_TRY(record.klass, r.u16());
  RESULT_TRY(record.ttl, r.u32());
  RESULT_TRY(const std::uint16_t length, r.u16());
  // Must come before read_data, which derives its end from the length without checking it against
  // the packet.
  if (!r.has(length)) return result::unexpected(DecodeError::Truncated);
  RESULT_TRY(record.data, read_data(r, record.type, length));
  return record;
}

class Writer {
 public:
  void u8(std::uint8_t v) { out_.push_back(v); }
  void u16(std::uint16_t v) {
    out_.push_back(static_cast<std::uint8_t>(v >> 8));
    out_.push_back(static_cast<std::uint8_t>(v));
  }
  void u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v >> 16));
    u16(static_cast<std::uint16_t>(v));
  }
  void raw(std::string_view s) { out_.insert(out_.end(), s.begin(), s.end()); }
  void raw(std::span<const std::uint8_t> s) { out_.insert(out_.end(), s.begin(), s.end()); }
  std::size_t size() const { return out_.size(); }
  // Overwrites two bytes that are already written, so at + 1 must be below size().
  void patch16(std::size_t at, std::uint16_t v) {
    out_[at] = static_cast<std::uint8_t>(v >> 8);
    out_[at + 1] = static_cast<std::uint8_t>(v);
  }

  // Checks the whole name first, so a refused name leaves no bytes behind. Then it looks, label by
  // label, for the rest of the name among those written: after "a.local" at offset 12, "b.local"
  // becomes the label b and a pointer to 14.
  result::Result<void, EncodeError> name(const Name& name) {
    std::size_t wire = 1;
    for (const auto& label : name.labels) {
      if (label.empty() || label.size() > kMaxLabel) return result::unexpected(EncodeError::BadLabel);
      wire += 1 + label.size();
    }
    if (wire > kMaxName) return result::unexpected(EncodeError::NameTooLong);
    for (std::size_t i = 0; i < name.labels.size(); ++i) {
      const std::string suffix = suffix_key(name, i);
      if (auto found = suffixes_.find(suffix); found != suffixes_.end()) {
        u16(static_cast<std::uint16_t>(0xC000 | found->second));
        return {};
      }
      // A pointer has 14 bits for its offset, so suffixes further on are written but not
      // remembered. The size is taken before the label goes out, so it marks the label's length
      // byte.
      if (out_.size() < 0x3FFF) suffixes_.emplace(suffix, out_.size());
      out_.push_back(static_cast<std::uint8_t>(name.labels[i].size()));
      raw(name.labels[i]);
    }
    // Reached when no suffix matched, and for a name without labels, which is this zero byte
    // alone.
    out_.push_back(0);
    return {};
  }

  Bytes take() && { return std::move(out_); }

 private:
  // Length bytes keep the label borders in the key, so one label "a.b" differs from two labels "a"
  // and "b". Lower case lets spellings share bytes; a shared suffix decodes in the spelling
  // written first.
  static std::string suffix_key(const Name& name, std::size_t from) {
    std::string key;
    for (std::size_t i = from; i < name.labels.size(); ++i) {
      key += static_cast<char>(name.labels[i].size());
      for (char c : name.labels[i]) key += lower(c);
    }
    return key;
  }

  Bytes out_;
  std::map<std::string, std::size_t> suffixes_;
};

result::Result<void, EncodeError> write_record(Writer& w, const Record& record) {
  RESULT_TRY_VOID(w.name(record.name));
  w.u16(record.type);
  w.u16(record.klass);
  w.u32(record.ttl);
  const std::size_t length_at = w.size();
  // Holds the place of the data length, which is not known until the names in the data have been
  // compressed.
  w.u16(0);
  const std::size_t start = w.size();
  // The alternative held in data picks the layout, not record.type, so whoever builds a record
  // must keep the two in step.
  if (const auto* a = std::get_if<Address4>(&record.data)) {
    w.raw(*a);
  } else if (const auto* ptr = std::get_if<Ptr>(&record.data)) {
    RESULT_TRY_VOID(w.name(ptr->target));
  } else if (const auto* txt = std::get_if<TxtStrings>(&record.data)) {
    for (const auto& s : *txt) {
      if (s.size() > 255) return result::unexpected(EncodeError::TxtTooLong);
      w.u8(static_cast<std::uint8_t>(s.size()));
      w.raw(s);
    }
  } else if (const auto* srv = std::get_if<Srv>(&record.data)) {
    w.u16(srv->priority);
    w.u16(srv->weight);
    w.u16(srv->port);
    RESULT_TRY_VOID(w.name(srv->target));
  } else if (const auto* bytes = std::get_if<Bytes>(&record.data)) {
    w.raw(*bytes);
  }
  // The length field has 16 bits, and the cast below would cut a larger size.
  if (w.size() - start > 0xFFFF) return result::unexpected(EncodeError::MessageTooLong);
  w.patch16(length_at, static_cast<std::uint16_t>(w.size() - start));
  return {};
}

}  // namespace

// Splits at dots after dropping one trailing dot. An empty text gives the root name without
// labels; "a..b" gives an empty middle label, which Writer::name refuses.
Name Name::parse(std::string_view dotted) {
  Name out;
  if (!dotted.empty() && dotted.back() == '.') dotted.remove_suffix(1);
  while (!dotted.empty()) {
    const auto dot = dotted.find('.');
    out.labels.emplace_back(dotted.substr(0, dot));
    if (dot == std::string_view::npos) break;
    dotted.remove_prefix(dot + 1);
  }
  return out;
}

// Dots inside a label are not escaped, so parsing this text again can give more labels than the
// name had.
std::string Name::text() const {
  std::string out;
  for (const auto& label : labels) {
    if (!out.empty()) out += '.';
    out += label;
  }
  return out;
}

std::string Name::key() const {
  std::string out = text();
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

// Compares whole labels from the right: "x.local" ends with "local", "xlocal" does not. A suffix
// without labels matches any name.
bool Name::ends_with(const Name& suffix) const {
  if (suffix.labels.size() > labels.size()) return false;
  const std::size_t offset = labels.size() - suffix.labels.size();
  for (std::size_t i = 0; i < suffix.labels.size(); ++i) {
    if (!same_label(labels[offset + i], suffix.labels[i])) return false;
  }
  return true;
}

bool operator==(const Name& a, const Name& b) {
  // With equal label counts the offset in ends_with is 0, so the suffix check covers the whole
  // name.
  return a.labels.size() == b.labels.size() && a.ends_with(b);
}

// Leaves out the TTL and the top bit of the class, so a record matches its own goodbye or a copy
// sent without the flush mark.
bool Record::same_data(const Record& other) const {
  return name == other.name && type == other.type &&
         (klass & ~kClassTopBit) == (other.klass & ~kClassTopBit) && data == other.data;
}

const char* message(DecodeError error) {
  switch (error) {
    case DecodeError::Truncated: return "the DNS message ends inside a field";
    case DecodeError::LabelTooLong: return "a DNS label is longer than 63 bytes";
    case DecodeError::NameTooLong: return "a DNS name is longer than 255 bytes";
    case DecodeError::BadPointer: return "a DNS name pointer does not point backwards";
    case DecodeError::BadRecordData: return "DNS record data does not fit its type";
  }
  return "unknown DNS decode error";
}

const char* message(EncodeError error) {
  switch (error) {
    case EncodeError::BadLabel: return "a DNS label is empty or longer than 63 bytes";
    case EncodeError::NameTooLong: return "a DNS name is longer than 255 bytes";
    case EncodeError::TxtTooLong: return "a TXT string is longer than 255 bytes";
    case EncodeError::MessageTooLong: return "the DNS message is longer than 9000 bytes";
  }
  return "unknown DNS encode error";
}

std::ostream& operator<<(std::ostream& out, DecodeError error) { return out << message(error); }
std::ostream& operator<<(std::ostream& out, EncodeError error) { return out << message(error); }

result::Result<Message, DecodeError> decode(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  Message m;
  RESULT_TRY(m.id, r.u16());
  RESULT_TRY(m.flags, r.u16());
  RESULT_TRY(const std::uint16_t questions, r.u16());
  RESULT_TRY(const std::uint16_t answers, r.u16());
  RESULT_TRY(const std::uint16_t authorities, r.u16());
  RESULT_TRY(const std::uint16_t additionals, r.u16());
  // Every entry takes bytes of its own, so a count beyond the packet ends in
  // Truncated before it can size anything.
  for (std::uint16_t i = 0; i < questions; ++i) {
    RESULT_TRY(auto q, read_question(r, bytes.size()));
    m.questions.push_back(std::move(q));
  }
  // The table's order is the wire order, since the sections follow each other with nothing
  // between. Bytes after the last record are ignored.
  const std::pair<std::uint16_t, std::vector<Record>*> sections[] = {
      {answers, &m.answers}, {authorities, &m.authorities}, {additionals, &m.additionals}};
  for (const auto& [count, section] : sections) {
    for (std::uint16_t i = 0; i < count; ++i) {
      RESULT_TRY(auto record, read_record(r, bytes.size()));
      section->push_back(std::move(record));
    }
  }
  return m;
}

result::Result<Bytes, EncodeError> encode(const Message& message) {
  Writer w;
  w.u16(message.id);
  w.u16(message.flags);
  // More than 65535 entries would be cut by these casts, but an entry takes at least five bytes,
  // so the size check below fails long before that.
  w.u16(static_cast<std::uint16_t>(message.questions.size()));
  w.u16(static_cast<std::uint16_t>(message.answers.size()));
  w.u16(static_cast<std::uint16_t>(message.authorities.size()));
  w.u16(static_cast<std::uint16_t>(message.additionals.size()));
  for (const auto& q : message.questions) {
    RESULT_TRY_VOID(w.name(q.name));
    w.u16(q.type);
    w.u16(q.klass);
    if (w.size() > kMaxMessage) return result::unexpected(EncodeError::MessageTooLong);
  }
  for (const auto* section : {&message.answers, &message.authorities, &message.additionals}) {
    for (const auto& record : *section) {
      RESULT_TRY_VOID(write_record(w, record));
      if (w.size() > kMaxMessage) return result::unexpected(EncodeError::MessageTooLong);
    }
  }
  return std::move(w).take();
}

std::vector<Bytes> encode_query(const Message& query) {
  // Any encode error leads on to the split, not just a size over the limit, so one bad name does
  // not cost the other entries their place.
  if (auto whole = encode(query)) return {std::move(*whole)};
  std::vector<Bytes> packets;
  Message packet;
  packet.id = query.id;
  packet.flags = query.flags;
  Bytes last;  // the packet as it stood before the latest addition
  // Adds an entry and encodes the whole packet again, because compression makes an entry's size
  // depend on the names before it. If that fails, the entry is taken back, the packet so far is
  // sent on, and the entry is tried alone. One that fails alone is dropped.
  const auto add = [&](auto push, auto pop) {
    push(packet);
    if (auto bytes = encode(packet)) {
      last = std::move(*bytes);
      return;
    }
    pop(packet);
    if (!packet.questions.empty() || !packet.answers.empty()) {
      // Full: this one goes out marked, the addition starts the next one.
      packet.flags |= kFlagTruncated;
      // Encoded anew because `last` was built without the flag. The flag changes bits in the
      // header, not the size.
      if (auto marked = encode(packet)) packets.push_back(std::move(*marked));
      packet.questions.clear();
      packet.answers.clear();
      packet.flags = query.flags;
    }
    push(packet);
    if (auto bytes = encode(packet)) {
      last = std::move(*bytes);
    } else {
      pop(packet);
    }
  };
  for (const auto& q : query.questions) {
    add([&](Message& m) { m.questions.push_back(q); }, [](Message& m) { m.questions.pop_back(); });
  }
  for (const auto& r : query.answers) {
    add([&](Message& m) { m.answers.push_back(r); }, [](Message& m) { m.answers.pop_back(); });
  }
  // `last` matches a packet that is not empty: a successful add refreshes it, and a failed one
  // leaves the packet empty.
  if (!packet.questions.empty() || !packet.answers.empty()) packets.push_back(std::move(last));
  return packets;
}

}  // namespace mdns
