#include "core/text_block.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

namespace vellum {

namespace {

constexpr const char *COLLECT_FAILURE = "tblock::collect malloc failure\n";
constexpr const char *CONVERT_FAILURE = "tblock::const char * fatal malloc failure\n";

[[noreturn]] void fatal(const char *message) { throw fatal_condition{message, "text block", 2}; }

}  // namespace

tblock::tblock() noexcept : anchor{0, 0, nullptr, nullptr}, tail(&anchor) {}

tblock::~tblock() {
  free_segments();
  if (spare) {
    std::free(spare->buffer);
    std::free(spare);
  }
}

void tblock::free_segments() noexcept {
  tblock_segment *seg = anchor.next;
  while (seg) {
    tblock_segment *next = seg->next;
    std::free(seg->buffer);
    std::free(seg);
    seg = next;
  }
  anchor = {0, 0, nullptr, nullptr};
  tail = &anchor;
  nul_free = true;
}

void tblock::clear() noexcept {
  // Keep the first segment when its buffer has SEGMENT_SIZE bytes (a joined
  // whole-text segment usually has a buffer of its text's own size).
  tblock_segment *first = anchor.next;
  if (!spare && first && first->capacity == SEGMENT_SIZE) {
    anchor.next = first->next;
    spare = first;
  }
  free_segments();
}

int tblock::start_segment() noexcept {
  tblock_segment *seg = spare;
  if (seg) {
    spare = nullptr;
  } else {
    seg = static_cast<tblock_segment *>(std::malloc(sizeof(tblock_segment)));
    if (!seg) return 0;
    seg->buffer = static_cast<char *>(std::malloc(SEGMENT_SIZE));
    if (!seg->buffer) {
      std::free(seg);
      return 0;
    }
  }
  seg->capacity = SEGMENT_SIZE;
  seg->length = 0;
  seg->next = nullptr;
  tail->next = seg;
  tail = seg;
  return 1;
}

int tblock::add_char_in_segments(char ch) noexcept {
  if (tail->length == tail->capacity && !start_segment()) return 0;
  tail->buffer[tail->length++] = ch;
  if (ch == '\0') nul_free = false;
  return 1;
}

int tblock::add_string(const char *s, std::ptrdiff_t n) noexcept {
  if (n <= 0 || s[0] == '\0') return 1;
  nul_free = false;  // not looked at: the text may hold NUL bytes
  auto left = static_cast<std::size_t>(n);
  while (left > 0) {
    if (tail->length == tail->capacity && !start_segment()) return 0;
    std::size_t room = tail->capacity - tail->length;
    std::size_t k = left < room ? left : room;
    std::memcpy(tail->buffer + tail->length, s, k);
    tail->length += k;
    s += k;
    left -= k;
  }
  return 1;
}

int tblock::add_text_in_segments(const char *s, std::ptrdiff_t n) noexcept {
  assert(n <= 0 || !std::memchr(s, '\0', static_cast<std::size_t>(n)));
  bool known = nul_free;
  int stored = add_string(s, n);
  nul_free = known;
  return stored;
}

std::size_t tblock::size() const noexcept {
  std::size_t total = 0;
  for (const tblock_segment *seg = anchor.next; seg; seg = seg->next) total += seg->length;
  return total;
}

// A new malloc'd NUL-terminated string of all characters, and their number
// in total; null (after a warning) when memory ran out.
char *tblock::join(std::size_t &total) const noexcept {
  total = size();
  auto *joined = static_cast<char *>(std::malloc(total + 1));
  if (!joined) {
    report(sink_, VELLUM_DIAGNOSTIC_WARNING, COLLECT_FAILURE);
    return nullptr;
  }
  char *out = joined;
  for (const tblock_segment *seg = anchor.next; seg; seg = seg->next) {
    std::memcpy(out, seg->buffer, seg->length);
    out += seg->length;
  }
  *out = '\0';
  return joined;
}

// Makes the joined string of total characters the block's only segment. The
// segment's length is the string length, so the text ends at its first NUL
// byte; that is total itself when the text is known to hold no NUL.
void tblock::adopt_joined(char *joined, std::size_t total, bool nul_free_text,
                          const char *fatal_message) {
  if (!joined) fatal(fatal_message);
  auto *seg = static_cast<tblock_segment *>(std::malloc(sizeof(tblock_segment)));
  if (!seg) {
    std::free(joined);
    fatal(fatal_message);
  }
  std::size_t len = nul_free_text ? total : std::strlen(joined);
  assert(len == std::strlen(joined));
  *seg = {len + 1, len, joined, nullptr};
  free_segments();  // also sets nul_free: the new text holds no NUL
  anchor.next = seg;
  tail = seg;
}

const char *tblock::joined_text() {
  std::size_t total;
  char *joined = join(total);
  adopt_joined(joined, total, nul_free, CONVERT_FAILURE);
  return tail->buffer;
}

}  // namespace vellum
