// The first stage: one piece per call into tokens, with tables assembled
// whole before they reach raw_queue.
#ifndef VELLUM_SEQUENCER_TOKEN_GENERATOR_H
#define VELLUM_SEQUENCER_TOKEN_GENERATOR_H

#include <cstdint>
#include <string_view>

#include "sequencer/token_stream.h"

namespace vellum {

// The table under construction.
struct table_state {
  // Its queue shares the spare nodes of the given queue (the stream's raw_queue).
  explicit table_state(token_queue *spares_from) noexcept : tokens(spares_from) {}

  token_queue tokens;          // its ROW and FIELD tokens so far
  std::int32_t rows = 0;       // rows closed so far
  std::int32_t columns = 0;    // most cells of any closed row
  std::int32_t row_cells = 0;  // cells of the open row; 0 when no row is open
};

// Turns the next piece into tokens appended to raw_queue (or to the open
// table). 0 at the end of input, 1 otherwise, also when nothing was queued.
std::int32_t generate_tokens(token_stream &s);

// The head of raw_queue, generating while it is empty; null at the end of
// input. The caller owns the token.
token *next_raw_token(token_stream &s);

// Puts a token that a stage read and did not use back at the head of
// raw_queue, to be read next. The token must be the caller's: not held by the
// equation merge and not still in raw_queue (asserted in debug builds).
void push_back_raw_token(token_stream &s, token *t);

// next_raw_token for the equation merge, which joins an equation field that
// follows another straight from its piece: when raw_queue is empty and the
// next piece to generate from is a field whose code begins with "eq ", no
// tokens are made for it; equation is set to its code (valid until the next
// piece is read) and the result is null. Otherwise equation is left empty and
// the result is next_raw_token's.
token *next_raw_token_or_equation(token_stream &s, std::string_view &equation);

}  // namespace vellum

#endif
