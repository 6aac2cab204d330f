#include "core/charset.h"

#include <iconv.h>

#include <cstdio>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "core/charset_internal.h"

namespace vellum {

namespace {

// 0x80..0x9F; the rest of the code page is Latin-1.
constexpr char16_t HIGH_CONTROLS[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The bytes 0x80..0x9F by their characters, for unicode_to_cp1252: a table
// of 128 places, a character at the place of its hash, each place checked
// for a single character when the program is compiled.
constexpr std::size_t high_control_place(char32_t c) { return (c + (c >> 8)) & 127; }

struct high_control_index {
  char16_t character[128]{};
  unsigned char byte[128]{};
  bool distinct = true;
  constexpr high_control_index() {
    for (unsigned i = 0; i < 32; ++i) {
      std::size_t place = high_control_place(HIGH_CONTROLS[i]);
      if (character[place] != 0) distinct = false;
      character[place] = HIGH_CONTROLS[i];
      byte[place] = static_cast<unsigned char>(0x80 + i);
    }
  }
};
constexpr high_control_index HIGH_CONTROL_INDEX{};
static_assert(HIGH_CONTROL_INDEX.distinct, "two characters of 0x80..0x9F share a place");

// The UTF-8 form of a character of the BMP, in the layout of utf8_forms.
constexpr void form_of(char32_t c, unsigned char *form) {
  if (c == 0) {
    form[0] = form[1] = form[2] = form[3] = 0;
  } else if (c < 0x80) {
    form[0] = static_cast<unsigned char>(c), form[1] = form[2] = 0, form[3] = 1;
  } else if (c < 0x800) {
    form[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
    form[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    form[2] = 0, form[3] = 2;
  } else {
    form[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
    form[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    form[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    form[3] = 3;
  }
}

// The forms of windows-1252, made from the table above when the program is
// compiled.
struct cp1252_forms {
  utf8_forms forms;
  constexpr cp1252_forms() : forms{} {
    for (unsigned b = 0; b < 256; ++b) {
      form_of(b >= 0x80 && b < 0xA0 ? char32_t{HIGH_CONTROLS[b - 0x80]} : char32_t{b}, forms[b]);
    }
  }
};
constexpr cp1252_forms CP1252_FORMS{};

}  // namespace

char32_t cp1252_to_unicode(unsigned char byte) {
  if (byte >= 0x80 && byte < 0xA0) return HIGH_CONTROLS[byte - 0x80];
  return byte;
}

int unicode_to_cp1252(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  if (c > 0xFFFF) return -1;
  std::size_t place = high_control_place(c);
  return HIGH_CONTROL_INDEX.character[place] == c ? HIGH_CONTROL_INDEX.byte[place] : -1;
}

const utf8_forms &cp1252_utf8_forms() { return CP1252_FORMS.forms; }

void make_utf8_forms(const char32_t high[128], utf8_forms &forms) {
  for (unsigned b = 0; b < 256; ++b) {
    char32_t c = b < 0x80 ? b : high[b - 0x80];
    if (c > 0xFFFF) c = 0xFFFD;  // no 8-bit code page leaves the BMP
    form_of(c, forms[b]);
  }
}

std::size_t utf8_encode(char32_t c, char *out) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

std::size_t utf8_decode(const char *s, std::size_t n, char32_t &c) {
  auto b = [s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char lead = b(0);
  c = 0xFFFD;
  if (lead < 0x80) {
    c = lead;
    return 1;
  }
  auto continues = [&b](std::size_t i) { return (b(i) & 0xC0) == 0x80; };
  if (lead >= 0xC2 && lead <= 0xDF) {
    if (n < 2 || !continues(1)) return 1;
    c = static_cast<char32_t>((lead & 0x1F) << 6 | (b(1) & 0x3F));
    return 2;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (n < 3 || !continues(1) || !continues(2)) return 1;
    auto value = static_cast<char32_t>((lead & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F));
    if (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF)) return 1;
    c = value;
    return 3;
  }
  if (lead < 0xF0 || lead > 0xF4 || n < 4) return 1;
  char32_t value = lead & 0x07;
  for (std::size_t i = 1; i < 4; ++i) {
    if (!continues(i)) return 1;
    value = (value << 6) | (b(i) & 0x3F);
  }
  // Shorter forms of a value and values past U+10FFFF are malformed.
  if (value < 0x10000 || value > 0x10FFFF) return 1;
  c = value;
  return 4;
}

bool code_page_table(int code_page, char32_t table[128]) {
  if (code_page == 1252) {
    for (unsigned i = 0; i < 128; ++i)
      table[i] = cp1252_to_unicode(static_cast<unsigned char>(0x80 + i));
    return true;
  }
  char name[16];
  if (code_page == 10000) {
    std::snprintf(name, sizeof name, "MACINTOSH");
  } else {
    std::snprintf(name, sizeof name, "CP%d", code_page);
  }
  iconv_t cd = iconv_open("UTF-32LE", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  for (unsigned i = 0; i < 128; ++i) {
    char in[1] = {static_cast<char>(0x80 + i)};
    unsigned char out[16];
    char *in_at = in;
    char *out_at = reinterpret_cast<char *>(out);
    std::size_t in_left = 1, out_left = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a fresh state for each byte
    std::size_t done = iconv(cd, &in_at, &in_left, &out_at, &out_left);
    // Code pages that combine characters hold a base letter back until the
    // state is flushed.
    if (done != static_cast<std::size_t>(-1)) iconv(cd, nullptr, nullptr, &out_at, &out_left);
    std::size_t written = sizeof out - out_left;
    if (done == static_cast<std::size_t>(-1) || in_left != 0 || written != 4) {
      table[i] = i < 0x20 ? 0x80 + i : 0xFFFD;
    } else {
      table[i] = static_cast<char32_t>(out[0] | (out[1] << 8) | (out[2] << 16) |
                                       (static_cast<char32_t>(out[3]) << 24));
    }
  }
  iconv_close(cd);
  return true;
}

namespace {

#if defined(__x86_64__) || defined(__i386__)

// The continuation bytes among the 32 at p, as lanes of 0xFF.
__attribute__((target("avx2"))) inline __m256i continuations_32(const char *p) {
  return _mm256_cmpgt_epi8(_mm256_set1_epi8(-64),
                           _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)));
}

// The continuation bytes of the n (at least 32) at s with 32-byte compares:
// 128 bytes a step into byte lanes, summed before one can wrap, the blocks of
// 32 after the last step, and the bytes after those as the last 32 of the
// text with the ones counted already masked off.
__attribute__((target("avx2"))) std::size_t continuations_avx2(const char *s, std::size_t n) {
  const __m256i zero = _mm256_setzero_si256();
  std::size_t i = 0;
  __m256i total = zero;
  while (n - i >= 128) {
    std::size_t steps = (n - i) / 128;
    if (steps > 63) steps = 63;  // each step adds up to 4 to a lane
    __m256i lanes = zero;
    for (std::size_t k = 0; k < steps; ++k, i += 128) {
      __m256i a = _mm256_add_epi8(continuations_32(s + i), continuations_32(s + i + 32));
      __m256i b = _mm256_add_epi8(continuations_32(s + i + 64), continuations_32(s + i + 96));
      lanes = _mm256_sub_epi8(lanes, _mm256_add_epi8(a, b));
    }
    total = _mm256_add_epi64(total, _mm256_sad_epu8(lanes, zero));
  }
  __m256i lanes = zero;
  for (; n - i >= 32; i += 32) lanes = _mm256_sub_epi8(lanes, continuations_32(s + i));
  if (i < n) {
    // Lane j of the last 32 bytes is byte n - 32 + j, still to count when
    // j >= 32 - (n - i): the lanes from there on of the mask.
    alignas(32) static constexpr unsigned char LATER[64] = {
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
        0,    0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    __m256i later = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(LATER + (n - i)));
    lanes = _mm256_sub_epi8(lanes, _mm256_and_si256(continuations_32(s + n - 32), later));
  }
  total = _mm256_add_epi64(total, _mm256_sad_epu8(lanes, zero));
  __m128i half = _mm_add_epi64(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1));
  return static_cast<std::size_t>(_mm_cvtsi128_si64(half)) +
         static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(half, half)));
}

#endif

}  // namespace

namespace charset_detail {

std::size_t utf8_length_sse2(const char *s, std::size_t n) {
  // Every byte but the continuation bytes (0x80..0xBF) starts a character.
  std::size_t count = n;
  std::size_t i = 0;
#if defined(__SSE2__)
  // As signed chars the continuation bytes are those below -64. They are
  // counted in byte lanes, four blocks of 16 a step, the lanes summed before
  // one can wrap; the blocks left after the last step are counted one by one,
  // and the bytes after them as the last 16 bytes of the text with the ones
  // counted already masked off.
  const __m128i zero = _mm_setzero_si128();
  const __m128i first_lead = _mm_set1_epi8(-64);
  auto continuations = [s, first_lead](std::size_t at) {
    return _mm_cmplt_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + at)), first_lead);
  };
  auto add_up = [zero](__m128i lanes) {
    __m128i sums = _mm_sad_epu8(lanes, zero);
    return static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
           static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
  };
  while (n - i >= 64) {
    std::size_t steps = (n - i) / 64;
    if (steps > 63) steps = 63;  // each step adds up to 4 to a lane
    __m128i lanes = zero;
    for (std::size_t k = 0; k < steps; ++k, i += 64) {
      __m128i a = _mm_add_epi8(continuations(i), continuations(i + 16));
      __m128i b = _mm_add_epi8(continuations(i + 32), continuations(i + 48));
      lanes = _mm_sub_epi8(lanes, _mm_add_epi8(a, b));
    }
    count -= add_up(lanes);
  }
  if (n >= 16) {
    __m128i lanes = zero;
    for (; n - i >= 16; i += 16) lanes = _mm_sub_epi8(lanes, continuations(i));
    if (i < n) {
      // Lane j of the last 16 bytes is byte n - 16 + j, still to count when
      // j >= 16 - (n - i): the lanes from there on of the mask.
      alignas(16) static constexpr unsigned char LATER[32] = {
          0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
          0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
      __m128i later = _mm_loadu_si128(reinterpret_cast<const __m128i *>(LATER + (n - i)));
      lanes = _mm_sub_epi8(lanes, _mm_and_si128(continuations(n - 16), later));
      i = n;
    }
    count -= add_up(lanes);
  }
#endif
  for (; i < n; ++i) count -= (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
  return count;
}

std::size_t utf8_length_avx2(const char *s, std::size_t n) {
#if defined(__x86_64__) || defined(__i386__)
  if (n >= 32) return n - continuations_avx2(s, n);
#endif
  return utf8_length_sse2(s, n);
}

}  // namespace charset_detail

std::size_t utf8_length(const char *s, std::size_t n) {
#if defined(__x86_64__) || defined(__i386__)
  // Texts of 32 bytes or more with AVX2 where the processor has it.
  if (n >= 32 && __builtin_cpu_supports("avx2")) return n - continuations_avx2(s, n);
#endif
  return charset_detail::utf8_length_sse2(s, n);
}

}  // namespace vellum
