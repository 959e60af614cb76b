/*
 * Turns a period selection into chips, date fields and an error line. Clicks and typed dates go
 * out through the owner's callbacks without touching the stored selection; the display follows
 * when the owner calls setSelection(). Chips are replaced whenever the preset moves, so their
 * place in the Tab order is worked out again each time.
 */
#include "modules/procedure_log/presentation/period/period_picker.h"

#include <QtWidgets/qboxlayout.h>

#include <algorithm>
#include <utility>

#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/selection.h"
#include "modules/procedure_log/presentation/labels/procedure_log_labels.h"

namespace client::procedure_log {

namespace {

// A day that does not exist, such as 31 February 2025, gives none, just as a missing one does.
std::optional<QDate> shown(const std::optional<api::CalendarDate>& day) {
  if (!day) return std::nullopt;
  const QDate date(day->year, static_cast<int>(day->month), static_cast<int>(day->day));
  if (!date.isValid()) return std::nullopt;
  return date;
}

}  // namespace

PeriodPicker::PeriodPicker(const PeriodSelection& selection, Actions actions, bool stacked, QWidget* parent)
    : QWidget(parent), selection_(selection), actions_(std::move(actions)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  chipBox_ = new QWidget(this);
  // showChips() casts this layout back to WrapLayout without a check, so the box must keep that
  // type.
  new WrapLayout(chipBox_, dp(8), dp(8));
  column->addWidget(chipBox_);
  column->addSpacing(dp(16));

  start_ = new DateInput(shown(selection.start), false, this);
  end_ = new DateInput(shown(selection.end), false, this);
  connect(start_, &DateInput::changed, this, [this](std::optional<QDate> date) {
    if (actions_.start) actions_.start(date);
  });
  connect(end_, &DateInput::changed, this, [this](std::optional<QDate> date) {
    if (actions_.end) actions_.end(date);
  });
  auto* startField = new LabeledField(QStringLiteral("Date de début"), start_, false, {}, this);
  auto* endField = new LabeledField(QStringLiteral("Date de fin"), end_, false, {}, this);
  QBoxLayout* fields = stacked ? static_cast<QBoxLayout*>(new QVBoxLayout) : new QHBoxLayout;
  fields->setSpacing(dp(12));
  if (stacked) {
    fields->addWidget(startField);
    fields->addWidget(endField);
  } else {
    fields->addWidget(startField, 1, Qt::AlignTop);
    fields->addWidget(endField, 1, Qt::AlignTop);
  }
  column->addLayout(fields);

  error_ = new InlineNotice(QStringLiteral("La date de fin ne peut pas être antérieure à la date de début."),
                            NoticeTone::danger, this);
  error_->setLiveRegion(true);
  column->addSpacing(dp(8));
  column->addWidget(error_);

  // Comes after the date fields are made, because it arranges the Tab order around their line
  // edits.
  showChips();
  error_->setVisible(selection_.invalid());
}

// Relies on chips_ and kPresets sharing their indexes. The pointer holds only until the preset
// next moves, when showChips() replaces the chips.
AppChip* PeriodPicker::chip(api::TimeframePreset preset) const {
  for (std::size_t i = 0; i < kPresets.size(); ++i)
    if (kPresets[i] == preset) return chips_[i];
  return nullptr;
}

void PeriodPicker::setSelection(const PeriodSelection& selection) {
  // Compared before selection_ is overwritten; a change of dates alone leaves the chips in place.
  const bool presetMoved = selection.preset != selection_.preset;
  selection_ = selection;
  if (presetMoved) showChips();
  start_->setValue(shown(selection.start));
  end_->setValue(shown(selection.end));
  error_->setVisible(selection_.invalid());
}

// A chip's selected look is part of its content: the four are made again when the preset
// moves, the one that had the focus keeping it.
void PeriodPicker::showChips() {
  auto* wrap = static_cast<WrapLayout*>(chipBox_->layout());
  std::optional<std::size_t> focused;
  for (std::size_t i = 0; i < chips_.size(); ++i) {
    if (chips_[i] == nullptr) continue;
    if (chips_[i]->hasFocus()) focused = i;
    wrap->removeWidget(chips_[i]);
    // Deletion waits for the event loop because this can run inside the chip's own clicked signal,
    // when the owner answers it with setSelection().
    chips_[i]->deleteLater();
    chips_[i]->hide();
  }
  const ProcedureLogLabels labels = ProcedureLogLabels::of();
  for (std::size_t i = 0; i < kPresets.size(); ++i) {
    const api::TimeframePreset preset = kPresets[i];
    ChipContent content;
    content.label = labels.timeframe(preset);
    // A custom period has no preset, so the comparison fails for all four and no chip is selected.
    content.selected = selection_.preset == preset;
    auto* chip = new AppChip(content, chipBox_);
    connect(chip, &QAbstractButton::clicked, this, [this, preset] {
      if (actions_.preset) actions_.preset(preset);
    });
    wrap->addWidget(chip);
    chips_[i] = chip;
    if (focused == i) chip->setFocus();
  }
  // Made after the date fields, the chips would come after them in Tab order while they
  // stand above: they go in before them, after the stop that precedes the start date.
  QWidget* start = start_->lineEdit();
  QWidget* before = start->previousInFocusChain();
  const auto isChip = [this](QWidget* w) { return std::find(chips_.begin(), chips_.end(), w) != chips_.end(); };
  // The focus chain is a ring, so the walk comes back to the start field when it finds no other
  // stop. The end field is passed over because it belongs after the chips. A replaced chip
  // awaiting deletion is no longer in chips_ and may be the stop found: the new ones then follow
  // it.
  while (before != start && (!(before->focusPolicy() & Qt::TabFocus) || isChip(before) || before == end_->lineEdit()))
    before = before->previousInFocusChain();
  if (before == start) {
    // Nothing before them in the window: the dates follow the chips instead.
    for (std::size_t i = 1; i < chips_.size(); ++i) setTabOrder(chips_[i - 1], chips_[i]);
    setTabOrder(chips_.back(), start);
    setTabOrder(start, end_->lineEdit());
    return;
  }
  QWidget* previous = before;
  for (AppChip* chip : chips_) {
    // Each call moves one chip right behind the previous: X, start, end becomes X, the four chips,
    // start, end.
    setTabOrder(previous, chip);
    previous = chip;
  }
}

}  // namespace client::procedure_log
