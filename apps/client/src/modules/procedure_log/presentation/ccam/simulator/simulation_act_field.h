// The simulator's field that adds acts: typing searches the CCAM at the simulation's
// tariff date and lists the acts under (or over) the field, each with its tariff, "Déjà
// ajouté" for an act simulated once, and none simulated twice. Picking one (a click, or
// Enter on the highlighted one) hands its code and label to the owner, empties the field
// and keeps the focus there for the next act. Searches are numbered: only the answer for
// the field's current text is listed, so a slow answer for an older text never lists
// acts that do not match what the field shows.
#pragma once

#include <QtCore/qstring.h>
#include <QtWidgets/qwidget.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "api/client.h"
#include "api/records.h"
#include "client_foundation/platform/core_reply.h"
#include "design_system/forms.h"

namespace client::procedure_log {

class FieldOptions;

class SimulationActField : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kLimit = 12;
  using Search = std::function<void(const QString& query, std::uint32_t limit, const api::CalendarDate& date,
                                    QObject* context, Reply<std::vector<api::ReferenceAct>> done)>;
  struct Actions {
    Search search;
    std::function<api::CalendarDate()> date;
    // How many times the simulation holds a code.
    std::function<int(const QString& code)> countOf;
    std::function<void(const QString& code, const QString& label)> onAdd;
  };

  explicit SimulationActField(Actions actions, QWidget* parent = nullptr);

  // Lists the options for the field's text again (a new search).
  void refreshOptions();
  const std::vector<SelectOption>& options() const;
  void pick(SelectOption option);

  SearchField* field() const { return field_; }
  SelectOptionsView* list() const;

 private:
  Actions actions_;
  SearchField* field_;
  FieldOptions* options_;
  std::uint64_t search_ = 0;
};

}  // namespace client::procedure_log
