#include "sequencer/token_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <new>

#include "core/diagnostics.h"
#include "sequencer/output_stage.h"
#include "sequencer/token_generator.h"
#include "source/property_set.h"
#include "source/text_source.h"

namespace vellum {

namespace {

// Stops the stream for a fatal condition: the status says why, the sink gets
// the message, and nothing more is handed out.
void stop(token_stream &s, const fatal_condition &f) noexcept {
  s.status.outcome = VELLUM_OUTCOME_OUT_OF_MEMORY;
  s.status.stage = f.stage;
  s.status.fatal_status = f.exit_status;
  report(&s.diagnostics, VELLUM_DIAGNOSTIC_FATAL, f.message);
}

// Only a fatal condition stops a stream, and only stop() sets its outcome.
bool stopped(const token_stream &s) { return s.status.outcome == VELLUM_OUTCOME_OUT_OF_MEMORY; }

// The reason an options record is refused, or null when it is valid.
const char *invalid_options(const vellum_options &o) {
  if (o.source < VELLUM_SOURCE_AUTO || o.source > VELLUM_SOURCE_SCAN)
    return "Invalid options: source is not a vellum_source_choice\n";
  if (o.stories < VELLUM_STORIES_ALL || o.stories > VELLUM_STORIES_NO_HEADERS)
    return "Invalid options: stories is not a vellum_stories\n";
  return nullptr;
}

// Opens the stream's bytes; false when the file at the path cannot be
// opened (errno tells why).
bool open_bytes(byte_source &bytes, const stream_document &document) {
  if (document.in_memory) {
    byte_source_open_memory(bytes, static_cast<const unsigned char *>(document.bytes),
                            document.size);
    return true;
  }
  if (document.path) return byte_source_open_path(bytes, document.path);
  byte_source_open_file(bytes, document.file);
  return true;
}

void build_stream(token_stream &s) {
  s.diagnostics.callback = s.options.diagnostic;
  s.diagnostics.context = s.options.diagnostic_context;
  // The view is attached before anything is read; it reads nothing yet.
  doc_input_open(s.reader.file, s.input);
  text_reading reading = document_source_open(s.input, s.options, s.status);
  // The properties do not depend on how the text is read.
  read_document_metadata(s.input.bytes, s.metadata);
  if (reading == text_reading::NONE && s.status.outcome == VELLUM_OUTCOME_ENCRYPTED) {
    s.output.end_sent = 1;  // no tokens at all
    return;
  }
  if (reading == text_reading::SCAN) {
    // The scan reads windows-1252 bytes, which the UTF-8 mode stores in their
    // UTF-8 form; the text source writes the mode's own form itself.
    s.reader.utf8_from_1252 = s.options.utf8 != 0;
    locate_text(s.reader.file);
  }
  append_raw_token(s, make_string_token(DOCUMENT, "Converted by vellum", 0));
}

}  // namespace

token_stream *stream_open(const stream_document &document, const vellum_options *options,
                          const char **error) {
  if (error) *error = nullptr;
  vellum_options chosen{};
  if (options) chosen = *options;
  const char *failure = invalid_options(chosen);
  int error_number = 0;  // errno of a file that could not be opened
  if (failure) {
    // refused as it is
  } else if (auto *s = new (std::nothrow) token_stream) {
    s->options = chosen;
    try {
      if (open_bytes(s->input.bytes, document)) {
        build_stream(*s);
        return s;
      }
      error_number = errno;
      failure = "Cannot open the document (errno tells why)\n";
    } catch (const fatal_condition &f) {
      failure = f.message;
    } catch (...) {
      failure = LIBRARY_OUT_OF_MEMORY.message;
    }
    delete s;
  } else {
    failure = "Malloc token stream failure (fatal)\n";
  }
  if (error_number) errno = error_number;
  if (error) *error = failure;
  return nullptr;
}

token *stream_next(token_stream &s) {
  if (s.in_call) {
    // Called from inside the stream's own call: refused, and the outer call
    // goes on as if it had not happened.
    s.misused = true;
    return nullptr;
  }
  if (stopped(s)) return nullptr;
  s.in_call = true;
  s.misused = false;
  token *t = nullptr;
  try {
    t = output_next(s);
  } catch (const fatal_condition &f) {
    stop(s, f);
  } catch (...) {
    stop(s, LIBRARY_OUT_OF_MEMORY);
  }
  s.in_call = false;
  return t;
}

token *stream_hand_out(token_stream &s) {
  return pool_hand_out(s.records, stream_next(s));  // null when refused
}

token *stream_next_recycled(token_stream &s, token_pool &recycler) {
  // A call from inside the stream's own call is refused by stream_next; it
  // leaves the outer call's supplier alone.
  if (s.in_call) return stream_next(s);
  s.records.supplier = &recycler;
  token *t = stream_next(s);  // catches everything
  s.records.supplier = nullptr;
  if (t) token_set_home(t, &recycler);
  return t;
}

bool stream_read_failed(const token_stream &s) { return document_source_failed(s.input, nullptr); }

void stream_omit_field_results(token_stream &s) {
  if (s.input.text) text_source_omit_field_results(*s.input.text);
}

void stream_status(const token_stream &s, vellum_status &status) {
  status = s.status;
  if (s.in_call && s.misused) {
    status.outcome = VELLUM_OUTCOME_MISUSE;
    return;
  }
  if (stopped(s)) return;
  if (s.output.end_sent && output_drained(s) && raw_queue_empty(s) &&
      status.outcome == VELLUM_OUTCOME_READING)
    status.outcome = VELLUM_OUTCOME_COMPLETE;
  if (document_source_failed(s.input, &status.error_number)) {
    status.outcome = VELLUM_OUTCOME_READ_ERROR;
  } else {
    status.error_number = 0;
  }
}

int token_stream_metadata(const token_stream *stream, vellum_metadata *metadata) {
  if (!stream || !metadata || metadata->size < sizeof(std::size_t)) return -1;
  const document_metadata &m = stream->metadata;
  auto text = [&](metadata_text k) { return m.text(k); };
  vellum_metadata full{};
  full.size = metadata->size;
  full.title = text(META_TITLE);
  full.subject = text(META_SUBJECT);
  full.author = text(META_AUTHOR);
  full.keywords = text(META_KEYWORDS);
  full.comments = text(META_COMMENTS);
  full.last_saved_by = text(META_LAST_SAVED_BY);
  full.revision = text(META_REVISION);
  full.application = text(META_APPLICATION);
  full.created = text(META_CREATED);
  full.last_saved = text(META_LAST_SAVED);
  full.last_printed = text(META_LAST_PRINTED);
  full.pages = m.count[META_PAGES];
  full.words = m.count[META_WORDS];
  full.characters = m.count[META_CHARACTERS];
  full.company = text(META_COMPANY);
  full.category = text(META_CATEGORY);
  full.manager = text(META_MANAGER);
  // A caller built with an older, shorter record gets the members it knows.
  std::memcpy(metadata, &full, std::min(metadata->size, sizeof full));
  bool any = !m.texts.empty() ||
             std::any_of(m.count.begin(), m.count.end(), [](std::int32_t n) { return n >= 0; });
  return any ? 1 : 0;
}

}  // namespace vellum
