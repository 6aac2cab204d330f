#include "output.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELLUM_ASCII_AVX2 1
#endif

namespace vellum::convert {

void output::send() {
  if (!failed_ && !buffer_.empty() && write_(context_, buffer_.data(), buffer_.size()) != 0) {
    failed_ = true;
  }
  buffer_.clear();
}

void output::put_large(std::string_view s) {
  send();
  if (!failed_ && write_(context_, s.data(), s.size()) != 0) failed_ = true;
}

bool output::flush() {
  send();
  return !failed_;
}

std::size_t utf8_sequence_length(std::string_view s) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b = byte(0);
  if (b < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    if (b == 0xE0) low = 0xA0;   // no overlong forms
    if (b == 0xED) high = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (s.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

char32_t utf8_decode(std::string_view s, std::size_t length) {
  auto byte = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(s[i]));
  };
  switch (length) {
    case 1:
      return byte(0);
    case 2:
      return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3:
      return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    default:
      return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 |
             (byte(3) & 0x3F);
  }
}

namespace {

// The length of the run of ASCII bytes other than 127 at the start of s,
// measured a word at a time: adding one to every byte sets the high bit of a
// 127, and a byte above 127 has it already. A carry out of a byte 255 only
// marks bytes after one that ends the run, so the lowest mark is the end.
#if defined(VELLUM_ASCII_AVX2)
// The same 32 bytes at a time, up to the first byte that ends the run or to
// where fewer than 32 are left. Only where the processor runs AVX2.
__attribute__((target("avx2"))) std::size_t plain_ascii_blocks_avx2(std::string_view s) {
  const __m256i del = _mm256_set1_epi8(0x7F);
  std::size_t i = 0;
  for (; i + 32 <= s.size(); i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s.data() + i));
    // The high bit of a byte above 127, or of the compare's mark of a 127.
    const __m256i ends = _mm256_or_si256(v, _mm256_cmpeq_epi8(v, del));
    if (const auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(ends))) {
      return i + static_cast<std::size_t>(std::countr_zero(mask));
    }
  }
  return i;
}
#endif

std::size_t plain_ascii_length(std::string_view s) {
  constexpr std::uint64_t HIGH = 0x8080808080808080u;
  constexpr std::uint64_t ONES = 0x0101010101010101u;
  auto stops = [](std::uint64_t w) { return (w | (w + ONES)) & HIGH; };
  std::size_t i = 0;
#if defined(VELLUM_ASCII_AVX2)
  // Where the blocks stop, the word loops below find the same byte at once.
  if (s.size() >= 32 && __builtin_cpu_supports("avx2")) i = plain_ascii_blocks_avx2(s);
#endif
  // Long runs go four words at a time, the word that ends one is then found
  // word by word.
  for (; i + 32 <= s.size(); i += 32) {
    std::uint64_t a, b, c, d;
    std::memcpy(&a, s.data() + i, 8);
    std::memcpy(&b, s.data() + i + 8, 8);
    std::memcpy(&c, s.data() + i + 16, 8);
    std::memcpy(&d, s.data() + i + 24, 8);
    if (stops(a) | stops(b) | stops(c) | stops(d)) break;
  }
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (std::uint64_t marks = stops(w)) {
      if constexpr (std::endian::native == std::endian::little) {
        return i + static_cast<std::size_t>(std::countr_zero(marks)) / 8;
      }
      break;
    }
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x7F) ++i;
  return i;
}

}  // namespace

void append_clean_utf8(std::string &out, std::string_view text) {
  // What is well-formed is copied in one piece up to the next byte that must
  // change (one that is not part of a well-formed sequence, or a 127): plain
  // ASCII is skipped a block at a time, each sequence is checked where it
  // stands.
  std::size_t start = 0;  // the first byte not yet appended
  std::size_t i = 0;
  while (i < text.size()) {
    i += plain_ascii_length(text.substr(i));
    if (i == text.size()) break;
    if (text[i] == '\x7F') {
      out.append(text.data() + start, i - start);  // left out
      start = ++i;
      continue;
    }
    if (std::size_t length = utf8_sequence_length(text.substr(i))) {
      i += length;
      continue;
    }
    out.append(text.data() + start, i - start);
    out += REPLACEMENT_CHARACTER;
    start = ++i;
  }
  out.append(text.data() + start, text.size() - start);
}

}  // namespace vellum::convert
