// The Word document's own description of its text: the FIB (Word 97-2003,
// Word 6/95, Word 1/2) and the piece table, turned into the pieces of text to
// read, in character-position order.
#ifndef VELLUM_SOURCE_PIECE_TABLE_H
#define VELLUM_SOURCE_PIECE_TABLE_H

#include <cstdint>
#include <vector>

#include "source/compound_file.h"

namespace vellum {

// chars characters at byte offset in the WordDocument stream: one byte each,
// or two (UTF-16LE) when wide.
struct text_piece {
  std::uint64_t offset;
  std::uint64_t chars;
  bool wide;
};

// The streams of one Word document.
struct word_streams {
  byte_source *source = nullptr;
  const stream_map *word_document = nullptr;        // a Word 1/2 file: the whole file
  const stream_map *table[2] = {nullptr, nullptr};  // 0Table and 1Table, null when absent
  bool compound = true;                             // false: a Word 1/2 file
};

struct word_text {
  int format = 0;  // a vellum_format
  bool encrypted = false;
  int scan_reason = 0;  // a vellum_scan_reason: why the text cannot be read, else 0
  // The code page of the 8-bit text: 1252, except in a Word 6/95 document
  // that says otherwise (see word6_code_page).
  int code_page = 1252;
  // The text of the chosen stories, cut to what the stream holds: never more
  // characters than the stream has bytes.
  std::vector<text_piece> pieces;
};

// Reads the FIB and the piece table. stories is a vellum_stories value. True
// when the text can be read by the structure (pieces then hold it); false
// for an encrypted document (encrypted set) or one to read by the scan
// (scan_reason set).
bool read_word_text(const word_streams &streams, int stories, word_text &out);

// The code page of a Word 6/95 document's 8-bit text. The FIB's character set
// (chs, 256: Macintosh) first; then the font table (font_table, or null when
// the document has none that can be read): the first font whose Windows
// character set is a single-byte one other than ANSI gives its code page, and
// a table without one means windows-1252. Only without a font table does the
// FIB's language id decide, since it is often the installation's rather than
// the text's. Double-byte character sets are not taken: the reader reads one
// byte per character.
int word6_code_page(std::uint16_t chs, std::uint16_t lid, const unsigned char *font_table,
                    std::size_t font_table_size);

}  // namespace vellum

#endif
