// The body of widen_8bit (core/charset.h), included by it: the conversion of
// 8-bit text to UTF-8 on the hot path of both text sources.
#ifndef VELLUM_CORE_WIDEN_8BIT_H
#define VELLUM_CORE_WIDEN_8BIT_H

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vellum {

namespace widen_detail {

// The bytes of the 64 at p that need their form looked up (NUL and above
// 127), as bits 0..63.
inline std::uint64_t special_bytes_64(const char *p) {
  std::uint64_t bits = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (int k = 0; k < 4; ++k) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + std::ptrdiff_t{16} * k));
    auto m = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, zero))));
    bits |= static_cast<std::uint64_t>(m) << (16 * k);
  }
#else
  for (int i = 0; i < 64; ++i) {
    auto b = static_cast<unsigned char>(p[i]);
    bits |= static_cast<std::uint64_t>(b == 0 || b >= 0x80) << i;
  }
#endif
  return bits;
}

}  // namespace widen_detail

// The run is taken 64 bytes at a time: the bytes to look up are found at
// once, the ASCII up to each of them goes over in one fixed 64-byte move into
// a buffer on the stack (which has room behind what it holds; only the bytes
// that belong are counted), and each looked-up form is one 4-byte move. The
// last 127 bytes of a run are moved into a padded block first, so that no
// move reads past the run.
template <typename Store>
void widen_8bit(const char *run, std::size_t n, const utf8_forms &forms, Store &&store) {
  constexpr std::size_t CHUNK = 64;
  // A chunk takes at most 3 * CHUNK bytes; a move writes CHUNK bytes, a form 4.
  constexpr std::size_t ROOM = 4 * CHUNK + 4;
  char buf[8192];
  char pad[2 * CHUNK] = {};
  std::size_t used = 0;
  const char *end = run + n;
  while (run < end) {
    if (sizeof buf - used < ROOM) {
      store(static_cast<const char *>(buf), used);
      used = 0;
    }
    auto left = static_cast<std::size_t>(end - run);
    std::size_t length = left < CHUNK ? left : CHUNK;
    const char *from = run;
    if (left < 2 * CHUNK) {
      std::memcpy(pad, run, length);
      from = pad;
    }
    std::uint64_t special = widen_detail::special_bytes_64(from);
    if (length < CHUNK) special &= (std::uint64_t{1} << length) - 1;
    std::size_t at = 0;  // the next byte of the chunk to store
    while (special) {
      auto next = static_cast<std::size_t>(std::countr_zero(special));
      std::memcpy(buf + used, from + at, CHUNK);  // the ASCII before it, and more
      used += next - at;
      const unsigned char *form = forms[static_cast<unsigned char>(from[next])];
      std::memcpy(buf + used, form, 4);  // what follows overwrites the rest
      used += form[3];
      at = next + 1;
      special &= special - 1;
    }
    std::memcpy(buf + used, from + at, CHUNK);
    used += length - at;
    run += length;
  }
  if (used) store(static_cast<const char *>(buf), used);
}

}  // namespace vellum

#endif
