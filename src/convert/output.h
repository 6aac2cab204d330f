// The converter's output: a buffer handed to the caller's write function in
// large pieces, and the UTF-8 clean-up that every format applies to the texts
// it writes.
#ifndef VELLUM_CONVERT_OUTPUT_H
#define VELLUM_CONVERT_OUTPUT_H

#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>

#include "vellum/vellum.h"

namespace vellum::convert {

// Gathers what the formats write and hands it to the write function in large
// pieces. After a failed write everything further is dropped; failed() tells.
class output {
 public:
  output(vellum_write_fn write, void *context) : write_(write), context_(context) {}
  output(const output &) = delete;
  output &operator=(const output &) = delete;

  void put(std::string_view s) {
    if (s.size() >= SEND_SIZE) {
      put_large(s);
      return;
    }
    buffer_ += s;
    if (buffer_.size() >= SEND_SIZE) send();
  }
  void put(char c) {
    buffer_ += c;
    if (buffer_.size() >= SEND_SIZE) send();
  }
  // What is gathered, for a format to append to in place; appended() after.
  std::string &pending() { return buffer_; }
  void appended() {
    if (buffer_.size() >= SEND_SIZE) send();
  }
  // Hands over what is gathered. False once a write failed.
  bool flush();
  bool failed() const { return failed_; }
  // Drops what is gathered and not yet handed over.
  void drop_pending() { buffer_.clear(); }

 private:
  void send();
  // A piece as large as a send goes out as it is, after what is gathered.
  void put_large(std::string_view s);
  static constexpr std::size_t SEND_SIZE = std::size_t{64} * 1024;
  vellum_write_fn write_;
  void *context_;
  std::string buffer_;
  bool failed_ = false;
};

// Appends the decimal form of n to out.
template <typename Integer>
void append_number(std::string &out, Integer n) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, static_cast<std::size_t>(end - digits));
}

// Appends text to out as valid UTF-8: every byte that does not belong to a
// well-formed sequence becomes U+FFFD, and the byte 127, which marks where the
// reader skipped binary data, is left out.
void append_clean_utf8(std::string &out, std::string_view text);

// Appends a token's text as append_clean_utf8 does. The texts of a stream in
// UTF-8 mode are valid UTF-8 already (the stream promises it), so only their
// bytes 127 are left out; 8-bit texts (utf8 false) get the full clean-up.
inline void append_token_text(std::string &out, std::string_view text, bool utf8) {
  if (!utf8) {
    append_clean_utf8(out, text);
    return;
  }
  for (;;) {
    std::size_t skipped = text.find('\x7f');
    out.append(text.substr(0, skipped));
    if (skipped == std::string_view::npos) break;
    text.remove_prefix(skipped + 1);
  }
}

// The length of the well-formed UTF-8 sequence at the start of s (1 to 4), or
// 0 when s does not start with one. s is not empty.
std::size_t utf8_sequence_length(std::string_view s);

// The character of a well-formed sequence of the given length.
char32_t utf8_decode(std::string_view s, std::size_t length);

inline constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

}  // namespace vellum::convert

#endif
