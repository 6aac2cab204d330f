#include "reader/char_reader.h"

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/diagnostics.h"
#include "source/document_source.h"
#include "source/text_source.h"

namespace vellum {

namespace {

constexpr std::size_t BLOCK_SIZE = std::size_t{64} * 1024;
// Bytes kept in front of a refill, so that the moves back of 7 and 30 bytes and
// the one-byte push-back never leave the buffer.
constexpr std::size_t HISTORY = 64;

constexpr int SP(int code) { return CH_SPECIAL | code; }

constexpr bool printable(int c) { return c >= 32 && c <= 126; }

// The next bytes from the document source. A read error marks the input
// failed and keeps its errno; the input ends there.
std::size_t read_bytes(doc_input &in, unsigned char *to, std::size_t n) {
  if (in.failed) return 0;
  std::size_t got = document_source_read(*in.source, to, n);
  int error_number = 0;
  if (got == 0 && document_source_failed(*in.source, &error_number)) {
    in.failed = true;
    in.error_number = error_number ? error_number : EIO;
  }
  return got;
}

// Refills a buffer that has been read to its end. False at the end of input.
bool refill(doc_input &in) {
  if (in.at_eof) return false;
  std::size_t keep = in.len < HISTORY ? in.len : HISTORY;
  std::memmove(in.buf, in.buf + in.len - keep, keep);
  in.base += in.len - keep;
  in.len = keep;
  in.pos = keep;
  std::size_t got = read_bytes(in, in.buf + keep, in.cap - keep);
  in.len += got;
  if (got == 0) {
    in.at_eof = true;
    return false;
  }
  return true;
}

// Makes the view read on from offset of the supplied bytes; where the source
// cannot go back (the text source's text), the view stops at the oldest byte
// it keeps.
void reposition(doc_input &in, std::uint64_t offset) {
  if (!document_source_seek(*in.source, offset)) {
    in.pos = 0;
    return;
  }
  in.base = offset;
  in.len = in.pos = 0;
  in.at_eof = false;
}

// Moves the reading position back by n bytes (n bytes were read before).
void move_back(doc_input &in, std::size_t n) {
  if (in.pos >= n) {
    in.pos -= n;
    return;
  }
  // Not reached while the history covers the moves the reader makes; kept so
  // that a move back is correct from any state.
  std::uint64_t target = in.base + in.pos;
  reposition(in, target >= n ? target - n : 0);
}

void rewind_input(doc_input &in) {
  if (in.base == 0) {
    in.pos = 0;
    return;
  }
  reposition(in, 0);
}

// A raw value as read_char takes it from the stream: a 13 directly followed by
// 7 counts as 7; the byte after any other 13 goes back to the stream. Inline:
// it runs at every mark.
[[gnu::always_inline]] inline int raw_value(doc_input &in) {
  int v = input_getc(in);
  if (v == 13) {
    int w = input_getc(in);
    if (w == 7) return 7;
    if (w != EOF) --in.pos;
  }
  return v;
}

// The first byte below 32 in [p, end), or end. Plain text is scanned a block
// of bytes at a time; only whole blocks inside [p, end) are loaded.
const unsigned char *find_control(const unsigned char *p, const unsigned char *end) {
#if defined(__SSE2__)
  const __m128i top = _mm_set1_epi8(31);
  // min(b, 31) == b holds exactly for the bytes 0..31.
  auto controls = [top](const unsigned char *at) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
    return _mm_cmpeq_epi8(_mm_min_epu8(v, top), v);
  };
  // Runs in table cells are short, paragraphs run for hundreds of bytes: one
  // block first, then 64 bytes at a time.
  if (end - p >= 16) {
    auto hits = static_cast<unsigned>(_mm_movemask_epi8(controls(p)));
    if (hits) return p + std::countr_zero(hits);
    p += 16;
  }
  while (end - p >= 64) {
    __m128i any = _mm_or_si128(_mm_or_si128(controls(p), controls(p + 16)),
                               _mm_or_si128(controls(p + 32), controls(p + 48)));
    if (_mm_movemask_epi8(any)) break;
    p += 64;
  }
  while (end - p >= 16) {
    auto hits = static_cast<unsigned>(_mm_movemask_epi8(controls(p)));
    if (hits) return p + std::countr_zero(hits);
    p += 16;
  }
#else
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    while (end - p >= 8) {
      std::uint64_t x;
      std::memcpy(&x, p, 8);
      // The high bit of a byte is set where the byte is below 32; borrows run
      // only upwards, so the lowest flagged byte is exact.
      std::uint64_t hits = (x - ones * 32) & ~x & (ones * 0x80);
      if (hits) return p + std::countr_zero(hits) / 8;
      p += 8;
    }
  }
#endif
  while (p < end && *p >= 32) ++p;
  return p;
}

// The printable bytes in a row that end a resynchronisation.
constexpr std::size_t RESYNC_RUN = 30;

