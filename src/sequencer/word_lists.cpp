#include "sequencer/word_lists.h"

#include "sequencer/output_stage.h"
#include "sequencer/token_stream.h"

namespace vellum {

namespace {

// A LIST or ITEM token of a Word list, with the level's number and format
// for converters.
token *list_token(token_stream &s, std::int32_t type, const char *text, std::int32_t end,
                  const token_extra *item) {
  token *t = make_string_token(s.records, type, text, end);
  if (item) {
    token_extra &e = token_extra_make(s.records, t);
    e.story = item->story;
    e.list_level = item->list_level;
    e.list_number = item->list_number;
    e.list_format = item->list_format;
  }
  return t;
}

void close_innermost(token_stream &s) {
  word_list_state &w = s.word_lists;
  const word_list_state::open_list l = w.open.back();
  w.open.pop_back();
  output_emit(s, output_in_story(s, make_string_token(s.records, ITEM, nullptr, 1), l.story));
  output_emit(s, output_in_story(s, make_string_token(s.records, LIST, list_kind_name(l.kind), 1),
                                 l.story));
}

void close_all(token_stream &s) {
  while (!s.word_lists.open.empty()) close_innermost(s);
}

// The first token of an item's paragraph: the lists deeper than its level
// close, its list goes on at its level or opens there.
void begin_item(token_stream &s, const token_extra &e) {
  word_list_state &w = s.word_lists;
  output_close_lists(s);
  while (!w.open.empty() && (w.open.back().level > e.list_level || w.open.back().story != e.story))
    close_innermost(s);
  if (!w.open.empty() && w.open.back().level == e.list_level) {
    if (w.open.back().list_id == e.list_id) {
      output_emit(s, output_in_story(s, make_string_token(s.records, ITEM, nullptr, 1), e.story));
      output_emit(s, list_token(s, ITEM, e.list_label.c_str(), 0, &e));
      return;
    }
    close_innermost(s);
  }
  w.open.push_back({e.list_id, e.list_level, e.story, e.list_kind});
  output_emit(s, list_token(s, LIST, list_kind_name(e.list_kind), 0, &e));
  output_emit(s, list_token(s, ITEM, e.list_label.c_str(), 0, &e));
}

}  // namespace

namespace {

// A token of a Word list's paragraph: it goes out behind its list's tokens.
[[gnu::noinline]] void take_item_token(token_stream &s, token *t, const token_extra &e) {
  word_list_state &w = s.word_lists;
  if (!w.in_item) {
    begin_item(s, e);
    w.in_item = true;
  }
  if (t->type == PARAGRAPH && t->end == 1) w.in_item = false;
  output_emit(s, t);
}

}  // namespace

token *word_lists_take(token_stream &s, token *t) {
  word_list_state &w = s.word_lists;
  const token_extra *e = token_extra_of(t);
  if (e && e->word_list) {
    take_item_token(s, t, *e);
    return nullptr;
  }
  w.in_item = false;
  if (!w.open.empty()) close_all(s);
  return output_take(s, t);
}

}  // namespace vellum
