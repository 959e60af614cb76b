/*
 * Puts a SQLite VFS in front of the default one, which counts changing calls, fails them on demand
 * and keeps enough old bytes to undo unsynced changes. Writes and truncations first pass the
 * failure check, then save what they are about to overwrite, then reach the real file; a sync
 * drops those saved bytes instead of flushing. A power cut plays the remaining ones back into the
 * files by path. The state is shared by the whole process and guarded by one mutex, so arming
 * affects every open connection. The expected order is install, arm, work, close the connections,
 * power cut.
 */
#include "foundation/storage/tests/failing_file_system.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace foundation::storage::testing {
namespace {

struct Undo {
  sqlite3_int64 offset;
  std::vector<std::uint8_t> old_bytes;
};

// What must be put back in one file at a power cut.
struct Unsynced {
  // Undo records restore overwritten or cut-off bytes; this size removes what was appended since
  // the last sync.
  sqlite3_int64 synced_size = 0;
  std::vector<Undo> undo;
};

struct State {
  std::mutex mutex;
  bool armed = false;
  bool failed = false;
  // Changing operations left until the failing one, which is itself counted: 1 means the next one
  // fails.
  int countdown = 0;
  std::map<std::string, Unsynced> files;
};

State& state() {
  static State s;
  return s;
}

// Set once during install, before the shim is registered, and used by every forwarding call.
sqlite3_vfs* real_vfs = nullptr;

struct ShimFile {
  // Must stay the first member: SQLite passes a pointer to it, and the shim functions cast that
  // pointer to ShimFile.
  sqlite3_file base;
  // Points into the same allocation, just past this struct, so it is never freed separately.
  sqlite3_file* real;
  // Empty for a file opened without a name; such a file is not tracked.
  std::string path;
};

sqlite3_file* real_of(sqlite3_file* file) { return reinterpret_cast<ShimFile*>(file)->real; }

// Whether the next changing operation fails; counts it.
bool next_fails() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (!s.armed) return false;
  if (s.failed) return true;
  // With a countdown of 3, two calls bring it to 2 and 1 and pass, and the third brings it to 0
  // and fails. After that the failed flag answers before the counter is touched.
  if (--s.countdown > 0) return false;
  s.failed = true;
  return true;
}

// Unlike next_fails, this leaves the countdown alone, so reads don't shift which operation fails.
bool has_failed() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.armed && s.failed;
}

// The tracking record of a file, created with the file's present size as the synced size.
Unsynced* tracked(ShimFile* file) {
  // The caller must hold the mutex, and must call this before changing the file, or the changed
  // size would be recorded as the synced one.
  State& s = state();
  if (!s.armed || file->path.empty()) return nullptr;
  auto found = s.files.find(file->path);
  if (found == s.files.end()) {
    sqlite3_int64 size = 0;
    file->real->pMethods->xFileSize(file->real, &size);
    found = s.files.emplace(file->path, Unsynced{size, {}}).first;
  }
  return &found->second;
}

// Keeps the bytes of [offset, offset + length) that existed when last synced.
void remember(ShimFile* file, sqlite3_int64 offset, sqlite3_int64 length) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  Unsynced* unsynced = tracked(file);
  if (unsynced == nullptr) return;
  sqlite3_int64 size = 0;
  file->real->pMethods->xFileSize(file->real, &size);
  // Only bytes that exist can be saved. Writing 4096 bytes at 8192 in a file of 10000 bytes saves
  // 8192 to 10000; the growth is undone by the size alone. A write starting at or past the end
  // saves nothing.
  const sqlite3_int64 end = std::min(offset + length, size);
  if (end <= offset) return;
  Undo undo{offset, std::vector<std::uint8_t>(static_cast<std::size_t>(end - offset))};
  file->real->pMethods->xRead(file->real, undo.old_bytes.data(), static_cast<int>(undo.old_bytes.size()), offset);
  unsynced->undo.push_back(std::move(undo));
}

