// The second stage: hands on raw tokens and merges operator expressions and
// consecutive equation fields ("eq " field codes) into one field code.
#ifndef VELLUM_SEQUENCER_EQUATION_MERGE_H
#define VELLUM_SEQUENCER_EQUATION_MERGE_H

#include <cstddef>

#include "sequencer/token_stream.h"

namespace vellum {

// The next token, or null when the input has ended and nothing is held or
// queued. The caller owns it. Tokens looked at and not used go back to the
// head of raw_queue; after a PARAGRAPH start with text, the token after it is
// kept in held_token and delivered first by the next call.
token *read_token(token_stream &s);

// Where the operator expression at the end of a paragraph run begins: n - 1
// (n the length) when the run does not end in one, 0 when it reaches the start,
// -1 for the empty text; otherwise the white space in front of its first operand.
std::ptrdiff_t expr_tail_start(const char *text);

// Where the operator expression at the start of a run ends: 0 when the run
// does not begin with an operator (after white space); otherwise the position
// after its last operand, or the length when it reaches the end.
std::ptrdiff_t expr_head_end(const char *text);

}  // namespace vellum

#endif
