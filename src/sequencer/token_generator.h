// The first stage: one piece per call into tokens, with tables assembled
// whole before they reach raw_queue.
#ifndef VELLUM_SEQUENCER_TOKEN_GENERATOR_H
#define VELLUM_SEQUENCER_TOKEN_GENERATOR_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/token.h"

namespace vellum {

struct token_stream;

// The table under construction.
struct table_state {
  // Its queue shares the spare nodes of the given queue (the generator's raw_queue).
  explicit table_state(token_queue *spares_from) noexcept : tokens(spares_from) {}

  token_queue tokens;          // its ROW and FIELD tokens so far
  std::int32_t rows = 0;       // rows closed so far
  std::int32_t columns = 0;    // most cells of any closed row
  std::int32_t row_cells = 0;  // cells of the open row; 0 when no row is open
};

// A field result that began in the text and has not ended yet. since is the
// offset in the current chunk where it began, or NONE when it began before
// the piece being made.
struct open_result {
  static constexpr std::size_t NONE = static_cast<std::size_t>(-1);
  std::size_t since = NONE;
  std::int32_t type = 0;
  const char *fixed_name = nullptr;  // the kind's name when it is a fixed one, else null: name
  std::string name;
  std::string target;
  bool has_target = false;
};

// The generator's state.
struct generator_state {
  // Tokens waiting for the equation merge: the generator's output, the two
  // DOCUMENT tokens, and tokens that the merge and the look-ahead put back at
  // its head. The stream's other long-lived queues take their spare nodes
  // from it, so it is built before them and destroyed after them.
  token_queue raw_queue;
  table_state *table = nullptr;  // the table under construction
  unsigned table_story = 0;      // the story of its first cell
  // The text source's events: the chunk whose events are being placed, the
  // next of them, and the field results open at this point of the text.
  std::uint64_t events_chunk = 0;
  std::size_t next_event = 0;
  // The first open_results of results are open, innermost last; the slots
  // behind them are kept, with the room of their strings, for the next ones.
  std::vector<open_result> results;
  std::size_t open_results = 0;

  generator_state() = default;
  generator_state(const generator_state &) = delete;
  generator_state &operator=(const generator_state &) = delete;
  ~generator_state() { delete table; }
};

// The head of raw_queue, generating while it is empty; null at the end of
// input. The caller owns the token.
//
// With equation given, for the equation merge, which joins an equation field
// that follows another straight from its piece (making and releasing its
// tokens instead costs the dump of a document of adjacent equation fields
// three quarters more instructions): when raw_queue is empty and the next
// piece to generate from is a field whose code begins with "eq ", no tokens
// are made for it; *equation is set to its code (valid until the next piece is
// read) and the result is null. Otherwise *equation is left empty.
token *generator_next(token_stream &s, std::string_view *equation = nullptr);

// Appends a token at the tail of raw_queue (the closing DOCUMENT token, which
// comes back through the whole chain).
void append_raw_token(token_stream &s, token *t);

// Puts a token that a stage read and did not use back at the head of
// raw_queue, to be read next. The token must be the caller's: not held by the
// equation merge and not still in raw_queue (asserted in debug builds).
void push_back_raw_token(token_stream &s, token *t);

// Puts every token of tokens, in order, back at the head of raw_queue; tokens
// is left empty.
void push_back_raw_tokens(token_stream &s, token_queue &tokens);

// The queue whose spare nodes the stream's other queues share (raw_queue,
// which every token passes through).
token_queue *node_source(token_stream &s);

// Whether raw_queue holds no token (the stream's status asks at the end).
bool raw_queue_empty(const token_stream &s);

}  // namespace vellum

#endif
