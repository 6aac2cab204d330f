// The last stage, the one owner of a paragraph after the look-ahead: it takes
// each token in, recognises lists in labelled paragraphs (the rules are in
// list_recognition.h), holds back the tokens of open lists, replays what a
// closed list gives back, and hands tokens to the caller in order, framed by
// the closing DOCUMENT token.
#ifndef VELLUM_SEQUENCER_OUTPUT_STAGE_H
#define VELLUM_SEQUENCER_OUTPUT_STAGE_H

#include <cstdint>

#include "core/token.h"
#include "sequencer/list_recognition.h"

namespace vellum {

struct token_stream;

// One open recognised list.
struct list_level {
  list_rules rules;
  list_level *outer = nullptr;   // the enclosing list
  token_queue *queue = nullptr;  // tokens held back for this list
  std::int32_t story = 0;        // the story of the paragraph that opened it
  // A nested list opened inside this one, which handed out its LIST start and
  // first item; such a list is closed, never dissolved.
  bool handed_out = false;

  list_level() = default;
  list_level(const list_level &) = delete;
  list_level &operator=(const list_level &) = delete;
  ~list_level() { delete queue; }
};

// The output stage's state. Its queues take their nodes from the given
// queue's spare nodes (the generator's raw_queue), which outlives them.
struct output_state {
  // Tokens ready for the caller, in the order they are handed out.
  token_queue out_queue;
  list_level *innermost = nullptr;  // the innermost open list
  // Tokens that a closed or dissolved list gave back, to be taken in again
  // before anything further is read; null when there are none.
  token_queue *replay = nullptr;
  std::int32_t end_sent = 0;  // 1 once the closing DOCUMENT token is queued

  explicit output_state(token_queue *spares_from) noexcept : out_queue(spares_from) {}
  output_state(const output_state &) = delete;
  output_state &operator=(const output_state &) = delete;
  ~output_state();
};

// The next token for the caller, who owns it; null at the end. Throws a
// fatal_condition when memory runs out.
token *output_next(token_stream &s);

// Takes one token in (the stage owns it from here) and returns the token to
// hand out next, or null when the stage keeps it for now (in a list, in the
// replay queue, or behind tokens that wait for the caller).
token *output_take(token_stream &s, token *t);

// Closes every open recognised list as the end of input does, innermost
// first: what each held back goes out with its ITEM and LIST ends.
void output_close_lists(token_stream &s);

// Hands a token out behind what already waits for the caller, without list
// recognition or routing into an open list.
// t told story when it is not the main text, for the LIST and ITEM tokens
// that lists make around paragraphs of other stories; returns t.
token *output_in_story(token_stream &s, token *t, std::int32_t story);

void output_emit(token_stream &s, token *t);

// Whether nothing waits for the caller.
bool output_drained(const token_stream &s);

}  // namespace vellum

#endif
