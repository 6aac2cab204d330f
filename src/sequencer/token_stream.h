// The token stream record: the reader's state, the queues that join the
// stages, and the table and list state. Private to the library; converters see
// it only through vellum/vellum.h.
#ifndef VELLUM_SEQUENCER_TOKEN_STREAM_H
#define VELLUM_SEQUENCER_TOKEN_STREAM_H

#include <cstddef>
#include <cstdint>

#include "core/token.h"
#include "reader/chunk_reader.h"

namespace vellum {

struct table_state;
struct list_level;

struct token_stream : chunk_reader {
  // Tokens waiting for read_token: the generator's output, the two DOCUMENT
  // tokens, and tokens that read_token and the look-ahead put back at its head.
  token_queue raw_queue;
  // The token read_token has read ahead; delivered before anything in raw_queue.
  token *held_token = nullptr;
  std::int32_t end_sent = 0;          // 1 once the closing DOCUMENT token is queued
  table_state *table = nullptr;       // the table under construction
  list_level *lists = nullptr;        // the innermost open list
  token_queue out_queue{&raw_queue};  // tokens ready for the caller (nodes shared with raw_queue)
  token_queue *replay = nullptr;      // tokens to process again before reading on
  // Set while the look-ahead has handed on a paragraph's start token and not
  // yet its end token.
  bool paragraph_open = false;
  // Records of the tokens that the stages discarded, for the tokens they make.
  token_pool records;
  // The equation token whose text read_token last gave a moved operator run,
  // that text, its length and the size of the block holding it: when
  // read_token takes the token up, the text grows into that block. Cleared as
  // soon as read_token takes up any equation, which it does before it can
  // absorb and release one.
  token *roomy_equation = nullptr;
  const char *roomy_text = nullptr;
  std::size_t roomy_length = 0;
  std::size_t roomy_capacity = 0;
  // What the converter asked for, and what the stream found (source, format,
  // how it ended).
  vellum_options options{};
  vellum_status status{};
  // Set once a fatal condition stopped the stream: next_token hands out
  // nothing more.
  bool stopped = false;
  // A token that next_token is working on while it calls a stage; null
  // between calls.
  token *in_hand = nullptr;

  token_stream() = default;
  token_stream(const token_stream &) = delete;
  token_stream &operator=(const token_stream &) = delete;
};

}  // namespace vellum

#endif
