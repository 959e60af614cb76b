/*
 * Copies visible values between documents as fresh writes, so the target gets the content without
 * the source's operations. copy_entry runs the copy from a stack of pending places: item_at reads
 * a value, put_scalar or put_object writes it, and an object's children are pushed with the newly
 * made object as their destination. writer only reads, telling which operation stands behind a
 * root key.
 */
#include "foundation/crdt/rebuild.h"

#include <utility>
#include <vector>

namespace foundation::crdt {

namespace {

CrdtResult<std::optional<::crdt::Item>> item_at(const ::crdt::Document& doc, ::crdt::ObjId obj,
                                                const Property& property) {
  if (const auto* key = std::get_if<std::string>(&property)) return doc.get(obj, *key);
  return doc.get(obj, std::get<std::size_t>(property));
}

// A map key is overwritten but a list index is inserted, so list elements have to arrive in rising
// order, starting from an empty list.
CrdtResult<void> put_scalar(::crdt::Document& target, ::crdt::ObjId obj, const Property& property,
                            ::crdt::ScalarValue value) {
  if (const auto* key = std::get_if<std::string>(&property)) return target.put(obj, *key, std::move(value));
  return target.insert(obj, std::get<std::size_t>(property), std::move(value));
}

}  // namespace

CrdtResult<std::optional<WriterId>> writer(const ::crdt::Document& doc, std::string_view key) {
  RESULT_TRY(const std::optional<::crdt::Item> item, doc.get(::crdt::kRoot, key));
  // An absent key is a success without a writer, not an error.
  if (!item) return std::optional<WriterId>{};
  return std::optional<WriterId>(WriterId{doc.actor_bytes(item->op.actor), item->op.counter});
}

CrdtResult<::crdt::ObjId> put_object(::crdt::Document& target, ::crdt::ObjId obj, const Property& property,
                                     ::crdt::ObjType kind) {
  if (const auto* key = std::get_if<std::string>(&property)) return target.put_object(obj, *key, kind);
  return target.insert_object(obj, std::get<std::size_t>(property), kind);
}

CrdtResult<void> copy_entry(const ::crdt::Document& source, ::crdt::ObjId source_obj,
                            ::crdt::Document& target, ::crdt::ObjId target_obj, const Property& property) {
  // Depth first through an explicit stack, children pushed last first: the same writes in
  // the same order as a recursive walk, while a peer's deeply nested data cannot exhaust
  // the call stack.
  struct Copy {
    ::crdt::ObjId from;
    ::crdt::ObjId to;
    Property property;
  };
  std::vector<Copy> pending{{source_obj, target_obj, property}};
  while (!pending.empty()) {
    // Moved out before the pop destroys it; the pushes below may also reallocate the stack, so a
    // reference would not last.
    Copy step = std::move(pending.back());
    pending.pop_back();
    RESULT_TRY(std::optional<::crdt::Item> item, item_at(source, step.from, step.property));
    // Nothing at the property means nothing to copy: the target stays as it is and the call still
    // succeeds.
    if (!item) continue;
    if (auto* value = std::get_if<::crdt::ScalarValue>(&item->value)) {
      RESULT_TRY_VOID(put_scalar(target, step.to, step.property, std::move(*value)));
      continue;
    }
    const auto object = std::get<::crdt::ObjectValue>(item->value);
    RESULT_TRY(const ::crdt::ObjId made, put_object(target, step.to, step.property, object.type));
    switch (object.type) {
      case ::crdt::ObjType::list: {
        RESULT_TRY(const std::size_t length, source.length(object.id));
        // A list of three pushes 2, 1, 0 and so pops 0, 1, 2, each insert landing at the end of
        // the new list. An empty list pushes nothing.
        for (std::size_t index = length; index-- > 0;) pending.push_back({object.id, made, Property(index)});
        break;
      }
      case ::crdt::ObjType::text: {
        // Text goes over as one string in one splice, so its characters never reach the stack.
        RESULT_TRY(const std::string text, source.text(object.id));
        RESULT_TRY_VOID(target.splice_text(made, 0, 0, text));
        break;
      }
      case ::crdt::ObjType::map:
      case ::crdt::ObjType::table: {
        RESULT_TRY(std::vector<std::string> keys, source.keys(object.id));
        for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
          pending.push_back({object.id, made, Property(std::move(*key))});
        }
        break;
      }
    }
  }
  return {};
}

}  // namespace foundation::crdt
