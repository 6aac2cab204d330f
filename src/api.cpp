// The library's face: every function of vellum/vellum.h, under its C and its
// C++ name. Each checks what the caller handed in and calls the stage that
// does the work.
#include <cstdlib>

#include "sequencer/token_stream.h"
#include "vellum/vellum.h"

namespace vellum {

const char *version() { return VELLUM_VERSION_STRING; }

// Assigns a freshly value-initialised struct over the whole of *options, so a field set earlier is
// lost: call this first and change fields afterwards. The pointer is dereferenced unchecked and
// must not be null.
void options_init(vellum_options *options) { *options = vellum_options{}; }

// Streams keep their own reading state: nothing is left to reset.
void reset_pushback_slot() {}

token_stream *token_stream_open(std::FILE *file, const vellum_options *options,
                                const char **error) {
  // error is optional, so it is tested before it is written. The message is a string literal,
  // which the caller must not free.
  if (!file) {
    if (error) *error = "No document to read (null file)\n";
    return nullptr;
  }
  stream_document document;
  document.file = file;
  return stream_open(document, options, error);
}

token_stream *token_stream_open_path(const char *path, const vellum_options *options,
                                     const char **error) {
  if (!path) {
    if (error) *error = "No document to read (null path)\n";
    return nullptr;
  }
  stream_document document;
  document.path = path;
  return stream_open(document, options, error);
}

token_stream *token_stream_open_memory(const void *bytes, std::size_t size,
                                       const vellum_options *options, const char **error) {
  // Null bytes are refused only when size claims there is something to read: null with size 0 goes
  // on as an empty document, null with size 5 stops here.
  if (!bytes && size > 0) {
    if (error) *error = "No document to read (null bytes)\n";
    return nullptr;
  }
  stream_document document;
  document.bytes = bytes;
  document.size = size;
  // The flag has to be set explicitly, because bytes may be null for an empty document and so
  // cannot show by itself that the source is memory.
  document.in_memory = true;
  return stream_open(document, options, error);
}

// With no error pointer passed on, a failure shows only as a null result and its message is
// dropped.
token_stream *token_stream_create(std::FILE *file) {
  return token_stream_open(file, nullptr, nullptr);
}

void token_stream_status(const token_stream *stream, vellum_status *status) {
  // A null stream still gives a full answer. The struct is reset before the outcome is set, so
  // nothing from an earlier call stays in it. status itself must not be null.
  if (!stream) {
    *status = vellum_status{};
    status->outcome = VELLUM_OUTCOME_NO_STREAM;
    return;
  }
  stream_status(*stream, *status);
}

token *next_token(token_stream *stream) { return stream ? stream_hand_out(*stream) : nullptr; }

// Null gives false, so a failed open does not show up here; the caller has to test the open's own
// result.
bool token_stream_read_failed(const token_stream *stream) {
  return stream && stream_read_failed(*stream);
}

void token_stream_destroy(token_stream *stream) {
  // Each stage's state releases what it holds.
  delete stream;
}

void token_release(token *t) { token_discard(t); }

// data.text is read only when dtype marks the token as a string; other tokens, and null, give
// null. The pointer is the token's own, with no copy made here.
const char *token_text(const token *t) {
  return t && t->dtype == DTYPE_STRING ? t->data.text : nullptr;
}

// An unknown kind yields a printable literal rather than null, so the result can go straight to a
// format string's argument.
const char *list_kind_name(std::int32_t kind) {
  switch (kind) {
    case LIST_ITEMIZE:
      return "itemize";
    case LIST_ENUMERATE:
      return "enumerate";
    case LIST_ALPHA:
      return "listalpha";
    default:
      return "programming error";
  }
}

}  // namespace vellum

// The C interface: the same functions over the same stream, whose C name is a
// distinct opaque type.
namespace {
vellum::token_stream *cpp(vellum_token_stream *s) {
  return reinterpret_cast<vellum::token_stream *>(s);
}
const vellum::token_stream *cpp(const vellum_token_stream *s) {
  return reinterpret_cast<const vellum::token_stream *>(s);
}
// The cast changes the type and not the object, and null stays null, so a failed open reaches C
// callers as a null handle.
vellum_token_stream *c(vellum::token_stream *s) {
  return reinterpret_cast<vellum_token_stream *>(s);
}
}  // namespace

extern "C" {

const char *vellum_version(void) { return vellum::version(); }

// The macro is fixed when the library is compiled, so a program can compare this result with the
// value in the header it was built against.
int vellum_version_number(void) { return VELLUM_VERSION_NUMBER; }

void vellum_options_init(vellum_options *options) { vellum::options_init(options); }

vellum_token_stream *vellum_token_stream_open(FILE *file, const vellum_options *options,
                                              const char **error) {
  return c(vellum::token_stream_open(file, options, error));
}

vellum_token_stream *vellum_token_stream_open_path(const char *path, const vellum_options *options,
                                                   const char **error) {
  return c(vellum::token_stream_open_path(path, options, error));
}

vellum_token_stream *vellum_token_stream_open_memory(const void *bytes, size_t size,
                                                     const vellum_options *options,
                                                     const char **error) {
  return c(vellum::token_stream_open_memory(bytes, size, options, error));
}

vellum_token_stream *vellum_token_stream_create(FILE *file) {
  return c(vellum::token_stream_create(file));
}

vellum_token *vellum_next_token(vellum_token_stream *stream) {
  return vellum::next_token(cpp(stream));
}

int vellum_token_stream_read_failed(const vellum_token_stream *stream) {
  return vellum::token_stream_read_failed(cpp(stream)) ? 1 : 0;
}

void vellum_token_stream_status(const vellum_token_stream *stream, vellum_status *status) {
  vellum::token_stream_status(cpp(stream), status);
}

void vellum_token_stream_destroy(vellum_token_stream *stream) {
  vellum::token_stream_destroy(cpp(stream));
}

void vellum_token_release(vellum_token *t) { vellum::token_release(t); }

const char *vellum_token_text(const vellum_token *t) { return vellum::token_text(t); }

const char *vellum_list_kind_name(int32_t kind) { return vellum::list_kind_name(kind); }

int vellum_token_stream_metadata(const vellum_token_stream *stream, vellum_metadata *metadata) {
  return vellum::token_stream_metadata(cpp(stream), metadata);
}

// The stream parameter is unnamed because the answer comes from the token alone.
int vellum_token_info(const vellum_token_stream *, const vellum_token *t, vellum_info *info) {
  // No exception may cross into a C caller, so whatever is thrown becomes 0, the same result as
  // when token_info returns false.
  try {
    return vellum::token_info(t, info) ? 1 : 0;
  } catch (...) {
    return 0;  // the public form of the spans could not be made
  }
}

void vellum_reset_pushback_slot(void) {}

}  // extern "C"
