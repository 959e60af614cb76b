/*
 * Turns the runtime's error values into short lowercase text, for use as a string or directly on a
 * stream.
 */
#include "runtime/errors.h"

#include <ostream>

namespace runtime {

const char* to_string(Error error) {
  switch (error) {
    case Error::start_failed: return "failed to start the async runtime";
  }
  // Reached when the value matches no case, such as one cast from an integer.
  return "unknown runtime error";
}

std::ostream& operator<<(std::ostream& out, Error error) { return out << to_string(error); }

std::ostream& operator<<(std::ostream& out, TryRecvError error) {
  return out << (error == TryRecvError::empty ? "empty" : "closed");
}

std::ostream& operator<<(std::ostream& out, RecvTimeoutError error) {
  return out << (error == RecvTimeoutError::timed_out ? "timed out" : "closed");
}

}  // namespace runtime
