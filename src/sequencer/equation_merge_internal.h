// The equation merge's scans of a run's text, for its unit tests.
#ifndef VELLUM_SEQUENCER_EQUATION_MERGE_INTERNAL_H
#define VELLUM_SEQUENCER_EQUATION_MERGE_INTERNAL_H

#include <cstddef>

namespace vellum {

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
