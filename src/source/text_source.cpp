#include "source/text_source.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/charset.h"
#include "core/diagnostics.h"
#include "core/token.h"
#include "core/widen_16bit.h"
#include "source/compound_file.h"
#include "source/field_table.h"
#include "source/paragraph_props.h"
#include "source/piece_table.h"
#include "source/property_set.h"
#include "source/story_tables.h"

namespace vellum {

namespace {

// Raw bytes of a piece are read this many at a time (an even number, so that
// a 16-bit piece is read in whole characters).
constexpr std::size_t RAW_SIZE = std::size_t{64} * 1024;
// The stream index of a run that is a paragraph mark, not text.
constexpr std::uint32_t MARK_RUN = 0xFFFFFFFFu;
constexpr unsigned char PARAGRAPH_MARK = 13;
constexpr unsigned char CELL_MARK = 7;
constexpr unsigned char FIELD_BEGIN_MARK = 0x13;
constexpr unsigned char FIELD_SEPARATOR = 0x14;
constexpr unsigned char FIELD_END_MARK = 0x15;
constexpr unsigned char TAB = 9;
// A control byte that the reader drops: written between marks that it would
// otherwise read as one.
constexpr unsigned char SEPARATE = 0x1F;
// Fields nested deeper than this are counted, not kept.
constexpr std::size_t FIELD_DEPTH_LIMIT = 256;
// The bytes of an instruction kept for its kind and target.
constexpr std::size_t INSTRUCTION_KEPT = 2048;

// The byte that stands for a character the code page lacks, or -1 when the
// character is left out.
int substitute(char32_t c) {
  if ((c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000) return ' ';
  if (c == 0x2010 || c == 0x2011 || c == 0x2212) return '-';
  if ((c >= 0x200B && c <= 0x200D) || c == 0x2060 || c == 0xFEFF) return -1;
  return '?';
}

// True when every byte of an 8-bit piece goes out as itself: the bulk copy
// in text_source_fill then stands for emit_char on each byte.
bool bytes_pass_through(const char_output &output) { return !output.utf8; }

}  // namespace

void char_output_init(char_output &output, bool utf8, int code_page) {
  output.utf8 = utf8;
  char32_t table[128];
  if (!code_page_table(code_page, table)) {
    code_page = 1252;
    code_page_table(code_page, table);
  }
  output.code_page = code_page;
  make_utf8_forms(table, output.forms);
}

std::size_t emit_char(const char_output &output, char32_t c, bool eight_bit, unsigned char *out) {
  if (c == 0) return 0;  // a NUL would start the reader's resynchronisation
  if (eight_bit) {
    if (output.utf8) {
      const unsigned char *form = output.forms[c & 0xFF];
      std::memcpy(out, form, form[3]);
      return form[3];
    }
    out[0] = static_cast<unsigned char>(c);
    return 1;
  }
  // 16-bit text: exact in UTF-8 (an unpaired surrogate becomes U+FFFD).
  if (output.utf8) return utf8_encode(c, reinterpret_cast<char *>(out));
  int byte = unicode_to_cp1252(c);
  if (byte < 0) byte = substitute(c);
  if (byte < 0) return 0;
  out[0] = static_cast<unsigned char>(byte);
  return 1;
}

// chars characters of streams[stream] at offset, or a paragraph mark; cp is
// the CP of the first within its document, story the story they belong to.
struct text_run {
  std::uint32_t stream;
  bool wide;
  std::uint64_t offset;
  std::uint64_t chars;
  std::uint64_t cp = 0;
  unsigned story = 0;
  // The run begins at the mark of a note whose mark is its own text (a
  // custom mark), where the note's reference is told.
  bool custom_mark = false;
};

// A field open in the text written so far. A shown field is written (its
// instruction as a field code, its result as text); a hidden one is part of
// the enclosing instruction, or of a field cut short by a mark, and only its
// end is waited for.
struct field_frame {
  bool shown;
  bool in_result;
  std::int32_t type;  // Word's type code from the field table; 0 when it has none
};

// What the main document's paragraph properties are read from: its streams
// and what its FIB said, kept for the reader of the properties.
struct main_structure {
  stream_map word, table[2], data;
  word_streams streams;
  word_text text;
  paragraph_reader_ptr reader;
};

struct text_source {
  byte_source &bytes;               // the document's bytes, which outlive the source
  std::vector<stream_map> streams;  // the WordDocument stream of each document read
  std::vector<text_run> runs;
  std::size_t run = 0;           // the run being read
  std::uint64_t run_done = 0;    // bytes of it read into raw so far
  unsigned char *raw = nullptr;  // RAW_SIZE bytes
  std::size_t raw_pos = 0, raw_len = 0;
  // The bytes of the current run before raw[0].
  std::uint64_t raw_before = 0;
  // Whether the current run is of the main document, with its paragraph
  // properties (props_run) and its notes, comments and headers (tables_run).
  bool props_run = false;
  bool tables_run = false;
  char32_t high = 0;  // a high surrogate waiting for its low half
  char_output output;

  // Where the writing stands: the run whose story is open (SIZE_MAX before
  // the first), the story last announced to the reader, and whether
  // characters followed the story's last paragraph or cell mark.
  std::size_t story_run = SIZE_MAX;
  unsigned announced_story = STORY_MAIN_TEXT;
  bool story_open = false;
  bool after_mark = true;
  // The fields open in the story, innermost last; deeper ones than the limit
  // are counted only (as hidden fields).
  std::vector<field_frame> fields;
  std::uint64_t fields_beyond = 0;
  // The instruction of the innermost shown field while it is written, as far
  // as its kind and target need.
  std::string instruction;
  // False when the reader was told that no one asks for the fields' results:
  // their kinds are not looked up and their results make no events.
  bool field_results = true;
  // The field table of the story being written (main document only), and
  // the story it was opened for (STORY_COUNT: none yet).
  field_cursor field_table;
  unsigned field_table_story = STORY_COUNT;
  // Bytes waiting to be written before the text goes on (marks and field ends
  // made at a control character), and the events that the reader takes, one
  // for each INFO_MARK byte written.
  std::vector<unsigned char> pending;
  std::size_t pending_pos = 0;
  // The first events_used of events are the ones written; the slots behind
  // them are kept, with the room of their strings, for the next ones.
  std::vector<source_event> events;
  std::size_t events_used = 0;
  std::size_t events_taken = 0;  // the first of events that the reader has not taken
  // The main document's notes, comments and headers (have_tables unless its
  // tables could not be read), where its stories begin, and for each story
  // the next of its entries that may begin.
  story_tables tables;
  bool have_tables = false;
  std::uint64_t story_starts[STORY_COUNT + 1] = {};
  std::size_t next_entry[STORY_COUNT] = {};
  // The main document's paragraph properties: the reader, the properties of
  // the paragraph being written (valid for the bytes props.fc_first to
  // props.fc_end of the stream), whether the next character begins a
  // paragraph, whether the paragraph is in a table cell, and the mark written
  // last (13 or 7; 0 after text) so that an empty cell stays a cell.
  std::unique_ptr<main_structure> structure;
  const paragraph_props *props = nullptr;  // owned by the reader; null: none usable
  bool paragraph_pending = false;
  bool in_cell = false;
  unsigned char last_mark = 0;

