// vellum-convert's text clean-up and escapes, case by case: what each format
// makes of the characters that could break it.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/escape.h"
#include "convert/output.h"

namespace {

using namespace vellum::convert;

struct text_case {
  std::string in;
  std::string out;
};

TEST(ConvertCleanUtf8, KeepsWellFormedSequencesAndReplacesEveryOtherByte) {
  const std::string R = "\xEF\xBF\xBD";
  const text_case cases[] = {
      {"plain ASCII text, longer than one block of thirty-two bytes", ""},
      {"caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", ""},
      {"a\x7F"
       "b",
       "ab"},                                                // skipped binary data is left out
      {"caf\xE9 \x93q\x94", "caf" + R + " " + R + "q" + R},  // 8-bit bytes
      {"\xC0\xAF \xE0\x80\xAF", R + R + " " + R + R + R},    // overlong forms
      {"\xED\xA0\x80", R + R + R},                           // a surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},                   // above U+10FFFF
      {"\xF5\xFF\xFE", R + R + R},                           // never in UTF-8
      {"end \xE2\x80", "end " + R + R},                      // cut short at the end
      {"\xE2\x80 mid", R + R + " mid"},                      // cut short inside
      {std::string(40, 'x') + "\x80" + std::string(9, 'y') + "\x7F",
       std::string(40, 'x') + R + std::string(9, 'y')},
      {std::string(13, 'x') + "\x7F" + "z", std::string(13, 'x') + "z"},  // inside a word
      {"abcdefg\xFFhijklmnop\x7E\x7F", "abcdefg" + R + "hijklmnop\x7E"},
      // ends of a run inside a first block of 32 bytes, and after it
      {std::string(5, 'x') + "\x7F" + std::string(30, 'y') + "\xC3\xA9\x80" + std::string(33, 'z'),
       std::string(5, 'x') + std::string(30, 'y') + "\xC3\xA9" + R + std::string(33, 'z')},
      {std::string(31, 'x') + "\xFF" + std::string(40, 'y'),
       std::string(31, 'x') + R + std::string(40, 'y')},
      // sequences between short stretches of ASCII, a bad byte and a 127 among them
      {"\xC3\xA9"
       "a\xC3\xA9\x80"
       "b\xE2\x80\x94\x7F\xC3\xA9",
       "\xC3\xA9"
       "a\xC3\xA9" +
           R + "b\xE2\x80\x94\xC3\xA9"},
  };
  for (const text_case &c : cases) {
    std::string out = "kept:";
    append_clean_utf8(out, c.in);
    EXPECT_EQ(out, "kept:" + (c.out.empty() ? c.in : c.out)) << c.in;
  }
}

TEST(ConvertCleanUtf8, TokenTextsOfAUtf8StreamLoseOnlyTheirBytes127) {
  const std::string R = "\xEF\xBF\xBD";
  struct token_text_case {
    std::string in;
    bool utf8;
    std::string out;
  };
  const token_text_case cases[] = {
      {"caf\xC3\xA9\x7F \xE2\x80\x9Cq\xE2\x80\x9D\x7F", true,
       "caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D"},
      {"\x7F\x7F", true, ""},
      {"caf\xE9\x7F", false, "caf" + R},  // 8-bit texts get the full clean-up
  };
  for (const token_text_case &c : cases) {
    std::string out = "kept:";
    append_token_text(out, c.in, c.utf8);
    EXPECT_EQ(out, "kept:" + c.out) << c.in;
  }
}

TEST(ConvertMarkdown, EscapesWhatMarkdownWouldRead) {
  const text_case paragraph_lines[] = {
      {"plain words, 1.5 and a-b", "plain words, 1.5 and a-b"},
      {"\\ ` * _ [ ] < > | ~ &", "\\\\ \\` \\* \\_ \\[ \\] \\< \\> \\| \\~ \\&"},
      {"# heading", "\\# heading"},
      {"- item", "\\- item"},
      {"+ item", "\\+ item"},
      {"===", "\\==="},
      {"---", "\\---"},
      {"12. number", "12\\. number"},
      {"3) number", "3\\) number"},
      {"2024", "2024"},
      {"   # spaced   ", "\\# spaced"},
      {"\t\tcode?", "code?"},
      {"x # - + = 1.", "x # - + = 1."},
      {"**a_", "\\*\\*a\\_"},  // escapes side by side, and one last
      {"7.*", "7\\.\\*"},
  };
  for (const text_case &c : paragraph_lines) {
    std::string out;
    append_markdown_line(out, c.in, true);
    EXPECT_EQ(out, c.out) << c.in;
  }
  std::string cell;
  append_markdown_line(cell, " - 1. a|b ", false);
  EXPECT_EQ(cell, "- 1. a\\|b");
}

TEST(ConvertHtml, EscapesMarkupAndLeavesOutWhatHtmlForbids) {
  const text_case cases[] = {
      {"a & b < c > d \"e\" 'f'", "a &amp; b &lt; c &gt; d &quot;e&quot; 'f'"},
      {"one\ntwo", "one<br>\ntwo"},
      {"tab\tfeed\f", "tab\tfeed\f"},
      {"\x01\x08\x0B\x0D\x1F|", "|"},
      {"\xC2\x80\xC2\x9F\xC2\xA0", "\xC2\xA0"},  // C1 controls
      {"\xEF\xB7\x90\xEF\xBF\xBE\xF0\x9F\xBF\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xE2\x80\xA2 \xD0\x96", "\xE2\x80\xA2 \xD0\x96"},
      // the same lead bytes as C1 controls and noncharacters, other characters
      {"\xEF\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBD\xC2\xA9",
       "\xEF\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBD\xC2\xA9"},
      {"&&<x>", "&amp;&amp;&lt;x&gt;"},
  };
  for (const text_case &c : cases) {
    std::string out;
    append_html_escaped(out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

TEST(ConvertJson, EscapesControlsAndInvalidBytes) {
  const text_case cases[] = {
      {"plain", "\"plain\""},
      {"\"q\" \\ /", "\"\\\"q\\\" \\\\ /\""},
      {"\n\t\r\b\f", "\"\\n\\t\\r\\b\\f\""},
      {std::string("\x00\x01\x1F\x7F", 4), "\"\\u0000\\u0001\\u001f\\u007f\""},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
      {"caf\xE9 \xED\xA0\x80", "\"caf\\ufffd \\ufffd\\ufffd\\ufffd\""},
      {"\"\"\xC3\xA9\xC3", "\"\\\"\\\"\xC3\xA9\\ufffd\""},  // a sequence cut at the end
  };
  for (const text_case &c : cases) {
    std::string out;
    append_json_string(out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

// The escapers test long texts many bytes at a time: each byte they must stop
// at is found wherever it stands, before, across and after such a block.
TEST(ConvertEscapes, FindEveryStopAtEveryPlaceOfALongText) {
  using escaper = void (*)(std::string &, std::string_view);
  const escaper markdown = [](std::string &out, std::string_view s) {
    append_markdown_text(out, s, false);
  };
  const escaper json = [](std::string &out, std::string_view s) {
    append_json_string(out, s);
    out = out.substr(1, out.size() - 2);  // without the quotation marks
  };
  const escaper json_clean = [](std::string &out, std::string_view s) {
    append_json_clean_string(out, s);
    out = out.substr(1, out.size() - 2);
  };
  struct stop_case {
    const char *format;
    escaper escape;
    std::string in;
    std::string out;
  };
  const std::string R = "\xEF\xBF\xBD";
  std::vector<stop_case> cases;
  for (char c : std::string_view("\\`*_[]<>|~&")) {
    cases.push_back({"markdown", markdown, std::string(1, c), std::string("\\") + c});
  }
  for (const auto &[in, out] : std::vector<std::pair<std::string, std::string>>{
           {"&", "&amp;"},
           {"<", "&lt;"},
           {">", "&gt;"},
           {"\"", "&quot;"},
           {"\x01", ""},
           {"\n", "<br>\n"},
           {"\xC2\x85", ""},
           {"\xEF\xBF\xBE", R},
           {"\xF4\x8F\xBF\xBF", R},
           {"\xC3\xA9\xF0\x9F\x98\x80", "\xC3\xA9\xF0\x9F\x98\x80"}}) {
    cases.push_back({"html", append_html_escaped, in, out});
  }
  for (const auto &[in, out] :
       std::vector<std::pair<std::string, std::string>>{{"\"", "\\\""},
                                                        {"\\", "\\\\"},
                                                        {"\n", "\\n"},
                                                        {"\x1F", "\\u001f"},
                                                        {"\xC3\xA9", "\xC3\xA9"}}) {
    cases.push_back({"json", json, in, out});
    cases.push_back({"json of clean text", json_clean, in, out});
  }
  cases.push_back({"json", json, "\x7F", "\\u007f"});
  cases.push_back({"json", json, "\xFF", "\\ufffd"});
  cases.push_back({"json", json, "\xE2\x82", "\\ufffd\\ufffd"});
  cases.push_back({"destination", append_markdown_destination, " ", "%20"});
  cases.push_back({"destination", append_markdown_destination, "(", "\\("});
  for (const stop_case &c : cases) {
    // 90 bytes beside it: blocks of 32, of 16 and single bytes all see one.
    for (std::size_t before = 0; before <= 90; ++before) {
      const std::string in = std::string(before, 'a') + c.in + std::string(90 - before, 'b');
      std::string out;
      c.escape(out, in);
      EXPECT_EQ(out, std::string(before, 'a') + c.out + std::string(90 - before, 'b'))
          << c.format << ": " << c.in << " after " << before << " bytes";
    }
  }
}

}  // namespace
