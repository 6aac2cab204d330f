// The token stream record: one part for each stage of the chain, in the
// order in which the chain pulls (the reader at the bottom, the output stage
// at the top), and what the converter asked for and the stream found. Each
// stage owns its part and reaches another stage's only through that stage's
// operations. Private to the library; converters see it only through
// vellum/vellum.h.
#ifndef VELLUM_SEQUENCER_TOKEN_STREAM_H
#define VELLUM_SEQUENCER_TOKEN_STREAM_H

#include <cstddef>
#include <cstdio>

#include "core/token.h"
#include "reader/chunk_reader.h"
#include "sequencer/equation_merge.h"
#include "sequencer/output_stage.h"
#include "sequencer/paragraph_lookahead.h"
#include "sequencer/token_generator.h"
#include "sequencer/word_lists.h"
#include "source/document_source.h"
#include "source/property_set.h"

namespace vellum {

struct token_stream {
  // The document: its bytes and what supplies the reader with them. Comes
  // first: the reader reads from it and must not outlive it.
  document_source input;
  // Where every stage's warnings and fatal messages go: the converter's
  // callback, or standard error.
  diagnostic_sink diagnostics;
  // The document reader: classified characters, chunks and pieces.
  chunk_reader reader{&diagnostics};
  // Records of the tokens that the stages discarded, for the tokens they make.
  token_pool records;
  // The stages. The generator comes first: the queues of the later ones take
  // their spare nodes from its raw_queue, which must outlive them.
  generator_state generator;
  merge_state merge;
  lookahead_state lookahead;
  output_state output{&generator.raw_queue};
  word_list_state word_lists;
  // What the converter asked for, and what the stream found (source, format,
  // how it ended).
  vellum_options options{};
  vellum_status status{};
  // Set while next_token runs, so that a call from inside it (the diagnostic
  // callback) is refused; misused records that one was.
  bool in_call = false;
  bool misused = false;
  // The document's properties, which vellum_metadata points into.
  document_metadata metadata;

  token_stream() = default;
  token_stream(const token_stream &) = delete;
  token_stream &operator=(const token_stream &) = delete;
};

// Where a stream reads its document: an open file, a file named by path (the
// stream opens and closes it), or bytes in memory.
struct stream_document {
  std::FILE *file = nullptr;
  const char *path = nullptr;
  const void *bytes = nullptr;
  std::size_t size = 0;
  bool in_memory = false;
};

// The stream operations behind the public functions (src/api.cpp), which
// check their arguments.
token_stream *stream_open(const stream_document &document, const vellum_options *options,
                          const char **error);
token *stream_next(token_stream &stream);
// stream_next for the public functions: the token is the caller's own (see
// pool_hand_out), and the stream keeps what it was made of.
token *stream_hand_out(token_stream &stream);
// stream_next for the library's own readers (the converter, the dump): the
// token's release (token_release) gives its record and text back to
// recycler instead of freeing them, and the stream makes the tokens of this
// call from what recycler holds. recycler must outlive the token, and the
// token must be released on the thread that uses recycler. Such tokens are
// never handed out through the public functions: a caller of those may keep
// a token past its stream, or free its text.
token *stream_next_recycled(token_stream &stream, token_pool &recycler);
// For a reader that asks for no spans of field results (the dump, plain
// text): the document's fields then cost what their characters cost. The
// tokens stay the same but for those spans. Called before the first token.
void stream_omit_field_results(token_stream &stream);
void stream_status(const token_stream &stream, vellum_status &status);
bool stream_read_failed(const token_stream &stream);

}  // namespace vellum

#endif
