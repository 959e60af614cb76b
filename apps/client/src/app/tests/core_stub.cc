// A core library built from other interface definitions: it reports another hash, and
// every other entry point ends the process, so a test that survives called none.
#include <cstdint>
#include <cstdlib>

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

STUB_EXPORT std::uint32_t tallis_content_hash() { return 0x0BADC0DEu; }
STUB_EXPORT void tallis_runtime_setup(void*, void*) { std::abort(); }
STUB_EXPORT void tallis_buffer_new() { std::abort(); }
STUB_EXPORT void tallis_buffer_resize() { std::abort(); }
STUB_EXPORT void tallis_buffer_free() { std::abort(); }
STUB_EXPORT void tallis_dispatch_async() { std::abort(); }
STUB_EXPORT void tallis_dispatch_sync() { std::abort(); }
STUB_EXPORT void tallis_reply_free() { std::abort(); }
