// The small conversions between a screen's form controls and the records they edit: days
// between Qt and the core, an optional choice as a segment value, and the writes of a
// refresh that never fight the user's typing nor report themselves back as edits.
#pragma once

#include <QtCore/qdatetime.h>
#include <QtCore/qobject.h>
#include <QtCore/qvariant.h>
#include <QtWidgets/qsizepolicy.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "api/records.h"
#include "design_system/selection.h"

namespace client::procedure_log {

inline std::optional<QDate> toQDate(const std::optional<api::CalendarDate>& day) {
  if (!day) return std::nullopt;
  const QDate date(day->year, static_cast<int>(day->month), static_cast<int>(day->day));
  return date.isValid() ? std::optional(date) : std::nullopt;
}

inline api::CalendarDate toDay(const QDate& date) {
  return {date.year(), static_cast<std::uint32_t>(date.month()), static_cast<std::uint32_t>(date.day())};
}

template <class E>
QVariant choiceOf(const std::optional<E>& value) {
  return value ? QVariant(static_cast<int>(*value)) : QVariant();
}

template <class E>
std::optional<E> enumOf(const QVariant& value) {
  return value.isValid() ? std::optional(static_cast<E>(value.toInt())) : std::nullopt;
}

// Only a value that differs, without the control reporting it back as an edit (a bound
// field also leaves its text alone while focused).
template <class Input, class Value>
void showValue(Input* field, const Value& value) {
  if (field->value() == value) return;
  const QSignalBlocker quiet(field);
  field->setValue(value);
}

inline SegmentedChoice* segments(const QString& label, std::vector<SegmentOption> options, QWidget* parent = nullptr) {
  auto* choice = new SegmentedChoice(label, parent);
  choice->setOptions(options);
  choice->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  return choice;
}

}  // namespace client::procedure_log
