/*
 * Drains a token stream into comparable text, either as the dump's tags or in the compact
 * notation. read_document opens the stream, passes each token through the optional callback and
 * then the formatter, and releases it before asking for the next. tokens_of uses that callback to
 * collect describe's output and drops the tags gathered alongside.
 */
#include "document_reading.h"

#include <cstdio>
#include <stdexcept>

#include "dump/token_dump.h"

namespace vellum_test {

bool take_tag(vellum::token_stream *stream, std::string &tags) {
  vellum::token *t = vellum::next_token(stream);
  if (!t) return false;
  vellum::format_token(tags, *t);
  vellum::token_release(t);
  return true;
}

std::string take_tags(vellum::token_stream *stream) {
  std::string tags;
  // The condition does the work: each call appends one tag, until the stream returns null.
  while (take_tag(stream, tags)) {
  }
  return tags;
}

document_reading read_document(const std::string &bytes, const vellum_options *options,
                               opened_as how,
                               const std::function<void(const vellum::token &)> &each) {
  // Stays null for opened_as::bytes, which selects the in-memory open below.
  std::FILE *file = nullptr;
  if (how == opened_as::memory_file) {
    // fmemopen refuses a buffer of size 0: an empty document is an empty
    // temporary file instead.
    file = bytes.empty() ? std::tmpfile()
                         : fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "r");
    if (!file) throw std::runtime_error("cannot open the document in memory");
  } else if (how == opened_as::temporary_file) {
    file = std::tmpfile();
    if (!file) throw std::runtime_error("cannot make a temporary file");
    // An empty document passes too: 0 bytes written equals size 0.
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
      std::fclose(file);
      throw std::runtime_error("cannot write the temporary file");
    }
    // Flushes the buffered writes and moves back to offset 0, so that reading starts at the first
    // byte.
    std::rewind(file);
  }
  vellum::token_stream *stream =
      file ? vellum::token_stream_open(file, options, nullptr)
           : vellum::token_stream_open_memory(bytes.data(), bytes.size(), options, nullptr);
  document_reading r;
  if (stream) {
    r.opened = true;
    while (vellum::token *t = vellum::next_token(stream)) {
      if (each) each(*t);
      vellum::format_token(r.tags, *t);
      vellum::token_release(t);
    }
    // The status has to be fetched before the stream is destroyed, and the FILE is closed only
    // after that.
    vellum::token_stream_status(stream, &r.status);
    vellum::token_stream_destroy(stream);
  }
  if (file) std::fclose(file);
  return r;
}

std::string describe(const vellum::token &t) {
  // Indexed by token type, so the list's order must match the type values, counted from 0.
  static const char *const names[] = {
#define VELLUM_TOKEN_NAME(name, code, label) #name,
      VELLUM_TOKEN_TYPES(VELLUM_TOKEN_NAME)
#undef VELLUM_TOKEN_NAME
  };
  std::string out = t.end ? "-" : "+";
  out += t.type >= 0 && t.type < VELLUM_TOKEN_TYPE_COUNT ? names[t.type] : "?";
  // dtype decides which member of data is read; number 3 with aux 2 appends " 3,2".
  if (t.dtype == VELLUM_DTYPE_INTEGER) {
    out += " " + std::to_string(t.data.number) + "," + std::to_string(t.aux);
  } else if (t.data.text) {
    out += ':';
    out += t.data.text;
  }
  return out;
}

std::string tokens_of(const std::string &bytes, const vellum_options *options, opened_as how) {
  std::string out;
  read_document(bytes, options, how, [&](const vellum::token &t) { out += describe(t) + '\n'; });
  return out;
}

}  // namespace vellum_test
