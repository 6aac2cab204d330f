#include "sequencer/token_generator.h"

#include <cassert>
#include <cstdint>
#include <limits>
#include <string_view>

#include "sequencer/token_stream.h"

namespace vellum {

namespace {

// Table counts are the 32-bit numbers the dump prints; they stop at the
// largest value rather than overflow.
void count_up(std::int32_t &n) {
  if (n < std::numeric_limits<std::int32_t>::max()) ++n;
}

void close_table(token_stream &s) {
  table_state *t = s.generator.table;
  if (t->row_cells != 0) {
    queue_append(t->tokens, make_string_token(s.records, ROW, nullptr, 1));
    if (t->columns < t->row_cells) t->columns = t->row_cells;
    count_up(t->rows);
  }
  queue_append(s.generator.raw_queue, make_integer_token(s.records, TABLE, t->rows, t->columns, 0));
  queue_append_all(s.generator.raw_queue, &t->tokens);
  queue_append(s.generator.raw_queue, make_integer_token(s.records, TABLE, t->rows, t->columns, 1));
  delete t;
  s.generator.table = nullptr;
}

// Adds a cell to the open table (opening the table and the row as needed).
table_state &add_cell(token_stream &s) {
  if (!s.generator.table) {
    s.generator.table = new (std::nothrow) table_state(&s.generator.raw_queue);
    if (!s.generator.table) fatal_out_of_memory("table");
  }
  table_state &t = *s.generator.table;
  if (t.row_cells == 0) queue_append(t.tokens, make_string_token(s.records, ROW, nullptr, 0));
  count_up(t.row_cells);
  return t;
}

// Queues the tokens of one piece. A piece without characters gives its
// tokens the empty text.
[[gnu::always_inline]] inline void queue_piece_tokens(token_stream &s, const piece &p) {
  const std::int32_t code = p.code;
  const std::string_view text = p.text.empty() ? std::string_view("") : p.text;
  switch (code & ~TOK_CONT) {
    case PAR_END:
      if (s.generator.table) close_table(s);
      queue_append(s.generator.raw_queue,
                   make_string_token(s.records, PARAGRAPH, text.data(), text.size(), 0));
      if (!(code & TOK_CONT))
        queue_append(s.generator.raw_queue, make_string_token(s.records, PARAGRAPH, nullptr, 1));
      break;
    case CELL_END: {
      table_state &t = add_cell(s);
      queue_append(t.tokens, make_string_token(s.records, FIELD, text.data(), text.size(), 0));
      queue_append(t.tokens, make_string_token(s.records, FIELD, nullptr, 1));
      break;
    }
    case ROW_END: {
      table_state &t = add_cell(s);
      if (t.columns < t.row_cells) t.columns = t.row_cells;
      count_up(t.rows);
      queue_append(t.tokens, make_string_token(s.records, FIELD, text.data(), text.size(), 0));
      queue_append(t.tokens, make_string_token(s.records, FIELD, nullptr, 1));
      queue_append(t.tokens, make_string_token(s.records, ROW, nullptr, 1));
      t.row_cells = 0;
      break;
    }
    case FIELD_START:
      queue_append(s.generator.raw_queue,
                   make_string_token(s.records, SPEC, text.data(), text.size(), 0));
      queue_append(s.generator.raw_queue, make_string_token(s.records, SPEC, nullptr, 1));
      break;
    case PAGE_BREAK:
    case FOOTNOTE: {
      const char mark[2] = {(code & ~TOK_CONT) == PAGE_BREAK ? CODE_PAGE_BREAK : CODE_FOOTNOTE,
                            '\0'};
      queue_append(s.generator.raw_queue, make_string_token(s.records, CODE, mark, 0));
      break;
    }
    default:
      break;
  }
}

}  // namespace

std::int32_t generate_tokens(token_stream &s) {
  // The tokens copy the piece's characters straight from the chunk.
  piece p = next_piece(s.reader);
  if (p.code == DOC_END) return 0;
  queue_piece_tokens(s, p);
  return 1;
}

token *next_raw_token(token_stream &s, std::string_view *equation) {
  token_queue &raw = s.generator.raw_queue;
  if (equation) *equation = {};
  while (raw.count == 0) {
    piece p = next_piece(s.reader);
    if (p.code == DOC_END) return nullptr;
    if (equation && p.code == FIELD_START && p.text.starts_with("eq ")) {
      *equation = p.text;
      return nullptr;
    }
    queue_piece_tokens(s, p);
  }
  return queue_pop(raw);
}

void append_raw_token(token_stream &s, token *t) { queue_append(s.generator.raw_queue, t); }

void push_back_raw_token(token_stream &s, token *t) {
  // How far the assertion looks into the raw queue.
  [[maybe_unused]] constexpr std::size_t PUSHBACK_CHECK_DEPTH = 16;
  assert(t && t != s.merge.held);
  assert(!queue_holds(s.generator.raw_queue, t, PUSHBACK_CHECK_DEPTH));
  queue_push_front(s.generator.raw_queue, t);
}

void push_back_raw_tokens(token_stream &s, token_queue &tokens) {
  queue_prepend_all(s.generator.raw_queue, &tokens);
}

token_queue *node_source(token_stream &s) { return &s.generator.raw_queue; }

bool raw_queue_empty(const token_stream &s) { return s.generator.raw_queue.count == 0; }

}  // namespace vellum
