#include "sequencer/token_stream.h"

#include <new>

#include "sequencer/list_recognition.h"
#include "sequencer/paragraph_lookahead.h"
#include "sequencer/token_generator.h"
#include "source/text_source.h"

namespace vellum {

namespace {

bool is_document_end(const token *t) { return t->type == DOCUMENT && t->end == 1; }

// At the end of input every open list is closed, innermost first.
void close_open_lists(token_stream &s) {
  while (list_level *l = s.lists) {
    const char *name = list_kind_name(l->kind);
    queue_append_all(s.out_queue, l->queue);
    s.lists = l->outer;
    delete l;
    queue_append(s.out_queue, make_string_token(ITEM, nullptr, 1));
    queue_append(s.out_queue, make_string_token(LIST, name, 1));
  }
}

// The token the output stage works on next: from the replay queue while one
// is set, else from the look-ahead. Null when the input is exhausted.
token *take_next(token_stream &s) {
  while (s.replay) {
    if (token *t = queue_pop(*s.replay)) return t;
    delete s.replay;
    s.replay = nullptr;
  }
  return paragraph_lookahead(s);
}

// Puts t at the tail of out_queue, or gives it back when out_queue is empty:
// it would be the next token popped from there anyway.
token *to_out_queue(token_stream &s, token *t) {
  if (s.out_queue.count == 0) return t;
  queue_append(s.out_queue, t);
  return nullptr;
}

}  // namespace

const char *version() { return VELLUM_VERSION_STRING; }

void options_init(vellum_options *options) { *options = vellum_options{}; }

token_stream *token_stream_open(std::FILE *file, const vellum_options *options,
                                const char **error) {
  if (error) *error = nullptr;
  auto *s = new (std::nothrow) token_stream;
  if (!s) fatal_out_of_memory("token stream");
  if (options) s->options = *options;
  s->status.code_page = 1252;
  s->status.source = VELLUM_SOURCE_SCAN;
  doc_input &in = s->file;
  doc_input_open(in, file);
  if (s->options.source == VELLUM_SOURCE_SCAN) {
    s->status.scan_reason = VELLUM_SCAN_REQUESTED;
    locate_text(in);
  } else {
    text_source *source =
        text_source_open(file, in.whole ? in.buf : nullptr, in.len, s->options, s->status);
    if (!source && s->status.outcome == VELLUM_OUTCOME_ENCRYPTED) {
      // Ciphertext is never read, not even by the scan: no tokens at all.
      doc_input_use_source(in, text_source_empty());
      s->end_sent = 1;
      return s;
    }
    // The structure alone was asked for: without one there is no text.
    if (!source && s->options.source == VELLUM_SOURCE_STRUCTURE) {
      source = text_source_empty();
      s->status.source = VELLUM_SOURCE_STRUCTURE;
    }
    if (source) {
      doc_input_use_source(in, source);
    } else {
      doc_input_reposition(in);
      locate_text(in);
    }
  }
  queue_append(s->raw_queue, make_string_token(DOCUMENT, "Converted by vellum", 0));
  return s;
}

token_stream *token_stream_create(std::FILE *file) {
  return token_stream_open(file, nullptr, nullptr);
}

void token_stream_status(const token_stream *stream, vellum_status *status) {
  *status = stream->status;
  if (stream->end_sent && stream->out_queue.count == 0 && stream->raw_queue.count == 0 &&
      status->outcome == VELLUM_OUTCOME_READING)
    status->outcome = VELLUM_OUTCOME_COMPLETE;
  if (stream->file.failed) status->outcome = VELLUM_OUTCOME_READ_ERROR;
}

token *next_token(token_stream *stream) {
  token_stream &s = *stream;
  for (;;) {
    if (token *ready = queue_pop(s.out_queue)) return ready;
    token *t = take_next(s);
    if (!t) {
      if (s.end_sent) return nullptr;
      queue_append(s.raw_queue, make_string_token(DOCUMENT, "End of vellum output", 1));
      s.end_sent = 1;
      continue;
    }
    token *out = nullptr;
    if (is_document_end(t)) {
      close_open_lists(s);
      out = to_out_queue(s, t);
    } else if (is_start(t, PARAGRAPH)) {
      // Recognition may queue the token itself, in place of a copy of it.
      token *source = t;
      const char *text = recognise_list(s, t->data.text, &source);
      if (source && text && text == t->data.text) {
        // The paragraph goes on unchanged: the token itself carries exactly
        // the start token with a copy of its text that would replace it.
        out = to_out_queue(s, t);
      } else {
        if (text) out = to_out_queue(s, make_string_token(PARAGRAPH, text, 0));
        pool_release(s.records, source);
      }
    } else if (s.lists) {
      queue_append(*s.lists->queue, t);
    } else {
      out = to_out_queue(s, t);
    }
    if (out) return out;
  }
}

bool token_stream_read_failed(const token_stream *stream) { return stream->file.failed; }

void token_stream_destroy(token_stream *stream) {
  if (!stream) return;
  token_stream &s = *stream;
  queue_destroy(s.out_queue);
  queue_destroy(s.raw_queue);
  s.text.clear();
  token_release(s.held_token);
  delete s.table;
  release_lists(s);
  delete s.replay;
  delete stream;
}

}  // namespace vellum
