/*
 * Each access starts from a document lookup that is then narrowed by kind: scalar() feeds the
 * timestamp, integer and string readers, object_of() feeds the map and text ones. A mismatch
 * becomes an empty optional, while a failed document call is passed on as an error. The scalar
 * setters run their matching reader first and hand its answer to write_scalar, which chooses
 * between no write, a put and a delete. set_text works on a text object in place instead.
 */
#include "foundation/crdt/values.h"

#include <utility>
#include <variant>

namespace foundation::crdt {

namespace {

using ::crdt::ScalarValue;

// The object under the key when it is of the given type.
CrdtResult<std::optional<::crdt::ObjId>> object_of(const ::crdt::Document& doc, ::crdt::ObjId obj,
                                                   std::string_view key, ::crdt::ObjType type) {
  // A failed lookup, such as one in an object that does not exist, leaves here as an error; only a
  // missing key goes on as an empty item.
  RESULT_TRY(const std::optional<::crdt::Item> item, doc.get(obj, key));
  if (!item) return std::optional<::crdt::ObjId>{};
  const auto* object = std::get_if<::crdt::ObjectValue>(&item->value);
  // A null pointer means the item is a scalar, which counts as absent just like an object of
  // another type.
  if (object == nullptr || object->type != type) return std::optional<::crdt::ObjId>{};
  return std::optional<::crdt::ObjId>(object->id);
}

// Steps shared by the scalar setters: `current` is what the matching reader saw.
template <class T, class Put>
CrdtResult<void> write_scalar(::crdt::Document& doc, ::crdt::ObjId obj, std::string_view key,
                              const std::optional<T>& current, const std::optional<T>& wanted, Put&& make) {
  // With 5 stored, wanting 5 writes nothing, wanting 6 puts 6 and wanting nothing deletes the key.
  if (current) {
    if (!wanted) return doc.delete_key(obj, key);
    if (*wanted == *current) return {};
    return doc.put(obj, key, make(*wanted));
  }
  // An empty `current` can also mean that the key holds another kind of value, so nothing is
  // deleted here.
  if (!wanted) return {};
  return doc.put(obj, key, make(*wanted));
}

}  // namespace

CrdtResult<std::optional<ScalarValue>> scalar(const ::crdt::Document& doc, ::crdt::ObjId obj,
                                              std::string_view key) {
  RESULT_TRY(std::optional<::crdt::Item> item, doc.get(obj, key));
  if (!item) return std::optional<ScalarValue>{};
  // The item is not const, so the scalar can be moved out of it.
  auto* value = std::get_if<ScalarValue>(&item->value);
  if (value == nullptr) return std::optional<ScalarValue>{};
  return std::optional<ScalarValue>(std::move(*value));
}

CrdtResult<std::optional<std::int64_t>> get_timestamp(const ::crdt::Document& doc, ::crdt::ObjId obj,
                                                      std::string_view key) {
  RESULT_TRY(const std::optional<ScalarValue> value, scalar(doc, obj, key));
  if (!value) return std::optional<std::int64_t>{};
  // The scalar may still be of another kind; as_timestamp then gives an empty optional, for
  // instance for a plain integer 5.
  return value->as_timestamp();
}

CrdtResult<std::optional<std::int64_t>> get_i64(const ::crdt::Document& doc, ::crdt::ObjId obj,
                                                std::string_view key) {
  RESULT_TRY(const std::optional<ScalarValue> value, scalar(doc, obj, key));
  if (!value) return std::optional<std::int64_t>{};
  return value->as_i64();
}

CrdtResult<std::optional<std::string>> get_str(const ::crdt::Document& doc, ::crdt::ObjId obj,
                                               std::string_view key) {
  RESULT_TRY(const std::optional<ScalarValue> value, scalar(doc, obj, key));
  // as_str gives a null pointer for a scalar that is not a string. The text is copied out because
  // `value` ends with this call.
  if (!value || value->as_str() == nullptr) return std::optional<std::string>{};
  return std::optional<std::string>(*value->as_str());
}

CrdtResult<std::optional<::crdt::ObjId>> get_map(const ::crdt::Document& doc, ::crdt::ObjId obj,
                                                 std::string_view key) {
  return object_of(doc, obj, key, ::crdt::ObjType::map);
}

CrdtResult<std::optional<std::string>> get_text(const ::crdt::Document& doc, ::crdt::ObjId obj,
                                                std::string_view key) {
  RESULT_TRY(const std::optional<::crdt::ObjId> text, object_of(doc, obj, key, ::crdt::ObjType::text));
  if (!text) return std::optional<std::string>{};
  RESULT_TRY(std::string content, doc.text(*text));
  return std::optional<std::string>(std::move(content));
}

CrdtResult<void> set_timestamp(::crdt::Document& doc, ::crdt::ObjId obj, std::string_view key,
                               std::optional<std::int64_t> value) {
  RESULT_TRY(const std::optional<std::int64_t> current, get_timestamp(doc, obj, key));
  // The Timestamp wrapper fixes the stored kind: a bare integer would read back as absent through
  // get_timestamp, and the next set would write again.
  return write_scalar(doc, obj, key, current, value,
                      [](std::int64_t v) { return ScalarValue(::crdt::Timestamp{v}); });
}

CrdtResult<void> set_i64(::crdt::Document& doc, ::crdt::ObjId obj, std::string_view key,
                         std::optional<std::int64_t> value) {
  RESULT_TRY(const std::optional<std::int64_t> current, get_i64(doc, obj, key));
  return write_scalar(doc, obj, key, current, value, [](std::int64_t v) { return ScalarValue(v); });
}

CrdtResult<void> set_str(::crdt::Document& doc, ::crdt::ObjId obj, std::string_view key,
                         std::optional<std::string_view> value) {
  RESULT_TRY(const std::optional<std::string> stored, get_str(doc, obj, key));
  // The view points into `stored`, which therefore has to stay alive until write_scalar has
  // compared the two.
  const std::optional<std::string_view> current =
      stored ? std::optional<std::string_view>(*stored) : std::nullopt;
  return write_scalar(doc, obj, key, current, value,
                      [](std::string_view v) { return ScalarValue(std::string(v)); });
}

CrdtResult<void> set_text(::crdt::Document& doc, ::crdt::ObjId obj, std::string_view key,
                          std::string_view text) {
  // Finding the existing object matters: edits made to one shared object can merge, whereas a new
  // object would replace it.
  RESULT_TRY(std::optional<::crdt::ObjId> existing, object_of(doc, obj, key, ::crdt::ObjType::text));
  if (!existing) {
    RESULT_TRY(const ::crdt::ObjId made, doc.put_object(obj, key, ::crdt::ObjType::text));
    existing = made;
  }
  // An object made just above reads as empty, so setting "" on an absent key ends here with the
  // creation as its only operation.
  RESULT_TRY(const std::string current, doc.text(*existing));
  if (current == text) return {};
  return doc.update_text(*existing, text);
}

}  // namespace foundation::crdt
