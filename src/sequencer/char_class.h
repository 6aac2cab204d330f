// Character classes of the sequencer's text scans. They work on byte values
// 0..255 and do not depend on the process's locale: white space is the C
// locale's isspace set, digits are '0'..'9', and no byte above 127 is either.
// In the UTF-8 mode these ASCII bytes never occur inside the form of another
// character, so the same byte scans serve both modes; what counts characters
// or looks at a whole character goes through the helpers below.
#ifndef VELLUM_SEQUENCER_CHAR_CLASS_H
#define VELLUM_SEQUENCER_CHAR_CLASS_H

#include <cstddef>
#include <cstring>

#include "core/charset.h"

namespace vellum {

inline bool is_space_class(char c) {
  auto b = static_cast<unsigned char>(c);
  return b == ' ' || (b >= '\t' && b <= '\r');
}

inline bool is_digit_class(char c) { return c >= '0' && c <= '9'; }

// The first character of a NUL-terminated text as the list rules compare it:
// its windows-1252 byte value (0 for the empty text), or -1 for a character
// the code page lacks; and the bytes it takes.
struct leading_char {
  int code;
  std::size_t bytes;
};
inline leading_char first_char(const char *t, bool utf8) {
  if (!utf8 || static_cast<unsigned char>(t[0]) < 0x80)
    return {static_cast<unsigned char>(t[0]), t[0] ? std::size_t{1} : std::size_t{0}};
  char32_t c;
  // The decoder stops at the terminating NUL, which is no continuation byte.
  std::size_t bytes = utf8_decode(t, 4, c);
  return {unicode_to_cp1252(c), bytes};
}

// The length of a text in characters.
inline std::size_t text_chars(const char *t, std::size_t bytes, bool utf8) {
  return utf8 ? utf8_length(t, bytes) : bytes;
}
inline std::size_t text_chars(const char *t, bool utf8) {
  return text_chars(t, std::strlen(t), utf8);
}

// Whether a NUL-terminated text holds more than k characters; reads at most
// 4k + 4 bytes of it.
inline bool more_chars_than(const char *t, std::size_t k, bool utf8) {
  if (!utf8) return strnlen(t, k + 1) > k;
  // A character is one to four bytes: fewer than k + 1 bytes hold at most k
  // characters, and more than 4k + 3 bytes hold more than k. Between the two,
  // the characters of the bytes up to that limit are counted.
  const std::size_t limit = 4 * k + 4;
  const std::size_t bytes = strnlen(t, limit);
  if (bytes <= k) return false;
  if (bytes == limit) return true;
  return utf8_length(t, bytes) > k;
}

}  // namespace vellum

#endif
