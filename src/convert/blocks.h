// The block layer of the converter: it turns the tokens of one document into
// block events (a paragraph with its pieces, a whole table, the start and end
// of lists and items, page breaks and footnote marks between blocks), so that
// each format only renders them. It owns the tokens it is handed and keeps
// those of the open paragraph or table until their block is out.
//
// Each piece, cell, list and item carries the token it came from, which the
// stream can be asked about (the spans of links and comment marks inside a
// run, a list's kind and level). A paragraph carries its heading level.
//
// Stories: the main text's blocks come as they are read. Notes (footnotes,
// endnotes, comments), text boxes and headers and footers are held until the
// main text has ended and then come one after another, each between
// begin_story and end_story: footnotes, endnotes, comments, text boxes,
// headers and footers. A story whose tokens do not say which note or which
// header they belong to (a document without usable note tables) is not held:
// its blocks come in the document's order, as main text. Separators and
// continuation notices of the headers story are left out.
#ifndef VELLUM_CONVERT_BLOCKS_H
#define VELLUM_CONVERT_BLOCKS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vellum/vellum.h"

namespace vellum::convert {

// One piece of a paragraph, in the order of the document.
struct inline_piece {
  enum kind_type : std::uint8_t {
    RUN,            // text of the paragraph (line breaks as line feeds)
    FIELD_CODE,     // where a field code stood (its token is not kept: the formats leave
                    // codes out)
    PAGE_BREAK,     // a page break inside the paragraph
    FOOTNOTE_MARK,  // where a footnote is referenced
  };
  kind_type kind = RUN;
  // Whether spans and span_count are the token's spans (they belong to the
  // token), and whether full holds the token's whole text (RUN); kept beside
  // kind so that a piece stays small.
  bool spans_known = false;
  bool measured = false;
  const vellum_token *token = nullptr;  // the token the piece came from (null for FIELD_CODE)
  // RUN: bytes left out at the start of the token's text (a space that a left-out field
  // code or a note's own label leaves doubled or leading).
  std::size_t skip = 0;
  // FOOTNOTE_MARK: the note it refers to (story -1 when the stream does not tell).
  std::int32_t note_story = -1;
  std::int32_t note = -1;
  std::string_view label;  // the mark as shown

  static inline_piece of(kind_type kind, const vellum_token *token) {
    inline_piece p;
    p.kind = kind;
    p.token = token;
    return p;
  }

  // The spans of the token's text, when known.
  std::size_t span_count = 0;
  const vellum_span *spans = nullptr;
  // RUN: the token's whole text, when measured.
  std::string_view full;

  // RUN: the run's text ("" for none) from skip on.
  std::string_view text() const {
    std::string_view all = measured                    ? full
                           : token && token->data.text ? std::string_view(token->data.text)
                                                       : std::string_view();
    return all.substr(std::min(skip, all.size()));
  }
};

// A stretch of a run's text: plain text, the text of a link to target, or a
// comment's mark (empty text) before what follows.
struct run_part {
  std::string_view text;
  const char *link = nullptr;  // the link's address, for text of a link
  std::int32_t comment = -1;   // a comment mark: the comment's index
  // The place of a note's mark that is text of the run (a custom mark, which
  // follows): the note's index and story.
  std::int32_t note = -1;
  std::int32_t note_story = 0;
};

// Calls each(part) for the stretches of a RUN piece, in order. Links to a
// bookmark of the document ("#name") are plain text; a link inside another
// keeps the outer one.
template <typename Each>
void for_each_part(const inline_piece &p, Each each);

// A paragraph: what lies between a paragraph's first run and its end (or the
// block that cuts it short). Its pieces are valid during the event only.
struct paragraph_block {
  std::span<const inline_piece> pieces;
  int heading = 0;  // 1-9 for a heading, 0 for body text
};

// The story that the next events belong to (between begin_story and
// end_story, after the main text).
struct story_start {
  vellum_story story;         // FOOTNOTES, ENDNOTES, COMMENTS, TEXT_BOXES or HEADERS
  std::int32_t note;          // notes and comments: the index from 0; else -1
  std::string_view label;     // notes: the mark as shown
  std::string_view author;    // comments: the author's name ("" when unknown)
  std::int32_t section = -1;  // headers: the section from 0
  std::int32_t kind = -1;     // headers: 0 even header ... 5 first footer (as vellum_info)
};

struct table_cell {
  const vellum_token *token;  // the FIELD token of the cell

