// An identifier as the boundary carries it: a text, nearly always a 36-byte UUID. Up to
// `kInlineBytes` bytes live inside the value itself, so a listing of thousands of records
// decodes, copies and frees its identifiers without a heap block each; a longer text (the
// boundary accepts any text where an identifier goes) takes one block.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace api {

class IdText {
 public:
  // A UUID's text with braces (38 bytes) fits; its URN form (45) does not.
  static constexpr std::size_t kInlineBytes = 44;

  IdText() noexcept = default;
  // Implicit, like the std::string these fields once were.
  IdText(std::string_view text) { assign(text.data(), text.size()); }
  IdText(const std::string& text) { assign(text.data(), text.size()); }
  IdText(const char* text) : IdText(std::string_view(text)) {}
  IdText(const IdText& other) { assign(other.data(), other.size_); }
  IdText(IdText&& other) noexcept { take(other); }
  IdText& operator=(const IdText& other) {
    if (this != &other) {
      IdText copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  IdText& operator=(IdText&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  ~IdText() { release(); }

  const char* data() const noexcept { return on_heap() ? heap_ : inline_; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::string_view view() const noexcept { return {data(), size_}; }
  std::string str() const { return std::string(view()); }
  operator std::string_view() const noexcept { return view(); }
  operator std::string() const { return str(); }

  // For the decoder: the value's `n` bytes to fill, their old content gone.
  char* overwrite(std::size_t n) {
    release();
    size_ = 0;
    if (n > UINT32_MAX) throw std::length_error("identifier text too long");
    char* out = n > kInlineBytes ? (heap_ = new char[n]) : inline_;
    size_ = static_cast<std::uint32_t>(n);
    return out;
  }

  friend bool operator==(const IdText& a, const IdText& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const IdText& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const IdText& a, const std::string& b) noexcept { return a.view() == b; }
  friend bool operator==(const IdText& a, const char* b) noexcept { return a.view() == b; }
  friend std::strong_ordering operator<=>(const IdText& a, const IdText& b) noexcept {
    return a.view() <=> b.view();
  }
  friend std::strong_ordering operator<=>(const IdText& a, std::string_view b) noexcept {
    return a.view() <=> b;
  }
  friend std::strong_ordering operator<=>(const IdText& a, const std::string& b) noexcept {
    return a.view() <=> std::string_view(b);
  }

 private:
  bool on_heap() const noexcept { return size_ > kInlineBytes; }
  void assign(const char* text, std::size_t n) {
    if (n) std::memcpy(overwrite(n), text, n);
  }
  void release() noexcept {
    if (on_heap()) delete[] heap_;
  }
  // Only the bytes in use move: the rest of the inline room was never written.
  void take(IdText& other) noexcept {
    size_ = other.size_;
    if (on_heap()) {
      heap_ = other.heap_;
    } else if (size_ > 0) {
      std::memcpy(inline_, other.inline_, size_);
    }
    other.size_ = 0;
  }

  // The text's bytes while they fit, else the block that holds them.
  union {
    char inline_[kInlineBytes];
    char* heap_;
  };
  std::uint32_t size_ = 0;
};

}  // namespace api

template <>
struct std::hash<api::IdText> {
  std::size_t operator()(const api::IdText& id) const noexcept { return std::hash<std::string_view>{}(id.view()); }
};
