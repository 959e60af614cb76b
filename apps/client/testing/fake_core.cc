/*
 * Stands in for the core library inside the test process, giving the client a table of static
 * entry points that forward to the one registered FakeCore. An asynchronous request is decoded,
 * its buffer freed and the call queued; a test later claims it, marks it answered and posts a
 * frame through the function the client handed over at runtime setup. A synchronous request is
 * queued as already answered and replied to at once from the handler map. Where both locks are
 * needed, g_current_mutex is taken first and the instance's mutex_ second.
 */
#include "fake_core.h"

#include <cstdio>
#include <utility>

#include "api/functions.h"
#include "client_foundation/platform/core_adapter.h"

namespace client::testing {

namespace {

// Held for the whole of a forwarded call, so the destructor, which needs it to clear the pointer,
// waits for a call still under way on another thread.
std::mutex g_current_mutex;
FakeCore* g_current = nullptr;  // guarded by g_current_mutex

using ArgsDecoder = std::shared_ptr<const void> (*)(api::Reader&);

// The concrete type is known only here; shared_ptr<const void> hides it yet still destroys the
// right type. Bytes left over after decoding count as a failure, so a mismatch in layout gives
// null rather than half-read arguments.
template <api::Fn F>
std::shared_ptr<const void> decodeArgs(api::Reader& r) {
  auto args = std::make_shared<typename api::FunctionTypes<F>::args>();
  if (!api::get(r, *args) || r.remaining() != 0) return nullptr;
  return args;
}

template <std::size_t... I>
constexpr std::array<ArgsDecoder, api::kFunctionCount> decoders(std::index_sequence<I...>) {
  // Function numbers start at 1: slot 0 decodes function 1, which is why the lookup uses fn - 1.
  return {&decodeArgs<static_cast<api::Fn>(I + 1)>...};
}
constexpr auto kDecoders = decoders(std::make_index_sequence<api::kFunctionCount>());

// A call of `fn` with its arguments decoded (none when they do not decode); the request
// buffer is freed.
std::shared_ptr<FakeCore::Call> decoded(std::uint32_t fn, std::uint8_t* ptr, std::uint32_t cap, std::uint32_t len) {
  auto call = std::make_shared<FakeCore::Call>();
  call->fn = static_cast<api::Fn>(fn);
  // A number out of range leaves args null, just as undecodable bytes do; 0 would otherwise wrap
  // round in fn - 1.
  if (fn >= 1 && fn <= api::kFunctionCount) {
    api::Reader r(ptr, len);
    call->args = kDecoders[fn - 1](r);
  }
  // The reader works on this memory, so it is freed only after decoding, and by its capacity
  // rather than the length used.
  api::free_buffer(ptr, cap);
  return call;
}

}  // namespace

// The library's entry points: plain functions over the current fake core.
struct FakeEntries {
  // Static because contentHash is a plain function pointer with no object behind it. Each
  // constructor sets it again, so a hash chosen by one test does not stay for the next.
  static std::uint32_t hash;