  explicit text_source(byte_source &document) : bytes(document) {}
  text_source(const text_source &) = delete;
  text_source &operator=(const text_source &) = delete;
  ~text_source() { std::free(raw); }
};

namespace {

text_source *new_source(byte_source &bytes) {
  auto *s = new (std::nothrow) text_source(bytes);
  if (!s) fatal_out_of_memory("text source");
  s->raw = static_cast<unsigned char *>(std::malloc(RAW_SIZE));
  if (!s->raw) fatal_out_of_memory("text source");
  return s;
}

std::uint64_t run_bytes(const text_run &r) {
  if (r.stream == MARK_RUN) return 1;
  return r.wide ? 2 * r.chars : r.chars;
}

// Reads the next raw bytes of the current run into raw. False when the run
// has no more (the caller then moves on to the next run).
bool load_raw(text_source &s) {
  s.raw_pos = s.raw_len = 0;
  const text_run &r = s.runs[s.run];
  std::uint64_t total = run_bytes(r);
  while (s.run_done < total) {
    if (r.stream == MARK_RUN) {
      s.raw[0] = PARAGRAPH_MARK;
      s.raw_len = 1;
      s.run_done = 1;
      return true;
    }
    std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(total - s.run_done, RAW_SIZE));
    std::size_t got = stream_read(s.bytes, s.streams[r.stream], r.offset + s.run_done, s.raw, want);
    // A short read ends the run: what the file no longer holds is left out.
    s.run_done = got < want ? total : s.run_done + got;
    if (r.wide) got &= ~std::size_t{1};
    if (got > 0) {
      s.raw_len = got;
      return true;
    }
  }
  return false;
}

bool load(text_source &s) {
  const bool loaded = load_raw(s);
  s.raw_before = s.run_done - s.raw_len;
  return loaded;
}

void put_pending(text_source &s, unsigned char byte) { s.pending.push_back(byte); }

// A new event at the place of the text being written, to be filled in by the
// caller before the next event is made.
source_event &new_event(text_source &s, source_event_kind kind, std::int32_t value = 0,
                        std::int32_t value2 = 0) {
  // The events taken so far are dropped only now: the reader may still be
  // reading the last one it took.
  if (s.events_taken == s.events_used && s.events_taken > 0) {
    s.events_used = 0;
    s.events_taken = 0;
  }
  if (s.events_used == s.events.size()) s.events.emplace_back();
  source_event &e = s.events[s.events_used++];
  // A fresh event's values, the strings keeping their room.
  e.kind = kind;
  e.value = value;
  e.value2 = value2;
  e.name.clear();
  e.fixed_name = nullptr;
  e.target.clear();
  e.has_target = false;
  e.initials.clear();
  e.list_id = 0;
  e.list_kind = 0;
  e.list_number = 0;
  e.list_format = 0;
  put_pending(s, INFO_MARK);
  return e;
}

void put_event(text_source &s, source_event &&event) {
  new_event(s, event.kind) = std::move(event);
}

source_event event_of(source_event_kind kind, std::int32_t value = 0, std::int32_t value2 = 0) {
  source_event e;
  e.kind = kind;
  e.value = value;
  e.value2 = value2;
  return e;
}

bool top_in_instruction(const text_source &s) {
  return !s.fields.empty() && s.fields_beyond == 0 && s.fields.back().shown &&
         !s.fields.back().in_result;
}

// True while the instruction being written is kept for the field's kind.
bool keeps_instruction(const text_source &s) {
  return s.field_results && top_in_instruction(s) && s.instruction.size() < INSTRUCTION_KEPT;
}

// The kind and target of a field from its instruction (into the event of its
// result: value, name, target and has_target): the first word in
// upper case, and for a hyperlink its address (quoted or not) or, with \l,
// the bookmark it leads to.

struct named_type {
  std::string_view name;  // a literal: NUL-terminated
  std::int32_t type;
};

// Word's type codes of the fields met most, for instructions whose field
// table entry cannot be read.
constexpr named_type FIELD_TYPES[] = {{"REF", 3},          {"IF", 7},
                                      {"SEQ", 12},         {"TOC", 13},
                                      {"TITLE", 15},       {"AUTHOR", 17},
                                      {"NUMPAGES", 26},    {"FILENAME", 29},
                                      {"DATE", 31},        {"TIME", 32},
                                      {"PAGE", 33},        {"PAGEREF", 37},
                                      {"EQ", 49},          {"SYMBOL", 57},
                                      {"MERGEFIELD", 59},  {"INCLUDEPICTURE", 67},
                                      {"FORMTEXT", 70},    {"FORMCHECKBOX", 71},
                                      {"NOTEREF", 72},     {"FORMDROPDOWN", 83},
                                      {"DOCPROPERTY", 85}, {"HYPERLINK", 88}};

constexpr std::int32_t HYPERLINK_TYPE = 88;

// FIELD_TYPES by type code (a field table's code is one byte): the entry's
// name, or an empty one.
constexpr std::size_t TYPE_CODES = 256;
constexpr auto NAME_OF_TYPE = [] {
  std::array<std::string_view, TYPE_CODES> names{};
  for (const named_type &t : FIELD_TYPES) names[static_cast<std::size_t>(t.type)] = t.name;
  return names;
}();

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t'; }

// The next argument of an instruction from at: a quoted one without its
// quotes, or the characters up to white space.
std::string_view next_argument(std::string_view text, std::size_t &at) {
  while (at < text.size() && is_space(text[at])) ++at;
  if (at < text.size() && text[at] == '"') {
    std::size_t close = text.find('"', at + 1);
    std::size_t end = close == std::string_view::npos ? text.size() : close;
    std::string_view arg = text.substr(at + 1, end - at - 1);
    at = close == std::string_view::npos ? end : close + 1;
    return arg;
  }
  std::size_t start = at;
  while (at < text.size() && !is_space(text[at])) ++at;
  return text.substr(start, at - start);
}

// table_type, the type code of the field table (0: none), decides over the
// instruction's first word, so that a field named in the document's language
// gets its kind and the kind's own name.
void kind_of(std::string_view instruction, std::int32_t table_type, source_event &k) {
  k.value = 0;
  std::size_t at = 0;  // behind the first word, once it is read
  bool first_read = false;
  // Code 1 stands for an instruction Word could not read, 2 for a REF field
  // without its name: the first word says more. Any other code decides, with
  // its own name when it is one of the known kinds (the first word is then
  // not needed, but for a hyperlink's arguments behind it).
  if (table_type > 2) {
    k.value = table_type;
    const std::string_view known =
        static_cast<std::size_t>(table_type) < TYPE_CODES ? NAME_OF_TYPE[table_type] : "";
    if (!known.empty()) {
      k.name = known;
      k.fixed_name = known.data();
    }
  }
  if (!k.fixed_name) {
    k.name = next_argument(instruction, at);
    first_read = true;
    for (char &c : k.name) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (k.value == 0) {
      for (const named_type &t : FIELD_TYPES) {
        if (k.name == t.name) {
          k.value = t.type;
          k.fixed_name = t.name.data();
          break;
        }
      }
    }
  }
  if (k.value != HYPERLINK_TYPE) return;
  if (!first_read) next_argument(instruction, at);
  std::string_view address, bookmark;
  while (at < instruction.size()) {
    std::string_view arg = next_argument(instruction, at);
    if (arg.empty()) break;
    if (arg[0] == '\\' && arg.size() == 2) {
      // Switches with an argument: the bookmark, the frame, the tip.
      char sw = arg[1];
      if (sw == 'l' || sw == 'L') {
        bookmark = next_argument(instruction, at);
      } else if (sw == 'o' || sw == 'O' || sw == 't' || sw == 'T') {
        next_argument(instruction, at);
      }
      continue;
    }
    if (address.empty()) address = arg;
  }
  if (!address.empty() || !bookmark.empty()) {
    k.has_target = true;
    k.target = address;
    if (!bookmark.empty()) {
      k.target += '#';
      k.target += bookmark;
    }
  }
}

// The bytes of the current run before the character at raw_pos.
std::uint64_t bytes_before(const text_source &s) { return s.raw_before + s.raw_pos; }

// The CP (within its document) of the character at raw_pos.
std::uint64_t current_cp(const text_source &s) {
  const text_run &r = s.runs[s.run];
  std::uint64_t before = bytes_before(s);
  return r.cp + (r.wide ? before / 2 : before);
}

// The field table's type code of the field whose begin mark was just read,
// or 0. Only the main document's tables are read, one story at a time in CP
// order.
std::int32_t table_field_type(text_source &s) {
  if (!s.structure || s.run >= s.runs.size() || s.runs[s.run].stream != 0) return 0;
  const unsigned story = s.runs[s.run].story;
  if (story >= STORY_COUNT) return 0;
  if (story != s.field_table_story) {
    field_cursor_open(s.field_table, s.bytes, s.structure->text.fib, story);
    s.field_table_story = story;
  }
  const std::uint64_t cp = current_cp(s) - 1;
  if (cp < s.story_starts[story]) return 0;
  return field_type_at(s.field_table, cp - s.story_starts[story]);
}

void open_field(text_source &s) {
  if (s.fields_beyond > 0 || s.fields.size() == FIELD_DEPTH_LIMIT) {
    ++s.fields_beyond;
    return;
  }
  bool shown = s.fields.empty() || (s.fields.back().shown && s.fields.back().in_result);
  s.fields.push_back({shown, false, shown && s.field_results ? table_field_type(s) : 0});
  if (shown) {
    put_pending(s, s.in_cell ? SEPARATE : FIELD_BEGIN_MARK);
    s.instruction.clear();
  }
}

void separate_field(text_source &s) {
  if (!top_in_instruction(s)) return;
  put_pending(s, s.in_cell ? SEPARATE : FIELD_END_MARK);
  s.fields.back().in_result = true;
  if (!s.field_results) return;
  const std::int32_t table_type = s.fields.back().type;
  kind_of(s.instruction, table_type, new_event(s, EVENT_FIELD_RESULT));
}

void close_field(text_source &s) {
  if (s.fields_beyond > 0) {
    --s.fields_beyond;
    return;
  }
  if (s.fields.empty()) return;
  field_frame f = s.fields.back();
  s.fields.pop_back();
  if (!f.shown) return;
  if (f.in_result) {
    if (s.field_results) new_event(s, EVENT_FIELD_END);
  } else {
    put_pending(s, s.in_cell ? SEPARATE : FIELD_END_MARK);
  }
}

bool in_main_document(const text_source &s) { return s.tables_run; }

// A text of the tables in the output's form.
std::string output_text(const text_source &s, const std::u16string &text) {
  std::string out;
  unsigned char bytes[MAX_CHAR_BYTES];
  for (char16_t c : text) {
    std::size_t n = emit_char(s.output, c, false, bytes);
    out.append(reinterpret_cast<const char *>(bytes), n);
  }
  return out;
}

// True for the stories whose paragraphs may begin a note, a comment or a
// header.
bool has_entries(unsigned story) {
  return story == STORY_FOOTNOTES || story == STORY_ENDNOTES || story == STORY_COMMENTS ||
         story == STORY_HEADERS;
}

// Tells the reader when a note, a comment or a header begins at cp (a
// paragraph's first character) of story.
void entry_begins(text_source &s, unsigned story, std::uint64_t cp) {
  if (story >= STORY_COUNT || cp < s.story_starts[story]) return;
  const std::uint64_t at = cp - s.story_starts[story];
  std::size_t &next = s.next_entry[story];
  auto find = [&](auto &entries, auto start_of) -> std::ptrdiff_t {
    while (next < entries.size() && start_of(entries[next]) < at) ++next;
    if (next < entries.size() && start_of(entries[next]) == at)
      return static_cast<std::ptrdiff_t>(next++);
    return -1;
  };
  const story_tables &t = s.tables;
  if (story == STORY_FOOTNOTES || story == STORY_ENDNOTES) {
    const note_table &notes = story == STORY_FOOTNOTES ? t.footnotes : t.endnotes;
    std::ptrdiff_t k = find(notes.notes, [](const note_entry &e) { return e.text.start; });
    if (k < 0) return;
    source_event e = event_of(EVENT_NOTE, static_cast<std::int32_t>(k));
    e.name = output_text(s, notes.notes[k].label);
    put_event(s, std::move(e));
  } else if (story == STORY_COMMENTS) {
    std::ptrdiff_t k =
        find(t.comments.comments, [](const comment_entry &e) { return e.text.start; });
    if (k < 0) return;
    const comment_entry &c = t.comments.comments[k];
    source_event e = event_of(EVENT_NOTE, static_cast<std::int32_t>(k));
    if (const std::u16string *author = comment_author(t.comments, c)) {
      e.target = output_text(s, *author);
    }
    e.initials = output_text(s, c.initials);
    e.has_target = true;
    put_event(s, std::move(e));
  } else if (story == STORY_HEADERS) {
    std::ptrdiff_t k = find(t.headers.stories, [](const header_entry &e) { return e.text.start; });
    if (k < 0) return;
    const header_entry &h = t.headers.stories[k];
    int kind = is_separator(h.kind) ? 6 : h.kind - HEADER_EVEN;
    put_event(s, event_of(EVENT_HEADER, static_cast<std::int32_t>(h.section), kind));
  }
}

// A note's reference mark (c 2) or a comment's (c 5) at cp of the main text.
void reference_mark(text_source &s, unsigned c, std::uint64_t cp) {
  if (c == 5) {
    std::ptrdiff_t k = comment_at_reference(s.tables.comments, cp);
    if (k >= 0) put_event(s, event_of(EVENT_COMMENT_REF, static_cast<std::int32_t>(k)));
    return;
  }
  for (unsigned story : {STORY_FOOTNOTES, STORY_ENDNOTES}) {
    const note_table &notes = story == STORY_FOOTNOTES ? s.tables.footnotes : s.tables.endnotes;
    std::ptrdiff_t k = note_at_reference(notes, cp);
    if (k < 0) continue;
    source_event e =
        event_of(EVENT_NOTE_REF, static_cast<std::int32_t>(k), static_cast<std::int32_t>(story));
    e.name = output_text(s, notes.notes[k].label);
    put_event(s, std::move(e));
    return;
  }
}

// The byte offset in its stream of the character at raw_pos.
std::uint64_t current_fc(const text_source &s) { return s.runs[s.run].offset + bytes_before(s); }

bool has_properties(const text_source &s) { return s.props_run; }

// The properties of the paragraph that holds the byte at fc of the main
// stream (in a piece of wide characters or not), kept in s.props; null when
// it has none that can be used. The properties at hand cover most calls; the
// look-up is kept out of line.
[[gnu::noinline]] const paragraph_props *look_up_properties(text_source &s, std::uint64_t fc,
                                                            bool wide) {
  s.props = paragraph_props_find(*s.structure->reader, fc, wide);
  if (s.props && s.props->fc_end <= s.props->fc_first) s.props = nullptr;
  return s.props;
}

const paragraph_props *properties_at(text_source &s, std::uint64_t fc, bool wide) {
  if (s.props && fc >= s.props->fc_first && fc < s.props->fc_end) return s.props;
  return look_up_properties(s, fc, wide);
}

// The properties of the paragraph that holds the character at raw_pos.
const paragraph_props *properties_here(text_source &s, std::uint64_t back = 0) {
  if (!has_properties(s)) return nullptr;
  return properties_at(s, current_fc(s) - back, s.runs[s.run].wide);
}

// Pieces followed ahead of a paragraph's start to find its mark; a
// paragraph cut into more pieces keeps the properties of the last one seen.
constexpr std::size_t PIECES_AHEAD = 64;

// The properties of a paragraph whose mark lies beyond the piece it begins
// in (a document saved in part): the pieces' places are followed to it,
// without reading their text. p holds the properties at the paragraph's
// start.
[[gnu::noinline]] const paragraph_props *properties_further_on(text_source &s,
                                                               const paragraph_props *p) {
  for (std::size_t run = s.run, steps = 0; steps < PIECES_AHEAD; ++steps) {
    const text_run &r = s.runs[run];
    if (p->fc_end <= r.offset + run_bytes(r) || ++run >= s.runs.size()) break;
    const text_run &next = s.runs[run];
    if (next.stream != r.stream || next.story != r.story || next.chars == 0) break;
    // Looked up even within the same property run: the piece's own
    // modifier applies. A look-up that fails changes nothing in the reader,
    // so the last properties read stay.
    s.props = nullptr;
    const paragraph_props *found = properties_at(s, next.offset, next.wide);
    if (!found) {
      s.props = p;
      break;
    }
    p = found;
  }
  return p;
}

// The properties of the paragraph that begins at raw_pos: those of the
// property run that holds its mark. Where the paragraph's text goes on in a
// later piece, the mark lies there. Most paragraphs end in the piece and
// property run they begin in: that check stays inline.
inline const paragraph_props *properties_of_paragraph(text_source &s) {
  const paragraph_props *p = properties_here(s);
  if (!p) return p;
  const text_run &r = s.runs[s.run];
  if (p->fc_end <= r.offset + run_bytes(r)) return p;
  return properties_further_on(s, p);
}

// A heading's or a list item's paragraph begins (p its properties): its
// label and its event go to the reader. Kept out of line: few paragraphs
// are either.
[[gnu::noinline]] void begin_labelled_paragraph(text_source &s, const paragraph_props &p) {
  paragraph_props item = p;
  if (item.list) list_label(*s.structure->reader, item);
  std::string label = item.list ? output_text(s, item.label) : std::string();
  if (item.list && (s.in_cell || item.heading > 0)) {
    // Not an item of a list: its label is text in front of its own. A page
    // break that opens a heading goes before the label, whose number stands
    // on the heading's page.
    const bool wide = s.runs[s.run].wide;
    if (!s.in_cell && s.raw_len - s.raw_pos >= (wide ? 2u : 1u) && s.raw[s.raw_pos] == 12 &&
        (!wide || s.raw[s.raw_pos + 1] == 0)) {
      s.raw_pos += wide ? 2 : 1;
      put_pending(s, 12);
    }
    s.pending.insert(s.pending.end(), label.begin(), label.end());
    s.after_mark = false;
    item.list = false;
  }
  if (!item.list && item.heading == 0) return;
  source_event &e = new_event(s, EVENT_PARAGRAPH, s.in_cell ? 0 : item.heading);
  if (item.list) {
    e.value2 = item.level;
    e.name = std::move(label);
    e.list_id = item.list_id;
    e.list_kind = item.kind;
    e.list_number = item.number;
    e.list_format = item.number_format;
    e.has_target = true;  // a list item
  }
}

// A paragraph begins at raw_pos: its properties decide whether it is cell
// text, and a heading's level and a list item's label go to the reader.
inline void begin_paragraph(text_source &s) {
  s.paragraph_pending = false;
  s.in_cell = false;
  const paragraph_props *p = properties_of_paragraph(s);
  if (!p) return;
  s.in_cell = p->table_depth > 0;
  if (p->list || p->heading != 0) begin_labelled_paragraph(s, *p);
}

// The shown field still in its instruction at a mark ends there, and the
// rest of it counts as hidden.
[[gnu::noinline]] void cut_instruction(text_source &s) {
  if (!s.in_cell) put_pending(s, FIELD_END_MARK);
  s.fields.back().shown = false;
}

// A paragraph, cell or row mark: a shown field still in its instruction ends
// there, and the rest of it counts as hidden, so that a broken field never
// swallows the text behind it. Inline: it runs at every paragraph and cell.
inline void write_mark(text_source &s, unsigned char mark) {
  if (top_in_instruction(s)) cut_instruction(s);
  if (has_properties(s)) {
    // The mark's own properties: a paragraph mark inside a cell is a line of
    // the cell; two cell marks in a row, or a paragraph mark and a cell mark,
    // are kept apart so that an empty cell stays a cell (the reader takes
    // 7 7 for a row's end and 13 7 for a cell's).
    // Marks whose properties cannot be read stay as they are.
    const paragraph_props *p = properties_here(s, s.runs[s.run].wide ? 2 : 1);
    // A nested table's cell and row ends are paragraph marks too: the nested
    // table becomes lines of its outer cell, one for each of its cells (its
    // row ends are not written).
    if (mark == PARAGRAPH_MARK && p && p->table_depth > 0) {
      put_pending(s, p->inner_cell && p->row_end ? SEPARATE : 11);
      s.after_mark = false;
      s.paragraph_pending = true;
      return;
    }
    if (p && mark == CELL_MARK && s.last_mark != 0 && !(p->row_end && s.last_mark == CELL_MARK))
      put_pending(s, SEPARATE);
  }
  put_pending(s, mark);
  s.last_mark = mark;
  s.after_mark = true;
  s.paragraph_pending = true;
}

// Ends the open story: its field codes are closed, its field results ended,
// and characters behind its last mark get a paragraph mark of their own.
void end_story(text_source &s) {
  if (!s.story_open) return;
  s.story_open = false;
  if (top_in_instruction(s)) put_pending(s, FIELD_END_MARK);
  for (const field_frame &f : s.fields) {
    if (f.shown && f.in_result && s.field_results) new_event(s, EVENT_FIELD_END);
  }
  s.fields.clear();
  s.fields_beyond = 0;
  if (!s.after_mark) put_pending(s, PARAGRAPH_MARK);
  s.after_mark = true;
}

// Starts the story of the current run when it is another than the open one.
void begin_run(text_source &s) {
  const text_run &r = s.runs[s.run];
  s.props_run = s.structure && r.stream == 0;
  s.tables_run = s.have_tables && r.stream == 0;
  if (r.stream == MARK_RUN) {
    end_story(s);
    s.story_run = SIZE_MAX;
    return;
  }
  if (s.story_open && s.story_run != SIZE_MAX && s.runs[s.story_run].stream == r.stream &&
      s.runs[s.story_run].story == r.story) {
    if (r.custom_mark) reference_mark(s, 2, r.cp);
    return;
  }
  end_story(s);
  s.story_open = true;
  s.story_run = s.run;
  s.after_mark = true;
  s.paragraph_pending = true;
  if (r.story != s.announced_story) {
    s.announced_story = r.story;
    put_event(s, event_of(EVENT_STORY, static_cast<std::int32_t>(r.story)));
  }
  if (r.stream == 0 && s.have_tables) entry_begins(s, r.story, r.cp);
  if (r.custom_mark) reference_mark(s, 2, r.cp);
}

// A character below 32 of the document (c) other than a paragraph or cell
// mark, as the text gets it.
[[gnu::noinline]] void write_other_control(text_source &s, unsigned c) {
  if (in_main_document(s)) {
    const text_run &r = s.runs[s.run];
    if ((c == 2 || c == 5) && r.story == STORY_MAIN_TEXT) reference_mark(s, c, current_cp(s) - 1);
  }
  switch (c) {
    case FIELD_BEGIN_MARK:
      open_field(s);
      return;
    case FIELD_SEPARATOR:
      separate_field(s);
      return;
    case FIELD_END_MARK:
      close_field(s);
      return;
    case TAB:
      put_pending(s, ' ');
      break;
    case 0:
    case INFO_MARK:
      return;  // a NUL would start the reader's resynchronisation
    case 2:
    case 12:
      // Inside a cell a note mark or a page break would split the cell.
      put_pending(s, s.in_cell ? SEPARATE : static_cast<unsigned char>(c));
      break;
    default:
      put_pending(s, static_cast<unsigned char>(c));
      break;
  }
  s.after_mark = false;
  s.last_mark = 0;
  if (keeps_instruction(s)) s.instruction.push_back(static_cast<char>(s.pending.back()));
}

// A character below 32 of the document (c) as the text gets it. The marks
// that end every paragraph and cell are written inline, the rest out of
// line.
inline void write_control(text_source &s, unsigned c) {
  if (c != PARAGRAPH_MARK && c != CELL_MARK) {
    write_other_control(s, c);
    return;
  }
  write_mark(s, static_cast<unsigned char>(c));
  if (in_main_document(s)) {
    const unsigned story = s.runs[s.run].story;
    if (has_entries(story)) entry_begins(s, story, current_cp(s));
  }
}

// Notes n bytes written at p as text: behind the last mark, and part of the
// instruction being read.
void wrote_text(text_source &s, const unsigned char *p, std::size_t n) {
  if (n == 0) return;
  s.after_mark = false;
  s.last_mark = 0;
  if (keeps_instruction(s)) {
    std::size_t keep = std::min(n, INSTRUCTION_KEPT - s.instruction.size());
    s.instruction.append(reinterpret_cast<const char *>(p), keep);
  }
}

// Starts the paragraph that the next character begins, if one does: true
// when that left bytes to be written first.
bool start_paragraph(text_source &s) {
  if (!s.paragraph_pending) return false;
  if (!s.structure) {
    s.paragraph_pending = false;
    return false;
  }
  begin_paragraph(s);
  return !s.pending.empty();
}

// Inside a cell a field's instruction is not written (it would become cell
// text); it is still read for the field's kind.
bool instruction_hidden(const text_source &s) { return s.in_cell && top_in_instruction(s); }

// Writes 8-bit text from raw: plain bytes in bulk, a control byte through
// write_control. Returns the bytes written to out.
std::size_t fill_8bit_run(text_source &s, unsigned char *out, std::size_t room) {
  if (start_paragraph(s)) return 0;
  const unsigned char *p = s.raw + s.raw_pos;
  std::size_t left = s.raw_len - s.raw_pos;
  std::size_t plain = find_control_8(p, left);
  if (plain == 0) {
    ++s.raw_pos;
    write_control(s, p[0]);
    return 0;
  }
  std::size_t n;
  std::size_t take;
  if (instruction_hidden(s)) {
    take = plain;
    wrote_text(s, p, take);  // kept for the kind, not written
    s.raw_pos += take;
    if (plain < left) {
      ++s.raw_pos;
      write_control(s, p[plain]);
    }
    return 0;
  }
  if (bytes_pass_through(s.output)) {
    take = std::min(plain, room);
    std::memcpy(out, p, take);
    n = take;
  } else {
    // UTF-8 from the code page; a byte takes at most three.
    take = std::min(plain, room / 3);
    if (take == 0) return 0;
    n = widen_8bit_within(reinterpret_cast<const char *>(p), take, left, s.output.forms,
                          reinterpret_cast<char *>(out), room);
  }
  s.raw_pos += take;
  wrote_text(s, out, n);
  // The control byte that ends the run is handled now rather than searched
  // for again.
  if (take == plain && plain < left) {
    ++s.raw_pos;
    write_control(s, p[plain]);
  }
  return n;
}

// Writes 8-bit text from raw, paragraph after paragraph: the bytes made at a
// control byte go out at once while they fit, and are left waiting
// otherwise.
std::size_t fill_8bit(text_source &s, unsigned char *out, std::size_t room) {
  std::size_t n = 0;
  while (s.raw_pos < s.raw_len && room - n >= MAX_CHAR_BYTES) {
    n += fill_8bit_run(s, out + n, room - n);
    if (s.pending.empty()) continue;
    const std::size_t waiting = s.pending.size();
    if (waiting > room - n) break;
    // Mostly one mark, or a mark and an event's byte.
    if (waiting <= 2) {
      out[n] = s.pending[0];
      if (waiting == 2) out[n + 1] = s.pending[1];
    } else {
      std::memcpy(out + n, s.pending.data(), waiting);
    }
    n += waiting;
    s.pending.clear();
  }
  return n;
}

// Writes 16-bit text from raw: runs of characters that need no look-up in
// bulk, the others one at a time.
std::size_t fill_16bit(text_source &s, unsigned char *out, std::size_t room) {
  if (start_paragraph(s)) return 0;
  const unsigned char *p = s.raw + s.raw_pos;
  std::size_t left = s.raw_len - s.raw_pos;
  std::size_t n = 0;
  const bool hidden = instruction_hidden(s);
  unsigned char scratch[MAX_CHAR_BYTES];
  while (left >= 2 && room - n >= MAX_CHAR_BYTES && s.pending.empty()) {
    if (!s.high && !hidden) {
      std::size_t done = 0;
      std::size_t wrote = widen_16_plain(p, left / 2, s.output.utf8, out + n, room - n, &done);
      n += wrote;
      p += 2 * done;
      left -= 2 * done;
      if (left < 2 || room - n < MAX_CHAR_BYTES) break;
    }
    unsigned char *to = hidden ? scratch : out + n;
    std::size_t wrote = 0;
    char32_t u = static_cast<char32_t>(p[0] | p[1] << 8);
    if (s.high) {
      if (u >= 0xDC00 && u <= 0xDFFF) {
        wrote = emit_char(s.output, 0x10000 + ((s.high - 0xD800) << 10) + (u - 0xDC00), false, to);
        s.high = 0;
        p += 2;
        left -= 2;
      } else {
        // The high half stands alone; u is looked at again.
        wrote = emit_char(s.output, s.high, false, to);
        s.high = 0;
      }
    } else {
      p += 2;
      left -= 2;
      if (u < 32) {
        wrote_text(s, out, n);
        s.raw_pos = s.raw_len - left;
        write_control(s, u);
        return n;  // what write_control made is written next
      }
      if (u >= 0xD800 && u <= 0xDBFF) {
        s.high = u;
      } else {
        wrote = emit_char(s.output, u, false, to);
      }
    }
    if (hidden) {
      wrote_text(s, scratch, wrote);
    } else {
      n += wrote;
    }
  }
  s.raw_pos = s.raw_len - left;
  wrote_text(s, out, n);
  return n;
}

// Adds the pieces of a document as runs of stream index, each cut where a
// story begins so that a run lies in one story. Characters behind the last
// story (the final paragraph mark) belong to the last story that has any.
// The CPs of the notes' custom marks in the main text, in order.
std::vector<std::uint64_t> custom_marks(const story_tables &t) {
  std::vector<std::uint64_t> cps;
  for (const note_table *notes : {&t.footnotes, &t.endnotes}) {
    for (const note_entry &n : notes->notes) {
      if (!n.automatic) cps.push_back(n.reference);
    }
  }
  std::sort(cps.begin(), cps.end());
  return cps;
}

void add_runs(text_source &s, std::uint32_t index, const word_text &text, int stories,
              const std::vector<std::uint64_t> &marks = {}) {
  std::uint64_t starts[STORY_COUNT + 1];
  for (unsigned k = 0; k <= STORY_COUNT; ++k) starts[k] = story_start(text.fib, k);
  for (const text_piece &p : text.pieces) {
    std::uint64_t cp = p.cp, done = 0;
    while (done < p.chars) {
      // The story holding cp: the last one that begins at or before it.
      unsigned story = 0;
      for (unsigned k = 1; k < STORY_COUNT; ++k) {
        if (text.fib.story_chars[k] > 0 && cp >= starts[k]) story = k;
      }
      // Where the next story with characters begins.
      std::uint64_t limit = UINT64_MAX;
      for (unsigned k = story + 1; k < STORY_COUNT; ++k) {
        if (text.fib.story_chars[k] > 0 && starts[k] > cp) {
          limit = starts[k];
          break;
        }
      }
      // A run of the main text also ends at the next custom mark.
      auto mark = std::upper_bound(marks.begin(), marks.end(), cp);
      if (story == STORY_MAIN_TEXT && mark != marks.end()) limit = std::min(limit, *mark);
      std::uint64_t take = std::min(p.chars - done, limit - cp);
      std::uint64_t offset = p.offset + (p.wide ? 2 * done : done);
      // Without headers, their runs (and their text boxes') are left out.
      const bool header = story == STORY_HEADERS || story == STORY_HEADER_TEXT_BOXES;
      if (!header || stories != VELLUM_STORIES_NO_HEADERS) {
        const bool custom =
            story == STORY_MAIN_TEXT && std::binary_search(marks.begin(), marks.end(), cp);
        s.runs.push_back({index, p.wide, offset, take, cp, story, custom});
      }
      done += take;
      cp += take;
    }
  }
}

// Embedded documents are read up to this many; their text together up to the
// size of the file.
constexpr std::size_t MAX_EMBEDDED = 10000;

// What the walk over the embedded documents keeps: the directory entries it
// has been to, and each document already read by the places of its streams
// (start and size of WordDocument, 0Table and 1Table), with the runs its text
// became. Documents whose streams lie in the same places read the same text
// from the same stream map.
struct embedded_walk {
  entry_visits visits;
  struct known {
    bool usable;
    std::size_t first_run, end_run;  // its runs in the source, behind its mark
  };
  std::map<std::array<std::uint64_t, 6>, known> documents;
};

// Keeps of map only the extents that the pieces read.
void keep_extents_read(stream_map &map, const std::vector<text_piece> &pieces) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;  // [begin, end) in the stream
  spans.reserve(pieces.size());
  for (const text_piece &p : pieces)
    spans.emplace_back(p.offset, p.offset + (p.wide ? 2 : 1) * p.chars);
  std::sort(spans.begin(), spans.end());
  std::vector<stream_extent> kept;
  const std::vector<stream_extent> &all = map.extents;
  std::size_t e = 0;
  for (std::size_t i = 0; i < spans.size();) {
    // The union of the spans that overlap or touch this one.
    std::uint64_t begin = spans[i].first, end = spans[i].second;
    for (++i; i < spans.size() && spans[i].first <= end; ++i) end = std::max(end, spans[i].second);
    while (e < all.size() && all[e].start + all[e].length <= begin) ++e;
    // The last extent taken may reach into the next span: e stays on it.
    for (std::size_t k = e; k < all.size() && all[k].start < end; e = k++) {
      if (kept.empty() || kept.back().start < all[k].start) kept.push_back(all[k]);
    }
  }
  map.extents = std::move(kept);
  map.extents.shrink_to_fit();
}

// Reads a document's FIB and piece table from the streams of storage (cf null:
// the whole file is a Word 1/2 document), and adds its text to the source's
// runs, behind a paragraph mark when behind_mark is set. What the document
// gives goes to text; false when its text cannot be read by its structure.
// walk, for an embedded document, leaves out the entries it has been to and
// reuses the text of a document read before from the same places.
bool add_document(text_source &s, compound_file *cf, std::uint32_t storage, int stories,
                  bool behind_mark, word_text &text, embedded_walk *walk = nullptr) {
  stream_map main, tables[2];
  word_streams ws;
  ws.source = &s.bytes;
  std::array<std::uint64_t, 6> places{};
  dir_entry data_copy;  // the Data stream's entry (type 0: none)
  if (cf) {
    std::vector<dir_entry> children;
    entry_visits own;
    if (!walk) entry_visits_init(*cf, own);
    storage_children(*cf, storage, walk ? walk->visits : own, children);
    const dir_entry *wd = find_child(children, "WordDocument", ENTRY_STREAM);
    if (const dir_entry *d = find_child(children, "Data", ENTRY_STREAM)) data_copy = *d;
    if (!wd) {
      text.scan_reason = VELLUM_SCAN_NO_WORD_DOCUMENT;
      return false;
    }
    static constexpr const char *TABLE_NAMES[2] = {"0Table", "1Table"};
    const dir_entry *table_entries[2];
    places = {wd->start, wd->size, NO_ENTRY, 0, NO_ENTRY, 0};
    for (int i = 0; i < 2; ++i) {
      table_entries[i] = find_child(children, TABLE_NAMES[i], ENTRY_STREAM);
      if (table_entries[i]) {
        places[2 + 2 * i] = table_entries[i]->start;
        places[3 + 2 * i] = table_entries[i]->size;
      }
    }
    if (walk) {
      auto known = walk->documents.find(places);
      if (known != walk->documents.end()) {
        const embedded_walk::known k = known->second;
        if (k.usable && k.first_run < k.end_run) {
          if (behind_mark) s.runs.push_back({MARK_RUN, false, 0, 1});
          for (std::size_t r = k.first_run; r < k.end_run; ++r) {
            const text_run copy = s.runs[r];  // push_back may move the vector
            s.runs.push_back(copy);
          }
        }
        return k.usable;
      }
    }
    open_stream(*cf, *wd, main);
    for (int i = 0; i < 2; ++i) {
      if (table_entries[i]) {
        open_stream(*cf, *table_entries[i], tables[i]);
        ws.table[i] = &tables[i];
      }
    }
  } else {
    stream_map_whole(main, s.bytes.size);
    ws.compound = false;
  }
  ws.word_document = &main;
  bool usable = read_word_text(ws, stories, text);
  const dir_entry *data_entry = data_copy.type == ENTRY_STREAM ? &data_copy : nullptr;
  if (usable && !walk && !behind_mark && s.streams.empty()) {
    // The main document's paragraph properties are read as its text is
    // written: its streams are kept for that.
    auto structure = std::make_unique<main_structure>();
    main_structure &m = *structure;
    m.word = main;
    m.streams = ws;
    m.streams.word_document = &m.word;
    for (int i = 0; i < 2; ++i) {
      if (ws.table[i]) {
        m.table[i] = tables[i];
        m.streams.table[i] = &m.table[i];
      }
    }
    if (cf && data_entry) {
      open_stream(*cf, *data_entry, m.data);
      m.streams.data = &m.data;
    }
    m.text = text;
    // The FIB's table pointer names one of the copies.
    for (int i = 0; i < 2; ++i) {
      if (ws.table[i] && text.fib.table == ws.table[i]) m.text.fib.table = m.streams.table[i];
    }
    if (text.fib.table == &main) m.text.fib.table = &m.word;
    m.reader = paragraph_reader_open(m.streams, m.text);
    s.structure = std::move(structure);
    // The main document's notes, comments and headers, while its table
    // stream is open.
    read_story_tables(s.bytes, text, s.tables);
    s.have_tables = true;
    for (unsigned k = 0; k <= STORY_COUNT; ++k) s.story_starts[k] = story_start(text.fib, k);
  }
  std::size_t first_run = s.runs.size() + (behind_mark ? 1 : 0);
  if (usable && !text.pieces.empty()) {
    auto index = static_cast<std::uint32_t>(s.streams.size());
    if (behind_mark) s.runs.push_back({MARK_RUN, false, 0, 1});
    // The note tables are the main document's: an embedded one has none.
    const bool own_tables = s.have_tables && s.streams.empty();
    add_runs(s, index, text, stories,
             own_tables ? custom_marks(s.tables) : std::vector<std::uint64_t>{});
    if (walk) keep_extents_read(main, text.pieces);
    s.streams.push_back(std::move(main));
  }
  if (walk) walk->documents[places] = {usable, first_run, std::max(first_run, s.runs.size())};
  return usable;
}

// The embedded documents of the ObjectPool storage, in the directory's name
// order (shorter names first, then by upper-case characters), up to
// MAX_EMBEDDED of them and as many as the file's size in text. When a limit
// leaves documents out, one warning goes to the options' diagnostic sink.
void add_embedded(text_source &s, compound_file &cf, const vellum_options &options) {
  const int stories = options.stories;
  embedded_walk walk;
  entry_visits_init(cf, walk.visits);
  std::vector<dir_entry> children;
  storage_children(cf, 0, walk.visits, children);
  const dir_entry *pool = find_child(children, "ObjectPool", ENTRY_STORAGE);
  if (!pool) return;
  const std::uint32_t pool_index = pool->index;  // children is refilled below
  storage_children(cf, pool_index, walk.visits, children);
  struct named {
    std::u16string key;
    std::uint32_t entry;
  };
  std::vector<named> objects;
  for (const dir_entry &entry : children) {
    if (entry.type != ENTRY_STORAGE) continue;
    std::u16string key(entry.name, entry.name_length);
    for (char16_t &c : key) c = ascii_upper(c);
    objects.push_back({std::move(key), entry.index});
  }
  std::sort(objects.begin(), objects.end(), [](const named &a, const named &b) {
    return a.key.size() != b.key.size() ? a.key.size() < b.key.size() : a.key < b.key;
  });
  const std::uint64_t text_budget = s.bytes.size;
  std::uint64_t text_bytes = 0;
  std::size_t read = 0;
  bool cut = false;
  for (const named &o : objects) {
    const std::size_t runs_before = s.runs.size(), streams_before = s.streams.size();
    word_text text;
    add_document(s, &cf, o.entry, stories, true, text, &walk);  // an unreadable one is left out
    if (text.scan_reason == VELLUM_SCAN_NO_WORD_DOCUMENT) continue;  // not a document
    std::uint64_t bytes = 0;
    for (std::size_t r = runs_before; r < s.runs.size(); ++r) {
      if (s.runs[r].stream != MARK_RUN) bytes += run_bytes(s.runs[r]);
    }
    if (read == MAX_EMBEDDED || bytes > text_budget - text_bytes) {
      s.runs.resize(runs_before);
      s.streams.resize(streams_before);
      cut = true;
      break;
    }
    text_bytes += bytes;
    ++read;
  }
  if (cut) {
    const diagnostic_sink sink{options.diagnostic, options.diagnostic_context};
    report_number(&sink, VELLUM_DIAGNOSTIC_WARNING, "Embedded documents cut at %ld\n",
                  static_cast<long>(read));
  }
}

}  // namespace

