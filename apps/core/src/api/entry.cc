// The library's entry points. Nothing thrown crosses them: every failure is a frame.
#include <malloc.h>

#include <cstdlib>
#include <new>

#include "api/dispatch.h"
#include "api/functions.h"
#include "api/library.h"
#include "interop/state/frame.h"

namespace core_api {

namespace {

// A register's listings, to-do list and exports build and drop tens of MiB of small
// blocks per call. By default the allocator hands the freed top of each worker's heap
// back to the system after every such call and takes it again, a page fault per 4 KiB,
// on the next: over half the to-do list's time. The heap keeps up to 64 MiB free per
// thread instead, and blocks up to 32 MiB (the most it allows) come from it rather than
// from mappings of their own. The pool's threads share one heap: a call lands on any of
// them, and a heap of each would be warm only for the calls its thread happened to run
// before (and would keep 64 MiB each). Locking gives every free page back all the same
// (the session's end trims the heap), and with them the plaintext they held.
void keep_freed_heap() {
  (void)mallopt(M_MMAP_THRESHOLD, 32 << 20);
  (void)mallopt(M_TRIM_THRESHOLD, 64 << 20);
  (void)mallopt(M_ARENA_MAX, 1);
}

}  // namespace

interop::Frame& process_frame() {
  // Never destroyed: the pool's threads may still run while the process exits.
  static interop::Frame* const frame = [] {
    keep_freed_heap();
    return new interop::Frame(interop::Frame::Options{&make_app_config, 0});
  }();
  return *frame;
}

}  // namespace core_api

extern "C" {

typedef struct {
  std::uint8_t* ptr;
  std::uint32_t cap;
} TallisBuffer;

TALLIS_EXPORT std::uint32_t tallis_content_hash(void) { return api::kContentHash; }

TALLIS_EXPORT void tallis_runtime_setup(void* ui_data, bool (*post)(void* ui_data, std::int64_t port,
                                                                    std::uint8_t* bytes, std::uint32_t len)) {
  try {
    core_api::process_frame().set_post(ui_data, post);
  } catch (...) {
  }
}

TALLIS_EXPORT TallisBuffer tallis_buffer_new(std::uint32_t len) {
  std::uint8_t* ptr = api::grow_buffer(nullptr, 0, 0, len);
  return TallisBuffer{ptr, ptr ? len : 0};
}

TALLIS_EXPORT TallisBuffer tallis_buffer_resize(std::uint8_t* ptr, std::uint32_t old_len,
                                                std::uint32_t new_len) {
  std::uint8_t* grown = api::grow_buffer(ptr, old_len, old_len, new_len);
  // On failure the old buffer stays the caller's, unchanged.
  if (!grown) return TallisBuffer{nullptr, 0};
  return TallisBuffer{grown, new_len};
}

TALLIS_EXPORT void tallis_buffer_free(std::uint8_t* ptr, std::uint32_t cap) { api::free_buffer(ptr, cap); }

TALLIS_EXPORT void tallis_dispatch_async(std::uint32_t fn, std::int64_t port, std::uint8_t* ptr,
                                         std::uint32_t cap, std::uint32_t len) {
  try {
    core_api::dispatch_async(core_api::process_frame(), fn, port, ptr, cap, len);
  } catch (...) {
    // Only exhausted memory gets here; nothing more can be sent.
  }
}

TALLIS_EXPORT TallisReply tallis_dispatch_sync(std::uint32_t fn, std::uint8_t* ptr, std::uint32_t cap,
                                               std::uint32_t len) {
  try {
    return core_api::dispatch_sync(core_api::process_frame(), fn, ptr, cap, len);
  } catch (...) {
    return TallisReply{nullptr, 0};
  }
}

TALLIS_EXPORT void tallis_reply_free(TallisReply reply) { api::free_buffer(reply.ptr, reply.len); }

}  // extern "C"
