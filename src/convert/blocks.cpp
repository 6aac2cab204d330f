#include "blocks.h"

#include <utility>

#include "core/token.h"
#include "token_facts.h"

namespace vellum::convert {
namespace {

std::string_view text_of(const vellum_token &t) {
  return t.dtype == VELLUM_DTYPE_STRING && t.data.text ? std::string_view(t.data.text)
                                                       : std::string_view();
}

// Releases a token that an event shows once the event is over, also when
// the writer throws.
struct released_after {
  vellum_token *t;
  ~released_after() { vellum_token_release(t); }
};

}  // namespace

vellum_info info_of(const vellum_token *t) {
  if (t && plain(t)) return PLAIN_INFO;
  vellum_info info{};
  info.size = sizeof info;
  vellum_token_info(nullptr, t, &info);
  return info;
}

namespace {

// The information given, or the token's own when given counts spans it does
// not hold.
vellum_info info_of_known(const vellum_token *t, const vellum_info &given) {
  return given.span_count > 0 && !given.spans ? info_of(t) : given;
}

// The note a footnote mark refers to, from its token's information (its
// spans asked for when given does not hold them).
void fill_mark(inline_piece &mark, const vellum_token *t, const vellum_info &given) {
  const vellum_info info = info_of_known(t, given);
  for (std::size_t i = 0; info.spans && i < info.span_count; ++i) {
    const vellum_span &s = info.spans[i];
    if (s.kind != VELLUM_SPAN_NOTE_MARK || s.note < 0) continue;
    mark.note_story = s.story;
    mark.note = s.note;
    mark.label = s.label ? s.label : "";
    return;
  }
}

}  // namespace

vellum_list_kind list_kind_of(const vellum_token &t) {
  const vellum_info info = info_of(&t);
  switch (info.list_kind) {
    case VELLUM_LIST_ENUMERATE:
      return VELLUM_LIST_ENUMERATE;
    case VELLUM_LIST_ALPHA:
      return VELLUM_LIST_ALPHA;
    default:
      return VELLUM_LIST_ITEMIZE;
  }
}

void block_builder::take(vellum_token *t) {
  const bool list = t->type == VELLUM_TOKEN_LIST || t->type == VELLUM_TOKEN_ITEM;
  if (!list && plain(t)) {
    // Main text with nothing to tell: the common case.
    last_story_ = VELLUM_STORY_MAIN;
    take_now(t, PLAIN_INFO);
    return;
  }
  // The spans' public form is made only where a block's reader asks for it
  // (see take_inline); a footnote's mark needs its spans now.
  vellum_info info = list || t->type == VELLUM_TOKEN_CODE ? info_of(t) : info_without_spans(t);
  // List and item tokens that tell no story of their own belong to the
  // story of the token before them.
  if (list && info.story == VELLUM_STORY_MAIN) info.story = last_story_;
  if (!list) last_story_ = info.story;
  if (info.story != VELLUM_STORY_MAIN && defer(t, info)) return;
  take_now(t, info);
}

// Holds a token of a note, a text box or a header until the main text has
// ended; true when it is held (or left out: a separator).
bool block_builder::defer(vellum_token *t, const vellum_info &info) {
  const auto story = static_cast<std::size_t>(info.story);
  if (story >= std::size(modes_)) return false;
  group g = GROUPS;
  switch (info.story) {
    case VELLUM_STORY_FOOTNOTES:
      g = FOOTNOTES;
      break;
    case VELLUM_STORY_ENDNOTES:
      g = ENDNOTES;
      break;
    case VELLUM_STORY_COMMENTS:
      g = COMMENTS;
      break;
    case VELLUM_STORY_TEXT_BOXES:
    case VELLUM_STORY_HEADER_TEXT_BOXES:
      g = TEXT_BOXES;
      break;
    case VELLUM_STORY_HEADERS:
      g = HEADERS;
      break;
    default:
      return false;
  }
  const bool note = g == FOOTNOTES || g == ENDNOTES || g == COMMENTS;
  story_start &where = current_[story];
  if (modes_[story] == story_mode::UNSEEN) {
    // The story's first token tells whether its tokens say where they belong.
    const bool told = note ? info.note >= 0 : g == HEADERS ? info.header_kind >= 0 : true;
    modes_[story] = told ? story_mode::HELD : story_mode::IN_PLACE;
    where = {info.story == VELLUM_STORY_HEADER_TEXT_BOXES ? VELLUM_STORY_TEXT_BOXES
                                                          : static_cast<vellum_story>(info.story),
             -1,
             {},
             {},
             -1,
             -1};
  }
  if (modes_[story] == story_mode::IN_PLACE) return false;
  // A table stays whole in the note or part where it starts; other tokens
  // that do not say stay with the note or part before them.
  if (t->type == VELLUM_TOKEN_TABLE) held_table_[story] = t->end == 0;
  if (held_table_[story] && t->type != VELLUM_TOKEN_TABLE) {
    // inside a held table
  } else if (note && info.note >= 0) {
    where.note = info.note;
    where.label = info.note_label ? info.note_label : "";
    where.author = info.author ? info.author : "";
  } else if (g == HEADERS && info.header_kind >= 0) {
    where.section = info.header_section;
    where.kind = info.header_kind;
  }
  if (g == HEADERS && where.kind == 6) {
    vellum_token_release(t);  // a separator or continuation notice is no text
    return true;
  }
  try {
    deferred_[g].push_back({t, where, info});
  } catch (...) {
    vellum_token_release(t);
    throw;
  }
  return true;
}

void block_builder::take_now(vellum_token *t, const vellum_info &info) {
  if (table_open_) {
    take_table_token(t);
    return;
  }
  released_after release{t};
  const bool start = t->end == 0;
  switch (t->type) {
    case VELLUM_TOKEN_PARAGRAPH:
      if (start) {
        if (!paragraph_open_) {
          heading_ = info.heading > 0 && info.heading <= 9 ? info.heading : 0;
          place_block(heading_ > 0);
        }
        paragraph_open_ = true;
        release.t = nullptr;
        take_inline(t, inline_piece::RUN, info);
      } else {
        end_paragraph();
      }
      break;
    case VELLUM_TOKEN_SPEC:  // field codes stand inside a paragraph or between blocks
      if (start && paragraph_open_)
        pieces_.push_back(inline_piece::of(inline_piece::FIELD_CODE, nullptr));
      if (start) after_field_code_ = true;
      break;
    case VELLUM_TOKEN_CODE: {
      std::string_view code = text_of(*t);
      if (!start || code.empty()) break;
      bool page_break = code[0] == VELLUM_CODE_PAGE_BREAK;
      if (!page_break && code[0] != VELLUM_CODE_FOOTNOTE) break;
      if (!page_break && info.story != VELLUM_STORY_MAIN && info.story == current_story_) {
        // A note's own mark at its start is its label, which the story's
        // start gives; the space after it goes too.
        after_note_label_ = true;
        break;
      }
      if (paragraph_open_) {
        release.t = nullptr;
        take_inline(t, page_break ? inline_piece::PAGE_BREAK : inline_piece::FOOTNOTE_MARK, info);
        break;
      }
      place_block(false);
      if (page_break) {
        writer_.page_break();
      } else {
        inline_piece mark = inline_piece::of(inline_piece::FOOTNOTE_MARK, t);
        fill_mark(mark, t, info);
        writer_.footnote_mark(mark);
      }
      break;
    }
    case VELLUM_TOKEN_TABLE:
      end_paragraph();
      if (start) {
        place_block(false);
        table_open_ = true;
        columns_ =
            t->dtype == VELLUM_DTYPE_INTEGER && t->aux > 0 ? static_cast<std::size_t>(t->aux) : 0;
      }
      break;
    case VELLUM_TOKEN_LIST:
      // A list or item token ends a paragraph that it cuts short.
      end_paragraph();
      if (start) {
        open_list l;
        l.kind = list_kind_of(*t);
        lists_.push_back(l);
        lists_.back().list = t;  // held while the list is open
        release.t = nullptr;
      } else if (!lists_.empty()) {
        close_list();
      }
      break;
    case VELLUM_TOKEN_ITEM:
      end_paragraph();
      if (lists_.empty()) break;  // an item belongs to a list
      close_item(lists_.size() - 1);
      if (start) {
        lists_.back().item = t;  // held until its first block
        lists_.back().state = open_list::PENDING;
        release.t = nullptr;
      }
      break;
    case VELLUM_TOKEN_DOCUMENT:
      if (!start) end_paragraph();
      break;
    default:
      break;
  }
}

// A block of the innermost list's item comes: a pending item is shown, with
// the pending lists and items around it; or, when the block is a heading that
// begins a numbered or lettered item, the heading stands for the item (its
// label is the heading's number): every list the writer has open is closed
// and the label goes in front of the heading's text. A bulleted heading
// stays an item.
void block_builder::place_block(bool heading) {
  if (lists_.empty()) return;
  open_list &inner = lists_.back();
  if (!heading || inner.state != open_list::PENDING || inner.kind == VELLUM_LIST_ITEMIZE) {
    show_items(lists_.size());
    return;
  }
  show_items(lists_.size() - 1);
  hide_lists();
  vellum_token *item = std::exchange(inner.item, nullptr);
  inner.state = open_list::OUTSIDE;
  released_after release{item};
  // The label keeps what recognition took from the text: a number runs into
  // the text as it stood ("1." and "1 Scope" were "1.1 Scope"), a letter is
  // followed by one space.
  std::string_view label = text_of(*item);
  heading_label_.assign(label);
  if (inner.kind == VELLUM_LIST_ALPHA && !label.empty() && label.back() != ' ' &&
      label.back() != '\t')
    heading_label_ += ' ';
  inline_piece p = inline_piece::of(inline_piece::RUN, item);
  p.measured = true;
  p.full = heading_label_;
  p.spans_known = true;
  pieces_.push_back(p);
  release.t = nullptr;  // the piece holds the token from here on
}

// Shows the pending lists and items of the first count open lists.
void block_builder::show_items(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    open_list &l = lists_[i];
    if (l.state != open_list::PENDING) continue;
    if (!l.shown) {
      l.shown = true;
      writer_.list_open({l.kind, l.list});
    }
    released_after release{std::exchange(l.item, nullptr)};
    l.state = open_list::SHOWN;
    writer_.item_open({text_of(*release.t), release.t});
  }
}

