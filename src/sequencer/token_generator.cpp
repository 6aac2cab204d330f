#include "sequencer/token_generator.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <limits>
#include <string_view>

#include "sequencer/token_generator_internal.h"
#include "sequencer/token_stream.h"
#include "source/piece_table.h"

namespace vellum {

namespace {

// Table counts are the 32-bit numbers the dump prints; they stop at the
// largest value rather than overflow.
void count_up(std::int32_t &n) {
  if (n < std::numeric_limits<std::int32_t>::max()) ++n;
}

// in_story for a token of a heading, a list item or a story other than the
// main text.
[[gnu::noinline]] token *mark_story(token_stream &s, token *t) {
  const chunk_reader::context &c = s.reader.chunk_text;
  const chunk_reader::paragraph_info &para = s.reader.paragraph;
  // A table's tokens are never a heading's or a list item's.
  const bool in_table = t->type == FIELD || t->type == ROW || t->type == TABLE;
  if (!in_table && (para.heading != 0 || para.list_item)) {
    token_extra &e = token_extra_make(s.records, t);
    e.heading = para.heading;
    if (para.list_item) {
      e.word_list = true;
      e.list_id = para.list_id;
      e.list_kind = para.list_kind;
      e.list_level = para.level;
      e.list_number = para.number;
      e.list_format = para.format;
      e.list_label = para.label;
    }
  }
  if (c.story == 0) return t;
  token_extra &e = token_extra_make(s.records, t);
  e.story = static_cast<std::int32_t>(c.story);
  e.note = c.note;
  e.note_label = c.note_label;
  e.has_note_label = c.has_label;
  e.author = c.author;
  e.initials = c.initials;
  e.has_author = c.has_author;
  e.header_section = c.header_section;
  e.header_kind = c.header_kind;
  return t;
}

// Marks a token with the story of the chunk it comes from, and the note,
// comment or header the chunk belongs to. Most tokens are plain main text,
// which needs no mark: that check stays inline.
inline token *in_story(token_stream &s, token *t) {
  const chunk_reader::paragraph_info &para = s.reader.paragraph;
  if (s.reader.chunk_text.story == 0 && para.heading == 0 && !para.list_item) return t;
  return mark_story(s, t);
}

void close_table(token_stream &s) {
  table_state *t = s.generator.table;
  auto table_story = [&](token *x) {
    if (s.generator.table_story != 0)
      token_extra_make(s.records, x).story = static_cast<std::int32_t>(s.generator.table_story);
    return x;
  };
  if (t->row_cells != 0) {
    queue_append(t->tokens, table_story(make_string_token(s.records, ROW, nullptr, 1)));
    if (t->columns < t->row_cells) t->columns = t->row_cells;
    count_up(t->rows);
  }
  queue_append(s.generator.raw_queue,
               table_story(make_integer_token(s.records, TABLE, t->rows, t->columns, 0)));
  queue_append_all(s.generator.raw_queue, &t->tokens);
  queue_append(s.generator.raw_queue,
               table_story(make_integer_token(s.records, TABLE, t->rows, t->columns, 1)));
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
  if (t.rows == 0 && t.row_cells == 0) s.generator.table_story = s.reader.chunk_text.story;
  if (t.row_cells == 0)
    queue_append(t.tokens, in_story(s, make_string_token(s.records, ROW, nullptr, 0)));
  count_up(t.row_cells);
  return t;
}

constexpr std::int32_t HYPERLINK_TYPE = 88;

// Places the events of the piece's part of its chunk: field results that
// begin or end there become spans of t (the piece's text token; null for a
// piece without one). The results still open at the piece's end go on into
// the next piece.
[[gnu::noinline]] void place_chunk_events(token_stream &s, const piece &p, token *t) {
  chunk_reader &r = s.reader;
  generator_state &g = s.generator;
  if (g.events_chunk != r.chunk_serial) {
    g.events_chunk = r.chunk_serial;
    g.next_event = 0;
  }
  if (!r.chunk_start || (r.event_count == 0 && g.open_results == 0)) return;
  const bool placed = r.chunk_length != SIZE_MAX && p.text.data() &&
                      p.text.data() >= r.chunk_start &&
                      p.text.data() <= r.chunk_start + r.chunk_length;
  const std::size_t begin = placed ? static_cast<std::size_t>(p.text.data() - r.chunk_start) : 0;
  const std::size_t end = placed ? begin + p.text.size() : 0;
  token_extra *extra = nullptr;
  auto add_span = [&](const open_result &o, std::size_t from, std::size_t to) {
    if (!t || to <= from) return;
    if (!extra) extra = &token_extra_make(s.records, t);
    token_span &span = extra->spans.emplace_back();
    span.kind =
        o.type == HYPERLINK_TYPE && o.has_target ? VELLUM_SPAN_LINK : VELLUM_SPAN_FIELD_RESULT;
    span.field_type = o.type;
    span.start = from - begin;
    span.length = to - from;
    if (o.fixed_name) {
      span.fixed_name = o.fixed_name;
    } else {
      span.name_at = span_text_add(*extra, o.name);
    }
    if (o.has_target) span.target_at = span_text_add(*extra, o.target);
  };
  auto from_of = [&](const open_result &o) {
    return o.since == open_result::NONE || o.since < begin ? begin : o.since;
  };
  // An event where a text piece ends belongs to the mark piece that follows
  // it, when one does.
  const bool last = !(p.code & TOK_CONT) || begin == end;
  auto here = [&](std::size_t offset) { return offset < end || (offset == end && last); };
  while (g.next_event < r.event_count && (!placed || here(r.events[g.next_event].offset))) {
    chunk_reader::placed_event &e = r.events[g.next_event++];
    std::size_t at = placed ? std::max(e.offset, begin) : 0;
    if (e.event.kind == EVENT_FIELD_RESULT) {
      if (g.open_results == g.results.size()) g.results.emplace_back();
      open_result &o = g.results[g.open_results++];
      o.since = at;
      o.type = e.event.value;
      o.fixed_name = e.event.fixed_name;
      o.has_target = e.event.has_target;
      if (!o.fixed_name) o.name.swap(e.event.name);
      if (o.has_target) o.target.swap(e.event.target);
    } else if (e.event.kind == EVENT_FIELD_END && g.open_results > 0) {
      open_result &o = g.results[--g.open_results];
      if (placed) add_span(o, from_of(o), at);
    } else if ((e.event.kind == EVENT_NOTE_REF || e.event.kind == EVENT_COMMENT_REF) && t &&
               placed) {
      if (!extra) extra = &token_extra_make(s.records, t);
      token_span &span = extra->spans.emplace_back();
      const bool note = e.event.kind == EVENT_NOTE_REF;
      span.kind = note ? VELLUM_SPAN_NOTE_MARK : VELLUM_SPAN_COMMENT_MARK;
      span.start = at - begin;
      span.fixed_name = note ? "NOTE" : "COMMENT";
      span.story = note ? e.event.value2 : static_cast<std::int32_t>(STORY_COMMENTS);
      span.note = e.event.value;
      const bool has_label = note && !e.event.name.empty();
      if (has_label) span.label_at = span_text_add(*extra, e.event.name);
      if (t->type == CODE && note) {
        extra->note = span.note;
        extra->note_label = e.event.name;
        extra->has_note_label = has_label;
      }
    }
  }
  if (!placed) return;
  for (std::size_t k = 0; k < g.open_results; ++k) {
    open_result &o = g.results[k];
    add_span(o, from_of(o), end);
    o.since = open_result::NONE;
  }
  // Spans come mostly in order already; sorting allocates.
  auto by_start = [](const token_span &a, const token_span &b) { return a.start < b.start; };
  if (extra && extra->spans.size() > 1 &&
      !std::is_sorted(extra->spans.begin(), extra->spans.end(), by_start)) {
    std::stable_sort(extra->spans.begin(), extra->spans.end(), by_start);
  }
}

// place_chunk_events where there is something to place: most pieces have no
// event in their chunk and no field result open.
inline void place_events(token_stream &s, const piece &p, token *t) {
  if (s.reader.event_count == 0 && s.generator.open_results == 0) return;
  place_chunk_events(s, p, t);
}

// Queues the tokens of one piece. A piece without characters gives its
// tokens the empty text.
[[gnu::always_inline]] inline void queue_piece_tokens(token_stream &s, const piece &p) {
  const std::int32_t code = p.code;
  const std::string_view text = p.text.empty() ? std::string_view("") : p.text;
  switch (code & ~TOK_CONT) {
    case PAR_END: {
      if (s.generator.table) close_table(s);
      token *run =
          in_story(s, make_string_token(s.records, PARAGRAPH, text.data(), text.size(), 0));
      place_events(s, p, run);
      queue_append(s.generator.raw_queue, run);
      if (!(code & TOK_CONT))
        queue_append(s.generator.raw_queue,
                     in_story(s, make_string_token(s.records, PARAGRAPH, nullptr, 1)));
      break;
    }
    case CELL_END:
    case ROW_END: {
      table_state &t = add_cell(s);
      token *cell = in_story(s, make_string_token(s.records, FIELD, text.data(), text.size(), 0));
      place_events(s, p, cell);
      queue_append(t.tokens, cell);
      queue_append(t.tokens, in_story(s, make_string_token(s.records, FIELD, nullptr, 1)));
      if ((code & ~TOK_CONT) == ROW_END) {
        if (t.columns < t.row_cells) t.columns = t.row_cells;
        count_up(t.rows);
        queue_append(t.tokens, in_story(s, make_string_token(s.records, ROW, nullptr, 1)));
        t.row_cells = 0;
      }
      break;
    }
    case FIELD_START:
      place_events(s, p, nullptr);
      queue_append(s.generator.raw_queue,
                   in_story(s, make_string_token(s.records, SPEC, text.data(), text.size(), 0)));
      queue_append(s.generator.raw_queue,
                   in_story(s, make_string_token(s.records, SPEC, nullptr, 1)));
      break;
    case PAGE_BREAK:
    case FOOTNOTE: {
      const char mark[2] = {(code & ~TOK_CONT) == PAGE_BREAK ? CODE_PAGE_BREAK : CODE_FOOTNOTE,
                            '\0'};
      token *code_token = in_story(s, make_string_token(s.records, CODE, mark, 0));
      place_events(s, p, code_token);
      queue_append(s.generator.raw_queue, code_token);
      break;
    }
    default:
      place_events(s, p, nullptr);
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

namespace {

// Reads pieces until one gives tokens (or an equation's field code), then
// hands out the first token. Out of line: most calls find a token queued,
// a table's above all, which waits whole until the table ends.
[[gnu::noinline]] token *generate_next(token_stream &s, std::string_view *equation) {
  token_queue &raw = s.generator.raw_queue;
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

}  // namespace

token *generator_next(token_stream &s, std::string_view *equation) {
  token_queue &raw = s.generator.raw_queue;
  if (equation) *equation = {};
  if (raw.count != 0) return queue_pop(raw);
  return generate_next(s, equation);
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
