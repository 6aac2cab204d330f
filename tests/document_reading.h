// A whole document read through the library, as the tests compare readings:
// the dump's tags of every token (or the compact token notation) and the
// status the stream ends with.
#ifndef VELLUM_TESTS_DOCUMENT_READING_H
#define VELLUM_TESTS_DOCUMENT_READING_H

#include <cstdint>
#include <functional>
#include <string>

#include "vellum/vellum.h"

namespace vellum_test {

// How the document's bytes reach the stream.
enum class opened_as {
  bytes,           // token_stream_open_memory
  memory_file,     // an fmemopen FILE: no descriptor, read through stdio
  temporary_file,  // a tmpfile FILE: a descriptor, read at absolute offsets
};

struct document_reading {
  bool opened = false;     // the stream was built
  std::string tags;        // the dump's tags of every token, in order
  vellum_status status{};  // the stream's status after its last token
};

// Takes one token's tag and releases the token; false at the end of the
// stream.
bool take_tag(vellum::token_stream *stream, std::string &tags);

// Every token left in the stream as the dump's tags, each token released.
std::string take_tags(vellum::token_stream *stream);

// Opens a stream on the bytes with the options (null: the defaults), reads it
// to its end and destroys it. each, when given, sees every token before it is
// released. Throws when the FILE cannot be made.
document_reading read_document(const std::string &bytes, const vellum_options *options = nullptr,
                               opened_as how = opened_as::bytes,
                               const std::function<void(const vellum::token &)> &each = {});

// One token in the compact notation: "+NAME:text" for a start token, "-NAME"
// for an end token without text, "+TABLE rows,columns" for an integer token.
// A null text shows no colon.
std::string describe(const vellum::token &t);

// The tokens of the document, one a line in the compact notation.
std::string tokens_of(const std::string &bytes, const vellum_options *options = nullptr,
                      opened_as how = opened_as::bytes);

}  // namespace vellum_test

#endif