// Closes every list the writer has open; their items' further blocks go
// outside lists.
void block_builder::hide_lists() {
  for (std::size_t i = lists_.size(); i-- > 0;) {
    open_list &l = lists_[i];
    if (l.state == open_list::SHOWN) {
      l.state = open_list::OUTSIDE;
      writer_.item_close();
    }
    if (l.shown) {
      l.shown = false;
      writer_.list_close();
    }
  }
}

// Ends the open item of a list (a pending one is shown first, an empty item
// stays an item).
void block_builder::close_item(std::size_t index) {
  open_list &l = lists_[index];
  if (l.state == open_list::PENDING) show_items(index + 1);
  if (l.state == open_list::SHOWN) writer_.item_close();
  l.state = open_list::NONE;
}

// Ends the innermost list.
void block_builder::close_list() {
  close_item(lists_.size() - 1);
  open_list l = lists_.back();
  lists_.pop_back();
  released_after release{l.list};
  if (l.shown) writer_.list_close();
}

void block_builder::release_lists() {
  for (open_list &l : lists_) {
    vellum_token_release(l.list);
    vellum_token_release(l.item);
  }
  lists_.clear();
}

void block_builder::take_inline(vellum_token *t, inline_piece::kind_type kind,
                                const vellum_info &info) {
  inline_piece p = inline_piece::of(kind, t);
  // Spans counted but not given are asked for by the block's reader.
  p.spans_known = info.span_count == 0 || info.spans;
  p.span_count = p.spans_known ? info.span_count : 0;
  p.spans = info.spans;
  if (kind == inline_piece::RUN) {
    std::string_view text = text_of(*t);
    p.measured = true;
    p.full = text;
    if (after_note_label_) {
      // The space (a tab in the document) between a note's label and its text.
      std::size_t blanks = text.find_first_not_of(" \t");
      p.skip = blanks == std::string_view::npos ? text.size() : blanks;
      if (!text.empty()) after_note_label_ = false;
    } else if (join_spaces_ && after_field_code_ && !text.empty() && text[0] == ' ') {
      // Where a field code is left out, the runs around it join with one
      // space when both bring one.
      for (auto it = pieces_.rbegin(); it != pieces_.rend(); ++it) {
        if (it->kind != inline_piece::RUN) continue;
        std::string_view before = it->text();
        if (before.empty()) continue;
        if (before.back() == ' ') p.skip = 1;
        break;
      }
    }
    if (!text.empty()) after_field_code_ = false;
  } else if (kind == inline_piece::FOOTNOTE_MARK) {
    fill_mark(p, t, info);
  } else {
    after_field_code_ = false;
  }
  try {
    pieces_.push_back(p);
  } catch (...) {
    vellum_token_release(t);
    throw;
  }
}

