#include "reader/chunk_reader.h"

#include <cstdio>
#include <cstring>

namespace vellum {

const char *read_chunk(chunk_reader &r) {
  r.text.clear();
  bool in_field = false;
  for (;;) {
    // Runs of plain characters go into the chunk in bulk.
    const char *run;
    if (std::size_t n = read_plain_run(r.file, run)) {
      r.text.add_string(run, static_cast<std::ptrdiff_t>(n));
      continue;
    }
    int c = read_char(r.file);
    if (c == EOF) {
      r.end_code = DOC_END;
      break;
    }
    if (!(c & CH_SPECIAL)) {
      r.text.add_char(static_cast<char>(c));
      continue;
    }
    int code = c & ~CH_SPECIAL;
    if (in_field) {
      if (code == FIELD_END) {
        in_field = false;
        r.text.add_char(MARK_FIELD_END);
      }
      continue;
    }
    bool chunk_ends = false;
    switch (code) {
      case PAR_END:
      case CELL_END:
      case ROW_END:
        r.end_code = code;
        chunk_ends = true;
        break;
      case FIELD_START:
        r.text.add_char(MARK_FIELD_START);
        in_field = true;
        break;
      case FIELD_END:
        std::fputs("Suprious ^U ignored\n", stderr);
        break;
      case CTRL_OTHER:
        break;
      case LINE_BREAK:
        r.text.add_char(MARK_LINE_BREAK);
        break;
      case PAGE_BREAK:
        r.text.add_char(MARK_PAGE_BREAK);
        break;
      case FOOTNOTE:
        r.text.add_char(MARK_FOOTNOTE);
        break;
      default:
        std::fprintf(stderr, "Unexpected value %d switch\n", code);
        break;
    }
    if (chunk_ends) break;
  }
  r.cursor = r.text;
  return r.cursor;
}

piece next_piece(chunk_reader &r) {
  if (!r.cursor) read_chunk(r);
  tblock work;
  std::int32_t code;
  const char *at = r.cursor;
  if (*at == MARK_FIELD_START) {
    ++at;
    std::size_t n = std::strcspn(at, "\x04");
    work.add_string(at, static_cast<std::ptrdiff_t>(n));
    at += n;
    if (*at == MARK_FIELD_END) ++at;
    r.cursor = at;
    code = FIELD_START;
  } else if (*at == MARK_PAGE_BREAK) {
    r.cursor = at + 1;
    code = PAGE_BREAK;
  } else if (*at == MARK_FOOTNOTE) {
    r.cursor = at + 1;
    code = FOOTNOTE;
  } else {
    std::size_t n = std::strcspn(at, "\x03\x08\x09");
    work.add_string(at, static_cast<std::ptrdiff_t>(n));
    at += n;
    if (*at != '\0') {
      r.cursor = at;
      code = r.end_code | TOK_CONT;
    } else {
      code = r.end_code;
      r.cursor = nullptr;
      r.text.clear();
    }
  }
  return piece{tblock(work), code};
}

}  // namespace vellum
