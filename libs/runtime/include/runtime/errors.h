// Errors of the async runtime and of its channels, as values.
#pragma once

#include <iosfwd>

namespace runtime {

enum class Error {
  start_failed,  // the worker threads could not be started
};

// The system's own text of the error ("failed to start the async runtime").
const char* to_string(Error error);
std::ostream& operator<<(std::ostream& out, Error error);

// The other side of a channel is gone.
struct Closed {
  bool operator==(const Closed&) const = default;
};

// Sending failed because the receiver is gone; the item comes back.
template <class T>
struct SendError {
  T item;
};

enum class TrySendFailure { full, closed };

// A bounded channel refused an item without waiting; the item comes back.
template <class T>
struct TrySendError {
  TrySendFailure reason;
  T item;
};

enum class TryRecvError { empty, closed };
enum class RecvTimeoutError { timed_out, closed };

std::ostream& operator<<(std::ostream& out, TryRecvError error);
std::ostream& operator<<(std::ostream& out, RecvTimeoutError error);

}  // namespace runtime