int shim_close(sqlite3_file* file) {
  auto* shim = reinterpret_cast<ShimFile*>(file);
  const int rc = shim->real->pMethods->xClose(shim->real);
  // The object was built with placement new in memory SQLite owns, so it is destroyed here but not
  // freed.
  shim->~ShimFile();
  return rc;
}
int shim_read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  if (has_failed()) return SQLITE_IOERR_READ;
  return real_of(file)->pMethods->xRead(real_of(file), buffer, amount, offset);
}
int shim_write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  // The check takes and releases the mutex itself; it isn't recursive, so this cannot be called
  // while holding it.
  if (next_fails()) return SQLITE_IOERR_WRITE;
  remember(reinterpret_cast<ShimFile*>(file), offset, amount);
  return real_of(file)->pMethods->xWrite(real_of(file), buffer, amount, offset);
}
int shim_truncate(sqlite3_file* file, sqlite3_int64 size) {
  if (next_fails()) return SQLITE_IOERR_TRUNCATE;
  // The huge length means "to the end of the file", since remember clamps it to the current size.
  remember(reinterpret_cast<ShimFile*>(file), size, std::numeric_limits<int>::max());
  return real_of(file)->pMethods->xTruncate(real_of(file), size);
}
int shim_sync(sqlite3_file* file, int) {
  if (next_fails()) return SQLITE_IOERR_FSYNC;
  // Power cuts are simulated from the undo records, so the real disk is never flushed:
  // tests that cut the power at every step of an operation stay fast.
  auto* shim = reinterpret_cast<ShimFile*>(file);
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (Unsynced* unsynced = tracked(shim)) {
    // Current contents become the new baseline: a later power cut returns to this point rather
    // than to the moment of arming.
    unsynced->undo.clear();
    shim->real->pMethods->xFileSize(shim->real, &unsynced->synced_size);
  }
  return SQLITE_OK;
}
int shim_file_size(sqlite3_file* file, sqlite3_int64* size) {
  return real_of(file)->pMethods->xFileSize(real_of(file), size);
}
int shim_lock(sqlite3_file* file, int level) { return real_of(file)->pMethods->xLock(real_of(file), level); }
int shim_unlock(sqlite3_file* file, int level) { return real_of(file)->pMethods->xUnlock(real_of(file), level); }
int shim_check_reserved(sqlite3_file* file, int* out) {
  return real_of(file)->pMethods->xCheckReservedLock(real_of(file), out);
}
int shim_file_control(sqlite3_file* file, int op, void* arg) {
  return real_of(file)->pMethods->xFileControl(real_of(file), op, arg);
}
int shim_sector_size(sqlite3_file* file) { return real_of(file)->pMethods->xSectorSize(real_of(file)); }
int shim_device(sqlite3_file* file) { return real_of(file)->pMethods->xDeviceCharacteristics(real_of(file)); }
int shim_shm_map(sqlite3_file* file, int page, int size, int extend, void volatile** out) {
  return real_of(file)->pMethods->xShmMap(real_of(file), page, size, extend, out);
}
int shim_shm_lock(sqlite3_file* file, int offset, int n, int flags) {
  return real_of(file)->pMethods->xShmLock(real_of(file), offset, n, flags);
}
void shim_shm_barrier(sqlite3_file* file) { real_of(file)->pMethods->xShmBarrier(real_of(file)); }
int shim_shm_unmap(sqlite3_file* file, int remove) {
  return real_of(file)->pMethods->xShmUnmap(real_of(file), remove);
}

// Version 2: shared memory, but no memory-mapped reads, so every read comes through here.
const sqlite3_io_methods kMethods = {
    2,           shim_close,         shim_read,           shim_write,       shim_truncate,
    shim_sync,   shim_file_size,     shim_lock,           shim_unlock,      shim_check_reserved,
    shim_file_control, shim_sector_size, shim_device,     shim_shm_map,     shim_shm_lock,
    shim_shm_barrier,  shim_shm_unmap,   nullptr,         nullptr,
};