void block_builder::take_table_token(vellum_token *t) {
  released_after release{t};
  const bool start = t->end == 0;
  switch (t->type) {
    case VELLUM_TOKEN_ROW:
      end_row();
      row_open_ = start;
      break;
    case VELLUM_TOKEN_FIELD:  // a cell
      if (!start) break;
      row_open_ = true;
      cells_.push_back({t});  // the cell holds the token from here on
      release.t = nullptr;
      break;
    case VELLUM_TOKEN_TABLE:
      if (start) break;
      end_row();
      table_open_ = false;
      writer_.table({columns_, cells_, row_ends_});
      release_held();
      break;
    default:  // nothing else belongs in a table
      break;
  }
}

void block_builder::end_row() {
  if (!row_open_) return;
  row_open_ = false;
  row_ends_.push_back(cells_.size());
}

void block_builder::end_paragraph() {
  after_field_code_ = false;
  if (!paragraph_open_) return;
  paragraph_open_ = false;
  writer_.paragraph({pieces_, heading_});
  release_held();
}

// Ends what is open: the paragraph, a table cut short, every list.
void block_builder::close_blocks() {
  end_paragraph();
  table_open_ = row_open_ = false;
  release_held();
  while (!lists_.empty()) close_list();
  after_note_label_ = false;
}