text_source *text_source_open(byte_source &bytes, const vellum_options &options,
                              vellum_status &status) {
  status.source = VELLUM_SOURCE_SCAN;
  status.format = VELLUM_FORMAT_NONE;
  // Released on every way out, a failed allocation's exception included.
  struct source_owner {
    text_source *s;
    ~source_owner() { text_source_destroy(s); }
  } owner{new_source(bytes)};
  text_source *s = owner.s;
  compound_file cf;
  word_text text;
  bool usable = false;
  switch (compound_file_open(cf, s->bytes)) {
    case container_result::NOT_COMPOUND: {
      unsigned char id[2];
      bool word2 = false;
      if (byte_source_read(s->bytes, 0, id, 2) == 2) {
        auto ident = static_cast<std::uint16_t>(id[0] | id[1] << 8);
        word2 = is_word2_ident(ident);
      }
      if (word2) {
        usable = add_document(*s, nullptr, 0, options.stories, false, text);
      } else {
        text.scan_reason = VELLUM_SCAN_NOT_WORD;
      }
      break;
    }
    case container_result::BAD:
      text.scan_reason = VELLUM_SCAN_BAD_CONTAINER;
      break;
    case container_result::OK:
      usable = add_document(*s, &cf, 0, options.stories, false, text);
      if (usable && options.embedded) add_embedded(*s, cf, options);
      break;
  }
  if (text.encrypted) {
    status.format = text.format;
    status.outcome = VELLUM_OUTCOME_ENCRYPTED;
    status.scan_reason = VELLUM_SCAN_NOT_USED;
    status.source = VELLUM_SOURCE_STRUCTURE;
    return nullptr;
  }
  if (!usable) {
    status.scan_reason = text.scan_reason;
    return nullptr;
  }
  status.source = VELLUM_SOURCE_STRUCTURE;
  status.format = text.format;
  status.scan_reason = VELLUM_SCAN_NOT_USED;
  // Embedded documents are read in the code page of the document that holds
  // them.
  char_output_init(s->output, options.utf8 != 0, text.code_page);
  status.code_page = s->output.code_page;
  owner.s = nullptr;
  return s;
}

