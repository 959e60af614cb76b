// The core's end of a stream: the client's port, fed with one success frame per item. The
// sink posts the end-of-stream frame exactly once, when it is dropped: after the stream's
// task ends, or with the call that failed before a task took it.
#pragma once

#include <cstdint>
#include <utility>

#include "api/codec.h"

namespace interop {
class Frame;
}  // namespace interop

namespace core_api {

class Sink {
 public:
  Sink(interop::Frame& frame, std::int64_t port) : frame_(&frame), port_(port) {}
  Sink(Sink&& other) noexcept : frame_(std::exchange(other.frame_, nullptr)), port_(other.port_) {}
  Sink& operator=(Sink&&) = delete;
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  ~Sink();

  // Posts one item; false once the client no longer listens (its port is closed).
  template <class T>
  bool send(const T& item) {
    api::Writer w;
    w.put(static_cast<std::uint8_t>(api::Action::success));
    api::put(w, item);
    return post(w);
  }

 private:
  bool post(api::Writer& frame);

  interop::Frame* frame_;  // null once moved from
  std::int64_t port_;
};

}  // namespace core_api