int vfs_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  // SQLite allocates szOsFile bytes, which install sizes for this struct plus the real VFS's file
  // object right behind it.
  auto* shim = new (file) ShimFile{{nullptr}, reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + sizeof(ShimFile)),
                                   name != nullptr ? std::string(name) : std::string()};
  const int rc = real_vfs->xOpen(real_vfs, name, shim->real, flags, out_flags);
  if (rc != SQLITE_OK) {
    shim->~ShimFile();
    // SQLite calls xClose even after a failed open if the methods pointer is set, so it is cleared
    // once the shim is destroyed.
    file->pMethods = nullptr;
    return rc;
  }
  shim->base.pMethods = &kMethods;
  return rc;
}
int vfs_delete(sqlite3_vfs*, const char* name, int sync_dir) {
  if (next_fails()) return SQLITE_IOERR_DELETE;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Drops the old bytes with the file, so they can't be written into a new file that later takes
    // the same name.
    s.files.erase(name);
  }
  return real_vfs->xDelete(real_vfs, name, sync_dir);
}
int vfs_access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return real_vfs->xAccess(real_vfs, name, flags, out);
}
int vfs_full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return real_vfs->xFullPathname(real_vfs, name, size, out);
}
void* vfs_dl_open(sqlite3_vfs*, const char* name) { return real_vfs->xDlOpen(real_vfs, name); }
void vfs_dl_error(sqlite3_vfs*, int size, char* out) { real_vfs->xDlError(real_vfs, size, out); }
void (*vfs_dl_sym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
  return real_vfs->xDlSym(real_vfs, handle, symbol);
}
void vfs_dl_close(sqlite3_vfs*, void* handle) { real_vfs->xDlClose(real_vfs, handle); }
int vfs_randomness(sqlite3_vfs*, int size, char* out) { return real_vfs->xRandomness(real_vfs, size, out); }
int vfs_sleep(sqlite3_vfs*, int micros) { return real_vfs->xSleep(real_vfs, micros); }
int vfs_current_time(sqlite3_vfs*, double* out) { return real_vfs->xCurrentTime(real_vfs, out); }
int vfs_last_error(sqlite3_vfs*, int size, char* out) { return real_vfs->xGetLastError(real_vfs, size, out); }
int vfs_current_time64(sqlite3_vfs*, sqlite3_int64* out) { return real_vfs->xCurrentTimeInt64(real_vfs, out); }

}  // namespace

FailingFileSystem& FailingFileSystem::install() {
  static FailingFileSystem system;
  static sqlite3_vfs vfs = [] {
    // Must run before registration; afterwards the default VFS would be the shim itself and every
    // call would recurse.
    real_vfs = sqlite3_vfs_find(nullptr);
    sqlite3_vfs made{};
    made.iVersion = 2;
    made.szOsFile = static_cast<int>(sizeof(ShimFile)) + real_vfs->szOsFile;
    made.mxPathname = real_vfs->mxPathname;
    made.zName = "failing";
    made.xOpen = vfs_open;
    made.xDelete = vfs_delete;
    made.xAccess = vfs_access;
    made.xFullPathname = vfs_full_pathname;
    made.xDlOpen = vfs_dl_open;
    made.xDlError = vfs_dl_error;
    made.xDlSym = vfs_dl_sym;
    made.xDlClose = vfs_dl_close;
    made.xRandomness = vfs_randomness;
    made.xSleep = vfs_sleep;
    made.xCurrentTime = vfs_current_time;
    made.xGetLastError = vfs_last_error;
    made.xCurrentTimeInt64 = vfs_current_time64;
    return made;
  }();
  // SQLite keeps the pointer, hence the static VFS object. The 1 makes it the default, so
  // connections that name no VFS go through it.
  static const int registered = sqlite3_vfs_register(&vfs, 1);
  if (registered != SQLITE_OK) std::abort();
  return system;
}

void FailingFileSystem::arm(int fail_at) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.armed = true;
  s.failed = false;
  s.countdown = fail_at;
  // Whatever the files hold now counts as synced, even if written moments earlier.
  s.files.clear();
}

void FailingFileSystem::fail_now() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Takes effect only while armed, since both checks test that flag first; a later arm clears it.
  s.failed = true;
}

bool FailingFileSystem::failed() const { return has_failed(); }

void FailingFileSystem::power_cut() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  for (auto& [path, unsynced] : s.files) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    // A file that can't be opened, such as one no longer there, is skipped and not created.
    if (fd < 0) continue;
    // Newest first, so the oldest bytes win. If a byte went from A to B to C, the records hold A
    // then B; replaying B and then A ends at A.
    for (auto undo = unsynced.undo.rbegin(); undo != unsynced.undo.rend(); ++undo) {
      if (::pwrite(fd, undo->old_bytes.data(), undo->old_bytes.size(), undo->offset) < 0) std::abort();
    }
    // Runs after the replay, which may have regrown a truncated file, and cuts off anything
    // appended since the last sync.
    if (::ftruncate(fd, unsynced.synced_size) != 0) std::abort();
    ::close(fd);
  }
  s.files.clear();
  s.armed = false;
  s.failed = false;
}

}  // namespace foundation::storage::testing
