#include <bit>
#include <cstdint>
#include <cstring>

#include "core/charset.h"
#include "core/widen_8bit_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace vellum {

namespace widen_detail {

namespace {

// A run is taken in chunks of 64 bytes, each chunk's bytes to look up found
// at once.
constexpr std::size_t CHUNK = 64;
// The most a chunk writes: three bytes for each of its bytes, and the move of
// a whole chunk that may start behind the last of them.
constexpr std::size_t CHUNK_ROOM = WIDEN_8BIT_SLACK;
static_assert(CHUNK_ROOM == 4 * CHUNK + 4);
// A chunk is read in place while this many bytes of the run are left from its
// start: its moves of ASCII read up to 127 bytes from there.
constexpr std::size_t IN_PLACE = 2 * CHUNK;

// The bytes of the 64 at p that need their form looked up (NUL and above
// 127), as bits 0..63. Such a byte is the one that is not above 0 as a signed
// char; a chunk without any is told by one test.
inline std::uint64_t special_bytes_64(const char *p) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  auto plain = [zero](const char *at) {
    return _mm_cmpgt_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at)), zero);
  };
  __m128i a = plain(p), b = plain(p + 16), c = plain(p + 32), d = plain(p + 48);
  if (_mm_movemask_epi8(_mm_and_si128(_mm_and_si128(a, b), _mm_and_si128(c, d))) == 0xFFFF) {
    return 0;
  }
  auto bits = [](__m128i v) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v)));
  };
  return ~(bits(a) | bits(b) << 16 | bits(c) << 32 | bits(d) << 48);
#else
  std::uint64_t bits = 0;
  for (int i = 0; i < 64; ++i) {
    auto b = static_cast<unsigned char>(p[i]);
    bits |= static_cast<std::uint64_t>(b == 0 || b >= 0x80) << i;
  }
  return bits;
#endif
}

// Writes the UTF-8 of the chunk at chunk (CHUNK bytes, and CHUNK more
// readable behind them) to out, which has CHUNK_ROOM bytes; special holds the
// bits of its bytes to look up.
// Returns the bytes written. The ASCII up to each looked-up byte goes over in
// one fixed move of CHUNK bytes (only the bytes that belong are counted), and
// each form in one 4-byte move; what follows overwrites the rest.
inline std::size_t widen_chunk(const char *chunk, std::uint64_t special, const utf8_forms &forms,
                               char *out) {
  std::size_t used = 0, at = 0;
  while (special) {
    auto next = static_cast<std::size_t>(std::countr_zero(special));
    std::memcpy(out + used, chunk + at, CHUNK);
    used += next - at;
    const unsigned char *form = forms[static_cast<unsigned char>(chunk[next])];
    std::memcpy(out + used, form, 4);
    used += form[3];
    at = next + 1;
    special &= special - 1;
  }
  std::memcpy(out + used, chunk + at, CHUNK);
  return used + (CHUNK - at);
}

// The bits of the bytes to look up among the take (at most 64) at piece,
// where a piece of fewer than 64 bytes ends the run [run, piece + take).
// Nothing outside the run is read: the bits of a short piece come from the 64
// bytes that end the run, or from blocks of 16 of the piece and the 16 bytes
// that end the run, byte by byte only in a run shorter than 16.
inline std::uint64_t special_bytes(const char *run, const char *piece, std::size_t take) {
  if (take == CHUNK) return special_bytes_64(piece);
  const char *end = piece + take;
  if (static_cast<std::size_t>(end - run) >= CHUNK) {
    return special_bytes_64(end - CHUNK) >> (CHUNK - take);
  }
  std::uint64_t bits = 0;
  std::size_t k = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  auto special_16 = [zero](const char *at) {
    __m128i plain = _mm_cmpgt_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at)), zero);
    return static_cast<std::uint64_t>(~static_cast<unsigned>(_mm_movemask_epi8(plain)) & 0xFFFF);
  };
  for (; take - k >= 16; k += 16) bits |= special_16(piece + k) << k;
  if (k < take && static_cast<std::size_t>(end - run) >= 16) {
    return bits | (special_16(end - 16) >> (16 - (take - k))) << k;
  }
#endif
  for (; k < take; ++k) {
    auto b = static_cast<unsigned char>(piece[k]);
    bits |= static_cast<std::uint64_t>(b == 0 || b >= 0x80) << k;
  }
  return bits;
}

// Widens the bytes [p, end) that are left of the run [run, end) once fewer
// than IN_PLACE of them are left, or out has less room than a chunk may
// write: every piece of ASCII between the bytes looked up goes over in one
// copy of its exact length, a form in a 4-byte move while out has room for
// it, so that nothing is read past the run nor written past room.
inline std::size_t widen_rest(const char *run, const char *p, const char *end,
                              const utf8_forms &forms, char *out, std::size_t room) {
  std::size_t used = 0;
  if (p == end) return used;
  const char *ascii = p;  // the first byte not written yet
  for (const char *piece = p; piece < end; piece += CHUNK) {
    std::size_t take = static_cast<std::size_t>(end - piece);
    if (take > CHUNK) take = CHUNK;
    for (std::uint64_t special = special_bytes(run, piece, take); special; special &= special - 1) {
      const char *at = piece + std::countr_zero(special);
      std::memcpy(out + used, ascii, static_cast<std::size_t>(at - ascii));
      used += static_cast<std::size_t>(at - ascii);
      const unsigned char *form = forms[static_cast<unsigned char>(*at)];
      std::memcpy(out + used, form, room - used >= 4 ? 4 : form[3]);
      used += form[3];
      ascii = at + 1;
    }
  }
  std::memcpy(out + used, ascii, static_cast<std::size_t>(end - ascii));
  return used + static_cast<std::size_t>(end - ascii);
}

}  // namespace

