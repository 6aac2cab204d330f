// Character sets: decoding UTF-8 that may be malformed, counting characters,
// the characters of the code pages a Word 6/95 document may name, and the
// list rules' view of a text's first character.
#include <gtest/gtest.h>

#include <string>

#include "core/charset.h"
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

}  // namespace
