// The second stage: hands on raw tokens and merges operator expressions and
// consecutive equation fields ("eq " field codes) into one field code.
#ifndef VELLUM_SEQUENCER_EQUATION_MERGE_H
#define VELLUM_SEQUENCER_EQUATION_MERGE_H

#include "sequencer/token_stream.h"

namespace vellum {

// The next token, or null when the input has ended and nothing is held or
// queued. The caller owns it. Tokens looked at and not used go back to the
// head of raw_queue; after a PARAGRAPH start with text, the token after it is
// kept in held_token and delivered first by the next call.
token *read_token(token_stream &s);

}  // namespace vellum

#endif