std::size_t text_source_fill(text_source &s, unsigned char *out, std::size_t cap) {
  std::size_t n = 0;
  while (cap - n >= MAX_CHAR_BYTES) {
    if (s.pending_pos < s.pending.size()) {
      std::size_t take = std::min(s.pending.size() - s.pending_pos, cap - n);
      std::copy_n(s.pending.data() + s.pending_pos, take, out + n);
      n += take;
      s.pending_pos += take;
      if (s.pending_pos == s.pending.size()) {
        s.pending.clear();
        s.pending_pos = 0;
      }
      continue;
    }
    if (s.raw_pos == s.raw_len) {
      if (s.run >= s.runs.size()) {
        end_story(s);
        if (s.pending.empty()) break;
        continue;
      }
      if (s.run_done == 0) begin_run(s);
      if (!load(s)) {
        if (s.high) {
          std::size_t wrote = emit_char(s.output, s.high, false, out + n);
          wrote_text(s, out + n, wrote);
          n += wrote;
          s.high = 0;
        }
        ++s.run;
        s.run_done = 0;
        s.raw_before = 0;
        s.props_run = s.tables_run = false;
      }
      continue;
    }
    if (s.runs[s.run].wide) {
      n += fill_16bit(s, out + n, cap - n);
    } else {
      n += fill_8bit(s, out + n, cap - n);
    }
  }
  return n;
}

void text_source_omit_field_results(text_source &s) {
  // A field open now keeps its events, so that its result's end is not lost.
  if (s.fields.empty() && s.fields_beyond == 0) s.field_results = false;
}

source_event *text_source_next_event(text_source &s) {
  if (s.events_taken == s.events_used) return nullptr;
  return &s.events[s.events_taken++];
}

bool text_source_take_event(text_source &s, source_event &event) {
  source_event *next = text_source_next_event(s);
  if (next) event = std::move(*next);
  return next != nullptr;
}

bool text_source_failed(const text_source &source, int *error_number) {
  if (error_number) *error_number = source.bytes.error_number;
  return source.bytes.failed;
}

void text_source_destroy(text_source *source) { delete source; }

}  // namespace vellum
