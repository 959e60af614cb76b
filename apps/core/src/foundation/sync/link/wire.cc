/*
 * Turns the records two linked devices exchange into bytes and back: the opening hello, the
 * verdict on it, and the messages that follow. Each encoder has a decoder that reads the same
 * fields in the same order, so the two must change together. Encoders build on a record writer.
 * Decoders walk a reader over the input and hand its first error straight to the caller. Sync
 * payloads have their own pair of functions, which the message encoder and the borrowing decoder
 * share.
 */
#include "foundation/sync/link/wire.h"

#include <ostream>

#include "record/utf8.h"

namespace foundation::sync::link {

namespace {

// These tags are written as one byte but read back through u32(), which works for values this
// small. They are wire values, so renumbering them breaks peers.
enum : std::uint8_t { kSync = 0, kProbe = 1, kProbeAnswer = 2, kDismiss = 3 };
enum : std::uint8_t { kAdmit = 0, kRefuse = 1 };

record::Decoded<Refusal> read_refusal(record::Reader& reader) {
  // Taken before the read, so that an unknown tag is reported where it starts and not after it.
  const std::size_t at = reader.offset();
  RESULT_TRY(const std::uint32_t index, reader.u32());
  switch (index) {
    case 0: return Refusal::Removed;
    case 2: return Refusal::Incompatible;
    case 3: return Refusal::OtherKey;
    case 4: return Refusal::Duplicate;
    default: return reader.fail(record::DecodeErrorKind::invalid_tag, at);
  }
}

}  // namespace

std::ostream& operator<<(std::ostream& out, Refusal refusal) {
  switch (refusal) {
    case Refusal::Removed: return out << "Removed";
    case Refusal::Incompatible: return out << "Incompatible";
    case Refusal::OtherKey: return out << "OtherKey";
    case Refusal::Duplicate: return out << "Duplicate";
  }
  // Reached by a value outside the enum: 1 prints as "Refusal(1)". The cast to int makes it print
  // as digits.
  return out << "Refusal(" << static_cast<int>(refusal) << ")";
}

std::ostream& operator<<(std::ostream& out, const Verdict& verdict) {
  if (verdict.admits()) return out << "Admit";
  return out << "Refuse(" << *verdict.refusal << ")";
}

bool encode_into(record::Writer& writer, const SyncPayload& payload) {
  // Checked before anything is written, so a false return leaves the writer as it was.
  if (!record::valid_utf8(payload.document)) return false;
  writer.text(payload.document);
  std::vector<std::uint8_t> generation;
  payload.generation.encode_into(generation);
  // Goes in without a length in front, because Generation::read finds the end of its own record.
  writer.raw(generation);
  writer.bytes(payload.message);
  return true;
}

std::optional<Bytes> encoded(const Message& message) {
  record::Writer writer;
  // The cases follow the order of the variant's alternatives. A new alternative would land in the
  // default branch, where std::get<Message::Dismiss> throws.
  switch (message.value.index()) {
    case 0: {
      const auto& payload = std::get<Message::Sync>(message.value).payload;
      writer.reserve(payload.document.size() + payload.message.size() + 64);
      writer.u8(kSync);
      // The tag is already in the writer at this point, but the writer is dropped with it, so no
      // partial message gets out.
      if (!encode_into(writer, payload)) return std::nullopt;
      break;
    }
    case 1: writer.u8(kProbe); break;
    case 2: writer.u8(kProbeAnswer); break;
    default:
      writer.u8(kDismiss);
      writer.u8(static_cast<std::uint8_t>(std::get<Message::Dismiss>(message.value).refusal));
      break;
  }
  return writer.take();
}

Bytes encoded(const Verdict& verdict) {
  if (verdict.admits()) return {kAdmit};
  return {kRefuse, static_cast<std::uint8_t>(*verdict.refusal)};
}

Bytes encoded(const Hello& hello) {
  record::Writer writer;
  writer.reserve(3 + protocol::Credential::kEncodedSize);
  writer.u16(hello.version);
  hello.credential.encode_into(writer);
  return writer.take();
}

record::Decoded<SyncPayload> read_sync_payload(record::Reader& reader) {
  RESULT_TRY(auto document, reader.text());
  RESULT_TRY(auto generation, crdt::Generation::read(reader));
  RESULT_TRY(auto bytes, reader.bytes());
  return SyncPayload{std::move(document), std::move(generation), std::move(bytes)};
}

record::Decoded<Message> decode_message(std::span<const std::uint8_t> bytes) {
  record::Reader reader(bytes);
  const std::size_t at = reader.offset();
  RESULT_TRY(const std::uint32_t index, reader.u32());
  switch (index) {
    case kSync: {
      RESULT_TRY(auto payload, read_sync_payload(reader));
      return Message{Message::Sync{std::move(payload)}};
    }
    case kProbe: return Message{Message::Probe{}};
    case kProbeAnswer: return Message{Message::ProbeAnswer{}};
    case kDismiss: {
      RESULT_TRY(const Refusal refusal, read_refusal(reader));
      return Message{Message::Dismiss{refusal}};
    }
    default: return reader.fail(record::DecodeErrorKind::invalid_tag, at);
  }
}

record::Decoded<Message> decode_message(Bytes&& bytes) {
  record::Reader reader(bytes);
  auto index = reader.u32();
  // Everything but a sync message, a failed tag read included, is decoded again from the start by
  // the other overload. The explicit span selects it; passing an rvalue would call this function
  // again.
  if (!index || *index != kSync) return decode_message(std::span<const std::uint8_t>(bytes));
  RESULT_TRY(auto document, reader.text());
  RESULT_TRY(auto generation, crdt::Generation::read(reader));
  const std::size_t at = reader.offset();
  RESULT_TRY(const std::uint64_t length, reader.u64());
  const std::size_t start = reader.offset();
  // Must come before the buffer is touched: resize() below would otherwise fill a short message up
  // with zeros. The error points at the length field.
  if (length > reader.remaining()) return reader.fail(record::DecodeErrorKind::truncated, at);
  // Moves the message's bytes to the front of the buffer in place of a copy.
  bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(start));
  // Cuts off whatever followed the record. With start 20, length 5 and 30 bytes received, the
  // erase leaves 10 bytes and this keeps the first 5. The reader still refers to the old layout,
  // so nothing may be read through it from here on.
  bytes.resize(length);
  return Message{Message::Sync{SyncPayload{std::move(document), std::move(generation), std::move(bytes)}}};
}

record::Decoded<Verdict> decode_verdict(std::span<const std::uint8_t> bytes) {
  record::Reader reader(bytes);
  const std::size_t at = reader.offset();
  RESULT_TRY(const std::uint32_t index, reader.u32());
  if (index == kAdmit) return Verdict::admit();
  // The bytes {1, 4} decode to a refusal as Duplicate, while {2} fails here and {1, 1} fails in
  // read_refusal.
  if (index != kRefuse) return reader.fail(record::DecodeErrorKind::invalid_tag, at);
  RESULT_TRY(const Refusal refusal, read_refusal(reader));
  return Verdict::refuse(refusal);
}

record::Decoded<Hello> decode_hello(std::span<const std::uint8_t> bytes) {
  record::Reader reader(bytes);
  // The version is returned whatever it is; comparing it with kProtocolVersion is left to the
  // caller.
  RESULT_TRY(const std::uint16_t version, reader.u16());
  RESULT_TRY(auto credential, protocol::Credential::read(reader));
  return Hello{version, credential};
}

}  // namespace foundation::sync::link
