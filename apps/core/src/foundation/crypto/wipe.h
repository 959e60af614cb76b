// Zeroising writes that the optimiser may not remove, and a byte buffer that is wiped
// when released, for everything that held key material or decrypted secrets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string_view>
#include <vector>

namespace foundation::crypto {

void wipe(std::span<std::uint8_t> bytes);

namespace detail {

// Memory for secret bytes. A large buffer (a decrypted snapshot of a register) is mapped on
// its own, on huge pages where the kernel grants them: fresh 4 KiB pages cost a fault each
// at first touch, and a megabyte of them took longer than decrypting it. It is unmapped when
// freed, so none of it waits in the heap.
inline constexpr std::size_t kMappedSecretBytes = std::size_t{512} << 10;
void* secret_allocate(std::size_t bytes);
void secret_deallocate(void* p, std::size_t bytes) noexcept;

template <class T>
struct SecretAllocator {
  using value_type = T;
  SecretAllocator() = default;
  template <class U>
  SecretAllocator(const SecretAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(secret_allocate(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { secret_deallocate(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const SecretAllocator<U>&) const {
    return true;
  }
};

}  // namespace detail

// Owned bytes, zeroed before their memory is released. Moving leaves the source empty.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t size) : bytes_(size) {}
  explicit SecretBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}
  SecretBytes(const SecretBytes&) = default;
  SecretBytes& operator=(const SecretBytes& other);
  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  ~SecretBytes();

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  std::span<std::uint8_t> span() { return bytes_; }
  std::span<const std::uint8_t> span() const { return bytes_; }
  auto begin() const { return bytes_.begin(); }
  auto end() const { return bytes_.end(); }

  // Hands the bytes over unwiped, for values that are not secret once opened.
  std::vector<std::uint8_t> release() &&;

  // Looks at every byte whatever the contents (only the sizes are compared first).
  friend bool operator==(const SecretBytes& a, const SecretBytes& b);

 private:
  std::vector<std::uint8_t, detail::SecretAllocator<std::uint8_t>> bytes_;
};

// Always "SecretBytes(***)"; PrintTo keeps test output from listing the bytes.
std::ostream& operator<<(std::ostream& out, const SecretBytes& bytes);
void PrintTo(const SecretBytes& bytes, std::ostream* out);

// Owned text, zeroed before its memory is released: a secret the user is shown, such as
// the recovery code. Its size never changes, so no copy is left behind by a reallocation.
class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string_view text)
      : bytes_(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())) {}
  explicit SecretText(SecretBytes bytes) : bytes_(std::move(bytes)) {}

  std::string_view view() const { return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()}; }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }

  friend bool operator==(const SecretText& a, const SecretText& b) { return a.bytes_ == b.bytes_; }

 private:
  SecretBytes bytes_;
};

// Always "SecretText(***)".
std::ostream& operator<<(std::ostream& out, const SecretText& text);
void PrintTo(const SecretText& text, std::ostream* out);

}  // namespace foundation::crypto
