// Cuts the classified characters into chunks (one paragraph, cell or row end)
// and hands each chunk out piece by piece.
#ifndef VELLUM_READER_CHUNK_READER_H
#define VELLUM_READER_CHUNK_READER_H

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/text_block.h"
#include "reader/char_reader.h"
#include "source/text_source.h"

namespace vellum {

// Set on a piece's code: more pieces of the same chunk follow.
inline constexpr std::int32_t TOK_CONT = 0x40000;

// Marks that a chunk string holds for the structure inside a chunk: the
// special code itself for a field's start and end, a page break and a
// footnote mark; a line feed for a line break, which stays in the text.
inline constexpr char MARK_FIELD_START = FIELD_START;
inline constexpr char MARK_FIELD_END = FIELD_END;
inline constexpr char MARK_PAGE_BREAK = PAGE_BREAK;
inline constexpr char MARK_FOOTNOTE = FOOTNOTE;
inline constexpr char MARK_LINE_BREAK = '\n';

// The reader's state; the stream's first part.
struct chunk_reader {
  // Where the reader's warnings go, and the text block's: the stream's sink
  // (null: standard error).
  const diagnostic_sink *diagnostics = nullptr;
  tblock text;                      // the current chunk's characters
  doc_input file;                   // the document (the FILE itself is not owned)
  const char *cursor = nullptr;     // next piece in text's string; null between chunks
  std::int32_t end_code = DOC_END;  // what ended the current chunk
  // The plain characters the reader classifies are windows-1252 bytes that
  // go into the chunk as UTF-8 (the scan's text in the UTF-8 mode). The
  // reader itself still works on the bytes; only what is stored changes.
  bool utf8_from_1252 = false;
  // Known extent of the current chunk string, set by read_chunk so that the
  // splitter need not scan for what the reader already saw: the terminating
  // NUL, and where the chunk's last run of plain text begins (behind its last
  // mark other than a line break). Null when unknown (no chunk pending, or a
  // character was lost to a failed allocation); the splitter then scans the
  // string.
  const char *chunk_end = nullptr;
  const char *last_run = nullptr;
  // Where the chunk string's first marks that end a plain run stand (a
  // field's start, a page break, a note mark), as offsets in the order they
  // were stored; valid with chunk_end. The splitter takes a run's end from
  // here while the run ends at one of them, and scans for the marks of a
  // chunk that has more.
  static constexpr std::size_t RUN_END_SLOTS = 32;
  std::size_t run_ends[RUN_END_SLOTS];
  std::size_t run_end_count = 0;  // the slots that hold a mark
  std::size_t next_run_end = 0;   // the first slot not yet behind the cursor
  // The text source's events met in the current chunk, each at the offset
  // of the chunk string where it stands; valid while the chunk's length is
  // known (chunk_end set). The story of the chunk's characters, and the one
  // the text is in after it.
  struct placed_event {
    std::size_t offset;
    source_event event;
  };
  // The first event_count of events are the chunk's; the slots behind them
  // are kept, with the room of their strings, for the next chunks.
  std::vector<placed_event> events;
  std::size_t event_count = 0;
  // What the text source said of the paragraphs from here on: their story,
  // and the note, comment or header they belong to.
  struct context {
    unsigned story = 0;
    std::int32_t note = -1;
    std::string note_label;
    bool has_label = false;
    std::string author, initials;
    bool has_author = false;
    std::int32_t header_section = -1;
    std::int32_t header_kind = -1;
  };
  context now;         // at the reading position
  context chunk_text;  // of the current chunk's characters
  // What the text source said of the current chunk's paragraph: its heading
  // level, and for an item of a Word list the list and the item's label.
  struct paragraph_info {
    std::int32_t heading = 0;
    bool list_item = false;
    std::uint32_t list_id = 0;
    std::int32_t list_kind = 0;
    std::int32_t level = -1;
    std::int32_t number = -1;
    std::int32_t format = -1;
    std::string label;
  };
  paragraph_info paragraph;
  const char *chunk_start = nullptr;
  // The current chunk string's length while the events' offsets hold (every
  // character was stored), else SIZE_MAX; kept after its last piece.
  std::size_t chunk_length = SIZE_MAX;
  std::uint64_t chunk_serial = 0;  // counts the chunks read

  explicit chunk_reader(const diagnostic_sink *sink = nullptr) noexcept : diagnostics(sink) {
    text.report_to(sink);
  }
  chunk_reader(const chunk_reader &) = delete;
  chunk_reader &operator=(const chunk_reader &) = delete;
};

// A piece of a chunk: its characters, which point into the chunk string (or
// are empty) and stay valid until the next call of next_piece, and its code.
struct piece {
  std::string_view text;
  std::int32_t code;  // FIELD_START, PAGE_BREAK, FOOTNOTE, or the chunk's end code
                      // (with TOK_CONT when more of the chunk follows)
};

// Reads the next chunk into text and returns the new cursor.
const char *read_chunk(chunk_reader &reader);

// The next piece of the current chunk, reading a new chunk when none is
// pending. After the end of input: an empty piece with code DOC_END, forever.
// The characters are not copied; the chunk's block is emptied when the next
// chunk is read rather than after its last piece.
piece next_piece(chunk_reader &reader);

}  // namespace vellum

#endif
