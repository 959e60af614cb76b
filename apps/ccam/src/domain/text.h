// Shared immutable texts (a label used in many places is stored once) and the
// quoted form in which error messages show a text taken from data.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace ccam::domain {

class SharedText {
 public:
  SharedText() : text_(empty()) {}
  explicit SharedText(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}

  std::string_view view() const { return *text_; }
  const std::string& str() const { return *text_; }
  bool empty_text() const { return text_->empty(); }
  // Whether two values share one stored text (not merely equal contents).
  bool same_storage(const SharedText& other) const { return text_ == other.text_; }

  friend bool operator==(const SharedText& a, const SharedText& b) {
    return a.text_ == b.text_ || *a.text_ == *b.text_;
  }
  friend std::ostream& operator<<(std::ostream& out, const SharedText& t) { return out << *t.text_; }

 private:
  static const std::shared_ptr<const std::string>& empty();
  std::shared_ptr<const std::string> text_;
};

// The text between double quotes, with double quotes, backslashes and control
// characters written as backslash escapes; invalid UTF-8 shows as U+FFFD.
std::string quoted(std::string_view text);

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The scalar value that starts `valid`, a valid UTF-8 sequence of `len` bytes.
char32_t decode_utf8(std::string_view valid, std::size_t len);

// Appends the UTF-8 form of a Unicode scalar value.
void append_utf8(std::string& out, char32_t c);

// The text without leading and trailing Unicode white space.
std::string_view trim_unicode(std::string_view text);

}  // namespace ccam::domain
