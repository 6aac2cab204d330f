// The last stage: hands tokens to the caller in order, routes the tokens of
// open lists into their queues, and frames the output with the closing
// DOCUMENT token.
#ifndef VELLUM_SEQUENCER_OUTPUT_STAGE_H
#define VELLUM_SEQUENCER_OUTPUT_STAGE_H

#include <cstdint>

#include "core/token.h"

namespace vellum {

struct token_stream;

// The output stage's state.
struct output_state {
  // Tokens ready for the caller, in the order they are handed out; its nodes
  // come from the given queue's spare nodes (the generator's raw_queue).
  token_queue out_queue;
  std::int32_t end_sent = 0;  // 1 once the closing DOCUMENT token is queued
  // A token that the stage is working on while it calls list recognition;
  // null between calls, so that a stream stopped on the way still releases it.
  token *in_hand = nullptr;

  explicit output_state(token_queue *spares_from) noexcept : out_queue(spares_from) {}
  output_state(const output_state &) = delete;
  output_state &operator=(const output_state &) = delete;
  ~output_state() { token_release(in_hand); }
};

// The next token for the caller, who owns it; null at the end. Throws a
// fatal_condition when memory runs out.
token *output_next(token_stream &s);

// Appends a token, or every token of a queue (which may be null; it is left
// empty), to the tokens ready for the caller.
void hand_out(token_stream &s, token *t);
void hand_out_all(token_stream &s, token_queue *tokens);

// Puts a token that passed list recognition where such a token goes: into
// the queue of the innermost open list, else to the tokens ready for the
// caller.
void route_token(token_stream &s, token *t);

// Whether nothing waits for the caller.
bool output_drained(const token_stream &s);

}  // namespace vellum

#endif
