#include "core/widen_16bit.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace vellum {

namespace {

// The length of the form of c when c is plain in the mode, else 0.
inline std::size_t plain_length(unsigned c, bool utf8) {
  if (c >= 0x20 && c < 0x7F) return 1;
  if (!utf8) return c >= 0xA0 && c <= 0xFF ? 1 : 0;
  if (c < 0x80) return 0;
  if (c < 0x800) return 2;
  return c >= 0xD800 && c <= 0xDFFF ? 0 : 3;
}

inline void put_form(unsigned c, std::size_t length, unsigned char *out) {
  switch (length) {
    case 1:
      out[0] = static_cast<unsigned char>(c);
      break;
    case 2:
      out[0] = static_cast<unsigned char>(0xC0 | c >> 6);
      out[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
      break;
    default:
      out[0] = static_cast<unsigned char>(0xE0 | c >> 12);
      out[1] = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
      out[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
      break;
  }
}

#if defined(__SSE2__)

inline __m128i load(const unsigned char *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// The lanes (16-bit code units) in [lo, hi]. The compares are signed, and
// every bound is below 0x8000, so the units from 0x8000 up fall outside.
inline __m128i in_range(__m128i v, short lo, short hi) {
  return _mm_and_si128(_mm_cmpgt_epi16(v, _mm_set1_epi16(static_cast<short>(lo - 1))),
                       _mm_cmplt_epi16(v, _mm_set1_epi16(static_cast<short>(hi + 1))));
}

// The lanes that go out as one byte of the same value.
inline __m128i one_byte(__m128i v, bool utf8) {
  __m128i ascii = in_range(v, 0x20, 0x7E);
  return utf8 ? ascii : _mm_or_si128(ascii, in_range(v, 0xA0, 0xFF));
}

#endif

#if defined(__x86_64__) || defined(__i386__)

#define VELLUM_AVX2 __attribute__((target("avx2")))

// The lanes of v above below and under above, by signed compares (every
// bound is below 0x8000, so the units from 0x8000 up fall outside).
VELLUM_AVX2 inline __m256i between(__m256i v, __m256i below, __m256i above) {
  return _mm256_and_si256(_mm256_cmpgt_epi16(v, below), _mm256_cmpgt_epi16(above, v));
}

// Thirty-two units at a time with AVX2 while all of them go out as one byte
// each (0x20..0x7E, and in the 8-bit mode 0xA0..0xFF), from unit i and
// output byte w on; stops before the first block that holds another, which
// the caller takes on. Only whole blocks are written.
template <bool UTF8>
VELLUM_AVX2 void one_byte_blocks(const unsigned char *utf16le, std::size_t chars,
                                 unsigned char *out, std::size_t cap, std::size_t &i,
                                 std::size_t &w) {
  const __m256i ascii_below = _mm256_set1_epi16(0x1F), ascii_above = _mm256_set1_epi16(0x7F);
  const __m256i latin_below = _mm256_set1_epi16(0x9F), latin_above = _mm256_set1_epi16(0x100);
  while (chars - i >= 32 && cap - w >= 32) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(utf16le + 2 * i));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(utf16le + 2 * i + 32));
    __m256i ok_a = between(a, ascii_below, ascii_above);
    __m256i ok_b = between(b, ascii_below, ascii_above);
    if constexpr (!UTF8) {
      ok_a = _mm256_or_si256(ok_a, between(a, latin_below, latin_above));
      ok_b = _mm256_or_si256(ok_b, between(b, latin_below, latin_above));
    }
    if (static_cast<unsigned>(_mm256_movemask_epi8(_mm256_packs_epi16(ok_a, ok_b))) !=
        0xFFFFFFFFu) {
      return;
    }
    // The packing works within each 128-bit half: the quarters go back in
    // order.
    __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + w), bytes);
    i += 32;
    w += 32;
  }
}

#endif

}  // namespace

