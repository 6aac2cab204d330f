// The paragraph properties of a Word document that shape its text: table
// depth and row ends, heading level and list membership, and the labels that
// Word draws in front of list paragraphs.
//
// Word 97-2003: the paragraph property pages of the WordDocument stream
// (located through the table stream's bin table), each paragraph's property
// list applied over its style chain and its piece's modifier, lists from the
// list and override tables. Word 6/95: table depth and row ends from its
// property pages. Anything that does not fit leaves the paragraphs it
// concerns with default properties.
#ifndef VELLUM_SOURCE_PARAGRAPH_PROPS_H
#define VELLUM_SOURCE_PARAGRAPH_PROPS_H

#include <cstdint>
#include <memory>
#include <string>

#include "source/piece_table.h"

namespace vellum {

struct paragraph_props {
  int table_depth = 0;   // 0 outside tables, 1 in a table, 2 in a table nested in a cell...
  bool row_end = false;  // this paragraph's mark (a cell mark) ends its table row
  // In a nested table (depth 2 and more), cells and rows end at paragraph
  // marks: inner_cell marks one that ends a cell (row_end: and its row).
  bool inner_cell = false;
  int heading = 0;    // 0 body text, 1-9 the heading level
  bool list = false;  // the paragraph belongs to a Word list
  // With list set:
  std::uint32_t list_id = 0;  // the list's identifier (paragraphs of one list share it)
  int level = 0;              // 0-8
  int number_format = 0;      // the level's numbering format (0 decimal, 23 bullet, 255 none...)
  int kind = 0;               // a vellum_list_kind
  // Set by list_label: the item's own counter value at its level, and the
  // label Word draws (for ENUMERATE followed by one space; a bullet is U+2022).
  std::int32_t number = 0;
  std::u16string label;
  // The byte range of the WordDocument stream these properties cover (the
  // property page's run holding the mark, with the runs around it that share
  // its property list); {0, 0} for default properties.
  std::uint64_t fc_first = 0, fc_end = 0;
  // The list override (1-based) and list (0-based) behind list_id.
  std::uint32_t override_index = 0, list_index = 0;
};

struct paragraph_reader;

struct paragraph_reader_deleter {
  void operator()(paragraph_reader *reader) const;
};
using paragraph_reader_ptr = std::unique_ptr<paragraph_reader, paragraph_reader_deleter>;

// Opens the reader over a document read by read_word_text. Never null: a
// document without usable tables gives every paragraph default properties.
// streams and text must outlive the reader. Throws only std::bad_alloc.
paragraph_reader_ptr paragraph_reader_open(const word_streams &streams, const word_text &text);

// The properties of the paragraph whose mark has its first byte at offset fc
// of the WordDocument stream; wide tells whether the mark is a 16-bit
// character (it finds the piece whose modifier applies). Returns false, with
// props reset to the defaults, when the document says nothing usable about it.
bool paragraph_props_at(paragraph_reader &reader, std::uint64_t fc, bool wide,
                        paragraph_props &props);

// The same without a copy: the properties found, owned by the reader and
// valid until its next call, or null when the document says nothing usable.
const paragraph_props *paragraph_props_find(paragraph_reader &reader, std::uint64_t fc, bool wide);

// Counts a list paragraph (props.list set) and fills props.number and
// props.label. Called once per list paragraph in document order: the
// counters run through the whole document, as Word's do.
void list_label(paragraph_reader &reader, paragraph_props &props);

}  // namespace vellum

#endif
