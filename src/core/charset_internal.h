// The forms of utf8_length (core/charset.h): with SSE2 (portable code
// without it), and with AVX2, which utf8_length picks where the processor
// has it. The tests run each of them.
#ifndef VELLUM_CORE_CHARSET_INTERNAL_H
#define VELLUM_CORE_CHARSET_INTERNAL_H

#include <cstddef>

namespace vellum::charset_detail {

std::size_t utf8_length_sse2(const char *s, std::size_t n);

// Only to be called where the processor has AVX2.
std::size_t utf8_length_avx2(const char *s, std::size_t n);

}  // namespace vellum::charset_detail

#endif
