#include "escape.h"

#include <array>
#include <bit>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELLUM_SCAN_AVX2 1
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "output.h"

namespace vellum::convert {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The bytes an escaper must stop at, as a table of 256 flags: each escaper
// copies the spans between them in one append.
using stop_table = std::array<bool, 256>;

constexpr stop_table stops_of(std::string_view bytes, unsigned below = 0) {
  stop_table t{};
  for (unsigned b = 0; b < below; ++b) t[b] = true;
  for (char c : bytes) t[static_cast<unsigned char>(c)] = true;
  return t;
}

// Markdown: the characters escaped everywhere.
constexpr stop_table MARKDOWN_STOPS = stops_of("\\`*_[]<>|~&");
// HTML: the references, every control byte, and the lead bytes of the only
// sequences that may be C1 controls (C2) or noncharacters (EF, F0-F4); the
// other sequences of clean UTF-8 go over as they are.
constexpr stop_table HTML_STOPS = stops_of("&<>\"\xC2\xEF\xF0\xF1\xF2\xF3\xF4", 0x20);
// JSON: the quotation mark, the backslash, the controls, 127, and every byte
// above 127, whose sequence is checked.
constexpr stop_table JSON_STOPS = [] {
  stop_table t = stops_of("\"\\\x7F", 0x20);
  for (unsigned b = 0x80; b < 256; ++b) t[b] = true;
  return t;
}();

// A Markdown link destination: what is percent-encoded or escaped.
constexpr stop_table DESTINATION_STOPS = stops_of("\x20\x7F<>()\\", 0x20);
// JSON of text known to be well-formed UTF-8: the sequences need no check.
constexpr stop_table JSON_CLEAN_STOPS = stops_of("\"\\\x7F", 0x20);

// The index of the first byte of s from i on that stops, or s.size().
std::size_t next_stop(std::string_view s, std::size_t i, const stop_table &stops) {
  while (i < s.size() && !stops[static_cast<unsigned char>(s[i])]) ++i;
  return i;
}

// A stop table as two tables of 16 entries, for testing 32 bytes at a time:
// a byte stops when the entry of its low four bits and the entry of its high
// four bits share a bit. Each bit stands for the set of low halves that stop
// with some high halves; eight bits hold up to eight different sets.
struct nibble_tables {
  std::array<std::uint8_t, 16> low{};
  std::array<std::uint8_t, 16> high{};
  bool exact = true;  // false: more than eight sets, not usable
};

constexpr nibble_tables nibbles_of(const stop_table &stops) {
  nibble_tables n;
  std::array<std::uint16_t, 8> sets{};
  std::size_t count = 0;
  for (std::size_t h = 0; h < 16; ++h) {
    std::uint16_t set = 0;
    for (std::size_t l = 0; l < 16; ++l) {
      if (stops[h * 16 + l]) set = static_cast<std::uint16_t>(set | 1u << l);
    }
    if (set == 0) continue;
    std::size_t g = 0;
    while (g < count && sets[g] != set) ++g;
    if (g == count) {
      if (count == sets.size()) {
        n.exact = false;
        return n;
      }
      sets[count++] = set;
    }
    n.high[h] = static_cast<std::uint8_t>(n.high[h] | 1u << g);
  }
  for (std::size_t g = 0; g < count; ++g) {
    for (std::size_t l = 0; l < 16; ++l) {
      if (sets[g] >> l & 1u) n.low[l] = static_cast<std::uint8_t>(n.low[l] | 1u << g);
    }
  }
  return n;
}

constexpr nibble_tables MARKDOWN_NIBBLES = nibbles_of(MARKDOWN_STOPS);
constexpr nibble_tables HTML_NIBBLES = nibbles_of(HTML_STOPS);
constexpr nibble_tables JSON_NIBBLES = nibbles_of(JSON_STOPS);
constexpr nibble_tables JSON_CLEAN_NIBBLES = nibbles_of(JSON_CLEAN_STOPS);
constexpr nibble_tables DESTINATION_NIBBLES = nibbles_of(DESTINATION_STOPS);
static_assert(MARKDOWN_NIBBLES.exact && HTML_NIBBLES.exact && JSON_NIBBLES.exact &&
              JSON_CLEAN_NIBBLES.exact && DESTINATION_NIBBLES.exact);

#if defined(VELLUM_SCAN_AVX2)
// The first byte from i on that stops by the tables, or where fewer than 32
// are left. Only where the processor runs AVX2.
__attribute__((target("avx2"))) std::size_t skip_blocks_avx2(std::string_view s, std::size_t i,
                                                             const nibble_tables &n) {
  const __m256i low =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(n.low.data())));
  const __m256i high = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i *>(n.high.data())));
  const __m256i halves = _mm256_set1_epi8(0x0F);
  const __m256i zero = _mm256_setzero_si256();
  for (; i + 32 <= s.size(); i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s.data() + i));
    const __m256i l = _mm256_shuffle_epi8(low, _mm256_and_si256(v, halves));
    const __m256i h = _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(v, 4), halves));
    // The lanes that go on; any other stops.
    const __m256i on = _mm256_cmpeq_epi8(_mm256_and_si256(l, h), zero);
    if (const auto mask = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(on))) {
      return i + static_cast<std::size_t>(std::countr_zero(mask));
    }
  }
  return i;
}

