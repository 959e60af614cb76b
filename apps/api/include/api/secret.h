// Texts and bytes that hold secrets (PINs, device secrets, keys, recovery codes,
// passwords): their memory is zeroed before it is released, also when they move.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace api {

// Zeroes the bytes in a way the optimiser keeps.
void wipe_bytes(void* data, std::size_t size);

// A string or vector whose whole capacity is wiped whenever its content goes away.
template <class C>
class Wiped {
 public:
  Wiped() = default;
  explicit Wiped(C value) : value_(std::move(value)) {}
  Wiped(const Wiped& other) : value_(other.value_) {}
  Wiped& operator=(const Wiped& other) {
    if (this != &other) {
      clear();
      value_ = other.value_;
    }
    return *this;
  }
  // A copy, then the source is wiped: a short string's move would leave its bytes behind.
  Wiped(Wiped&& other) noexcept : value_(other.value_) { other.clear(); }
  Wiped& operator=(Wiped&& other) noexcept {
    if (this != &other) {
      clear();
      value_ = other.value_;
      other.clear();
    }
    return *this;
  }
  ~Wiped() { clear(); }

  std::size_t size() const { return value_.size(); }
  const C& value() const { return value_; }
  // For the decoder: the storage to fill in place, so no unwiped copy is made.
  C& storage() { return value_; }

  friend bool operator==(const Wiped& a, const Wiped& b) { return a.value_ == b.value_; }

 private:
  void clear() {
    value_.resize(value_.capacity());
    wipe_bytes(value_.data(), value_.size());
    value_.clear();
  }
  C value_;
};

class SecretText : public Wiped<std::string> {
 public:
  SecretText() = default;
  explicit SecretText(std::string_view text) : Wiped(std::string(text)) {}
  std::string_view view() const { return value(); }
};

class SecretBytes : public Wiped<std::vector<std::uint8_t>> {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::vector<std::uint8_t> bytes) : Wiped(std::move(bytes)) {}
  const std::uint8_t* data() const { return value().data(); }
  const std::vector<std::uint8_t>& bytes() const { return value(); }
};

}  // namespace api
