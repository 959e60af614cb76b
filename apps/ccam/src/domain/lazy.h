// A value built once, on first use, by the first caller while concurrent callers
// wait; all then read it without locking. A copy starts empty again, and so does
// the target of an assignment: its old value described the object it replaced.
#pragma once

#include <memory>
#include <mutex>

namespace ccam::domain {

template <class T>
class Lazy {
 public:
  Lazy() = default;
  Lazy(const Lazy&) {}
  Lazy(Lazy&&) {}
  Lazy& operator=(const Lazy&) {
    reset();
    return *this;
  }
  Lazy& operator=(Lazy&&) {
    reset();
    return *this;
  }

  template <class Build>
  const T& get(Build&& build) const {
    std::call_once(cell_->once, [&] { cell_->value = std::make_unique<const T>(build()); });
    return *cell_->value;
  }

 private:
  struct Cell {
    std::once_flag once;
    std::unique_ptr<const T> value;
  };
  // A once_flag cannot be re-armed: a fresh cell replaces the filled one.
  void reset() { cell_ = std::make_unique<Cell>(); }

  std::unique_ptr<Cell> cell_ = std::make_unique<Cell>();
};

}  // namespace ccam::domain
