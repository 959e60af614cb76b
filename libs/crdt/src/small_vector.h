// A vector of trivially copyable items that holds up to N of them in place. A change log
// entry keeps its dependencies (nearly always one) and a keystroke's body (a dozen bytes)
// this way: two allocations per commit fewer, and a smaller entry to fault in.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

namespace crdt::detail {

// cap_ alone tells where the items are: N means in place, more means on the heap. It must
// therefore change together with the storage, and it does not go below N.
template <class T, std::uint32_t N>
class SmallVector {
  // Items are moved by memcpy and dropped without a destructor call, which is valid only for such
  // types.
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  SmallVector() = default;
  SmallVector(std::span<const T> items) { assign(items); }
  SmallVector(const SmallVector& o) { assign(o.span()); }
  SmallVector(SmallVector&& o) noexcept { take(o); }
  SmallVector& operator=(const SmallVector& o) {
    // Without the check, assign would copy the items onto themselves, which memcpy does not allow.
    if (this != &o) assign(o.span());
    return *this;
  }
  SmallVector& operator=(SmallVector&& o) noexcept {
    if (this != &o) {
      release();
      take(o);
    }
    return *this;
  }
  SmallVector& operator=(std::span<const T> items) {
    assign(items);
    return *this;
  }
  ~SmallVector() { release(); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return on_heap() ? heap_ : items_; }
  const T* data() const { return on_heap() ? heap_ : items_; }
  T* begin() { return data(); }
  T* end() { return data() + size_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }
  T& operator[](std::size_t i) { return data()[i]; }
  const T& operator[](std::size_t i) const { return data()[i]; }
  std::span<const T> span() const { return {data(), size_}; }
  operator std::span<const T>() const { return span(); }

  // Grows to exactly n and does not shrink. The items are copied out before heap_ is written,
  // because the two share the union's memory, and cap_ is set last because data() and
  // release_heap() still need the old value.
  void reserve(std::size_t n) {
    if (n <= cap_) return;
    T* fresh = static_cast<T*>(::operator new(n * sizeof(T)));
    if (size_ > 0) std::memcpy(fresh, data(), size_ * sizeof(T));
    release_heap();
    heap_ = fresh;
    cap_ = static_cast<std::uint32_t>(n);
  }
  void push_back(const T& v) {
    // Doubles the room, so a vector with N = 2 goes to 4, then 8, and repeated pushes copy each
    // item few times on average.
    if (size_ == cap_) reserve(std::size_t{cap_} * 2);
    data()[size_++] = v;
  }
  // Empties it and gives back its heap room.
  void clear() {
    release();
    size_ = 0;
    cap_ = N;
  }
  template <class Pred>
  void erase_if(Pred pred) {
    // Kept items slide down over the removed ones in their old order: dropping even numbers from
    // 1, 2, 3, 4 leaves 1, 3. The capacity stays as it was.
    T* out = begin();
    for (T* in = begin(); in != end(); ++in)
      if (!pred(*in)) *out++ = *in;
    size_ = static_cast<std::uint32_t>(out - begin());
  }

 private:
  bool on_heap() const { return cap_ > N; }
  void assign(std::span<const T> items) {
    // Set to zero first so that reserve does not copy old items that are about to be replaced.
    // Heap room that is large enough is used again.
    size_ = 0;
    reserve(items.size());
    if (!items.empty()) std::memcpy(data(), items.data(), items.size() * sizeof(T));
    size_ = static_cast<std::uint32_t>(items.size());
  }
  // Overwrites this object's storage without freeing it, so any heap block must be released
  // before. The source ends empty and in place, and its destructor then frees nothing.
  void take(SmallVector& o) {
    size_ = o.size_;
    cap_ = o.cap_;
    if (o.on_heap())
      heap_ = o.heap_;
    else
      std::memcpy(items_, o.items_, sizeof(items_));
    o.size_ = 0;
    o.cap_ = N;
  }
  void release_heap() {
    if (on_heap()) ::operator delete(heap_);
  }
  // Leaves size_ as it was; a caller that goes on using the object must set it, as take and clear
  // do.
  void release() {
    release_heap();
    cap_ = N;
  }

  std::uint32_t size_ = 0;
  std::uint32_t cap_ = N;
  union {
    T items_[N];
    T* heap_;
  };
};

// An optional text that takes one pointer: a change's message, nearly always absent.
class OptionalText {
 public:
  OptionalText() = default;
  // Copies the string itself, since each object deletes its own.
  OptionalText(const OptionalText& o) : text_(o.text_ ? new std::string(*o.text_) : nullptr) {}
  OptionalText(OptionalText&& o) noexcept : text_(std::exchange(o.text_, nullptr)) {}
  // The argument is already a copy or a moved value, so a swap is enough: the old text goes away
  // with the parameter, and self-assignment works.
  OptionalText& operator=(OptionalText o) noexcept {
    std::swap(text_, o.text_);
    return *this;
  }
  OptionalText& operator=(std::optional<std::string> t) {
    delete text_;
    text_ = t ? new std::string(std::move(*t)) : nullptr;
    return *this;
  }
  ~OptionalText() { delete text_; }
  std::optional<std::string> get() const {
    return text_ != nullptr ? std::optional<std::string>(*text_) : std::nullopt;
  }

 private:
  std::string* text_ = nullptr;
};

}  // namespace crdt::detail