// Thirty-two units at a time with AVX2 where the processor has it, then
// sixteen units at a time while all of them go out as one byte each (the
// ASCII, or in the 8-bit mode the Latin-1 letters too); a block that stops
// early still writes its whole 16 bytes, of which only the plain prefix is
// counted. In the UTF-8 mode, eight plain units of any lengths go out
// together as well: their forms are made side by side, three bytes a lane,
// and put one behind the other by their lengths. Every other character is
// taken alone.
// The blocks write past what they count (16 bytes for sixteen units, 32 for
// eight), so they run only while cap has room for that; the single characters
// are checked against cap one by one.
std::size_t widen_16_plain(const unsigned char *utf16le, std::size_t chars, bool utf8,
                           unsigned char *out, std::size_t cap, std::size_t *chars_done) {
  std::size_t i = 0, w = 0;
#if defined(__x86_64__) || defined(__i386__)
  // Tried once: text that stops it is mixed, and goes on in the smaller steps.
  if (chars >= 32 && __builtin_cpu_supports("avx2"))
    utf8 ? one_byte_blocks<true>(utf16le, chars, out, cap, i, w)
         : one_byte_blocks<false>(utf16le, chars, out, cap, i, w);
#endif
  while (i < chars) {
#if defined(__SSE2__)
    if (chars - i >= 16 && cap - w >= 16) {
      __m128i a = load(utf16le + 2 * i), b = load(utf16le + 2 * i + 16);
      auto ok = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_packs_epi16(one_byte(a, utf8), one_byte(b, utf8))));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out + w), _mm_packus_epi16(a, b));
      if (ok == 0xFFFF) {
        i += 16, w += 16;
        continue;
      }
      auto prefix = static_cast<std::size_t>(std::countr_one(ok));
      i += prefix, w += prefix;
    }
    if (utf8 && chars - i >= 8 && cap - w >= 32) {
      __m128i v = load(utf16le + 2 * i);
      // Unsigned compares by saturating subtraction: v - n is 0 when v <= n.
      auto at_most = [](__m128i x, short n) {
        return _mm_cmpeq_epi16(_mm_subs_epu16(x, _mm_set1_epi16(n)), _mm_setzero_si128());
      };
      __m128i stop =
          _mm_or_si128(_mm_or_si128(at_most(v, 0x1F), _mm_cmpeq_epi16(v, _mm_set1_epi16(0x7F))),
                       _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800))),
                                       _mm_set1_epi16(static_cast<short>(0xD800))));
      if (_mm_movemask_epi8(stop) == 0) {
        __m128i one = at_most(v, 0x7F), up_to_two = at_most(v, 0x7FF);
        __m128i two = _mm_andnot_si128(one, up_to_two);
        __m128i low6 = _mm_and_si128(v, _mm_set1_epi16(0x3F));
        __m128i mid6 = _mm_and_si128(_mm_srli_epi16(v, 6), _mm_set1_epi16(0x3F));
        __m128i trail = _mm_set1_epi16(0x80);
        // The first byte, the second and the third of each form.
        __m128i b0 = _mm_or_si128(
            _mm_or_si128(
                _mm_and_si128(one, v),
                _mm_and_si128(two, _mm_or_si128(_mm_srli_epi16(v, 6), _mm_set1_epi16(0xC0)))),
            _mm_andnot_si128(up_to_two, _mm_or_si128(_mm_srli_epi16(v, 12), _mm_set1_epi16(0xE0))));
        __m128i b1 = _mm_andnot_si128(
            one, _mm_or_si128(trail, _mm_or_si128(_mm_and_si128(two, low6),
                                                  _mm_andnot_si128(up_to_two, mid6))));
        __m128i b2 = _mm_andnot_si128(up_to_two, _mm_or_si128(trail, low6));
        __m128i first = _mm_or_si128(b0, _mm_slli_epi16(b1, 8));
        alignas(16) std::uint32_t forms[8];
        alignas(16) std::uint16_t lengths[8];
        _mm_store_si128(reinterpret_cast<__m128i *>(forms), _mm_unpacklo_epi16(first, b2));
        _mm_store_si128(reinterpret_cast<__m128i *>(forms + 4), _mm_unpackhi_epi16(first, b2));
        // 3, less one for a form of two bytes and two for one of one.
        _mm_store_si128(reinterpret_cast<__m128i *>(lengths),
                        _mm_add_epi16(_mm_set1_epi16(3), _mm_add_epi16(one, up_to_two)));
        for (int k = 0; k < 8; ++k) {
          std::memcpy(out + w, &forms[k], 4);
          w += lengths[k];
        }
        i += 8;
        continue;
      }
    }
    if (i == chars) break;
#endif
    unsigned c = utf16le[2 * i] | static_cast<unsigned>(utf16le[2 * i + 1]) << 8;
    std::size_t length = plain_length(c, utf8);
    if (length == 0 || cap - w < length) break;
    put_form(c, length, out + w);
    w += length;
    ++i;
  }
  *chars_done = i;
  return w;
}

std::size_t find_control_8(const unsigned char *p, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // A byte is below 0x20 when its unsigned minimum with 0x1F is itself.
  const __m128i top = _mm_set1_epi8(0x1F);
  auto controls = [top](__m128i v) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, top), v)));
  };
  for (; n - i >= 32; i += 32) {
    __m128i a = load(p + i), b = load(p + i + 16);
    __m128i ca = _mm_cmpeq_epi8(_mm_min_epu8(a, top), a);
    __m128i cb = _mm_cmpeq_epi8(_mm_min_epu8(b, top), b);
    if (_mm_movemask_epi8(_mm_or_si128(ca, cb)) == 0) continue;
    auto bits = static_cast<unsigned>(_mm_movemask_epi8(ca)) |
                static_cast<unsigned>(_mm_movemask_epi8(cb)) << 16;
    return i + static_cast<std::size_t>(std::countr_zero(bits));
  }
  if (n - i >= 16) {
    if (unsigned bits = controls(load(p + i))) {
      return i + static_cast<std::size_t>(std::countr_zero(bits));
    }
    i += 16;
  }
  if (n >= 16 && i < n) {
    // The last 16 bytes, of which the first were looked at already.
    std::size_t from = n - 16;
    unsigned bits = controls(load(p + from)) >> (i - from);
    return bits ? i + static_cast<std::size_t>(std::countr_zero(bits)) : n;
  }
#endif
  for (; i < n; ++i) {
    if (p[i] < 0x20) return i;
  }
  return n;
}

}  // namespace vellum
