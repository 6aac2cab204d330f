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
//     bool failed = vellum::token_stream_read_failed(s);
//     vellum::token_stream_destroy(s);
//     std::fclose(f);
//
// or, with the C++ layer at the end of this header, which releases every token
// and the stream by itself:
//
//     vellum::document_tokens tokens(f);
//     for (const vellum::token_ptr &t : tokens) { ... t->type ... }
//
// What a document gives, in order: the opening DOCUMENT token; then
// paragraphs, each one or more PARAGRAPH start tokens (its runs of text) and
// one PARAGRAPH end token, with SPEC tokens (field codes) and CODE tokens
// (page breaks, footnote marks) before, between or after the runs; tables as
// TABLE, ROW and FIELD (cell) tokens, start and end, the field codes of their
// cells as SPEC tokens ahead of the table; lists as LIST and ITEM tokens
// around the PARAGRAPH tokens of their items, nested when lists nest; and last
// the closing DOCUMENT token. Every start token has its end token, except the
// further PARAGRAPH starts of a paragraph and CODE tokens, which have none;
// ends come in the reverse order of their starts. Two exceptions follow from
// how paragraphs are rewritten:
// - An equation field code ("eq ...") that absorbs the only run of its
//   paragraph leaves that paragraph's PARAGRAPH end behind it with no start:
//   the SPEC end of the equation is followed directly by a PARAGRAPH end.
// - A later run of a paragraph that reads as a list label opens a list or
//   becomes the list's next item: the paragraph is cut there. Its earlier
//   runs are left without an end by the LIST start or by the ITEM end of the
//   item before, and the paragraph's PARAGRAPH end follows in the new item.
//
// One document at a time per process: the character reader keeps one
// process-wide push-back slot (see reset_pushback_slot). Nothing here is
// thread-safe. The header needs C++17.
#ifndef VELLUM_VELLUM_H
#define VELLUM_VELLUM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>

// The library's version: these macros for the header, vellum::version() for
// the library a program runs with.
#define VELLUM_VERSION_MAJOR 1
#define VELLUM_VERSION_MINOR 1
#define VELLUM_VERSION_PATCH 0
#define VELLUM_VERSION_STRING "1.1.0"

// ---- Reading options and the outcome of a read: plain C records. ----

// Where the text comes from.
typedef enum vellum_source_choice {
  VELLUM_SOURCE_AUTO = 0,       // the document's structure where usable, else the scan
  VELLUM_SOURCE_STRUCTURE = 1,  // the structure only: without one, no text at all
  VELLUM_SOURCE_SCAN = 2        // always the scan for the text's start (no structure read)
} vellum_source_choice;

// Which stories of a document read by its structure are read.
typedef enum vellum_stories {
  VELLUM_STORIES_ALL = 0,  // every story in order: main text, footnotes, headers, ...
  VELLUM_STORIES_MAIN = 1  // the main text alone
} vellum_stories;

// The kind of a diagnostic handed to a diagnostic callback.
typedef enum vellum_diagnostic_kind {
  VELLUM_DIAGNOSTIC_WARNING = 0,  // processing goes on
  VELLUM_DIAGNOSTIC_FATAL = 1     // the stream has stopped
} vellum_diagnostic_kind;

// Receives one diagnostic: its message text (one line, with its line end) and
// its kind. The text is valid during the call only.
typedef void (*vellum_diagnostic_fn)(void *context, vellum_diagnostic_kind kind,
                                     const char *message);

typedef struct vellum_options {
  int source;      // a vellum_source_choice
  int stories;     // a vellum_stories
  int embedded;    // nonzero: embedded Word documents follow the document's text
  int utf8;        // nonzero: every token text is UTF-8; zero: 8-bit texts
  vellum_diagnostic_fn diagnostic;  // null: diagnostics go to standard error
  void *diagnostic_context;         // handed to diagnostic
} vellum_options;

// How a stream ended.
typedef enum vellum_outcome {
  VELLUM_OUTCOME_READING = 0,        // the stream has not ended yet
  VELLUM_OUTCOME_COMPLETE = 1,       // the whole document was read
  VELLUM_OUTCOME_READ_ERROR = 2,     // reading failed; error_number holds errno
  VELLUM_OUTCOME_OUT_OF_MEMORY = 3,  // stage names what could not be allocated
  VELLUM_OUTCOME_ENCRYPTED = 4       // the document is encrypted: no tokens at all
} vellum_outcome;

// The format of a document read by its structure.
typedef enum vellum_format {
  VELLUM_FORMAT_NONE = 0,    // read by the scan
  VELLUM_FORMAT_WORD97 = 1,  // Word 97-2003
  VELLUM_FORMAT_WORD6 = 2,   // Word 6 and 95
  VELLUM_FORMAT_WORD2 = 3    // Word 1 and 2
} vellum_format;

// Why a document was read by the scan.
typedef enum vellum_scan_reason {
  VELLUM_SCAN_NOT_USED = 0,         // the structure was read
  VELLUM_SCAN_REQUESTED = 1,        // the options asked for the scan
  VELLUM_SCAN_NOT_WORD = 2,         // neither a compound file nor a Word 1/2 file
  VELLUM_SCAN_BAD_CONTAINER = 3,    // the compound file's header or tables are unusable
  VELLUM_SCAN_NO_WORD_DOCUMENT = 4, // no WordDocument stream
  VELLUM_SCAN_BAD_FIB = 5,          // the FIB is too short or too old (before Word 6)
  VELLUM_SCAN_NO_PIECE_TABLE = 6,   // no usable piece table and no plain text range
  VELLUM_SCAN_TEXT_MISSING = 7      // more than half of the text lies outside the stream
} vellum_scan_reason;