// While IN_PLACE bytes of the run are left and out has room for a chunk's
// widest form, chunks are widened straight from the run to out: a chunk
// without bytes to look up in one move, one with some by widen_chunk. The
// rest goes through widen_rest.
[[gnu::noinline]] std::size_t widen_8bit_sse2(const char *run, std::size_t n,
                                              const utf8_forms &forms, char *out,
                                              std::size_t room) {
  const char *p = run, *end = run + n;
  std::size_t used = 0;
  while (static_cast<std::size_t>(end - p) >= IN_PLACE && room - used >= CHUNK_ROOM) {
    std::uint64_t special = special_bytes_64(p);
    if (special) {
      used += widen_chunk(p, special, forms, out + used);
    } else {
      std::memcpy(out + used, p, CHUNK);
      used += CHUNK;
    }
    p += CHUNK;
  }
  return used + widen_rest(run, p, end, forms, out + used, room - used);
}

#if defined(__x86_64__) || defined(__i386__)

#define VELLUM_AVX2 __attribute__((target("avx2,bmi")))
// The chunk steps, inlined into every loop that takes them.
#define VELLUM_AVX2_STEP __attribute__((target("avx2,bmi"), always_inline))

namespace {

VELLUM_AVX2 inline __m256i load32(const char *p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

VELLUM_AVX2 inline void move64(char *to, const char *from) {
  __m256i a = load32(from), b = load32(from + 32);
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(to), a);
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + 32), b);
}

// Zeros the IN_PLACE bytes at p, in four stores (a loop would be
// made a string instruction).
VELLUM_AVX2 inline void clear_128(char *p) {
  const __m256i zero = _mm256_setzero_si256();
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), zero);
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(p + 32), zero);
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(p + 64), zero);
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(p + 96), zero);
}

// Copies the n (below IN_PLACE) bytes at from to to: as two moves of a fixed
// size that overlap, the first at the start and the second at the end, where
// n is at least that size.
inline void copy_short(char *to, const char *from, std::size_t n) {
  if (n >= 64) {
    std::memcpy(to, from, 64);
    std::memcpy(to + n - 64, from + n - 64, 64);
  } else if (n >= 32) {
    std::memcpy(to, from, 32);
    std::memcpy(to + n - 32, from + n - 32, 32);
  } else if (n >= 16) {
    std::memcpy(to, from, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else {
    std::memcpy(to, from, n);
  }
}

// The bytes to look up among the 64 at p, as bits 0..63.
VELLUM_AVX2_STEP inline std::uint64_t special_bytes_64_avx2(const char *p) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i a = _mm256_cmpgt_epi8(load32(p), zero), b = _mm256_cmpgt_epi8(load32(p + 32), zero);
  return ~(static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(a))) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(b))) << 32);
}

// widen_chunk with 32-byte moves, for the first stop bytes of the chunk.
VELLUM_AVX2_STEP inline std::size_t widen_chunk_avx2(const char *chunk, std::size_t stop,
                                                     std::uint64_t special, const utf8_forms &forms,
                                                     char *out) {
  // Byte j of the chunk that is not looked up goes to out[j + shift], shift
  // growing by each form's length less one (unsigned: a NUL lowers it).
  std::size_t shift = 0, from = 0;
  for (; special; special &= special - 1) {
    auto at = static_cast<unsigned>(std::countr_zero(special));
    move64(out + (from + shift), chunk + from);
    const unsigned char *form = forms[static_cast<unsigned char>(chunk[at])];
    std::memcpy(out + (at + shift), form, 4);
    shift += form[3] - std::size_t{1};
    from = at + 1;
  }
  move64(out + (from + shift), chunk + from);
  return stop + shift;
}

}  // namespace

