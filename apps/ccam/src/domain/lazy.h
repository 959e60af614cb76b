// A value built once, on first use, by the first caller while concurrent callers
// wait; all then read it without locking. A copy starts empty again.
#pragma once

#include <memory>
#include <mutex>

namespace ccam::domain {

template <class T>
class Lazy {
 public:
  Lazy() = default;
  Lazy(const Lazy&) {}
  Lazy& operator=(const Lazy&) { return *this; }

  template <class Build>
  const T& get(Build&& build) const {
    std::call_once(once_, [&] { value_ = std::make_unique<const T>(build()); });
    return *value_;
  }

 private:
  mutable std::once_flag once_;
  mutable std::unique_ptr<const T> value_;
};

}  // namespace ccam::domain
