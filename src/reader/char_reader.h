// The lowest layer of the document reader: finding where the text stream
// begins, and reading it as classified characters.
#ifndef VELLUM_READER_CHAR_READER_H
#define VELLUM_READER_CHAR_READER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>  // EOF

namespace vellum {

struct document_source;

// read_char returns EOF, a plain byte value 32..255, or CH_SPECIAL | code.
inline constexpr int CH_SPECIAL = 0x20000;
// Returned after binary data was skipped; a byte 127 in the text gives the same.
inline constexpr int RESYNC = 127;
inline constexpr int PUSHBACK_NONE = -42;

// Special codes under CH_SPECIAL.
#define VELLUM_SPECIAL_CODES(X) \
  X(PAR_END, 0)                 \
  X(CELL_END, 1)                \
  X(ROW_END, 2)                 \
  X(FIELD_START, 3)             \
  X(FIELD_END, 4)               \
  X(CTRL_OTHER, 5)              \
  X(LINE_BREAK, 6)              \
  X(DOC_END, 7)                 \
  X(PAGE_BREAK, 8)              \
  X(FOOTNOTE, 9)                \
  X(INFO, 10)

enum special_code : std::int32_t {
#define VELLUM_SPECIAL_ENUM(name, code) name = code,
  VELLUM_SPECIAL_CODES(VELLUM_SPECIAL_ENUM)
#undef VELLUM_SPECIAL_ENUM
};

// How read_char treats each byte value before any look-ahead: the value itself
// for plain bytes, CH_SPECIAL | code for control bytes, and 0 for the two bytes
// that need more input (NUL starts a resynchronisation, 7 a cell mark); 13 is
// listed as PAR_END, which it is unless a 7 follows.
extern const std::int32_t byte_class[256];

// The document as read by the reader: a buffered view of the bytes a
// document source supplies (the text source's text, or the document itself
// for the scan), which supports the reader's one-byte push-back, the rewind
// and short moves back.
struct doc_input {
  document_source *source = nullptr;  // not owned; outlives the view
  unsigned char *buf = nullptr;       // supplied bytes from offset base
  std::size_t cap = 0;
  std::size_t len = 0;     // valid bytes in buf
  std::size_t pos = 0;     // next byte to read
  std::uint64_t base = 0;  // offset of buf[0] in what the source supplies
  bool at_eof = false;     // the source has no more bytes after buf
  bool failed = false;     // a read error ended the input early
  int error_number = 0;    // the errno of that read error
  // The document's push-back slot: a raw value (byte or EOF) that read_char
  // read ahead after a cell mark, or PUSHBACK_NONE.
  int pushback = PUSHBACK_NONE;

  doc_input() = default;
  doc_input(const doc_input &) = delete;
  doc_input &operator=(const doc_input &) = delete;
  ~doc_input();
};

// Attaches the view to what source supplies, from its first byte; the
// push-back slot starts empty.
void doc_input_open(doc_input &in, document_source &source);

// Reads one byte, or EOF at the end of input (a read error counts as the end).
int input_getc(doc_input &in);

// Positions the document on the first byte of its text stream: the byte after
// a run of at least 16 NULs, when the six bytes after it are printable.
// 1 when found; 0 at end of file, with the document at its end.
int locate_text(doc_input &in);

// Reads and classifies the next character.
int read_char(doc_input &in);

// Bulk path for plain text: when nothing is pending in in's push-back slot,
// returns the bytes 32..255 that stand next in the buffer (at least one byte is
// buffered when any remains) and consumes them; read_char would return exactly
// these values one by one. Returns 0 when the next character is not plain.
// run points into in's buffer: the bytes up to in.buf + in.len may be read.
std::size_t read_plain_run(doc_input &in, const char *&run);

}  // namespace vellum

#endif
