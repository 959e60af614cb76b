// Zeroing the texts that a kept copy of the register holds (patient names, notes, payment
// references, labels and codes) before its memory goes back to the allocator, so that a
// locked process's freed heap does not keep them.
#pragma once

#include <string.h>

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

inline void wipe_texts(catalog::CatalogItem& item) noexcept {
  wipe_text(item.label);
  if (item.code) wipe_text(*item.code);
}

}  // namespace procedure_log::domain
