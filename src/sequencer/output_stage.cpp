#include "sequencer/output_stage.h"

#include "sequencer/list_recognition.h"
#include "sequencer/paragraph_lookahead.h"
#include "sequencer/token_generator.h"
#include "sequencer/token_stream.h"

namespace vellum {

namespace {

bool is_document_end(const token *t) { return t->type == DOCUMENT && t->end == 1; }

// The token the output stage works on next: from the replay queue while one
// is set, else from the look-ahead. Null when the input is exhausted.
token *take_next(token_stream &s) {
  if (token *t = take_replayed_token(s)) return t;
  return paragraph_lookahead(s);
}

// Puts t at the tail of out_queue, or gives it back when out_queue is empty:
// it would be the next token popped from there anyway.
token *to_out_queue(token_stream &s, token *t) {
  if (s.output.out_queue.count == 0) return t;
  queue_append(s.output.out_queue, t);
  return nullptr;
}

// The routing rule: a token goes into the innermost open list's queue, else
// to out_queue (given back when it would be the next one handed out anyway).
token *route(token_stream &s, token *t) {
  if (token_queue *list = innermost_list_queue(s)) {
    queue_append(*list, t);
    return nullptr;
  }
  return to_out_queue(s, t);
}

}  // namespace

token *output_next(token_stream &s) {
  output_state &o = s.output;
  for (;;) {
    if (token *ready = queue_pop(o.out_queue)) return ready;
    token *t = take_next(s);
    if (!t) {
      if (o.end_sent) return nullptr;
      append_raw_token(s, make_string_token(DOCUMENT, "End of vellum output", 1));
      o.end_sent = 1;
      continue;
    }
    token *out = nullptr;
    if (is_document_end(t)) {
      close_open_lists(s);
      out = to_out_queue(s, t);
    } else if (is_start(t, PARAGRAPH)) {
      // Recognition may queue the token itself, in place of a copy of it. The
      // token waits in the stage's hand meanwhile, so that a stream stopped
      // on the way still releases it.
      o.in_hand = t;
      const char *text = recognise_list(s, t->data.text, &o.in_hand);
      token *source = o.in_hand;
      if (source && text && text == t->data.text) {
        // The paragraph goes on unchanged: the token itself carries exactly
        // the start token with a copy of its text that would replace it.
        o.in_hand = nullptr;
        out = to_out_queue(s, t);
      } else {
        if (text) out = to_out_queue(s, make_string_token(PARAGRAPH, text, 0));
        o.in_hand = nullptr;
        pool_release(s.records, source);
      }
    } else {
      out = route(s, t);
    }
    if (out) return out;
  }
}

void hand_out(token_stream &s, token *t) { queue_append(s.output.out_queue, t); }

void hand_out_all(token_stream &s, token_queue *tokens) {
  queue_append_all(s.output.out_queue, tokens);
}

void route_token(token_stream &s, token *t) {
  if (token *back = route(s, t)) queue_append(s.output.out_queue, back);
}

bool output_drained(const token_stream &s) { return s.output.out_queue.count == 0; }

}  // namespace vellum
