// Token generation: the tokens each piece puts into raw_queue, and tables
// assembled aside and queued whole at the paragraph that follows them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "docbuild.h"
#include "document_reading.h"
#include "sequencer/token_generator.h"
#include "sequencer/token_generator_internal.h"
#include "sequencer/token_stream.h"
#include "vellum/vellum.h"

namespace {

using namespace vellum;

// Tokens in the compact notation of the case files: "+NAME:text",
// "-NAME", "+TABLE rows,columns".
std::string describe(const token *t) { return vellum_test::describe(*t); }

// "rows,columns,row_cells" of the open table, or "none".
std::string table_of(const token_stream &s) {
  // The generator has a table only from the first cell until the paragraph that closes it, so
  // "none" after a paragraph shows that the table was handed over.
  if (!s.generator.table) return "none";
  return std::to_string(s.generator.table->rows) + "," +
         std::to_string(s.generator.table->columns) + "," +
         std::to_string(s.generator.table->row_cells);
}

// Empties the queue as it describes it, so that the next drain sees only what was queued in
// between. A popped token belongs to the caller and is released here once its text has been copied
// into the description.
std::vector<std::string> drain(token_queue &q) {
  std::vector<std::string> out;
  while (token *t = queue_pop(q)) {
    out.push_back(describe(t));
    token_release(t);
  }
  return out;
}

class Generator : public testing::Test {
 protected:
  void TearDown() override { close(); }

  // May be called repeatedly within one test, as the case loops do. The old stream and file have
  // to go before bytes_ is assigned, because fmemopen reads straight from that buffer and keeps no
  // copy of it.
  void open(const std::string &description) {
    close();
    bytes_ = vellum_tools::build_document(description);
    file_ = fmemopen(bytes_.data(), bytes_.size(), "r");
    ASSERT_NE(file_, nullptr);
    stream_ = token_stream_create(file_);
  }
  void close() {
    // The stream goes before the FILE it was created on, so that it never outlives its input. The
    // pointers are reset because close() runs again from the next open() and from TearDown().
    token_stream_destroy(stream_);  // also releases a table left open
    stream_ = nullptr;
    if (file_) std::fclose(file_);
    file_ = nullptr;
  }

