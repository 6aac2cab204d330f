#include "sequencer/output_stage.h"

#include <cstring>
#include <memory>
#include <new>

#include "sequencer/paragraph_lookahead.h"
#include "sequencer/token_generator.h"
#include "sequencer/token_stream.h"
#include "sequencer/word_lists.h"

namespace vellum {

namespace {

bool is_document_end(const token *t) { return t->type == DOCUMENT && t->end == 1; }

void hand_out(output_state &o, token *t) { queue_append(o.out_queue, t); }

// Puts t at the tail of out_queue, or gives it back when out_queue is empty:
// it would be the next token popped from there anyway.
token *to_out_queue(output_state &o, token *t) {
  if (o.out_queue.count == 0) return t;
  queue_append(o.out_queue, t);
  return nullptr;
}

// The routing rule for a token that passed recognition: into the innermost
// open list's queue, else out (given back when it goes out next anyway).
token *route(output_state &o, token *t) {
  if (o.innermost) {
    queue_append(*o.innermost->queue, t);
    return nullptr;
  }
  return to_out_queue(o, t);
}

// The token taken in next: from the replay queue while one is set, else from
// the look-ahead. Null when the input is exhausted.
token *take_next(token_stream &s) {
  while (token_queue *replay = s.output.replay) {
    if (token *t = queue_pop(*replay)) return t;
    delete replay;
    s.output.replay = nullptr;
  }
  return lookahead_next(s);
}

// Makes a new queue the replay queue; tokens that still wait in an earlier
// replay queue follow it, in their order.
void set_replay(output_state &o, token_queue *q) {
  if (o.replay) {
    queue_append_all(*q, o.replay);
    delete o.replay;
  }
  o.replay = q;
}

void push_list(token_stream &s, const list_rules &rules, std::int32_t story) {
  std::unique_ptr<list_level> l(new (std::nothrow) list_level);
  if (!l) fatal_out_of_memory("list");
  l->rules = rules;
  l->story = story;
  l->queue = new_queue(node_source(s));
  queue_append(*l->queue,
               output_in_story(s, make_string_token(s.records, LIST, list_kind_name(rules.kind), 0),
                               l->story));
  l->outer = s.output.innermost;
  s.output.innermost = l.release();
}

void pop_list(output_state &o) {
  list_level *l = o.innermost;
  o.innermost = l->outer;
  delete l;
}

// The PARAGRAPH start token for text, which lies in the paragraph's own text
// (or is its end): the paragraph's token itself, taken from held, its text
// and spans moved to the front in place; a new token with a copy when the
// paragraph has no text of its own.
token *paragraph_token(token_stream &s, token_ptr &held, const char *text) {
  token *t = held.get();
  if (t && t->data.text) {
    char *own = t->data.text;
    std::size_t length = std::strlen(own);
    if (text >= own && text <= own + length) {
      t = held.release();  // the token leaves held: the caller owns it now
      const auto cut = static_cast<std::size_t>(text - own);
      if (cut != 0) {
        std::memmove(own, text, length - cut + 1);
        token_extra_cut_front(t, cut);
      }
      return t;
    }
  }
  return make_string_token(s.records, PARAGRAPH, text, 0);
}

void make_item(token_stream &s, list_level &l, token_ptr &held, const char *text) {
  const bool utf8 = s.options.utf8 != 0;
  item_parts parts = split_item(l.rules.kind, text, utf8);
  const bool first = l.rules.items == 0;
  count_item(l.rules, text, utf8);
  if (!first) {
    queue_append_all(s.output.out_queue, l.queue);
    hand_out(s.output, output_in_story(s, make_string_token(s.records, ITEM, nullptr, 1), l.story));
  }
  // The label is copied before the item text moves to the front of its
  // token; a label whose copy cannot be allocated leaves its token without
  // text.
  queue_append(*l.queue,
               output_in_story(
                   s, make_string_token(s.records, ITEM, parts.label.data(), parts.label.size(), 0),
                   l.story));
  queue_append(*l.queue, paragraph_token(s, held, parts.item_text));
}

// A list with two or more items (or one that handed out its start already)
// ends: its last item's tokens up to the first paragraph end go out with the
// ITEM and LIST ends; the rest, then the paragraph that ended it, replay.
void close_list(token_stream &s, token_ptr &held, const char *text) {
  output_state &o = s.output;
  list_level &l = *o.innermost;
  while (token *t = queue_pop(*l.queue)) {
    bool last = t->type == PARAGRAPH && t->end == 1;
    hand_out(o, t);
    if (last) break;
  }
  hand_out(o, output_in_story(s, make_string_token(s.records, ITEM, nullptr, 1), l.story));
  hand_out(o, output_in_story(
                  s, make_string_token(s.records, LIST, list_kind_name(l.rules.kind), 1), l.story));
  queue_append(*l.queue, paragraph_token(s, held, text));
  token_queue *rest = l.queue;
  l.queue = nullptr;
  pop_list(o);
  set_replay(o, rest);
}

// A list with one item ends: the item becomes a plain paragraph again.
void dissolve_list(token_stream &s, token_ptr &held, const char *text) {
  output_state &o = s.output;
  std::unique_ptr<token_queue> r(new_queue(node_source(s)));
  merge_items(*r, *o.innermost->queue, &s.diagnostics);
  pop_list(o);
  if (token *first = queue_pop(*r)) {
    if (token *back = route(o, first)) hand_out(o, back);
  }
  queue_append(*r, paragraph_token(s, held, text));
  set_replay(o, r.release());
}

// Takes a PARAGRAPH start token through list recognition.
token *recognise(token_stream &s, token *t) {
  const bool utf8 = s.options.utf8 != 0;
  output_state &o = s.output;
  token_ptr held(t);
  // A paragraph without text goes on with the empty text.
  if (!t->data.text) held.reset(t = make_string_token(s.records, PARAGRAPH, "", 0));
  const char *text = t->data.text ? t->data.text : "";
  const token_extra *e = token_extra_of(t);
  const std::int32_t story = e ? e->story : VELLUM_STORY_MAIN;
  for (;;) {
    if (!o.innermost) {
      list_rules opened;
      if (!opens_list(text, utf8, &opened)) return to_out_queue(o, held.release());
      push_list(s, opened, story);
    }
    list_level &l = *o.innermost;
    if (continues_list(l.rules, text, utf8)) {
      make_item(s, l, held, text);
      return nullptr;
    }
    list_rules nested;
    if (opens_list(text, utf8, &nested)) {
      queue_append_all(o.out_queue, l.queue);
      l.handed_out = true;
      push_list(s, nested, story);
      continue;
    }
    if (count_plain(l.rules, text, utf8)) {
      queue_append(*l.queue, paragraph_token(s, held, text));
    } else if (l.rules.items > 1 || l.handed_out) {
      close_list(s, held, text);
    } else {
      dissolve_list(s, held, text);
    }
    return nullptr;
  }
}

}  // namespace

output_state::~output_state() {
  while (list_level *l = innermost) {
    innermost = l->outer;
    delete l;
  }
  delete replay;
}

token *output_take(token_stream &s, token *t) {
  if (is_start(t, PARAGRAPH)) return recognise(s, t);
  if (is_document_end(t)) {
    output_close_lists(s);
    return to_out_queue(s.output, t);
  }
  return route(s.output, t);
}

token *output_next(token_stream &s) {
  output_state &o = s.output;
  for (;;) {
    if (token *ready = queue_pop(o.out_queue)) return ready;
    token *t = take_next(s);
    if (!t) {
      if (o.end_sent) return nullptr;
      append_raw_token(s, make_string_token(s.records, DOCUMENT, "End of vellum output", 1));
      o.end_sent = 1;
      continue;
    }
    if (token *out = word_lists_take(s, t)) return out;
  }
}

void output_close_lists(token_stream &s) {
  output_state &o = s.output;
  while (list_level *l = o.innermost) {
    const char *name = list_kind_name(l->rules.kind);
    const std::int32_t story = l->story;
    queue_append_all(o.out_queue, l->queue);
    pop_list(o);
    hand_out(o, output_in_story(s, make_string_token(s.records, ITEM, nullptr, 1), story));
    hand_out(o, output_in_story(s, make_string_token(s.records, LIST, name, 1), story));
  }
}

token *output_in_story(token_stream &s, token *t, std::int32_t story) {
  if (t && story != VELLUM_STORY_MAIN) token_extra_make(s.records, t).story = story;
  return t;
}

void output_emit(token_stream &s, token *t) { hand_out(s.output, t); }

bool output_drained(const token_stream &s) { return s.output.out_queue.count == 0; }

}  // namespace vellum
