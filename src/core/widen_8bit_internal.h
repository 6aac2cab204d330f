// The two forms of widen_8bit (core/charset.h): one with AVX2, chosen at run
// time where the processor has it, and one with SSE2 (portable code without
// it). Both give the same result; the tests run each of them.
#ifndef VELLUM_CORE_WIDEN_8BIT_INTERNAL_H
#define VELLUM_CORE_WIDEN_8BIT_INTERNAL_H

#include <cstddef>

#include "core/charset.h"

namespace vellum::widen_detail {

// widen_8bit with AVX2; only to be called where avx2_usable() holds.
std::size_t widen_8bit_avx2(const char *run, std::size_t n, const utf8_forms &forms, char *out,
                            std::size_t room);

// widen_8bit_within with AVX2; only to be called where avx2_usable() holds.
std::size_t widen_8bit_within_avx2(const char *run, std::size_t n, std::size_t readable,
                                   const utf8_forms &forms, char *out, std::size_t room);

// widen_8bit with SSE2 where the compiler targets it, portable code otherwise.
std::size_t widen_8bit_sse2(const char *run, std::size_t n, const utf8_forms &forms, char *out,
                            std::size_t room);

// True when the processor runs AVX2.
bool avx2_usable();

}  // namespace vellum::widen_detail

#endif