  std::string bytes_;
  std::FILE *file_ = nullptr;
  token_stream *stream_ = nullptr;
};

// What one generate_tokens call must return and leave in raw_queue. The result is 1 for each piece
// before the last and 0 once the piece that ends the document is reached, even if that piece still
// carries text.
struct call {
  std::int32_t result;
  std::vector<std::string> queued;
  const char *table = nullptr;  // the open table afterwards, when checked
};

// A row end counts its own text as a cell: in "a{CELL}b{ROW}" the table goes from 0,0,1 to 1,2,0.
// The columns keep the widest row, so rows of 3 and 1 give 2,3. Cells left without a row end
// become a last row when a paragraph closes the table: 1,1,2 is queued as TABLE 2,2. Field codes
// and marks do not wait for the table, so +SPEC:X comes out before the cell text that preceded it.
TEST_F(Generator, TokensQueuedByEachCall) {
  const std::vector<std::string> no_tokens;
  const struct {
    const char *name;
    const char *description;  // follows an opening paragraph
    // One entry for each piece, not for each paragraph: "ab{FIELD}XY{/FIELD}cd{PAR}" takes three
    // calls. Only the run that ends the paragraph brings -PARAGRAPH, so the first call queues
    // +PARAGRAPH:ab alone.
    std::vector<call> calls;
  } cases[] = {
      {"plain paragraph", "ab{PAR}", {{1, {"+PARAGRAPH:ab", "-PARAGRAPH"}}}},
      {"runs around a field code",
       "ab{FIELD}XY{/FIELD}cd{PAR}",
       {{1, {"+PARAGRAPH:ab"}}, {1, {"+SPEC:XY", "-SPEC"}}, {1, {"+PARAGRAPH:cd", "-PARAGRAPH"}}}},
      {"page break only", "{PAGE}{PAR}", {{1, {"+CODE:\b"}}, {1, {"+PARAGRAPH:", "-PARAGRAPH"}}}},
      {"footnote mark only", "{FN}{PAR}", {{1, {"+CODE:\t"}}, {1, {"+PARAGRAPH:", "-PARAGRAPH"}}}},
      {"field code ends the paragraph",
       "{FIELD}XY{/FIELD}{PAR}",
       {{1, {"+SPEC:XY", "-SPEC"}}, {1, {"+PARAGRAPH:", "-PARAGRAPH"}}}},
      {"2 x 2 table",
       "a{CELL}b{ROW}c{CELL}d{ROW}e{PAR}",
       {{1, no_tokens, "0,0,1"},
        {1, no_tokens, "1,2,0"},
        {1, no_tokens, "1,2,1"},
        {1, no_tokens, "2,2,0"},
        {1,
         {"+TABLE 2,2", "+ROW", "+FIELD:a", "-FIELD", "+FIELD:b", "-FIELD", "-ROW", "+ROW",
          "+FIELD:c", "-FIELD", "+FIELD:d", "-FIELD", "-ROW", "-TABLE 2,2", "+PARAGRAPH:e",
          "-PARAGRAPH"},
         "none"}}},
      {"ragged rows of 3 and 1",
       "a{CELL}b{CELL}c{ROW}d{ROW}e{PAR}",
       {{1, no_tokens},
        {1, no_tokens},
        {1, no_tokens, "1,3,0"},
        {1, no_tokens, "2,3,0"},
        {1,
         {"+TABLE 2,3", "+ROW", "+FIELD:a", "-FIELD", "+FIELD:b", "-FIELD", "+FIELD:c", "-FIELD",
          "-ROW", "+ROW", "+FIELD:d", "-FIELD", "-ROW", "-TABLE 2,3", "+PARAGRAPH:e",
          "-PARAGRAPH"}}}},
      {"two cells, then a paragraph",
       "a{CELL}b{CELL}e{PAR}",
       {{1, no_tokens, "0,0,1"},
        {1, no_tokens, "0,0,2"},
        {1,
         {"+TABLE 1,2", "+ROW", "+FIELD:a", "-FIELD", "+FIELD:b", "-FIELD", "-ROW", "-TABLE 1,2",
          "+PARAGRAPH:e", "-PARAGRAPH"},
         "none"}}},
      {"an unfinished wider row raises the columns at the close",
       "a{ROW}b{CELL}c{CELL}d{PAR}",
       {{1, no_tokens, "1,1,0"},
        {1, no_tokens, "1,1,1"},
        {1, no_tokens, "1,1,2"},
        {1,
         {"+TABLE 2,2", "+ROW", "+FIELD:a", "-FIELD", "-ROW", "+ROW", "+FIELD:b", "-FIELD",
          "+FIELD:c", "-FIELD", "-ROW", "-TABLE 2,2", "+PARAGRAPH:d", "-PARAGRAPH"}}}},
      {"field code inside a cell",
       "a{FIELD}X{/FIELD}b{CELL}c{ROW}e{PAR}",
       {{1, no_tokens, "0,0,1"},
        {1, {"+SPEC:X", "-SPEC"}, "0,0,1"},
        {1, no_tokens, "0,0,2"},
        {1, no_tokens, "1,3,0"},
        {1,
         {"+TABLE 1,3", "+ROW", "+FIELD:a", "-FIELD", "+FIELD:b", "-FIELD", "+FIELD:c", "-FIELD",
          "-ROW", "-TABLE 1,3", "+PARAGRAPH:e", "-PARAGRAPH"}}}},
      // Each run of a row-end chunk is a row end of its own.
      {"footnote mark inside a row-end cell",
       "a{FN}b{ROW}e{PAR}",
       {{1, no_tokens, "1,1,0"},
        {1, {"+CODE:\t"}, "1,1,0"},
        {1, no_tokens, "2,1,0"},
        {1,
         {"+TABLE 2,1", "+ROW", "+FIELD:a", "-FIELD", "-ROW", "+ROW", "+FIELD:b", "-FIELD", "-ROW",
          "-TABLE 2,1", "+PARAGRAPH:e", "-PARAGRAPH"}}}},
      {"page break inside a cell",
       "a{PAGE}b{CELL}c{ROW}e{PAR}",
       {{1, no_tokens, "0,0,1"},
        {1, {"+CODE:\b"}, "0,0,1"},
        {1, no_tokens, "0,0,2"},
        {1, no_tokens, "1,3,0"},
        {1,
         {"+TABLE 1,3", "+ROW", "+FIELD:a", "-FIELD", "+FIELD:b", "-FIELD", "+FIELD:c", "-FIELD",
          "-ROW", "-TABLE 1,3", "+PARAGRAPH:e", "-PARAGRAPH"}}}},
      {"continued paragraph closes the table",
       "a{ROW}x{FIELD}F{/FIELD}y{PAR}",
       {{1, no_tokens, "1,1,0"},
        {1,
         {"+TABLE 1,1", "+ROW", "+FIELD:a", "-FIELD", "-ROW", "-TABLE 1,1", "+PARAGRAPH:x"},
         "none"},
        {1, {"+SPEC:F", "-SPEC"}},
        {1, {"+PARAGRAPH:y", "-PARAGRAPH"}}}},
      {"the next table starts afresh",
       "a{ROW}p{PAR}b{CELL}c{ROW}q{PAR}",
       {{1, no_tokens},
        {1,
         {"+TABLE 1,1", "+ROW", "+FIELD:a", "-FIELD", "-ROW", "-TABLE 1,1", "+PARAGRAPH:p",
          "-PARAGRAPH"}},
        {1, no_tokens, "0,0,1"},
        {1, no_tokens, "1,2,0"},
        {1,
         {"+TABLE 1,2", "+ROW", "+FIELD:b", "-FIELD", "+FIELD:c", "-FIELD", "-ROW", "-TABLE 1,2",
          "+PARAGRAPH:q", "-PARAGRAPH"}}}},
      {"final chunk without an end mark",
       "tail{FIELD}F{/FIELD}more{PAGE}end",
       {{1, no_tokens},
        {1, {"+SPEC:F", "-SPEC"}},
        {1, no_tokens},
        {1, {"+CODE:\b"}},
        {0, no_tokens},
        {0, no_tokens}}},
      {"table open at the end of input",
       "a{CELL}b{ROW}c{CELL}",
       {{1, no_tokens, "0,0,1"},
        {1, no_tokens, "1,2,0"},
        {1, no_tokens, "1,2,1"},
        {0, no_tokens, "1,2,1"},
        {0, no_tokens, "1,2,1"}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    open(std::string("Opening{PAR}") + c.description);
    token_stream &s = *stream_;
    // Creating the stream already queues the DOCUMENT token, before any piece is read. It is taken
    // out here, or it would show up among the tokens of the first call.
    ASSERT_EQ(drain(s.generator.raw_queue),
              std::vector<std::string>{"+DOCUMENT:Converted by vellum"});
    // The opening paragraph uses up exactly one call. These are assertions because the calls of
    // the case are counted from this point, and a slip here would shift all of them.
    ASSERT_EQ(generate_tokens(s), 1);
    ASSERT_EQ(drain(s.generator.raw_queue),
              (std::vector<std::string>{"+PARAGRAPH:Opening", "-PARAGRAPH"}));
    for (std::size_t i = 0; i < c.calls.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "call " << i + 1);
      const call &want = c.calls[i];
      // The call has to come before the drain and the table check, which both look at the state it
      // leaves behind. A call that only adds a cell returns 1 with nothing queued, so an empty
      // queue does not mean the end.
      EXPECT_EQ(generate_tokens(s), want.result);
      EXPECT_EQ(drain(s.generator.raw_queue), want.queued);
      // Cases that leave the table null make no claim about its shape, which is different from
      // expecting "none".
      if (want.table) {
        EXPECT_EQ(table_of(s), want.table);
      }
    }
  }
}

// The same pieces seen through generator_next, which has to go on past calls that queue nothing,
// such as the one for the cell in "a{ROW}b{PAR}", and return null only at the end of the document.
TEST_F(Generator, GeneratorNextDeliversUntilTheEnd) {
  const struct {
    const char *description;
    std::vector<std::string> tokens;
  } cases[] = {
      {"Opening{PAR}a{ROW}b{PAR}",
       {"+DOCUMENT:Converted by vellum", "+PARAGRAPH:Opening", "-PARAGRAPH", "+TABLE 1,1", "+ROW",
        "+FIELD:a", "-FIELD", "-ROW", "-TABLE 1,1", "+PARAGRAPH:b", "-PARAGRAPH"}},
      // The open table's cells are never delivered.
      {"Opening{PAR}x{CELL}y{ROW}z{CELL}",
       {"+DOCUMENT:Converted by vellum", "+PARAGRAPH:Opening", "-PARAGRAPH"}},
      {"Opening{PAR}dropped{FIELD}F{/FIELD}text",
       {"+DOCUMENT:Converted by vellum", "+PARAGRAPH:Opening", "-PARAGRAPH", "+SPEC:F", "-SPEC"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    open(c.description);
    token_stream &s = *stream_;
    std::vector<std::string> got;
    // The bound lets a generator that never ends fail the comparison with up to five surplus
    // tokens instead of looping forever.
    while (got.size() < c.tokens.size() + 5) {
      token *t = generator_next(s);
      if (!t) break;
      got.push_back(describe(t));
      token_release(t);
    }
    EXPECT_EQ(got, c.tokens);
    // Asking again after the end must give null once more, and nothing may be left in the queue
    // undelivered.
    EXPECT_EQ(generator_next(s), nullptr);
    EXPECT_EQ(s.generator.raw_queue.count, 0u);
  }
}

// For the equation merge, an equation field that comes next from a piece is
// handed over as its code, without tokens; any other field, and anything
// already queued, comes as tokens.
TEST_F(Generator, GeneratorNextHandsOverAnEquationFieldAsItsCode) {
  open("Opening{PAR}{FIELD}eq X{/FIELD}{FIELD}REF A{/FIELD}{FIELD}eq Y{/FIELD}{PAR}");
  token_stream &s = *stream_;
  std::vector<std::string> got;
  // Starts out non-empty so that the test relies on generator_next to clear it: a null token with
  // an empty view is the end, a null token with text is an equation's code.
  std::string_view equation = "stale";
  // Nine entries are expected; the limit of 12 stops the loop if the view is never cleared at the
  // end.
  while (got.size() < 12) {
    token *t = generator_next(s, &equation);
    if (!t) {
      if (equation.empty()) break;
      // The view does not own its characters, so the code is copied before the next call can
      // replace them.
      got.push_back("code:" + std::string(equation));
      continue;
    }
    got.push_back(describe(t));
    token_release(t);
  }
  // The paragraph's own text is empty because fields take up all of it, yet its start and end
  // tokens still follow the last equation.
  EXPECT_EQ(got, (std::vector<std::string>{"+DOCUMENT:Converted by vellum", "+PARAGRAPH:Opening",
                                           "-PARAGRAPH", "code:eq X", "+SPEC:REF A", "-SPEC",
                                           "code:eq Y", "+PARAGRAPH:", "-PARAGRAPH"}));
}

}  // namespace

#ifndef NDEBUG
// The push-back contract is checked in debug builds: a token goes back only
// while it is the caller's, not while the equation merge holds it or raw_queue
// still has it.
TEST_F(Generator, PushingBackATokenThatIsStillQueuedOrHeldAborts) {
  // In this style the child process runs the test again from its start instead of continuing from
  // a fork, so the setup above each death check is repeated there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  open("Opening{PAR}");
  token_stream &s = *stream_;
  // Looks at the DOCUMENT token, queued when the stream was created, without popping it, so
  // raw_queue still has it when it is pushed back.
  token *queued = s.generator.raw_queue.head->item;
  // The pattern is searched for in what the dying child prints, here the text of the failed check,
  // so renaming queue_holds means changing it here too.
  EXPECT_DEATH(push_back_raw_token(s, queued), "queue_holds");
  // Takes the same token out of raw_queue, so that the queue check passes and only merge.held can
  // stop the second push.
  token *held = generator_next(s);
  s.merge.held = held;
  EXPECT_DEATH(push_back_raw_token(s, held), "merge.held");
}
#endif
