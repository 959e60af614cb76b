// A file system for tests, installed under SQLite as its default: it passes everything
// through until armed (but never flushes the real disk, since its power cuts are simulated),
// then fails the Nth write, truncation, sync or deletion and every one after it (the disk is
// gone), and on `power_cut` forgets whatever was not synced since it was armed, the way a
// machine that loses power does.
#pragma once

namespace foundation::storage::testing {

class FailingFileSystem {
 public:
  // Installs it once per process and returns it.
  static FailingFileSystem& install();

  // Counts from now: the `fail_at`th changing operation fails, and so does everything after.
  void arm(int fail_at);
  // The disk is gone from now on.
  void fail_now();
  // Whether the armed failure has happened.
  bool failed() const;
  // Reverts every change not synced since `arm`, then passes everything through again.
  // Every connection to the files must be closed first.
  void power_cut();
};

}  // namespace foundation::storage::testing
