#include "reader/chunk_reader.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/charset.h"
#include "source/document_source.h"

namespace vellum {

namespace {

// The marks that end a run of plain text in a chunk string, and the one that
// ends a field code, as strcspn sets.
constexpr char RUN_ENDS[] = {MARK_FIELD_START, MARK_PAGE_BREAK, MARK_FOOTNOTE, '\0'};
constexpr char FIELD_ENDS[] = {MARK_FIELD_END, '\0'};

// Adds the UTF-8 of n windows-1252 bytes to text and their length to length;
// false when memory ran out. The forms are written straight behind the tail
// while it has room for three bytes a byte and the widening's moves of whole
// chunks (WIDEN_8BIT_SLACK); with that for less than a few dozen bytes, the
// next piece is widened on the stack and added, which starts the next
// segment. Kept out of line, so that the 8-bit mode's loop stays as small as
// it was.
[[gnu::noinline]] bool add_widened(tblock &text, const char *run, std::size_t n,
                                   std::size_t readable, std::size_t &length) {
  constexpr std::size_t PIECE = 256;
  const utf8_forms &forms = cp1252_utf8_forms();
  bool stored = true;
  while (n) {
    std::size_t room;
    char *space = text.tail_space(room);
    std::size_t take = room > WIDEN_8BIT_SLACK ? (room - WIDEN_8BIT_SLACK) / 3 : 0;
    if (take > n) take = n;
    if (take < n && take < PIECE / 4) {
      take = n < PIECE ? n : PIECE;
      char staged[3 * PIECE + WIDEN_8BIT_SLACK];
      std::size_t written = widen_8bit_within(run, take, readable, forms, staged, sizeof staged);
      if (text.add_text(staged, static_cast<std::ptrdiff_t>(written))) {
        length += written;
      } else {
        stored = false;
      }
    } else {
      std::size_t written = widen_8bit_within(run, take, readable, forms, space, room);
      text.extend_tail(written);
      length += written;
    }
    run += take;
    n -= take;
    readable -= take;
  }
  return stored;
}

// One chunk as it is read: what was stored so far, and where the last plain
// run begins; the counts are valid while every add succeeded.
struct chunk_builder {
  chunk_reader &r;
  std::size_t length = 0;
  std::size_t run_start = 0;
  bool counted = true;
  bool in_field = false;

