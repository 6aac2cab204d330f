// The chunk reader and splitter: what a chunk keeps of the classified
// characters, and the pieces and codes it is handed out as.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/text_block_internal.h"
#include "reader/chunk_reader.h"
#include "scan_source.h"
#include "vellum/vellum.h"

namespace {

using namespace vellum;

std::string B(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

constexpr std::int32_t cont(std::int32_t code) { return code | TOK_CONT; }

using piece_list = std::vector<std::pair<std::string, std::int32_t>>;

class ChunkReader : public testing::Test {
 protected:
  void TearDown() override { close(); }

  // Reads the bytes from their first byte on, as if the text started there.
  void open(const std::string &bytes) {
    close();
    file_ = std::tmpfile();
    ASSERT_NE(file_, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
    std::rewind(file_);
    source_ = scan_source(file_);
    reader_ = std::make_unique<chunk_reader>();
    doc_input_open(reader_->file, *source_);
  }
  void close() {
    reader_.reset();
    source_.reset();
    if (file_) std::fclose(file_);
    file_ = nullptr;
  }

  // The next piece, checked for what every piece and the reader's state
  // look like afterwards.
  std::pair<std::string, std::int32_t> take_piece() {
    piece p = next_piece(*reader_);
    std::string s(p.text);
    bool last_of_chunk =
        !(p.code & TOK_CONT) && p.code != FIELD_START && p.code != PAGE_BREAK && p.code != FOOTNOTE;
    if (last_of_chunk) {
      EXPECT_EQ(reader_->cursor, nullptr);
      EXPECT_EQ(reader_->chunk_end, nullptr);  // the extent is forgotten with the chunk
    } else {
      EXPECT_NE(reader_->cursor, nullptr);
    }
    if (p.code & TOK_CONT) {
      EXPECT_NE(s, "");  // a flagged run is never empty
    }
    return {s, p.code};
  }

  std::FILE *file_ = nullptr;
  std::unique_ptr<vellum::document_source> source_;
  std::unique_ptr<chunk_reader> reader_;
};

TEST_F(ChunkReader, PiecesOfChunks) {
  const std::string run30 = "abcdefghijklmnopqrstuvwxyz0123";
  // A paragraph with more marks than the reader notes the places of: runs
  // between fields, page breaks and note marks, 90 of each.
  std::string many_marks;
  piece_list many_pieces;
  for (int i = 0; i < 270; ++i) {
    const std::string run = "t" + std::to_string(i);
    many_marks += run;
    many_pieces.emplace_back(run, cont(PAR_END));
    if (i % 3 == 0) {
      many_marks += B({19}) + "f" + B({21});
      many_pieces.emplace_back("f", FIELD_START);
    } else {
      many_marks += B({i % 3 == 1 ? 12 : 2});
      many_pieces.emplace_back("", i % 3 == 1 ? PAGE_BREAK : FOOTNOTE);
    }
  }
  many_marks += "end\r";
  many_pieces.emplace_back("end", PAR_END);
  const struct {
    const char *name;
    std::string bytes;
    piece_list pieces;  // DOC_END pieces follow them
    std::string errors;
  } cases[] = {
      {"plain paragraph", "ab\r", {{"ab", PAR_END}}, ""},
      {"empty paragraph", "\r", {{"", PAR_END}}, ""},
      {"page break inside",
       "ab" + B({12}) + "de\r",
       {{"ab", cont(PAR_END)}, {"", PAGE_BREAK}, {"de", PAR_END}},
       ""},
      {"page break alone", B({12, 13}), {{"", PAGE_BREAK}, {"", PAR_END}}, ""},
      {"field inside a cell",
       "x" + B({19}) + "eq" + B({21}) + "z" + B({7}),
       {{"x", cont(CELL_END)}, {"eq", FIELD_START}, {"z", CELL_END}},
       ""},
      {"paragraph mark inside a field",
       B({19}) + "a\rb" + B({21, 13}),
       {{"ab", FIELD_START}, {"", PAR_END}},
       ""},
      {"nested field start",
       B({19}) + "a" + B({19}) + "b" + B({21}) + "d" + B({21, 13}),
       {{"ab", FIELD_START}, {"d", PAR_END}},
       "Suprious ^U ignored\n"},
      {"field end outside a field",
       "a" + B({21}) + "b\r",
       {{"ab", PAR_END}},
       "Suprious ^U ignored\n"},
      {"footnote before the mark",
       "a" + B({2, 13}),
       {{"a", cont(PAR_END)}, {"", FOOTNOTE}, {"", PAR_END}},
       ""},
      {"line break kept in the run", "a" + B({11}) + "b\r", {{"a\nb", PAR_END}}, ""},
      {"ignored control dropped", "a" + B({1}) + "b\r", {{"ab", PAR_END}}, ""},
      // Raw bytes 3, 4, 8 and 9 are ignored controls, not marks.
      {"raw mark bytes dropped", "a" + B({3, 4, 8, 9}) + "b\r", {{"ab", PAR_END}}, ""},
      {"marks dropped inside a field",
       B({19}) + "a" + B({7}) + "b" + B({12, 2, 11, 7, 7}) + "c" + B({21, 13}),
       {{"abc", FIELD_START}, {"", PAR_END}},
       ""},
      {"field ends the chunk's text",
       "a" + B({19}) + "b" + B({21, 13}),
       {{"a", cont(PAR_END)}, {"b", FIELD_START}, {"", PAR_END}},
       ""},
      {"two fields",
       B({19}) + "a" + B({21, 19}) + "b" + B({21, 13}),
       {{"a", FIELD_START}, {"b", FIELD_START}, {"", PAR_END}},
       ""},
      {"cell then row", "a" + B({7}) + "b" + B({7, 7}), {{"a", CELL_END}, {"b", ROW_END}}, ""},
      {"text without an end mark", "xyz", {{"xyz", DOC_END}}, ""},
      {"input ends inside a field", B({19}) + "abd", {{"abd", FIELD_START}}, ""},
      {"empty input", "", {}, ""},
      {"resynchronisation leaves 127",
       "ab" + B({0, 1, 2}) + run30 + "\r",
       {{"ab\x7f" + run30, PAR_END}},
       ""},
      {"byte 127 in the text",
       "a" + B({127}) + "b\r",
       {{"a\x7f"
         "b",
         PAR_END}},
       ""},
      {"more marks than are noted", many_marks, many_pieces, ""},
      {"chunk longer than a segment",
       std::string(3000, 'A') + "\r",
       {{std::string(3000, 'A'), PAR_END}},
       ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    open(c.bytes);
    testing::internal::CaptureStderr();
    piece_list got;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) got.push_back(take_piece());
    for (int i = 0; i < 3; ++i) got.push_back(take_piece());
    std::string errors = testing::internal::GetCapturedStderr();
    piece_list want = c.pieces;
    for (int i = 0; i < 3; ++i) want.emplace_back("", DOC_END);
    EXPECT_EQ(got, want);
    EXPECT_EQ(errors, c.errors);
  }
}

TEST_F(ChunkReader, ChunkStringHoldsMarksAndTheEndCode) {
  const struct {
    std::string bytes;
    std::string chunk;
    std::int32_t end_code;
  } cases[] = {
      {"a" + B({19}) + "b" + B({21, 11, 12, 2, 1}) + "c\r",
       "a" + B({3}) + "b" + B({4, 10, 8, 9}) + "c", PAR_END},
      {"x" + B({7}), "x", CELL_END},
      {"x" + B({7, 7}), "x", ROW_END},
      {"x", "x", DOC_END},
      {"", "", DOC_END},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.chunk);
    open(c.bytes);
    const char *cursor = read_chunk(*reader_);
    EXPECT_EQ(cursor, reader_->cursor);
    ASSERT_NE(cursor, nullptr);
    if (!c.chunk.empty()) {
      EXPECT_EQ(cursor, tblock_layout::tail(reader_->text)->buffer);  // the block's own string
    } else {
      EXPECT_EQ(tblock_layout::anchor(reader_->text).next, nullptr);  // nothing allocated for it
    }
    EXPECT_EQ(std::string(cursor), c.chunk);
    EXPECT_EQ(reader_->end_code, c.end_code);
  }
}

// In the UTF-8 mode a paragraph's text is widened in place behind the
// chunk's tail and on the stack where a segment runs out: a long one with
// accented letters throughout, and one where they sit at the ends of the
// pieces the text is taken in, come out as their windows-1252 characters.
TEST_F(ChunkReader, Utf8ChunksSpanningSegmentsKeepEveryCharacter) {
  std::string every_seventh;
  std::string widened;
  for (int i = 0; i < 5000; ++i) {
    if (i % 7 == 3) {
      every_seventh += "\xE9";
      widened += "\xC3\xA9";
    } else {
      every_seventh += static_cast<char>('a' + i % 26);
      widened += static_cast<char>('a' + i % 26);
    }
  }
  const std::string dense(3000, '\x80');  // each a euro sign, three bytes
  std::string euros;
  for (int i = 0; i < 3000; ++i) euros += "\xE2\x82\xAC";
  const struct {
    std::string bytes;
    std::string chunk;
  } cases[] = {
      {every_seventh, widened},
      {dense, euros},
      {"ab" + dense + "cd", "ab" + euros + "cd"},
      {"\x95", "\xE2\x80\xA2"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.bytes.size());
    open(c.bytes + "\r");
    reader_->utf8_from_1252 = true;
    const char *cursor = read_chunk(*reader_);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(std::string(cursor), c.chunk);
    EXPECT_EQ(reader_->end_code, PAR_END);
  }
}

}  // namespace
