#include "api/dispatch.h"

#include <execinfo.h>

#include <cstdlib>

#include "interop/errors/errors.h"
#include "interop/state/frame.h"

namespace core_api {

namespace {

// Owns a request buffer until the end of the scope, then wipes and frees it.
class RequestBuffer {
 public:
  RequestBuffer(std::uint8_t* ptr, std::uint32_t cap) : ptr_(ptr), cap_(cap) {}
  RequestBuffer(const RequestBuffer&) = delete;
  RequestBuffer& operator=(const RequestBuffer&) = delete;
  ~RequestBuffer() { release(); }
  void release() {
    api::free_buffer(ptr_, cap_);
    ptr_ = nullptr;
  }

 private:
  std::uint8_t* ptr_;
  std::uint32_t cap_;
};

void fault_frame(api::Writer& w, const std::string& text) {
  w.clear();
  w.put(static_cast<std::uint8_t>(api::Action::fault));
  w.put(text);
}

// Decodes a request; on failure, `fault` says why and no Call is made.
std::unique_ptr<Call> decode(std::uint32_t fn, const std::uint8_t* ptr, std::uint32_t len, std::string& fault) {
  std::unique_ptr<Call> call;
  const Decoder decoder = kDecoders[fn - 1];
  if (!decoder) return call;  // pending: its arguments are not read yet
  api::Reader r(ptr, len);
  // The text is the decoder's own: the caller knows which function it called.
  if (!decoder(r, call)) {
    fault = r.fault();
    call.reset();
  } else if (const std::size_t left = r.remaining(); left != 0) {
    fault = std::to_string(left) + (left == 1 ? " byte" : " bytes") + " left after the arguments";
    call.reset();
  }
  return call;
}

// Runs a call and writes its reply; nothing escapes.
void run(interop::Frame& frame, const api::FunctionInfo& info, Call* call, api::Writer& reply) {
  try {
    if (call) {
      call->run(frame, reply);
    } else {
      auto gates = pass_gates(frame, info.needs);
      if (!gates) return answer_error(reply, gates.error());
      raise_fault(frame, std::string(info.name) + " is not available yet");
    }
    if (!reply.ok()) fault_frame(reply, std::string(info.name) + ": the reply does not fit in a frame");
  } catch (const std::exception& e) {
    fault_frame(reply, e.what());
  } catch (...) {
    fault_frame(reply, std::string(info.name) + ": unknown fault");
  }
}

// Checks what can be checked before decoding; empty when the call may proceed.
std::string refusal(std::uint32_t fn, const std::uint8_t* ptr, std::uint32_t cap, std::uint32_t len, bool sync) {
  if (!ptr && len != 0) return "the data length " + std::to_string(len) + " comes with no buffer";
  if (len > cap)
    return "the data length " + std::to_string(len) + " exceeds the buffer capacity " + std::to_string(cap);
  const auto* info = api::function_info(fn);
  if (!info) return "no function has the number " + std::to_string(fn);
  if (sync != (info->kind == api::CallKind::sync))
    return std::string(info->name) + (sync ? " is not a synchronous function" : " is a synchronous function");
  return {};
}

}  // namespace

void raise_fault(const interop::Frame& frame, const std::string& text) {
  if (!frame.backtraces()) throw Fault(text);
  void* addresses[48];
  const int n = backtrace(addresses, 48);
  std::string full = text + "\nstack backtrace:";
  if (char** symbols = backtrace_symbols(addresses, n)) {
    for (int i = 0; i < n; ++i) full += std::string("\n  ") + symbols[i];
    std::free(symbols);
  }
  throw Fault(full);
}

void answer_empty(api::Writer& w) { w.put(static_cast<std::uint8_t>(api::Action::success)); }

void answer_error(api::Writer& w, const api::CoreError& e) {
  w.put(static_cast<std::uint8_t>(api::Action::error));
  api::put(w, e);
}

Outcome<void> pass_gates(interop::Frame& frame, api::Needs needs) {
  if (needs == api::Needs::app) RESULT_TRY_VOID(with_app(frame));
  if (needs == api::Needs::session) RESULT_TRY_VOID(with_session(frame));
  return {};
}

Outcome<app::App*> with_app(interop::Frame& frame) {
  app::App* app = frame.app();
  if (!app) return result::unexpected(interop::bare(api::CoreErrorCode::notInitialized));
  return app;
}

Outcome<std::shared_ptr<app::Session>> with_session(interop::Frame& frame) {
  RESULT_TRY(app::App * app, with_app(frame));
  auto session = app->session();
  if (!session) return result::unexpected(interop::to_core(session.error()));
  return std::move(*session);
}

void dispatch_async(interop::Frame& frame, std::uint32_t fn, std::int64_t port, std::uint8_t* ptr,
                    std::uint32_t cap, std::uint32_t len) {
  RequestBuffer buffer(ptr, cap);
  auto fail = [&](const std::string& text) {
    api::Writer reply;
    fault_frame(reply, text);
    const std::uint32_t size = reply.size();
    frame.post(port, reply.release(), size);
  };
  if (auto refused = refusal(fn, ptr, cap, len, false); !refused.empty()) return fail(refused);
  const api::FunctionInfo& info = *api::function_info(fn);
  std::string fault;
  std::unique_ptr<Call> call = decode(fn, ptr, len, fault);
  // The request may hold secrets: wiped now, before the job waits in the queue.
  buffer.release();
  if (!fault.empty()) return fail(fault);
  std::shared_ptr<Call> job(std::move(call));
  frame.submit([&frame, &info, job = std::move(job), port]() mutable {
    api::Writer reply;
    run(frame, info, job.get(), reply);
    // The arguments may hold secrets (a backup password): wiped before the answer leaves,
    // not whenever the pool lets go of the job.
    job.reset();
    const std::uint32_t size = reply.size();
    frame.post(port, reply.release(), size);
  });
}

TallisReply dispatch_sync(interop::Frame& frame, std::uint32_t fn, std::uint8_t* ptr, std::uint32_t cap,
                          std::uint32_t len) {
  RequestBuffer buffer(ptr, cap);
  api::Writer reply;
  if (auto refused = refusal(fn, ptr, cap, len, true); !refused.empty()) {
    fault_frame(reply, refused);
  } else {
    const api::FunctionInfo& info = *api::function_info(fn);
    std::string fault;
    std::unique_ptr<Call> call = decode(fn, ptr, len, fault);
    buffer.release();
    if (!fault.empty())
      fault_frame(reply, fault);
    else
      run(frame, info, call.get(), reply);
  }
  const std::uint32_t size = reply.size();
  return TallisReply{reply.release(), size};
}

}  // namespace core_api