  void add_text(const char *run, std::size_t n) {
    if (r.text.add_text(run, static_cast<std::ptrdiff_t>(n))) {
      length += n;
    } else {
      counted = false;
    }
  }
  // Plain characters as they are stored: the bytes themselves, or with
  // utf8_from_1252 their UTF-8 forms.
  // readable (at least n) bytes at run may be read.
  void add_plain(const char *run, std::size_t n, std::size_t readable) {
    if (!r.utf8_from_1252) {
      add_text(run, n);
    } else if (!add_widened(r.text, run, n, readable, length)) {
      counted = false;
    }
  }
  // A character that stays part of a plain run.
  void add_in_run(char c) {
    if (r.text.add_char(c)) {
      ++length;
    } else {
      counted = false;
    }
  }
  void add_mark(char mark) {
    if (r.text.add_char(mark)) {
      if (mark != MARK_FIELD_END && r.run_end_count < chunk_reader::RUN_END_SLOTS)
        r.run_ends[r.run_end_count++] = length;
      run_start = ++length;
    } else {
      counted = false;
    }
  }
  // The text source's next event, placed where the chunk stands. Only the
  // text source writes the mark; in the scan the byte is a control byte like
  // any other.
  void take_event() {
    source_event *next = r.file.source && r.file.source->text
                             ? text_source_next_event(*r.file.source->text)
                             : nullptr;
    if (next) {
      source_event &e = *next;
      switch (e.kind) {
        case EVENT_STORY:
          r.now = chunk_reader::context{};
          r.now.story = static_cast<unsigned>(e.value);
          break;
        case EVENT_NOTE:
          r.now.note = e.value;
          r.now.note_label = std::move(e.name);
          r.now.has_label = !r.now.note_label.empty();
          r.now.author = std::move(e.target);
          r.now.initials = std::move(e.initials);
          r.now.has_author = e.has_target;
          break;
        case EVENT_HEADER:
          r.now.header_section = e.value;
          r.now.header_kind = e.value2;
          break;
        case EVENT_PARAGRAPH:
          r.paragraph.heading = e.value;
          r.paragraph.list_item = e.has_target;
          if (e.has_target) {
            r.paragraph.list_id = e.list_id;
            r.paragraph.list_kind = e.list_kind;
            r.paragraph.level = e.value2;
            r.paragraph.number = e.list_number;
            r.paragraph.format = e.list_format;
            r.paragraph.label = std::move(e.name);
          }
          break;
        default: {
          if (r.event_count == r.events.size()) r.events.emplace_back();
          chunk_reader::placed_event &placed = r.events[r.event_count++];
          placed.offset = length;
          // Only what the generator reads of these kinds: a field's type,
          // name and target, a note's index, story and label, a comment's
          // index. The strings are swapped, so each side keeps its room.
          source_event &to = placed.event;
          to.kind = e.kind;
          to.value = e.value;
          to.value2 = e.value2;
          to.fixed_name = e.fixed_name;
          to.has_target = e.has_target;
          if (!e.fixed_name) to.name.swap(e.name);
          if (e.has_target) to.target.swap(e.target);
          break;
        }
      }
      if (length == 0) r.chunk_text = r.now;
    }
  }
  // A special character; true when it ends the chunk.
  bool add_special(int code) {
    if (code == INFO) {
      take_event();
      return false;
    }
    if (in_field) {
      if (code == FIELD_END) {
        in_field = false;
        add_mark(MARK_FIELD_END);
      }
      return false;
    }
    switch (code) {
      case PAR_END:
      case CELL_END:
      case ROW_END:
        r.end_code = code;
        return true;
      case FIELD_START:
        add_mark(MARK_FIELD_START);
        in_field = true;
        break;
      case FIELD_END:
        report(r.diagnostics, VELLUM_DIAGNOSTIC_WARNING, "Suprious ^U ignored\n");
        break;
      case CTRL_OTHER:
        break;
      case LINE_BREAK:
        add_in_run(MARK_LINE_BREAK);  // pieces do not end at line breaks
        break;
      case PAGE_BREAK:
        add_mark(MARK_PAGE_BREAK);
        break;
      case FOOTNOTE:
        add_mark(MARK_FOOTNOTE);
        break;
      default:
        report_number(r.diagnostics, VELLUM_DIAGNOSTIC_WARNING, "Unexpected value %ld switch\n",
                      code);
        break;
    }
    return false;
  }
};

}  // namespace

// Kept out of line: a chunk is read once per paragraph, cell or row, and the
// splitter, which runs for every piece, stays small enough to be inlined into
// the generator.
[[gnu::noinline]] const char *read_chunk(chunk_reader &r) {
  r.text.clear();
  r.chunk_end = r.last_run = nullptr;
  r.event_count = 0;
  r.run_end_count = r.next_run_end = 0;
  ++r.chunk_serial;
  // Most chunks are of the main text: nothing of a note or header to copy.
  if (r.now.story != 0 || r.chunk_text.story != 0) r.chunk_text = r.now;
  if (r.paragraph.heading != 0 || r.paragraph.list_item)
    r.paragraph = chunk_reader::paragraph_info{};
  chunk_builder chunk{r};
  for (;;) {
    // Runs of plain characters go into the chunk in bulk.
    const char *run;
    if (std::size_t n = read_plain_run(r.file, run)) {
      const auto *bytes_end = reinterpret_cast<const char *>(r.file.buf + r.file.len);
      chunk.add_plain(run, n, static_cast<std::size_t>(bytes_end - run));
      continue;
    }
    int c = read_char(r.file);
    if (c == EOF) {
      r.end_code = DOC_END;
      break;
    }
    if (!(c & CH_SPECIAL)) {
      const char byte = static_cast<char>(c);
      if (c >= 0x80 && r.utf8_from_1252) {
        chunk.add_plain(&byte, 1, 1);
      } else {
        chunk.add_in_run(byte);
      }
      continue;
    }
    if (chunk.add_special(c & ~CH_SPECIAL)) break;
  }
  // An empty chunk is not converted: that would allocate a terminator.
  r.cursor = r.text.empty() ? "" : static_cast<const char *>(r.text);
  r.chunk_start = r.cursor;
  r.chunk_length = chunk.counted ? chunk.length : SIZE_MAX;
  if (chunk.counted) {
    // The chunk string holds no NUL, so its length is what was stored.
    assert(std::strlen(r.cursor) == chunk.length);
    r.chunk_end = r.cursor + chunk.length;
    r.last_run = r.cursor + chunk.run_start;
  }
  return r.cursor;
}

namespace {

// The length of the plain run at at, which a mark ends: in a chunk of known
// extent up to the first noted mark behind at, else (a chunk with more marks
// than slots, or of unknown extent) up to the first mark found. Out of line,
// so that the splitter stays small enough to be inlined.
[[gnu::noinline]] std::size_t run_length(chunk_reader &r, const char *at) {
  if (!r.chunk_end) return std::strcspn(at, RUN_ENDS);
  const auto from = static_cast<std::size_t>(at - r.chunk_start);
  while (r.next_run_end < r.run_end_count && r.run_ends[r.next_run_end] < from) ++r.next_run_end;
  if (r.next_run_end == r.run_end_count) return std::strcspn(at, RUN_ENDS);
  const std::size_t n = r.run_ends[r.next_run_end] - from;
  assert(n == std::strcspn(at, RUN_ENDS));
  return n;
}

}  // namespace

piece next_piece(chunk_reader &r) {
  if (!r.cursor) read_chunk(r);
  const char *at = r.cursor;
  // The extent noted by read_chunk describes the chunk being split.
  assert(!r.chunk_end ||
         (*r.chunk_end == '\0' && at <= r.chunk_end && r.last_run && r.last_run <= r.chunk_end));
  if (*at == MARK_FIELD_START) {
    ++at;
    std::size_t n;
    if (r.chunk_end) {
      const void *mark =
          std::memchr(at, MARK_FIELD_END, static_cast<std::size_t>(r.chunk_end - at));
      n = static_cast<std::size_t>((mark ? static_cast<const char *>(mark) : r.chunk_end) - at);
    } else {
      n = std::strcspn(at, FIELD_ENDS);
    }
    r.cursor = at + n + (at[n] == MARK_FIELD_END ? 1 : 0);
    return {std::string_view(at, n), FIELD_START};
  }
  // A mark's piece has no characters; its text points at the mark, which
  // tells the generator where in the chunk it stands.
  if (*at == MARK_PAGE_BREAK) {
    r.cursor = at + 1;
    return {std::string_view(at, at), PAGE_BREAK};
  }
  if (*at == MARK_FOOTNOTE) {
    r.cursor = at + 1;
    return {std::string_view(at, at), FOOTNOTE};
  }
  std::size_t n;
  if (r.last_run && at >= r.last_run) {
    n = static_cast<std::size_t>(r.chunk_end - at);  // plain text up to the end
  } else {
    n = run_length(r, at);
  }
  if (at[n] != '\0') {
    r.cursor = at + n;
    return {std::string_view(at, n), r.end_code | TOK_CONT};
  }
  // The chunk is used up; its characters stay until the next chunk is read.
  r.cursor = nullptr;
  r.chunk_end = r.last_run = nullptr;
  return {std::string_view(at, n), r.end_code};
}

}  // namespace vellum
