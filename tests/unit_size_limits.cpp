// Counts at the edge of their types, reached cheaply instead of with inputs of
// billions of cells: a table's counts stop at the largest 32-bit number that
// the dump prints, and list numbers far beyond 32 bits are compared without
// overflowing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "docbuild.h"
#include "document_reading.h"
#include "sequencer/token_generator.h"
#include "sequencer/token_stream.h"

namespace {

using namespace vellum;

// Every tag of the document; prepare runs on the stream before the first token.
template <typename Prepare>
std::string dump_of(const std::string &description, Prepare prepare) {
  std::string doc = vellum_tools::build_document(description);
  std::FILE *file = fmemopen(doc.data(), doc.size(), "r");
  EXPECT_NE(file, nullptr);
  if (!file) return "";
  token_stream *s = token_stream_create(file);
  prepare(*s);
  std::string tags = vellum_test::take_tags(s);
  token_stream_destroy(s);
  std::fclose(file);
  return tags;
}

TEST(SizeLimits, TableCountsStopAtTheLargest32BitNumber) {
  constexpr std::int32_t largest = std::numeric_limits<std::int32_t>::max();
  // A table that has already closed largest - 1 rows and holds an open row of
  // largest - 1 cells: one more cell, two more rows.
  std::string tags = dump_of("aaaaaaa{CELL}b{ROW}c{ROW}After the table{PAR}", [](token_stream &s) {
    s.generator.table = new table_state(&s.generator.raw_queue);
    s.generator.table->rows = largest - 1;
    s.generator.table->columns = 5;
    s.generator.table->row_cells = largest - 1;
  });
  EXPECT_EQ(tags,
            "<DOCUMENT>Converted by vellum<TABLE 2147483647 x 2147483647>\n"
            "<FIELD>aaaaaaa</FIELD><FIELD>b</FIELD></ROW>\n"
            "<ROW>\n<FIELD>c</FIELD></ROW>\n"
            "</TABLE 2147483647 x 2147483647>\n"
            "<PARAGRAPH>After the table\n\n</PARAGRAPH>\n\n"
            "</DOCUMENT>End of vellum output");
}

TEST(SizeLimits, ListNumbersBeyond32BitsNeitherOpenNorContinue) {
  std::string tags = dump_of(
      "Opening paragraph{PAR}4294967297 not one{PAR}1. one{PAR}"
      "99999999999999999999 plain{PAR}2. two{PAR}",
      [](token_stream &) {});
  EXPECT_EQ(tags,
            "<DOCUMENT>Converted by vellum<PARAGRAPH>Opening paragraph\n\n</PARAGRAPH>\n\n"
            "<PARAGRAPH>4294967297 not one\n\n</PARAGRAPH>\n\n"
            "<LIST>enumerate\n<ITEM>1. \n<PARAGRAPH>one\n\n</PARAGRAPH>\n\n"
            "<PARAGRAPH>99999999999999999999 plain\n\n</PARAGRAPH>\n\n</ITEM>\n"
            "<ITEM>2. \n<PARAGRAPH>two\n\n</PARAGRAPH>\n\n</ITEM>\n</LIST>enumerate\n"
            "</DOCUMENT>End of vellum output");
}

}  // namespace
