// The journal's column layout as the user changes it: shown at once, then stored as the
// device preference, one write at a time; the last layout always ends up stored and an
// unchanged one is never written. A failed write returns the display to the last stored
// layout.
#pragma once

#include <functional>
#include <vector>

#include "client_foundation/platform/core_reply.h"
#include "modules/procedure_log/data/core_repositories.h"
#include "modules/procedure_log/domain/journal_table_layout.h"
#include "router/change_notifier.h"

namespace client::procedure_log {

class JournalColumnsController : public ChangeNotifier {
  Q_OBJECT

 public:
  explicit JournalColumnsController(JournalLayoutRepository& repository, QObject* parent = nullptr);

  const JournalTableLayout& layout() const { return layout_; }

  // Each change's `done` runs once the resulting layout is stored (at once when nothing
  // changed) or with the failure of the write.
  void resize(JournalTableColumn column, double width, Reply<void> done = {});
  void useAutoWidth(JournalTableColumn column, Reply<void> done = {});
  void toggle(JournalTableColumn column, Reply<void> done = {});
  void reorder(int from, int to, Reply<void> done = {});
  void reset(Reply<void> done = {});
  void apply(const JournalTableLayout& next, Reply<void> done = {});

  bool writing() const { return writing_; }

 private:
  void flush();
  void finish(const api::CallResult<void>& outcome);

  JournalLayoutRepository& repository_;
  JournalTableLayout layout_;
  JournalTableLayout persisted_;
  bool writing_ = false;
  std::vector<Reply<void>> waiting_;
};

}  // namespace client::procedure_log
