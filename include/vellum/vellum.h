// vellum: a token reader for documents in the binary Word format whose text
// is stored as a stream of 8-bit characters.
//
// A converter opens the document itself, builds one token_stream over it,
// takes tokens with next_token until it returns null, and destroys the stream.
//
//     FILE *f = std::fopen(name, "r");
//     vellum::token_stream *s = vellum::token_stream_create(f);
//     while (vellum::token *t = vellum::next_token(s)) {
//         ... look at t->type, t->end, t->data ...
//         vellum::token_release(t);
//     }
//     vellum::token_stream_destroy(s);
//     std::fclose(f);
//
// The stream reads one document at a time per process: the character reader
// keeps one process-wide push-back slot (see reset_pushback_slot).
#ifndef VELLUM_VELLUM_H
#define VELLUM_VELLUM_H

#include <cstdint>
#include <cstdio>
#include <memory>

namespace vellum {

// Token type codes. Each entry: name, code, the label that the dump prints.
#define VELLUM_TOKEN_TYPES(X) \
  X(DOCUMENT, 0, "DOCUMENT")  \
  X(PARAGRAPH, 1, "PARAGRAPH") \
  X(TABLE, 2, "TABLE")        \
  X(FIELD, 3, "FIELD")        \
  X(ROW, 4, "ROW")            \
  X(SPEC, 5, "SPEC")          \
  X(LIST, 6, "LIST")          \
  X(ITEM, 7, "ITEM")          \
  X(CODE, 8, "CODE")          \
  X(OTHER, 9, "OTHER")

enum token_type : std::int32_t {
#define VELLUM_TOKEN_ENUM(name, code, label) name = code,
  VELLUM_TOKEN_TYPES(VELLUM_TOKEN_ENUM)
#undef VELLUM_TOKEN_ENUM
};

// Payload kinds of a token (the dtype field).
enum token_dtype : std::int32_t {
  DTYPE_INTEGER = 0,  // data.number and aux hold two integers (TABLE tokens only)
  DTYPE_STRING = 1,   // data.text holds a string owned by the token, or null
};

// The character codes of inline CODE tokens: the first byte of their text.
inline constexpr char CODE_PAGE_BREAK = 8;
inline constexpr char CODE_FOOTNOTE = 9;

// List kinds, carried by LIST tokens as their names (list_kind_name).
enum list_kind : std::int32_t { LIST_ITEMIZE = 0, LIST_ENUMERATE = 1, LIST_ALPHA = 2 };

// One token. A string token owns its text: a NUL-terminated heap string
// allocated with malloc, released with free by token_release. A TABLE token
// carries its row count in data.number and its column count in aux.
struct token {
  std::int32_t dtype;  // DTYPE_INTEGER or DTYPE_STRING
  std::int32_t type;   // a token_type code
  union {
    char *text;           // string token: the text, or null
    std::int32_t number;  // integer token: the first integer
  } data;
  std::int32_t aux;  // integer token: the second integer; unset otherwise
  std::int32_t end;  // 0 for a start (opening) token, 1 for an end token
};

// Discards a token the caller owns: frees a string token's text, then the record.
// Accepts null.
void token_release(token *t);

// The name of a list kind: "itemize", "enumerate", "listalpha", or
// "programming error" for any other value. A constant string, never freed.
const char *list_kind_name(std::int32_t kind);

// The sequencer over one open document. Opaque to converters.
struct token_stream;

// Builds a stream over a document opened for reading. The stream positions the
// document at its text and reads it from there; it never closes the file, which
// must stay open until the stream is destroyed. A file that cannot be
// positioned (a pipe) is read whole into memory first. The first token handed
// out is the opening DOCUMENT token.
token_stream *token_stream_create(std::FILE *file);

// Hands out the next token, which the caller then owns and releases with
// token_release; null once the stream has ended (and on every later call).
token *next_token(token_stream *stream);

// True when reading the document failed with an error other than its end: the
// tokens handed out stop where the error happened.
bool token_stream_read_failed(const token_stream *stream);

// Releases everything the stream still holds. The document stays open.
void token_stream_destroy(token_stream *stream);

// Forgets a character that the reader of a previous document read ahead and
// never used. Call it between documents read one after another in one process;
// a stream reads its document correctly only when the slot was empty at its
// construction or holds what that same document left there.
void reset_pushback_slot();

// ---- C++ layer: ownership by type, nothing else. ----

struct token_deleter {
  void operator()(token *t) const noexcept { token_release(t); }
};
// An owned token.
using token_ptr = std::unique_ptr<token, token_deleter>;

// An owned stream over a document that the caller keeps open, iterable with a
// range-for loop that yields one token_ptr per token.
class document_tokens {
 public:
  explicit document_tokens(std::FILE *file) : stream_(token_stream_create(file)) {}
  document_tokens(const document_tokens &) = delete;
  document_tokens &operator=(const document_tokens &) = delete;
  ~document_tokens() { token_stream_destroy(stream_); }

  // The next token, or an empty pointer at the end.
  token_ptr next() { return token_ptr(next_token(stream_)); }
  bool read_failed() const { return token_stream_read_failed(stream_); }

  class iterator {
   public:
    using value_type = token_ptr;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    explicit iterator(document_tokens *owner) : owner_(owner) { ++*this; }
    token_ptr &operator*() { return current_; }
    token *operator->() { return current_.get(); }
    iterator &operator++() {
      current_ = owner_->next();
      if (!current_) owner_ = nullptr;
      return *this;
    }
    bool operator==(const iterator &other) const { return owner_ == other.owner_; }

   private:
    document_tokens *owner_ = nullptr;
    token_ptr current_;
  };
  iterator begin() { return iterator(this); }
  iterator end() { return iterator(); }

 private:
  token_stream *stream_;
};

}  // namespace vellum

#endif
