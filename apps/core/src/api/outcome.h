// What a handler answers: its result or a CoreError; a fault is raised as an exception
// and answered by the call's boundary as a fault frame.
#pragma once

#include <stdexcept>
#include <string>

#include "api/records.h"
#include "result/result.h"

namespace interop {
class Frame;
}  // namespace interop

namespace core_api {

template <class T>
using Outcome = result::Result<T, api::CoreError>;

class Fault : public std::runtime_error {
 public:
  explicit Fault(const std::string& text) : std::runtime_error(text) {}
};

// Throws a Fault with `text`, followed by the stack here when init_app turned them on.
[[noreturn]] void raise_fault(const interop::Frame& frame, const std::string& text);

}  // namespace core_api