  static std::uint32_t contentHash() { return hash; }
  static void runtimeSetup(void* ui_data, bool (*post)(void*, std::int64_t, std::uint8_t*, std::uint32_t)) {
    std::lock_guard hold(g_current_mutex);
    if (!g_current) return;
    // post() reads the pair under mutex_ alone, so both fields must change under it.
    std::lock_guard inner(g_current->mutex_);
    g_current->ui_data_ = ui_data;
    g_current->post_ = post;
  }
  static TallisBuffer bufferNew(std::uint32_t len) { return TallisBuffer{api::grow_buffer(nullptr, 0, 0, len), len}; }
  static TallisBuffer bufferResize(std::uint8_t* ptr, std::uint32_t old_len, std::uint32_t new_len) {
    std::uint8_t* grown = api::grow_buffer(ptr, old_len, old_len, new_len);
    return grown ? TallisBuffer{grown, new_len} : TallisBuffer{nullptr, 0};
  }
  static void bufferFree(std::uint8_t* ptr, std::uint32_t cap) { api::free_buffer(ptr, cap); }
  static void dispatchAsync(std::uint32_t fn, std::int64_t port, std::uint8_t* ptr, std::uint32_t cap,
                            std::uint32_t len) {
    std::lock_guard hold(g_current_mutex);
    if (g_current) g_current->received(fn, port, ptr, cap, len);
  }
  static TallisReply dispatchSync(std::uint32_t fn, std::uint8_t* ptr, std::uint32_t cap, std::uint32_t len) {
    std::lock_guard hold(g_current_mutex);
    if (!g_current) return TallisReply{nullptr, 0};
    // g_current_mutex stays held while the test's handler runs, so a handler must not call into
    // this library itself.
    auto [bytes, size] = g_current->receivedSync(fn, ptr, cap, len);
    return TallisReply{bytes, size};
  }
  static void replyFree(TallisReply reply) { api::free_buffer(reply.ptr, reply.len); }
};
std::uint32_t FakeEntries::hash = api::kContentHash;

FakeCore::FakeCore(std::uint32_t content_hash) {
  {
    std::lock_guard hold(g_current_mutex);
    if (g_current) ADD_FAILURE() << "one fake core at a time";
    g_current = this;
  }
  FakeEntries::hash = content_hash;
  const api::CoreEntries entries{&FakeEntries::contentHash, &FakeEntries::runtimeSetup, &FakeEntries::bufferNew,
                                 &FakeEntries::bufferResize, &FakeEntries::bufferFree, &FakeEntries::dispatchAsync,
                                 &FakeEntries::dispatchSync, &FakeEntries::replyFree};
  // A library with another hash is refused by the client; tests of that path open it
  // themselves from the same entries.
  auto library = api::CoreLibrary::fromEntries(entries, content_hash);
  // When the entries are refused, library_ stays null and library() returns null.
  if (library) library_ = *library;
}

FakeCore::~FakeCore() {
  // The client goes first, while g_current still points here, so calls it makes during its
  // teardown still find this fake.
  client_.reset();
  if (::testing::Test::HasFailure()) {
    const std::string pending = unanswered();
    if (pending != "none") std::fprintf(stderr, "fake core: unanswered calls: %s\n", pending.c_str());
  }
  std::lock_guard hold(g_current_mutex);
  g_current = nullptr;
}

api::CoreClient& FakeCore::client() {
  if (!client_) client_ = std::make_unique<api::CoreClient>(library_, coreExecutor());
  return *client_;
}

std::string FakeCore::name(api::Fn fn) {
  const api::FunctionInfo* info = api::function_info(static_cast<std::uint32_t>(fn));
  return info ? info->name : "function " + std::to_string(static_cast<std::uint32_t>(fn));
}

// Only the core kind carries a structured error; the other kinds travel as plain text under the
// fault action.
void FakeCore::encodeFailure(api::Writer& reply, const api::CallError& error) {
  if (error.kind == api::CallError::Kind::core) {
    reply.put(static_cast<std::uint8_t>(api::Action::error));
    api::put(reply, error.core);
  } else {
    reply.put(static_cast<std::uint8_t>(api::Action::fault));
    reply.put(error.text);
  }
}

std::shared_ptr<FakeCore::Call> FakeCore::claim(api::Fn fn) {
  std::lock_guard hold(mutex_);
  // Calls are kept in order of arrival, so the first match is the oldest. With two calls of one
  // function queued, successive claims give the first, the second, then null; marking under the
  // same lock keeps a call from being handed out twice.
  for (const auto& call : calls_)
    if (call->fn == fn && !call->taken && !call->answered) {
      call->taken = true;
      return call;
    }
  return nullptr;
}

bool FakeCore::waiting(api::Fn fn) const {
  std::lock_guard hold(mutex_);
  for (const auto& call : calls_)
    if (call->fn == fn && !call->taken && !call->answered) return true;
  return false;
}

std::size_t FakeCore::count(api::Fn fn) const {
  std::lock_guard hold(mutex_);
  std::size_t n = 0;
  for (const auto& call : calls_) n += call->fn == fn ? 1 : 0;
  return n;
}

std::vector<api::Fn> FakeCore::received() const {
  std::lock_guard hold(mutex_);
  std::vector<api::Fn> out;
  for (const auto& call : calls_) out.push_back(call->fn);
  return out;
}

// A call that was taken but not yet answered is still listed here, though waiting() no longer
// reports it.
std::string FakeCore::unanswered() const {
  std::lock_guard hold(mutex_);
  std::string out;
  for (const auto& call : calls_)
    if (!call->answered) out += (out.empty() ? "" : ", ") + name(call->fn);
  return out.empty() ? "none" : out;
}

void FakeCore::markAnswered(Call& call) {
  std::lock_guard hold(mutex_);
  // The failure is only recorded: Pending::finish still posts the second frame. Stream items and
  // ends do not pass through here.
  if (call.answered) ADD_FAILURE() << name(call.fn) << " answered twice";
  call.answered = true;
}

void FakeCore::post(std::int64_t port, api::Writer& frame) {
  void* ui_data = nullptr;
  bool (*poster)(void*, std::int64_t, std::uint8_t*, std::uint32_t) = nullptr;
  {
    // The pair is copied and the lock released before posting, so a post that leads straight to
    // another call does not block on mutex_.
    std::lock_guard hold(mutex_);
    ui_data = ui_data_;
    poster = post_;
  }
  const std::uint32_t size = frame.size();
  std::uint8_t* bytes = frame.release();
  // Before runtime setup there is nobody to take the released bytes, so they are freed here.
  if (!poster) return api::free_buffer(bytes, size);
  poster(ui_data, port, bytes, size);
}

void FakeCore::received(std::uint32_t fn, std::int64_t port, std::uint8_t* ptr, std::uint32_t cap,
                        std::uint32_t len) {
  std::shared_ptr<Call> call = decoded(fn, ptr, cap, len);
  call->port = port;
  if (!call->args) ADD_FAILURE() << "the fake core could not decode a call of " << name(call->fn);
  std::lock_guard hold(mutex_);
  // An undecodable call is queued too, with null args, so it still shows in count() and
  // received().
  calls_.push_back(std::move(call));
}

std::pair<std::uint8_t*, std::uint32_t> FakeCore::receivedSync(std::uint32_t fn, std::uint8_t* ptr,
                                                               std::uint32_t cap, std::uint32_t len) {
  std::shared_ptr<Call> call = decoded(fn, ptr, cap, len);
  // Set before the call is queued, so claim() and unanswered() pass over synchronous calls.
  call->answered = true;
  std::function<void(const void*, api::Writer&)> handler;
  {
    std::lock_guard hold(mutex_);
    calls_.push_back(call);
    // The handler is copied out and runs without mutex_, so it may use count() or even replace
    // itself through handle().
    if (auto it = handlers_.find(call->fn); it != handlers_.end()) handler = it->second;
  }
  api::Writer reply;
  if (!call->args)
    encodeFailure(reply, api::CallError::fault("undecodable arguments"));
  else if (!handler)
    encodeFailure(reply, api::CallError::fault("the fake core has no answer for " + name(call->fn)));
  else
    handler(call->args.get(), reply);
  const std::uint32_t size = reply.size();
  return {reply.release(), size};
}

}  // namespace client::testing
