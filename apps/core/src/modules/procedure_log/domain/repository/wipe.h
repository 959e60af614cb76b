// Zeroing the texts that a kept copy of the register holds (patient names, notes, payment
// references, labels and codes) before its memory goes back to the allocator, so that a
// locked process's freed heap does not keep them.
#pragma once

#include <string.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "modules/procedure_log/domain/catalog/catalog.h"
#include "modules/procedure_log/domain/entry/entry.h"

namespace procedure_log::domain {

// Every byte the text owns, its spare capacity included; the text keeps its size, all zero.
inline void wipe_text(std::string& text) noexcept { explicit_bzero(text.data(), text.capacity()); }

inline void wipe_texts(entry::ProcedureContent& content) noexcept {
  wipe_text(content.patient_last_name);
  wipe_text(content.patient_first_name);
  wipe_text(content.clinical.notes);
  for (auto& code : content.billing.dismissed_suggestions) wipe_text(code);
  for (auto& payment : content.payment.payments) wipe_text(payment.reference);
  wipe_text(content.adverse_event.description);
  wipe_text(content.follow_up.follow_up_notes);
}

inline void wipe_texts(entry::ProcedureEntry& entry) noexcept { wipe_texts(entry.content); }

template <class T>
void wipe_texts(std::vector<T>& items) noexcept {
  for (T& item : items) wipe_texts(item);
}

// Zeroes the texts of what it watches (an entry, a list) however the scope is left: one
// left half made, when memory ran out or a read failed part-way, goes like a whole one.
// What was moved out is not there any more.
template <class T>
class WipedOnExit {
 public:
  explicit WipedOnExit(T& watched) : watched_(watched) {}
  WipedOnExit(const WipedOnExit&) = delete;
  WipedOnExit& operator=(const WipedOnExit&) = delete;
  ~WipedOnExit() { wipe_texts(watched_); }

 private:
  T& watched_;
};

// A copy of `from` that, should memory run out part-way, zeroes every text it had copied:
// each text's room is taken first, empty, so that copying the entry over it fills that room
// and frees nothing a text was in.
inline entry::ProcedureEntry wiping_copy(const entry::ProcedureEntry& from) {
  entry::ProcedureEntry to;
  const entry::ProcedureContent& source = from.content;
  entry::ProcedureContent& room = to.content;
  try {
    room.patient_last_name.reserve(source.patient_last_name.size());
    room.patient_first_name.reserve(source.patient_first_name.size());
    room.clinical.notes.reserve(source.clinical.notes.size());
    room.billing.dismissed_suggestions.resize(source.billing.dismissed_suggestions.size());
    for (std::size_t i = 0; i < source.billing.dismissed_suggestions.size(); ++i)
      room.billing.dismissed_suggestions[i].reserve(source.billing.dismissed_suggestions[i].size());
    room.payment.payments.resize(source.payment.payments.size());
    for (std::size_t i = 0; i < source.payment.payments.size(); ++i)
      room.payment.payments[i].reference.reserve(source.payment.payments[i].reference.size());
    room.adverse_event.description.reserve(source.adverse_event.description.size());
    room.follow_up.follow_up_notes.reserve(source.follow_up.follow_up_notes.size());
    to = from;
  } catch (...) {
    wipe_texts(to);
    throw;
  }
  return to;
}

inline void wipe_texts(catalog::CatalogItem& item) noexcept {
  wipe_text(item.label);
  if (item.code) wipe_text(*item.code);
}

}  // namespace procedure_log::domain