// The held stories, each note or header part between begin_story and
// end_story.
void block_builder::replay_deferred() {
  for (auto &held : deferred_) {
    bool open = false;
    story_start where{};
    for (std::size_t i = 0; i < held.size(); ++i) {
      vellum_token *t = held[i].token;
      held[i].token = nullptr;
      const story_start &w = held[i].where;
      if (!open || w.story != where.story || w.note != where.note || w.section != where.section ||
          w.kind != where.kind) {
        if (open) {
          close_blocks();
          writer_.end_story();
        }
        open = true;
        where = w;
        current_story_ = w.story;
        writer_.begin_story(where);
      }
      take_now(t, held[i].info);
    }
    if (open) {
      close_blocks();
      writer_.end_story();
    }
    current_story_ = -1;
  }
  release_deferred();
}

void block_builder::release_deferred() {
  for (auto &held : deferred_) {
    for (deferred_token &d : held) vellum_token_release(d.token);
    held.clear();
  }
}

void block_builder::release_held() {
  for (const inline_piece &p : pieces_) vellum_token_release(const_cast<vellum_token *>(p.token));
  for (const table_cell &c : cells_) vellum_token_release(const_cast<vellum_token *>(c.token));
  pieces_.clear();
  cells_.clear();
  row_ends_.clear();
}

void block_builder::finish() {
  // A table that the stream cut short is left out: its tokens come whole
  // from the stream, so only a stream that stopped leaves one open.
  close_blocks();
  after_field_code_ = false;
  try {
    replay_deferred();
  } catch (...) {
    release_deferred();
    reset_stories();
    throw;
  }
  reset_stories();
}

void block_builder::reset_stories() {
  for (auto &m : modes_) m = story_mode::UNSEEN;
  for (bool &h : held_table_) h = false;
  last_story_ = VELLUM_STORY_MAIN;
  current_story_ = -1;
}

}  // namespace vellum::convert
