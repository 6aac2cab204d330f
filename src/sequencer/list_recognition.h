// List recognition: labelled paragraphs become bulleted (the bullet U+2022,
// byte 0x95 of windows-1252), numbered and lettered lists with items; open
// lists form a stack. Labels are compared on a character's windows-1252 value
// in both modes of the stream, and lengths count characters.
#ifndef VELLUM_SEQUENCER_LIST_RECOGNITION_H
#define VELLUM_SEQUENCER_LIST_RECOGNITION_H

#include <cstdint>

#include "core/token.h"

namespace vellum {

struct token_stream;

inline constexpr unsigned char BULLET_CHAR = 0x95;
inline constexpr const char *BULLET_UTF8 = "\xE2\x80\xA2";
inline constexpr std::int64_t PLAIN_PARAGRAPH_LIMIT = 4;
inline constexpr std::int64_t PLAIN_TEXT_LIMIT = 1024;

// One open list.
struct list_level {
  list_level *outer = nullptr;  // the enclosing list
  std::int32_t kind = LIST_ITEMIZE;
  std::int64_t plain_count = 0;  // plain paragraphs since the last item
  std::int64_t plain_chars = 0;  // their total length (stops growing past the limit)
  std::int64_t items = 0;        // items made so far
  // enumerate: number of the last item; listalpha: windows-1252 code of the
  // last letter; itemize: the bullet byte.
  std::int64_t last_label = 0;
  token_queue *queue = nullptr;  // tokens held back for this list
  // A nested list opened inside this one, which handed out its LIST start and
  // first item; such a list is closed, never dissolved.
  bool handed_out = false;

  ~list_level() { delete queue; }
};

// List recognition's state: the stack of open lists and the replay queue.
struct list_state {
  list_level *innermost = nullptr;  // the innermost open list
  // Tokens that recognition gave back, to be processed again before anything
  // further is read; null when there are none.
  token_queue *replay = nullptr;

  list_state() = default;
  list_state(const list_state &) = delete;
  list_state &operator=(const list_state &) = delete;
  ~list_state();
};

// Hands the text of a PARAGRAPH start token to recognition. Returns the text
// when the paragraph goes on unchanged, null when recognition took it (into a
// list queue, out_queue or the replay queue). The text stays the caller's.
//
// When source is given, *source is the PARAGRAPH start token whose text this
// is: the PARAGRAPH start token that recognition queues for the paragraph is
// then that token itself, its text shortened in place to the item text, and
// *source is set to null. Otherwise *source stays the caller's.
const char *recognise_list(token_stream &s, const char *text, token **source = nullptr);

// The next token to process again, from the replay queue; null when there is
// none. The caller owns it.
token *take_replayed_token(token_stream &s);

// The queue of the innermost open list, which holds back the tokens that
// arrive while it is open; null when no list is open.
token_queue *innermost_list_queue(token_stream &s);

// At the end of input: closes every open list, innermost first, handing out
// what it held back with its ITEM and LIST ends.
void close_open_lists(token_stream &s);

}  // namespace vellum

#endif
