// The text source: reads a document by its structure (compound file, FIB and
// piece table) and hands the character reader the text of its stories as one
// stream of 8-bit characters, piece after piece in character-position order.
#ifndef VELLUM_SOURCE_TEXT_SOURCE_H
#define VELLUM_SOURCE_TEXT_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/charset.h"
#include "source/byte_source.h"
#include "vellum/vellum.h"

namespace vellum {

// How characters become output bytes.
struct char_output {
  int code_page = 1252;  // the code page of the document's 8-bit text
  // The UTF-8 mode: every character is written as UTF-8. Otherwise 8-bit
  // text goes out as its bytes and 16-bit text as windows-1252.
  bool utf8 = false;
  // UTF-8 mode: the UTF-8 forms of the 8-bit text's bytes in its code page.
  utf8_forms forms = {};
};

// Sets the output's mode and code page (made 1252 when iconv lacks it).
void char_output_init(char_output &output, bool utf8, int code_page);

// The most bytes emit_char writes for one character.
inline constexpr std::size_t MAX_CHAR_BYTES = 4;

// The one mapping from the document's characters to output bytes. c is a
// byte of an 8-bit piece (eight_bit set) or the code point of a 16-bit
// piece's character (a surrogate pair already joined; a lone surrogate as
// itself). Writes 0 to MAX_CHAR_BYTES bytes to out and returns the count.
std::size_t emit_char(const char_output &output, char32_t c, bool eight_bit, unsigned char *out);

struct text_source;
struct document_metadata;

// What the text source tells the reader beyond the characters: an event
// stands at the place of the text where the source wrote an INFO_MARK byte,
// and the reader takes the events in the order of those bytes. The byte is
// written only by this source (a document's own is left out), never by the
// scan.
inline constexpr unsigned char INFO_MARK = 1;

enum source_event_kind : std::uint8_t {
  EVENT_STORY,         // a story begins: value is its story_index
  EVENT_FIELD_RESULT,  // a shown field's result begins: value is its type code
  EVENT_FIELD_END,     // the innermost field result begun ends
  EVENT_NOTE,          // a note's text begins: value its index, name its label, target
                       // a comment's author and initials (has_target)
  EVENT_HEADER,        // a header or footer begins: value its section, value2 its kind
  EVENT_NOTE_REF,      // a note's reference mark: value its index, value2 its story,
                       // name its label
  EVENT_COMMENT_REF,   // a comment's mark: value its index
  EVENT_PARAGRAPH,     // the paragraph that begins here: value its heading level; with
                       // has_target an item of a Word list (value2 its level, name its
                       // label, and the list members)
};

struct source_event {
  source_event_kind kind = EVENT_STORY;
  std::int32_t value = 0;
  std::int32_t value2 = 0;
  std::string name;  // EVENT_FIELD_RESULT: the field's kind in upper case
  // EVENT_FIELD_RESULT: the same name when it is one of the kinds the source
  // knows by their type code (a static text), else null.
  const char *fixed_name = nullptr;
  std::string target;  // EVENT_FIELD_RESULT of a link: its address
  bool has_target = false;
  std::string initials;  // EVENT_NOTE of a comment
  std::uint32_t list_id = 0;
  std::int32_t list_kind = 0;
  std::int32_t list_number = 0;
  std::int32_t list_format = 0;
};

// Hands the reader the event of the next INFO_MARK byte; false when none is
// waiting.
bool text_source_take_event(text_source &source, source_event &event);

// The same in place: the event of the next INFO_MARK byte, whose members the
// reader may move out, valid until the source writes again; null when none is
// waiting.
source_event *text_source_next_event(text_source &source);

// Tells the source that no one asks for the fields' results (their spans):
// it then neither looks up their kinds nor makes their events. The text
// stays the same. Done only while no field is open (before the first fill,
// say); otherwise nothing changes.
void text_source_omit_field_results(text_source &source);

// Reads the structure of the document in bytes, which must outlive the source.
// Returns the source of its text when the document is read by its structure;
// null otherwise, and then status says why (format, scan_reason, or the
// outcome ENCRYPTED).
text_source *text_source_open(byte_source &bytes, const vellum_options &options,
                              vellum_status &status);

// Writes the next bytes of the text to out, at most cap (cap is at least
// MAX_CHAR_BYTES), and returns the count; 0 at the end of the text.
std::size_t text_source_fill(text_source &source, unsigned char *out, std::size_t cap);

// True once a read error has cut the text short; *error_number gets its errno.
bool text_source_failed(const text_source &source, int *error_number);

// Accepts null.
void text_source_destroy(text_source *source);

}  // namespace vellum

#endif
