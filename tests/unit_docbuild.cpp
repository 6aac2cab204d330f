// The document builder that every end-to-end case, seed and benchmark uses.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "docbuild.h"

using vellum_tools::build_document;

// The false argument leaves the header out, so the bytes can be compared whole. A doubled brace
// gives one literal brace with plain text after it: "{{PAR}" comes out as the five characters
// {PAR}.
TEST(DocBuild, ExpandsNamedCodesBytesAndRepeats) {
  const struct {
    const char *description;
    std::string bytes;
  } cases[] = {
      {"a{PAR}b", "a\rb"},
      {"a{CELL}b{ROW}",
       "a\x07"
       "b\x07\x07"},
      {"{FIELD}x{SEP}y{/FIELD}", "\x13x\x14y\x15"},
      {"{BR}{PAGE}{FN}{TAB}{BULLET}", "\x0b\x0c\x02\t\x95"},
      {"{NUL}{x00}{xff}{x7F}", std::string("\0\0\xff\x7f", 4)},
      {"{{PAR}", "{PAR}"},
      {"<{REP 3}ab{PAR}{/REP}>", "<ab\rab\rab\r>"},
      {"{REP 0}ab{/REP}{REP 2}c{/REP}", "cc"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(build_document(c.description, false), c.bytes) << c.description;
  }
}

TEST(DocBuild, HeaderEndsInNulRun) {
  std::string doc = build_document("Paragraph");
  // The checks below count back 9 and 9 + 16 bytes from the end; in a shorter document those
  // positions would wrap around and substr would throw.
  ASSERT_GT(doc.size(), 16u + 9u);
  EXPECT_EQ(doc.substr(doc.size() - 9), "Paragraph");
  EXPECT_EQ(doc.substr(doc.size() - 9 - 16, 16), std::string(16, '\0'));
}

TEST(DocBuild, RejectsMalformedDescriptions) {
  // The nested repeat is refused although both of its levels are closed.
  for (const char *bad : {"{PAR", "{NOPE}", "{x0g}", "{REP 2}a", "{REP x}a{/REP}",
                          "{REP 2}{REP 2}a{/REP}{/REP}", "{/REP}"}) {
    EXPECT_THROW(build_document(bad, false), std::invalid_argument) << bad;
  }
}
