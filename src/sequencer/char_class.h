// Character classes of the sequencer's text scans. They work on byte values
// 0..255 and do not depend on the process's locale: white space is the C
// locale's isspace set, digits are '0'..'9', and no byte above 127 is either.
#ifndef VELLUM_SEQUENCER_CHAR_CLASS_H
#define VELLUM_SEQUENCER_CHAR_CLASS_H

namespace vellum {

inline bool is_space_class(char c) {
  auto b = static_cast<unsigned char>(c);
  return b == ' ' || (b >= '\t' && b <= '\r');
}

inline bool is_digit_class(char c) { return c >= '0' && c <= '9'; }

}  // namespace vellum

#endif
