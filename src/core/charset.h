// Character sets: windows-1252 as the WHATWG Encoding Standard defines it, and
// UTF-8. The one table of windows-1252 in the system lives behind these.
#ifndef VELLUM_CORE_CHARSET_H
#define VELLUM_CORE_CHARSET_H

#include <cstddef>

namespace vellum {

// The character a windows-1252 byte stands for. The five bytes the code page
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 controls of
// the same value.
char32_t cp1252_to_unicode(unsigned char byte);

// The windows-1252 byte of a character, or -1 when the code page lacks it.
int unicode_to_cp1252(char32_t c);

// Writes the UTF-8 form of c (a scalar value up to U+10FFFF; surrogates and
// larger values are written as U+FFFD) to out, and returns its length, 1 to 4.
std::size_t utf8_encode(char32_t c, char *out);

// UTF-8 forms of the 256 byte values of an 8-bit code page, four bytes each:
// the form of byte b at 4 * b, its bytes first (one to three) and its length
// in the fourth byte, so that one 4-byte move writes it. The NUL byte has the
// length 0: it is left out.
using utf8_forms = unsigned char[256][4];

// The forms of windows-1252.
const utf8_forms &cp1252_utf8_forms();

// Fills forms from the characters that the bytes 0x80..0xFF stand for
// (code_page_table); ASCII stands for itself, NUL is left out.
void make_utf8_forms(const char32_t high[128], utf8_forms &forms);

// Converts n bytes of 8-bit text to UTF-8 by their forms, writing it to out,
// which has room bytes: at least the length of the result (3 * n always
// suffices). Returns the bytes written; nothing is written past room. Runs of
// ASCII are moved in bulk; only NULs and bytes above 127 are looked up.
std::size_t widen_8bit(const char *run, std::size_t n, const utf8_forms &forms, char *out,
                       std::size_t room);

// The room beyond three bytes a byte at which widen_8bit works whole chunks
// at a time; with less it goes piece by piece, at a few times the cost.
inline constexpr std::size_t WIDEN_8BIT_SLACK = 4 * 64 + 4;

// widen_8bit for a run that the text it stands in goes on behind: the
// readable (at least n) bytes at run may be read, which lets a short run be
// taken in one step. The result is widen_8bit's.
std::size_t widen_8bit_within(const char *run, std::size_t n, std::size_t readable,
                              const utf8_forms &forms, char *out, std::size_t room);

// Reads the character at the start of s (n > 0 bytes) and returns its length.
// A malformed or cut sequence counts as one byte standing for U+FFFD.
std::size_t utf8_decode(const char *s, std::size_t n, char32_t &c);

// The characters that the bytes 0x80..0xFF of an ASCII-based code page
// (windows-125x, 874, 10000 for Mac Roman) stand for, table[b - 0x80], as
// glibc's iconv converts them; windows-1252 from the table of this module. A
// byte the code page leaves undefined stands for the C1 control of its value
// below 0xA0, else U+FFFD. False (table untouched) when iconv knows no such
// code page.
bool code_page_table(int code_page, char32_t table[128]);

// The number of characters of a UTF-8 text: its bytes other than
// continuation bytes.
std::size_t utf8_length(const char *s, std::size_t n);

}  // namespace vellum

#endif