  // The cell's text (line breaks as line feeds; "" for none).
  std::string_view text() const { return token->data.text ? token->data.text : ""; }
};

// A whole table: its rows of cells, in order. Valid during the event only.
struct table_block {
  std::size_t columns = 0;  // the column count the table states (0 when none)
  std::span<const table_cell> cells;
  std::span<const std::size_t> row_ends;  // for each row, the end of its cells

  std::size_t row_count() const { return row_ends.size(); }
  std::span<const table_cell> row(std::size_t i) const {
    std::size_t begin = i == 0 ? 0 : row_ends[i - 1];
    return cells.subspan(begin, row_ends[i] - begin);
  }
};

struct list_start {
  vellum_list_kind kind;
  const vellum_token *token;
};

struct item_start {
  std::string_view label;  // the item's label as the stream gives it ("1. ", "a.", the bullet)
  const vellum_token *token;
};

// What a format renders. Token formats (one object per token) take every
// token as it comes instead of the block events.
class format_writer {
 public:
  virtual ~format_writer() = default;

  // Before the first document: how many documents the output holds and the
  // first one's name (clean UTF-8).
  virtual void begin_output(std::size_t document_count, std::string_view first_name) {
    (void)document_count;
    (void)first_name;
  }
  // A document that gives tokens starts (name in clean UTF-8); its events
  // follow, then end_document. utf8 tells whether the stream's texts are
  // UTF-8; otherwise they are 8-bit and need the full clean-up.
  virtual void begin_document(std::string_view name, bool utf8) {
    (void)name;
    (void)utf8;
  }
  virtual void end_document() {}
  // After the last document.
  virtual void end_output() {}

  // Whether the format shows the spans of field results (links, field
  // kinds); a stream read for a format without them skips their making.
  virtual bool shows_field_results() const { return true; }

  // A token format takes the document's tokens one by one instead of blocks.
  virtual bool takes_tokens() const { return false; }
  virtual void take_token(const vellum_token &t) { (void)t; }

  virtual void paragraph(const paragraph_block &p) { (void)p; }
  virtual void table(const table_block &t) { (void)t; }
  virtual void list_open(const list_start &l) { (void)l; }
  virtual void list_close() {}
  virtual void item_open(const item_start &i) { (void)i; }
  virtual void item_close() {}
  // A page break or a footnote mark outside any paragraph.
  virtual void page_break() {}
  virtual void footnote_mark(const inline_piece &mark) { (void)mark; }
  // A story held until the main text ended (see the top).
  virtual void begin_story(const story_start &s) { (void)s; }
  virtual void end_story() {}

  // What a document is beyond its tokens: its stream and the converter's
  // options. set_options comes once, before begin_output. begin_stream comes
  // for every document added with a stream, before anything of it is written
  // (the first one before begin_output): its metadata and status can be read
  // from there. diagnostic hands on each message the library reports about
  // the document while it is converted (without its line end). end_stream
  // comes last, once the stream has ended (had_tokens false: it gave none,
  // and no begin_document came). failed_document stands for a document that
  // could not be read at all, with the reason ("not found", "encrypted").
  virtual void set_options(const vellum_convert_options &options) { (void)options; }
  virtual void begin_stream(const vellum_token_stream &stream) { (void)stream; }
  virtual void diagnostic(std::string_view message) { (void)message; }
  virtual void end_stream(std::string_view name, const vellum_token_stream &stream,
                          bool had_tokens) {
    (void)name;
    (void)stream;
    (void)had_tokens;
  }
  virtual void failed_document(std::string_view name, std::string_view status) {
    (void)name;
    (void)status;
  }
};

// Turns one document's tokens into the events of a writer.
class block_builder {
 public:
  explicit block_builder(format_writer &writer) : writer_(writer) {}
  block_builder(const block_builder &) = delete;
  block_builder &operator=(const block_builder &) = delete;
  ~block_builder() {
    release_lists();
    release_held();
    release_deferred();
  }

  // Whether the runs around a left-out field code join with one space where
  // both bring one (documents read by their structure).
  void join_spaces(bool on) { join_spaces_ = on; }
  // Takes a token over (it is released here, now or once its block is out).
  void take(vellum_token *t);
  // The document's tokens have ended (normally after the closing DOCUMENT
  // token; earlier when the stream stopped): what is open is ended.
  void finish();

 private:
  void take_now(vellum_token *t, const vellum_info &info);
  bool defer(vellum_token *t, const vellum_info &info);
  void take_inline(vellum_token *t, inline_piece::kind_type kind, const vellum_info &info);
  void take_table_token(vellum_token *t);
  void end_paragraph();
  void place_block(bool heading);
  void show_items(std::size_t count);
  void hide_lists();
  void close_item(std::size_t index);
  void close_list();
  void release_lists();
  void end_row();
  void close_blocks();
  void replay_deferred();
  void release_held();
  void release_deferred();
  void reset_stories();

