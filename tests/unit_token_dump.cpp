// The tag of every kind of token, as the dump writes it: every type opening
// and closing, texts that are null, empty or full of bytes that are written
// as they are, TABLE counts at their limits, every CODE form, and a type that
// no stage makes.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "dump/token_dump.h"

namespace {

using namespace vellum;

struct tag_case {
  token t;
  std::string want;
};

token string_token(std::int32_t type, const char *text, std::int32_t end) {
  token t{};
  t.dtype = DTYPE_STRING;
  t.type = type;
  t.data.text = const_cast<char *>(text);
  t.end = end;
  return t;
}

token table_token(std::int32_t rows, std::int32_t columns, std::int32_t end) {
  token t{};
  t.dtype = DTYPE_INTEGER;
  t.type = TABLE;
  t.data.number = rows;
  t.aux = columns;
  t.end = end;
  return t;
}

TEST(TokenDump, TagOfEveryKindOfToken) {
  const std::int32_t most = std::numeric_limits<std::int32_t>::max();
  const tag_case cases[] = {
      {string_token(DOCUMENT, "Converted by vellum", 0), "<DOCUMENT>Converted by vellum"},
      {string_token(DOCUMENT, "End of vellum output", 1), "</DOCUMENT>End of vellum output"},
      {string_token(PARAGRAPH, "Text \x7f\x95\n", 0), "<PARAGRAPH>Text \x7f\x95\n\n\n"},
      {string_token(PARAGRAPH, nullptr, 1), "</PARAGRAPH>\n\n"},
      {string_token(FIELD, "cell", 0), "<FIELD>cell"},
      {string_token(FIELD, nullptr, 1), "</FIELD>"},
      {string_token(ROW, nullptr, 0), "<ROW>\n"},
      {string_token(ROW, "", 1), "</ROW>\n"},
      {string_token(SPEC, "eq x", 0), "<SPEC>eq x"},
      {string_token(SPEC, nullptr, 1), "</SPEC>"},
      {string_token(LIST, "enumerate", 0), "<LIST>enumerate\n"},
      {string_token(LIST, "itemize", 1), "</LIST>itemize\n"},
      {string_token(ITEM, "1. ", 0), "<ITEM>1. \n"},
      {string_token(ITEM, nullptr, 1), "</ITEM>\n"},
      {string_token(OTHER, "x", 0), "<OTHER>x\n"},
      {string_token(OTHER, nullptr, 1), "</OTHER>\n"},
      {table_token(3, 4, 0), "<TABLE 4 x 3>\n"},
      {table_token(most, most, 1), "</TABLE 2147483647 x 2147483647>\n"},
      {table_token(0, -1, 0), "<TABLE -1 x 0>\n"},
      {string_token(CODE, "\x08", 0), "<CODE page break>\n"},
      {string_token(CODE, "\x09", 0), "<CODE footnote>\n"},
      {string_token(CODE, "\x95", 0), "<CODE unexpected value -107>\n"},
      {string_token(CODE, nullptr, 1), "</CODE unexpected value 0>\n"},
      {string_token(10, "t", 0), "<?>t\n"},
      {string_token(-1, nullptr, 1), "</?>\n"},
  };
  for (const tag_case &c : cases) {
    std::string tag = "before|";  // the tag is appended to what is there
    format_token(tag, c.t);
    EXPECT_EQ(tag, "before|" + c.want) << "type " << c.t.type << " end " << c.t.end;
  }
}

}  // namespace