bool avx2_usable() { return __builtin_cpu_supports("avx2"); }

// Skips whole 32-byte blocks where the processor can.
std::size_t skip_wide_blocks(std::string_view s, std::size_t i, const nibble_tables &n) {
  return s.size() - i >= 32 && avx2_usable() ? skip_blocks_avx2(s, i, n) : i;
}
#else
std::size_t skip_wide_blocks(std::string_view, std::size_t i, const nibble_tables &) { return i; }
#endif

#if defined(__SSE2__)
// Where the machine has vectors, each escaper tests 16 bytes at a time with
// a block test that marks the same bytes as its table (after 32-byte blocks
// where the processor has them); the table takes the last few bytes.

// The lanes of v equal to one of bytes.
template <std::size_t N>
__m128i any_of(__m128i v, const char (&bytes)[N]) {
  __m128i hit = _mm_setzero_si128();
  for (std::size_t k = 0; k + 1 < N; ++k) {
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(bytes[k])));
  }
  return hit;
}

// The lanes of v below 0x20.
__m128i controls(__m128i v) { return _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v); }

// The lanes of v from lo to lo + span.
__m128i in_range(__m128i v, char lo, char span) {
  const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8(lo));
  return _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(span)), d);
}

// The first byte from i on that block marks, or where fewer than 16 are left.
template <typename Block>
std::size_t skip_blocks(std::string_view s, std::size_t i, Block block) {
  for (; i + 16 <= s.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s.data() + i));
    if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(block(v)))) {
      return i + static_cast<std::size_t>(std::countr_zero(mask));
    }
  }
  return i;
}
#endif

std::size_t next_markdown_stop(std::string_view s, std::size_t i) {
  i = skip_wide_blocks(s, i, MARKDOWN_NIBBLES);
#if defined(__SSE2__)
  i = skip_blocks(s, i, [](__m128i v) { return any_of(v, "\\`*_[]<>|~&"); });
#endif
  return next_stop(s, i, MARKDOWN_STOPS);
}

std::size_t next_html_stop(std::string_view s, std::size_t i) {
  i = skip_wide_blocks(s, i, HTML_NIBBLES);
#if defined(__SSE2__)
  i = skip_blocks(s, i, [](__m128i v) {
    return _mm_or_si128(_mm_or_si128(controls(v), any_of(v, "&<>\"\xC2\xEF")),
                        in_range(v, '\xF0', 4));
  });
#endif
  return next_stop(s, i, HTML_STOPS);
}

std::size_t next_json_stop(std::string_view s, std::size_t i) {
  i = skip_wide_blocks(s, i, JSON_NIBBLES);
#if defined(__SSE2__)
  // The signed compare takes the bytes from 128 up with the controls.
  i = skip_blocks(s, i, [](__m128i v) {
    return _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)), any_of(v, "\"\\\x7F"));
  });
#endif
  return next_stop(s, i, JSON_STOPS);
}

