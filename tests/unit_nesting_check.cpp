// The nesting checker that the end-to-end runner and the fuzz target apply:
// what it accepts, what it rejects, and the dump-output scanner it reads
// pinned outputs with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nesting_check.h"

namespace {

using vellum_tools::nesting_tag;

// A token sequence written compactly: an upper-case letter is a start, a
// lower-case one its end. D document, P paragraph, T table, R row, F field
// (cell), S field code, E an equation field code, L list, I item, C code.
std::vector<nesting_tag> tags_of(const std::string &text) {
  std::vector<nesting_tag> tags;
  for (char c : text) {
    bool end = c >= 'a' && c <= 'z';
    char u = end ? static_cast<char>(c - 'a' + 'A') : c;
    std::int32_t type = u == 'D'   ? vellum::DOCUMENT
                        : u == 'P' ? vellum::PARAGRAPH
                        : u == 'T' ? vellum::TABLE
                        : u == 'R' ? vellum::ROW
                        : u == 'F' ? vellum::FIELD
                        : u == 'L' ? vellum::LIST
                        : u == 'I' ? vellum::ITEM
                        : u == 'C' ? vellum::CODE
                                   : vellum::SPEC;
    tags.push_back({type, end, u == 'E'});
  }
  return tags;
}

std::string verdict(const std::string &text) {
  vellum_tools::nesting_checker check;
  for (const nesting_tag &t : tags_of(text)) check.add(t);
  return check.finish_error();
}

TEST(NestingCheck, AcceptsWhatTheHeaderDescribes) {
  const char *const good[] = {
      "",  // an encrypted document gives no tokens at all
      "Dd",
      "DPpTRFfFfrtd",        // a paragraph, then a table
      "DPSsPCpd",            // one paragraph of two runs, a field code and a mark between them
      "DEepd",               // an equation that absorbed its paragraph's only run
      "DLIPpLIPpiIPpilild",  // a list nested in an item
      "DLIPSsiIPpild",       // a later run of a paragraph became the next item
      "DPSsLIPpild",         // a later run of a paragraph opened a list
  };
  for (const char *text : good) EXPECT_EQ(verdict(text), "") << text;
}

TEST(NestingCheck, RejectsBrokenSequences) {
  struct {
    const char *text;
    const char *error;
  } const bad[] = {
      {"Pd", "token 0: the first token is not the opening DOCUMENT token"},
      {"DPd", "token 2: DOCUMENT end while PARAGRAPH is open"},
      {"DSspd", "token 3: a PARAGRAPH end without a paragraph"},
      {"DTFftd", "token 2: FIELD start outside ROW"},
      {"DLIPplid", "token 5: LIST end while ITEM is open"},
      {"DCcd", "token 2: a CODE end token"},
      {"DdPp", "token 2: a token after the closing DOCUMENT token"},
      {"DPp", "the sequence ends before the closing DOCUMENT token"},
  };
  for (const auto &c : bad) EXPECT_EQ(verdict(c.text), c.error) << c.text;
}

TEST(NestingCheck, ScansTheDumpsTags) {
  const std::string out =
      "<DOCUMENT>Converted by vellum<PARAGRAPH>a < b\n\n</PARAGRAPH>\n\n<TABLE 2 x 1>\n<ROW>\n"
      "<FIELD>x</FIELD><FIELD></FIELD></ROW>\n</TABLE 2 x 1>\n<SPEC>eq x</SPEC><SPEC>REF</SPEC>"
      "<CODE page break>\n</DOCUMENT>End of vellum output";
  std::vector<nesting_tag> tags;
  std::string error;
  ASSERT_TRUE(vellum_tools::scan_dump_tags(out, tags, error)) << error;
  std::string seen;
  for (const nesting_tag &t : tags) {
    seen += std::to_string(t.type) + (t.end ? "e" : "s") + (t.equation ? "=" : "") + " ";
  }
  EXPECT_EQ(seen, "0s 1s 1e 2s 4s 3s 3e 3s 3e 4e 2e 5s= 5e 5s 5e 8s 0e ");
  EXPECT_FALSE(vellum_tools::scan_dump_tags("no tags", tags, error));
}

}  // namespace
