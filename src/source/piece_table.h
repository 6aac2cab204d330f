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
  // The text of the chosen stories, cut to what the stream holds: never more
  // characters than the stream has bytes.
  std::vector<text_piece> pieces;
};

// Reads the FIB and the piece table. stories is a vellum_stories value. True
// when the text can be read by the structure (pieces then hold it); false
// for an encrypted document (encrypted set) or one to read by the scan
// (scan_reason set).
bool read_word_text(const word_streams &streams, int stories, word_text &out);

}  // namespace vellum

#endif