// The loop of widen_8bit_sse2 with 32-byte compares and moves. The bytes left
// after it (fewer than IN_PLACE) go, where out has room for their widest
// forms and the overlong moves, through the same chunk loop from a block on
// the stack with zeros behind them: as the end of a copy of the run's last
// IN_PLACE bytes (moves of fixed size), or a shorter run copied alone;
// widen_rest takes them otherwise.
// readable (at least n) is how many bytes at run may be read: where the text
// goes on behind the run, its last bytes are widened in place, with the bits
// past the run masked off, instead of through the block on the stack.
VELLUM_AVX2_STEP inline std::size_t widen_avx2(const char *run, std::size_t n, std::size_t readable,
                                               const utf8_forms &forms, char *out,
                                               std::size_t room) {
  const char *p = run, *end = run + n;
  std::size_t used = 0;
  // A chunk at p is read in place while p + IN_PLACE <= end; out has room for
  // what it writes while p - run <= (room - CHUNK_ROOM) / 3, as every byte
  // before it took at most three. Both hold up to the last chunk below one
  // limit, found once.
  if (n >= IN_PLACE && room >= CHUNK_ROOM) {
    std::size_t ahead = (room - CHUNK_ROOM) / 3;
    if (ahead > n - IN_PLACE) ahead = n - IN_PLACE;
    for (const char *limit = run + ahead; p <= limit; p += CHUNK) {
      if (std::uint64_t special = special_bytes_64_avx2(p)) {
        used += widen_chunk_avx2(p, CHUNK, special, forms, out + used);
      } else {
        move64(out + used, p);
        used += CHUNK;
      }
    }
  }
  const auto left = static_cast<std::size_t>(end - p);
  if (left == 0) return used;
  if (left >= IN_PLACE || room - used < 3 * left + CHUNK_ROOM) {
    return used + widen_rest(run, p, end, forms, out + used, room - used);
  }
  // The chunks are read in place where each one's reads (IN_PLACE bytes from
  // its start) stay within readable, else from the block.
  char block[2 * IN_PLACE];
  const char *chunk = p;
  if (readable - static_cast<std::size_t>(p - run) < (left > CHUNK ? CHUNK : 0) + IN_PLACE) {
    std::size_t from = 0;
    if (n >= IN_PLACE) {
      from = IN_PLACE - left;
      move64(block, end - IN_PLACE);
      move64(block + CHUNK, end - CHUNK);
      clear_128(block + IN_PLACE);
    } else {
      clear_128(block);
      clear_128(block + IN_PLACE);
      copy_short(block, p, left);
    }
    chunk = block + from;
  }
  // One whole chunk where more than CHUNK bytes are left, then the last
  // chunk, its bits past the bytes left masked off.
  std::size_t length = left;
  if (length > CHUNK) {
    used += widen_chunk_avx2(chunk, CHUNK, special_bytes_64_avx2(chunk), forms, out + used);
    chunk += CHUNK;
    length -= CHUNK;
  }
  std::uint64_t special = special_bytes_64_avx2(chunk);
  if (length < CHUNK) special &= (std::uint64_t{1} << length) - 1;
  return used + widen_chunk_avx2(chunk, length, special, forms, out + used);
}

namespace {

[[gnu::noinline]] VELLUM_AVX2 std::size_t widen_long_avx2(const char *run, std::size_t n,
                                                          std::size_t readable,
                                                          const utf8_forms &forms, char *out,
                                                          std::size_t room) {
  return widen_avx2(run, n, readable, forms, out, room);
}

}  // namespace

VELLUM_AVX2 std::size_t widen_8bit_avx2(const char *run, std::size_t n, const utf8_forms &forms,
                                        char *out, std::size_t room) {
  return widen_avx2(run, n, n, forms, out, room);
}

VELLUM_AVX2 std::size_t widen_8bit_within_avx2(const char *run, std::size_t n, std::size_t readable,
                                               const utf8_forms &forms, char *out,
                                               std::size_t room) {
  // A run of at most one chunk, the most common between a text's control
  // characters, is one chunk read in place where the text and out allow it;
  // the longer ones take the whole loop, out of line.
  if (n <= CHUNK && readable >= IN_PLACE && room >= CHUNK_ROOM) {
    std::uint64_t special = special_bytes_64_avx2(run);
    if (n < CHUNK) special &= (std::uint64_t{1} << n) - 1;
    return widen_chunk_avx2(run, n, special, forms, out);
  }
  return widen_long_avx2(run, n, readable, forms, out, room);
}

bool avx2_usable() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi"); }

#else

std::size_t widen_8bit_within_avx2(const char *run, std::size_t n, std::size_t readable,
                                   const utf8_forms &forms, char *out, std::size_t room) {
  (void)readable;
  return widen_8bit_sse2(run, n, forms, out, room);
}

std::size_t widen_8bit_avx2(const char *run, std::size_t n, const utf8_forms &forms, char *out,
                            std::size_t room) {
  return widen_8bit_sse2(run, n, forms, out, room);
}

bool avx2_usable() { return false; }

#endif

}  // namespace widen_detail

std::size_t widen_8bit_within(const char *run, std::size_t n, std::size_t readable,
                              const utf8_forms &forms, char *out, std::size_t room) {
  return widen_detail::avx2_usable()
             ? widen_detail::widen_8bit_within_avx2(run, n, readable, forms, out, room)
             : widen_detail::widen_8bit_sse2(run, n, forms, out, room);
}

std::size_t widen_8bit(const char *run, std::size_t n, const utf8_forms &forms, char *out,
                       std::size_t room) {
  return widen_detail::avx2_usable() ? widen_detail::widen_8bit_avx2(run, n, forms, out, room)
                                     : widen_detail::widen_8bit_sse2(run, n, forms, out, room);
}

}  // namespace vellum