  // A token held for its story, with what tells its note or header part.
  struct deferred_token {
    vellum_token *token;
    story_start where;
    vellum_info info;  // the token's information, asked for once
  };
  // The groups of held stories, in the order they come out.
  enum group { FOOTNOTES, ENDNOTES, COMMENTS, TEXT_BOXES, HEADERS, GROUPS };
  // How each story of the document is taken: not seen yet, held, or as it
  // comes (no note or header information).
  enum class story_mode : std::uint8_t { UNSEEN, HELD, IN_PLACE };

  // The tokens of the open paragraph or table are held by its pieces and
  // cells, and released once the block is out.
  format_writer &writer_;
  bool paragraph_open_ = false;
  bool table_open_ = false;
  bool row_open_ = false;
  std::size_t columns_ = 0;
  std::vector<inline_piece> pieces_;
  std::vector<table_cell> cells_;
  std::vector<std::size_t> row_ends_;
  // A list of the stream, innermost last. Its start and its item's reach the
  // writer once the item's first block shows that it is no heading: an item
  // whose first paragraph is a heading is written as that heading, outside
  // every list, with the item's label in front of its text.
  struct open_list {
    enum item_state : std::uint8_t {
      NONE,     // no item open
      PENDING,  // an item opened and no block of it came yet
      SHOWN,    // the writer has the item open
      OUTSIDE,  // the item's blocks go outside every list (it began with a heading)
    };
    vellum_token *list = nullptr;  // the list's token, held while it is open
    vellum_token *item = nullptr;  // a pending item's token
    vellum_list_kind kind = VELLUM_LIST_ITEMIZE;
    bool shown = false;  // the writer has the list open
    item_state state = NONE;
  };
  std::vector<open_list> lists_;
  std::string heading_label_;  // the label in front of a heading that began an item
  int heading_ = 0;            // the open paragraph's heading level
  bool join_spaces_ = true;
  bool after_field_code_ = false;  // a field code was left out since the last run
  bool after_note_label_ = false;  // a note's own label was left out before its first run
  std::vector<deferred_token> deferred_[GROUPS];
  story_mode modes_[8] = {};
  story_start current_[8] = {};  // per story: the note or header part of its last token
  bool held_table_[8] = {};      // per story: a held table is open
  int current_story_ = -1;
  std::int32_t last_story_ =
      VELLUM_STORY_MAIN;  // the story of the last token but lists' and items'        // while held
                          // stories come out: the story coming out
};

// The kind of a LIST token, as the token's information tells it.
vellum_list_kind list_kind_of(const vellum_token &t);

// The information of a token (vellum_token_info), the defaults for null.
// Most tokens have nothing to tell beyond their fields: those get the
// defaults without a query.
vellum_info info_of(const vellum_token *t);

template <typename Each>
void for_each_part(const inline_piece &p, Each each) {
  std::string_view text = p.text();
  vellum_info info{};
  if (p.spans_known) {
    info.span_count = p.span_count;
    info.spans = p.spans;
  } else {
    info = info_of(p.token);
  }
  if (info.span_count == 0) {
    each(run_part{text});
    return;
  }
  const std::size_t base = p.skip;
  std::size_t at = 0;  // in text
  auto local = [&](std::size_t offset) {
    offset = offset > base ? offset - base : 0;
    return std::min(offset, text.size());
  };
  for (std::size_t i = 0; i < info.span_count; ++i) {
    const vellum_span &s = info.spans[i];
    if (s.kind == VELLUM_SPAN_COMMENT_MARK) {
      std::size_t here = local(s.start);
      if (here < at) continue;
      if (here > at) each(run_part{text.substr(at, here - at)});
      at = here;
      each(run_part{std::string_view(), nullptr, s.note});
    } else if (s.kind == VELLUM_SPAN_NOTE_MARK && s.note >= 0 && !s.label) {
      std::size_t here = local(s.start);
      if (here < at) continue;
      if (here > at) each(run_part{text.substr(at, here - at)});
      at = here;
      each(run_part{std::string_view(), nullptr, -1, s.note, s.story});
    } else if (s.kind == VELLUM_SPAN_LINK && s.target && s.target[0] != '#' && s.target[0]) {
      std::size_t from = local(s.start), to = local(s.start + s.length);
      if (from < at || to <= from) continue;
      if (from > at) each(run_part{text.substr(at, from - at)});
      each(run_part{text.substr(from, to - from), s.target});
      at = to;
    }
  }
  if (at < text.size()) each(run_part{text.substr(at)});
}

}  // namespace vellum::convert

#endif
