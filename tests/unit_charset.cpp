// Character sets: decoding UTF-8 that may be malformed, counting characters,
// the characters of the code pages a Word 6/95 document may name, and the
// list rules' view of a text's first character.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/charset.h"
#include "core/charset_internal.h"
#include "core/widen_8bit_internal.h"
#include "sequencer/char_class.h"

namespace {

using namespace vellum;

TEST(Charset, DecodesWellFormedUtf8AndTakesOneByteOfAnythingElse) {
  struct decode_case {
    std::string bytes;
    char32_t want;
    std::size_t length;
  } cases[] = {
      {"A", U'A', 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE2\x80\xA2", 0x2022, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"\x80", 0xFFFD, 1},              // a continuation byte alone
      {"\xC0\x80", 0xFFFD, 1},          // an overlong NUL
      {"\xE0\x80\x80", 0xFFFD, 1},      // overlong
      {"\xED\xA0\x80", 0xFFFD, 1},      // a surrogate
      {"\xF4\x90\x80\x80", 0xFFFD, 1},  // beyond U+10FFFF
      {"\xE2\x80", 0xFFFD, 1},          // cut short
      {"\xE2\x80X", 0xFFFD, 1},         // a sequence broken by ASCII
      {"\xFF", 0xFFFD, 1},
  };
  for (const decode_case &c : cases) {
    char32_t got = 0;
    EXPECT_EQ(utf8_decode(c.bytes.data(), c.bytes.size(), got), c.length) << c.bytes;
    EXPECT_EQ(got, c.want) << c.bytes;
  }
}

TEST(Charset, CodePagesOfWord6DocumentsComeFromIconv) {
  struct page_case {
    int code_page;
    unsigned char byte;
    char32_t want;
  } cases[] = {
      {1251, 0xC0, 0x0410},   // А
      {1251, 0xFF, 0x044F},   // я
      {1251, 0x98, 0x0098},   // undefined below 0xA0: the C1 control
      {1250, 0x8A, 0x0160},   // Š
      {1250, 0xF8, 0x0159},   // ř
      {1253, 0xC1, 0x0391},   // Α
      {1253, 0xFF, 0xFFFD},   // undefined above 0x9F
      {1255, 0xE0, 0x05D0},   // א
      {10000, 0x8E, 0x00E9},  // Mac Roman é
      {10000, 0xD5, 0x2019},
      {1252, 0x81, 0x0081},  // windows-1252 from its own table, WHATWG's undefined bytes
      {1252, 0x95, 0x2022},
  };
  for (const page_case &c : cases) {
    char32_t table[128] = {};
    ASSERT_TRUE(code_page_table(c.code_page, table)) << c.code_page;
    EXPECT_EQ(table[c.byte - 0x80], c.want) << c.code_page << " byte " << int(c.byte);
  }
  char32_t table[128] = {U'x'};
  EXPECT_FALSE(code_page_table(4242, table));
  EXPECT_EQ(table[0], U'x');
}

TEST(Charset, ListRulesSeeTheFirstCharacterAsItsWindows1252Value) {
  struct first_case {
    const char *text;
    bool utf8;
    int code;
    std::size_t bytes;
  } cases[] = {
      {"\x95 item", false, 0x95, 1},
      {"\xE2\x80\xA2 item", true, 0x95, 3},  // U+2022 is the bullet in both modes
      {"\xC2\x95 item", true, -1, 2},        // U+0095 is not windows-1252's 0x95
      {"\xC2\x81", true, 0x81, 2},           // undefined bytes stand for themselves
      {"\xD0\x96 word", true, -1, 2},        // Cyrillic: outside the code page
      {"\xF0\x9F\x98\x80", true, -1, 4},
      {"b item", true, 'b', 1},
      {"", true, 0, 0},
      {"", false, 0, 0},
  };
  for (const first_case &c : cases) {
    leading_char got = first_char(c.text, c.utf8);
    EXPECT_EQ(got.code, c.code) << c.text;
    EXPECT_EQ(got.bytes, c.bytes) << c.text;
  }
  EXPECT_EQ(text_chars("\xD0\x96\xD0\xB8\xF0\x9F\x98\x80x", true), 4u);
  EXPECT_EQ(text_chars("\xD0\x96\xD0\xB8\xF0\x9F\x98\x80x", false), 9u);
  EXPECT_FALSE(more_chars_than("\xD0\x96\xD0\xB8\xE2\x80\xA2", 3, true));
  EXPECT_TRUE(more_chars_than("\xD0\x96\xD0\xB8\xE2\x80\xA2", 3, false));
  EXPECT_TRUE(more_chars_than("abcd", 3, true));
}

// The windows-1252 byte of a character is found by a hashed table: every
// character of the code page comes back as its byte, every other one (the
// whole BMP and past it) as -1.
TEST(Charset, UnicodeToCp1252InvertsTheCodePage) {
  std::vector<int> byte_of(0x30000, -1);
  for (int b = 0; b < 256; ++b) byte_of[cp1252_to_unicode(static_cast<unsigned char>(b))] = b;
  for (char32_t c = 0; c < byte_of.size(); ++c) {
    ASSERT_EQ(unicode_to_cp1252(c), byte_of[c]) << static_cast<unsigned>(c);
  }
  EXPECT_EQ(unicode_to_cp1252(0x10FFFF), -1);
  EXPECT_EQ(unicode_to_cp1252(0x120AC), -1);  // a character of the table, above the BMP
}

// The bulk conversion of 8-bit text against the conversion of one character
// at a time, on runs of every length around the 64-byte blocks it works in,
// with the looked-up bytes (above 127, and NUL, which is left out) at every
// place, none and all of them, in each of its forms: runs and outputs live in
// buffers of their exact size, so a read past the run or a write past the
// room is caught by the address sanitizer.
TEST(Charset, Widen8BitMatchesTheCharacterByCharacterConversion) {
  auto reference = [](const std::string &run) {
    std::string out;
    for (char b : run) {
      if (b == '\0') continue;
      char form[4];
      out.append(form, utf8_encode(cp1252_to_unicode(static_cast<unsigned char>(b)), form));
    }
    return out;
  };
  using widen_function =
      std::size_t (*)(const char *, std::size_t, const utf8_forms &, char *, std::size_t);
  // Both forms of the conversion, whichever the processor would pick.
  std::vector<widen_function> forms_of_widen = {widen_detail::widen_8bit_sse2};
  if (widen_detail::avx2_usable()) forms_of_widen.push_back(widen_detail::widen_8bit_avx2);
  auto widen = [](widen_function f, const std::string &run, std::size_t room) {
    auto in = std::make_unique<char[]>(run.size());
    std::memcpy(in.get(), run.data(), run.size());
    auto out = std::make_unique<char[]>(room);
    std::size_t n = f(in.get(), run.size(), cp1252_utf8_forms(), out.get(), room);
    return std::string(out.get(), n);
  };
  std::vector<std::string> runs;
  std::mt19937 random(7);
  // Up to 200 every length; longer runs, with room to spare, go through the
  // processor's widest path for most of their chunks.
  std::vector<std::size_t> lengths;
  for (std::size_t length = 0; length <= 200; ++length) lengths.push_back(length);
  for (std::size_t length : {255, 256, 257, 383, 384, 385, 700}) lengths.push_back(length);
  for (std::size_t length : lengths) {
    std::string ascii;
    for (std::size_t i = 0; i < length; ++i) ascii += static_cast<char>('A' + i % 26);
    runs.push_back(ascii);
    runs.push_back(std::string(length, '\x9D'));  // undefined in the code page
    for (std::size_t at = 0; at < length; ++at) {
      std::string one = ascii;
      one[at] = '\xFF';
      runs.push_back(one);
    }
    std::string mixed = ascii;
    for (char &b : mixed) {
      unsigned pick = random() % 8;
      if (pick == 0) b = static_cast<char>(0x80 + random() % 128);
      if (pick == 1 && random() % 4 == 0) b = '\0';
    }
    runs.push_back(mixed);
  }
  for (const std::string &run : runs) {
    std::string want = reference(run);
    for (widen_function f : forms_of_widen) {
      ASSERT_EQ(widen(f, run, want.size()), want) << run;
      ASSERT_EQ(widen(f, run, 3 * run.size()), want) << run;
      // Room for the widest forms and more: no chunk checks it.
      ASSERT_EQ(widen(f, run, 3 * run.size() + 300), want) << run;
    }
    ASSERT_EQ(widen(widen_8bit, run, want.size()), want) << run;
    // A run that the text goes on behind (looked-up bytes there too) reads
    // no further than the text, whatever is left of it.
    for (std::size_t behind : {0, 1, 64, 127, 128, 200}) {
      std::string text = run + std::string(behind, '\xFF');
      auto in = std::make_unique<char[]>(text.size());
      std::memcpy(in.get(), text.data(), text.size());
      for (std::size_t room : {want.size(), 3 * run.size() + 300}) {
        auto out = std::make_unique<char[]>(room);
        std::size_t n = widen_8bit_within(in.get(), run.size(), text.size(), cp1252_utf8_forms(),
                                          out.get(), room);
        ASSERT_EQ(std::string(out.get(), n), want) << run << " behind " << behind;
      }
    }
  }
}

// Characters are counted in blocks of 16 or 32 bytes in byte-wide counters:
// texts of every length around a block, and ones long enough to wrap a
// counter that was not summed in time, all continuation bytes or none, in
// each form of the count.
TEST(Charset, Utf8LengthCountsEveryByteButContinuationBytes) {
  auto by_byte = [](const std::string &t) {
    std::size_t count = 0;
    for (char b : t) count += (static_cast<unsigned char>(b) & 0xC0) != 0x80;
    return count;
  };
  std::vector<std::string> texts;
  std::string euros;
  for (std::size_t length = 0; length < 40; ++length) {
    texts.push_back(euros);
    texts.push_back(std::string(length, 'a'));
    euros += "\xE2\x82\xAC";
  }
  for (std::size_t length = 40; length <= 300; length += 13)
    texts.push_back(std::string(length, '\x80'));
  texts.push_back(std::string(16 * 300, '\x80'));
  texts.push_back(std::string(16 * 255 + 5, '\xBF') + "x\xC3\xA9");
  texts.push_back(std::string(128 * 64 * 2 + 37, '\x80'));
  std::vector<std::size_t (*)(const char *, std::size_t)> counts = {
      utf8_length, charset_detail::utf8_length_sse2};
  if (widen_detail::avx2_usable()) counts.push_back(charset_detail::utf8_length_avx2);
  for (const std::string &t : texts) {
    for (auto count : counts) EXPECT_EQ(count(t.data(), t.size()), by_byte(t)) << t.size();
  }
}

}  // namespace
