// tblock: a growable text buffer of fixed-size segments, read back as one
// NUL-terminated string. Growing never moves stored characters; reading back
// copies them once, or not at all when they already sit in one segment with
// room for the terminator.
//
// A block reports through the diagnostic sink its owner gives it (standard
// error without one): a failed join is a warning, and in the conversion
// fatal: it throws a fatal_condition (core/diagnostics.h, exit status 2) for
// the owner's caller to catch at the library's boundary. The library never
// copies a block; the tests' copies are in core/text_block_internal.h.
#ifndef VELLUM_CORE_TEXT_BLOCK_H
#define VELLUM_CORE_TEXT_BLOCK_H

#include <cstddef>
#include <cstring>

#include "core/diagnostics.h"

namespace vellum {

inline constexpr std::size_t SEGMENT_SIZE = 1024;

struct tblock_segment {
  std::size_t capacity;  // size of buffer in bytes
  std::size_t length;    // characters stored from the start of buffer
  char *buffer;          // malloc'd storage; null only in the anchor
  tblock_segment *next;  // following segment, null at the last
};

class tblock {
 public:
  tblock() noexcept;
  tblock(const tblock &) = delete;
  tblock &operator=(const tblock &) = delete;
  ~tblock();

  // Where the block reports; null: standard error. The sink must outlive the
  // block's reports.
  void report_to(const diagnostic_sink *sink) noexcept { sink_ = sink; }

  // Empties the block and frees every segment. One segment of SEGMENT_SIZE may
  // be kept aside (outside the chain) for the next add: a block that is
  // cleared and refilled over and over, like the chunk text, then does not go
  // back to the allocator for every fill.
  void clear() noexcept;
  // Appends one character. 1 when stored, 0 when memory ran out (block unchanged).
  int add_char(char ch) noexcept {
    // A character other than NUL with room behind the tail is stored here.
    if (ch != '\0' && tail->length < tail->capacity) {
      tail->buffer[tail->length++] = ch;
      return 1;
    }
    return add_char_in_segments(ch);
  }
  // Appends n characters of s, NUL bytes included; adds nothing when n <= 0 or
  // when s starts with NUL. 1 when stored, 0 when memory ran out (what was
  // copied before the failure stays).
  int add_string(const char *s, std::ptrdiff_t n) noexcept;
  // add_string for text known to hold no NUL byte among its n characters. The
  // block then still knows that it holds no NUL, and a later join takes the
  // text's length from the segments instead of measuring the joined string.
  int add_text(const char *s, std::ptrdiff_t n) noexcept {
    // Text that fits behind the tail is copied here; the rest goes the long way.
    if (n > 0 && s[0] != '\0' && static_cast<std::size_t>(n) <= tail->capacity - tail->length) {
      std::memcpy(tail->buffer + tail->length, s, static_cast<std::size_t>(n));
      tail->length += static_cast<std::size_t>(n);
      return 1;
    }
    return add_text_in_segments(s, n);
  }
  // The free bytes behind the tail, for text written in place: where the next
  // character goes, and room, how many fit there (0 when the block has no
  // segment yet). extend_tail(n) then stores the n bytes written there, n <=
  // room, none of them NUL; any add, clear or assignment ends the space.
  char *tail_space(std::size_t &room) noexcept {
    room = tail->capacity - tail->length;
    return tail->buffer + tail->length;
  }
  void extend_tail(std::size_t n) noexcept { tail->length += n; }
  // The block's text as one NUL-terminated string that the block owns, valid
  // until the block is next added to, cleared, assigned to or destroyed.
  // Fatal when joining runs out of memory. Text in one segment with room for
  // the terminator, as a chunk's mostly is, is given as it lies.
  operator const char *() {
    if (anchor.next && tail == anchor.next && tail->length < tail->capacity) {
      tail->buffer[tail->length] = '\0';
      return tail->buffer;
    }
    return joined_text();
  }

  // The number of characters stored (all segments).
  std::size_t size() const noexcept;

  // True when no character has been stored since the block was made or cleared.
  bool empty() const noexcept { return anchor.next == nullptr; }

 private:
  friend struct tblock_layout;  // the tests' view of the chain, and their copies

  int start_segment() noexcept;
  int add_char_in_segments(char ch) noexcept;
  int add_text_in_segments(const char *s, std::ptrdiff_t n) noexcept;
  void free_segments() noexcept;
  // The text joined into one segment: operator const char *'s other case.
  const char *joined_text();
  char *join(std::size_t &total) const noexcept;
  // Makes the joined string of total characters the block's only segment;
  // fatal (with fatal_message) when joined is null or memory runs out.
  void adopt_joined(char *joined, std::size_t total, bool nul_free_text, const char *fatal_message);

  tblock_segment anchor;
  tblock_segment *tail;
  tblock_segment *spare = nullptr;  // kept by clear(), reused by the next new segment
  bool nul_free = true;             // no stored character is NUL (false when not known)
  const diagnostic_sink *sink_ = nullptr;
};

}  // namespace vellum

#endif