typedef struct vellum_status {
  int outcome;           // a vellum_outcome
  int error_number;      // the errno of a read error, else 0
  const char *stage;     // out of memory: what could not be allocated; else null
  int source;            // VELLUM_SOURCE_STRUCTURE or VELLUM_SOURCE_SCAN: the source used
  int format;            // a vellum_format (VELLUM_FORMAT_NONE for the scan)
  int scan_reason;       // a vellum_scan_reason
  int code_page;         // the code page of the document's 8-bit text (1252 unless it says)
} vellum_status;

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

// Payload kinds of a token (the dtype field). Every token type except TABLE
// is a string token.
enum token_dtype : std::int32_t {
  DTYPE_INTEGER = 0,  // data.number and aux hold two integers (TABLE tokens only)
  DTYPE_STRING = 1,   // data.text holds a string owned by the token, or null
};

// The character codes of inline CODE tokens: the first byte of their text.
// A footnote mark stands where the footnote is referenced; the footnote's own
// text does not come with it.
inline constexpr char CODE_PAGE_BREAK = 8;
inline constexpr char CODE_FOOTNOTE = 9;

// List kinds, carried by LIST tokens as their names (list_kind_name).
enum list_kind : std::int32_t { LIST_ITEMIZE = 0, LIST_ENUMERATE = 1, LIST_ALPHA = 2 };

// One token. A string token owns its text: a NUL-terminated heap string
// allocated with malloc, released with free by token_release. A TABLE token
// carries its row count in data.number and its column count in aux (the
// largest number of cells in a row).
//
// The texts, by type: PARAGRAPH start, a run of the paragraph's text (line
// breaks as line feeds); FIELD start, the text of a table cell; SPEC start, a
// field code with its result; LIST start and end, the list kind's name
// (list_kind_name); ITEM start, the item's label (such as "1. ", "a." or the
// bullet byte 0x95); CODE, CODE_PAGE_BREAK or CODE_FOOTNOTE as the first byte;
// DOCUMENT, a fixed banner. Other texts may be null. Texts are the document's
// 8-bit characters, unconverted; a byte 127 marks a place where the reader
// skipped binary data.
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

// Discards a token the caller owns: frees a string token's text, then the
// record. Accepts null. A converter that keeps a token's text takes it over by
// setting data.text to null before the release (the text is then freed with
// std::free).
void token_release(token *t);

// The name of a list kind: "itemize", "enumerate", "listalpha", or
// "programming error" for any other value. A constant string, never freed.
const char *list_kind_name(std::int32_t kind);

// The sequencer over one open document. Opaque to converters: built only by
// token_stream_create, released only by token_stream_destroy.
struct token_stream;

// Builds a stream over a document opened for reading. The stream positions the
// document at its text and reads it from there; it never closes the file, which
// must stay open until the stream is destroyed. A file that cannot be
// positioned (a pipe) is read whole into memory first. The first token handed
// out is the opening DOCUMENT token. Never null: running out of memory ends the
// process.
token_stream *token_stream_create(std::FILE *file);

// Hands out the next token, which the caller then owns and releases with
// token_release; null once the stream has ended (and on every later call).
token *next_token(token_stream *stream);

// True when reading the document failed with an error other than its end: the
// tokens handed out stop where the error happened.
bool token_stream_read_failed(const token_stream *stream);

// The version of the library, such as "1.1.0".
const char *version();

// Sets the defaults: auto source, every story, no embedded documents, 8-bit
// texts, diagnostics to standard error.
void options_init(vellum_options *options);

// Builds a stream over a document opened for reading, with options (null: the
// defaults). Null when the stream cannot be built; *error (when error is not
// null) then points to the reason, a constant string such as "Malloc token
// stream failure (fatal)\n".
token_stream *token_stream_open(std::FILE *file, const vellum_options *options,
                                const char **error);

// What the stream has found so far; complete once next_token returned null.
void token_stream_status(const token_stream *stream, vellum_status *status);

// Releases the stream and every token it still holds; tokens already handed
// out are the caller's. The document stays open. Accepts null.
void token_stream_destroy(token_stream *stream);

// Forgets a character that the reader of a previous document read ahead and
// never used. Call it between documents read one after another in one process;
// a stream reads its document correctly only when the slot was empty at its
// construction or holds what that same document left there.
void reset_pushback_slot();

// ---- C++ layer: ownership by type, nothing else. ----

// Releases an owned token with token_release.
struct token_deleter {
  void operator()(token *t) const noexcept { token_release(t); }
};
// An owned token.
using token_ptr = std::unique_ptr<token, token_deleter>;

// An owned stream over a document that the caller keeps open for the object's
// lifetime (the object never closes it), iterable with a range-for loop that
// yields one token_ptr per token. The loop's current token belongs to the
// iterator and is released when the loop moves on; move it out of the
// token_ptr to keep it. Iterate once: a second loop continues where the first
// one stopped.
class document_tokens {
 public:
  explicit document_tokens(std::FILE *file) : stream_(token_stream_create(file)) {}
  document_tokens(const document_tokens &) = delete;
  document_tokens &operator=(const document_tokens &) = delete;
  ~document_tokens() { token_stream_destroy(stream_); }

  // The next token, or an empty pointer at the end.
  token_ptr next() { return token_ptr(next_token(stream_)); }
  bool read_failed() const { return token_stream_read_failed(stream_); }

  // A single-pass input iterator; end() is the iterator past the last token.
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = token_ptr;
    using difference_type = std::ptrdiff_t;
    using pointer = token *;
    using reference = token_ptr &;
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
    bool operator!=(const iterator &other) const { return owner_ != other.owner_; }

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