std::size_t next_json_clean_stop(std::string_view s, std::size_t i) {
  i = skip_wide_blocks(s, i, JSON_CLEAN_NIBBLES);
#if defined(__SSE2__)
  i = skip_blocks(s, i, [](__m128i v) { return _mm_or_si128(controls(v), any_of(v, "\"\\\x7F")); });
#endif
  return next_stop(s, i, JSON_CLEAN_STOPS);
}

}  // namespace

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

void append_markdown_line(std::string &out, std::string_view line, bool line_start) {
  append_markdown_text(out, trim(line), line_start);
}

void append_markdown_destination(std::string &out, std::string_view url) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::size_t i = 0;
  while (i < url.size()) {
    const std::size_t stop =
        next_stop(url, skip_wide_blocks(url, i, DESTINATION_NIBBLES), DESTINATION_STOPS);
    out.append(url.data() + i, stop - i);
    if (stop == url.size()) break;
    auto c = static_cast<unsigned char>(url[stop]);
    if (c <= 0x20 || c == 0x7F || c == '<' || c == '>') {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    } else {
      out += '\\';
      out += url[stop];
    }
    i = stop + 1;
  }
}

void append_markdown_text(std::string &out, std::string_view line, bool line_start) {
  std::size_t i = 0;
  if (line_start && !line.empty()) {
    char c = line.front();
    if (c == '#' || c == '+' || c == '-' || c == '=') out += '\\';
    // The dot or parenthesis after a leading number; the digits before it
    // need no escape.
    std::size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
    if (digits > 0 && digits < line.size() && (line[digits] == '.' || line[digits] == ')')) {
      out.append(line.data(), digits);
      out += '\\';
      i = digits;
    }
  }
  while (i < line.size()) {
    std::size_t stop = next_markdown_stop(line, i);
    out.append(line.data() + i, stop - i);
    if (stop == line.size()) break;
    out += '\\';
    out += line[stop];
    i = stop + 1;
  }
}

void append_html_escaped(std::string &out, std::string_view clean) {
  std::size_t i = 0;
  while (i < clean.size()) {
    std::size_t stop = next_html_stop(clean, i);
    out.append(clean.data() + i, stop - i);
    if (stop == clean.size()) break;
    i = stop;
    auto c = static_cast<unsigned char>(clean[i]);
    if (c < 0x80) {
      switch (c) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&quot;";
          break;
        case '\n':
          out += "<br>\n";
          break;
        case '\t':
        case '\f':
          out += static_cast<char>(c);
          break;
        default:
          break;  // other controls are left out
      }
      ++i;
      continue;
    }
    std::size_t length = utf8_sequence_length(clean.substr(i));
    if (length == 0) length = 1;  // not clean after all: the byte as it is
    char32_t u = utf8_decode(clean.substr(i), length);
    if (u >= 0x80 && u <= 0x9F) {
      // C1 controls are left out.
    } else if ((u >= 0xFDD0 && u <= 0xFDEF) || (u & 0xFFFE) == 0xFFFE) {
      out += REPLACEMENT_CHARACTER;  // noncharacters
    } else {
      out.append(clean, i, length);
    }
    i += length;
  }
}

namespace {

// A JSON string of text, next finding the bytes to stop at.
template <std::size_t (*Next)(std::string_view, std::size_t)>
void append_json(std::string &out, std::string_view text) {
  static const char HEX[] = "0123456789abcdef";
  out += '"';
  std::size_t start = 0;  // the first byte not yet appended
  std::size_t i = 0;
  for (;;) {
    i = Next(text, i);
    if (i == text.size()) break;
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // A well-formed sequence stays in the span.
      if (std::size_t length = utf8_sequence_length(text.substr(i))) {
        i += length;
        continue;
      }
      out.append(text.data() + start, i - start);
      out += "\\ufffd";
      start = ++i;
      continue;
    }
    out.append(text.data() + start, i - start);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        out += "\\u00";
        out += HEX[c >> 4];
        out += HEX[c & 0xF];
        break;
    }
    start = ++i;
  }
  out.append(text.data() + start, text.size() - start);
  out += '"';
}

}  // namespace

void append_json_string(std::string &out, std::string_view text) {
  append_json<next_json_stop>(out, text);
}

void append_json_clean_string(std::string &out, std::string_view clean) {
  append_json<next_json_clean_stop>(out, clean);
}

}  // namespace vellum::convert