// Reads on until RESYNC_RUN printable bytes in a row have been read, and stops
// behind the last of them: true. False when the input ends first. Binary data
// is skipped 16 bytes at a time: a block either completes the run that the
// blocks before it began, or leaves a new run of its last printable bytes (a
// block is shorter than a whole run).
bool skip_to_printable_run(doc_input &in) {
  std::size_t run = 0;  // printable bytes just read, below RESYNC_RUN
  for (;;) {
    if (in.pos == in.len && !refill(in)) return false;
    const unsigned char *p = in.buf + in.pos;
    const unsigned char *end = in.buf + in.len;
#if defined(__SSE2__)
    static_assert(RESYNC_RUN > 16);
    const __m128i low = _mm_set1_epi8(32);
    const __m128i span = _mm_set1_epi8(126 - 32);
    while (end - p >= 16) {
      __m128i v = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), low);
      // 32..126 map to 0..94, every other byte above 94.
      auto ok =
          static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, span), v)));
      auto leading = static_cast<std::size_t>(std::countr_one(ok));
      if (run + leading >= RESYNC_RUN) {
        in.pos = static_cast<std::size_t>(p - in.buf) + (RESYNC_RUN - run);
        return true;
      }
      run = ok == 0xFFFF ? run + 16 : static_cast<std::size_t>(std::countl_one(ok));
      p += 16;
    }
#endif
    for (; p < end; ++p) {
      run = printable(*p) ? run + 1 : 0;
      if (run == RESYNC_RUN) {
        in.pos = static_cast<std::size_t>(p + 1 - in.buf);
        return true;
      }
    }
    in.pos = in.len;
  }
}

}  // namespace

// clang-format off
const std::int32_t byte_class[256] = {
    0,              SP(CTRL_OTHER),  SP(FOOTNOTE),   SP(CTRL_OTHER), SP(CTRL_OTHER), SP(CTRL_OTHER),
    SP(CTRL_OTHER), 0,               SP(CTRL_OTHER), SP(CTRL_OTHER), SP(CTRL_OTHER), SP(LINE_BREAK),
    SP(PAGE_BREAK), SP(PAR_END),     SP(CTRL_OTHER), SP(CTRL_OTHER), SP(CTRL_OTHER), SP(CTRL_OTHER),
    SP(CTRL_OTHER), SP(FIELD_START), SP(CTRL_OTHER), SP(FIELD_END),  SP(CTRL_OTHER), SP(CTRL_OTHER),
    SP(CTRL_OTHER), SP(CTRL_OTHER),  SP(CTRL_OTHER), SP(CTRL_OTHER), SP(CTRL_OTHER), SP(CTRL_OTHER),
    SP(CTRL_OTHER), SP(CTRL_OTHER),
#define B4(n) n, n + 1, n + 2, n + 3
#define B16(n) B4(n), B4(n + 4), B4(n + 8), B4(n + 12)
    B16(32),  B16(48),  B16(64),  B16(80),  B16(96),  B16(112), B16(128), B16(144), B16(160),
    B16(176), B16(192), B16(208), B16(224), B16(240)
#undef B16
#undef B4
};
// clang-format on

doc_input::~doc_input() { std::free(buf); }

void doc_input_open(doc_input &in, document_source &source) {
  in.source = &source;
  in.len = in.pos = 0;
  in.base = 0;
  in.at_eof = in.failed = false;
  in.error_number = 0;
  in.pushback = PUSHBACK_NONE;
  if (!in.buf) {  // a view opened again keeps its buffer
    in.buf = static_cast<unsigned char *>(std::malloc(BLOCK_SIZE));
    if (!in.buf) fatal_out_of_memory("document buffer");
    in.cap = BLOCK_SIZE;
  }
}

int input_getc(doc_input &in) {
  if (in.pos == in.len && !refill(in)) return EOF;
  return in.buf[in.pos++];
}

int locate_text(doc_input &in) {
  rewind_input(in);
  int nuls = 0;
  for (;;) {
    int c = input_getc(in);
    if (c == EOF) return 0;
    if (c == 0) {
      if (nuls < 16) ++nuls;  // only "16 or more" matters; the count cannot overflow
      continue;
    }
    if (nuls < 16) {
      nuls = 0;
      continue;
    }
    int good = 0;
    while (good < 6) {
      c = input_getc(in);
      if (c == EOF || !printable(c)) break;
      ++good;
    }
    if (good == 6) {
      move_back(in, 7);
      return 1;
    }
    if (c == EOF) return 0;
    nuls = 0;
  }
}

int read_char(doc_input &in) {
  int v;
  if (in.pushback != PUSHBACK_NONE) {
    v = in.pushback;
    in.pushback = PUSHBACK_NONE;
  } else {
    v = raw_value(in);
  }
  for (;;) {
    if (v == EOF) return EOF;
    // The text source's event mark; from the file, a control byte like others.
    if (v == INFO_MARK && in.source && in.source->text) return CH_SPECIAL | INFO;
    if (v != 0 && v != 7) return byte_class[v];
    if (v == 7) {
      int w = raw_value(in);
      if (w == 7) return CH_SPECIAL | ROW_END;
      in.pushback = w;
      return CH_SPECIAL | CELL_END;
    }
    // Resynchronisation after a NUL: skip to the next run of 30 printable bytes.
    if (skip_to_printable_run(in)) {
      move_back(in, RESYNC_RUN);
      return RESYNC;
    }
    v = raw_value(in);  // at the end of the input: gives EOF
  }
}

std::size_t read_plain_run(doc_input &in, const char *&run) {
  if (in.pushback != PUSHBACK_NONE) return 0;
  if (in.pos == in.len && !refill(in)) return 0;
  const unsigned char *start = in.buf + in.pos;
  const unsigned char *end = in.buf + in.len;
  const unsigned char *p = find_control(start, end);
  std::size_t n = static_cast<std::size_t>(p - start);
  in.pos += n;
  run = reinterpret_cast<const char *>(start);
  return n;
}

}  // namespace vellum
