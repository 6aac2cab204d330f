#include "sequencer/equation_merge.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "sequencer/char_class.h"
#include "sequencer/equation_merge_internal.h"
#include "sequencer/token_generator.h"
#include "sequencer/token_stream.h"

namespace vellum {

namespace {

bool is_operator(char c) { return c == '*' || c == '+' || c == '-' || c == '/' || c == '='; }

bool is_equation(const token *t) {
  return t->type == SPEC && t->end == 0 && t->data.text &&
         std::strncmp(t->data.text, "eq ", 3) == 0;
}

[[noreturn]] void merge_out_of_memory() {
  throw fatal_condition{"Malloc read_token::malloc failure (fatal)\n", "equation text", 1};
}

constexpr std::size_t MIN_GROWN = 64;

// The size of a fresh block for a text that needs need bytes and sat in a
// block of capacity bytes: at least twice the old block, and at least
// MIN_GROWN.
std::size_t grown_size(std::size_t capacity, std::size_t need) {
  std::size_t grown = capacity * 2 > need ? capacity * 2 : need;
  return grown < MIN_GROWN ? MIN_GROWN : grown;
}

// The text of an equation while it absorbs runs and fields: a buffer that
// grows geometrically, so that absorbing many pieces costs linear time. The
// token keeps owning a malloc'd NUL-terminated string throughout.
struct growing_text {
  token *owner;
  std::size_t length;
  std::size_t capacity;  // bytes allocated, terminator included

  // A text that move_tail_into gave room to keeps that room; any other text
  // sits in a block of its exact size.
  growing_text(equation_room &room, token *t) : owner(t) {
    if (room.equation == t && room.text == t->data.text) {
      // The note is valid only while it describes the token's text exactly.
      assert(std::strlen(t->data.text) == room.length && room.length < room.capacity);
      length = room.length;
      capacity = room.capacity;
    } else {
      length = std::strlen(t->data.text);
      capacity = length + 1;
    }
    room = equation_room{};
  }

  void append(const char *s, std::size_t n) {
    std::size_t need = length + n + 1;
    if (need > capacity) {
      // A fresh block: a text at its exact size leaves nothing to grow into
      // in place.
      std::size_t grown = grown_size(capacity, need);
      auto *bigger = static_cast<char *>(std::malloc(grown));
      if (!bigger) merge_out_of_memory();
      std::memcpy(bigger, owner->data.text, length);
      std::free(owner->data.text);
      token_set_text(owner, bigger, grown);
      capacity = grown;
    }
    std::memcpy(owner->data.text + length, s, n);
    length += n;
    owner->data.text[length] = '\0';
  }
};

// expr_tail_start for a text of known length n.
std::ptrdiff_t tail_start(const char *t, std::ptrdiff_t n) {
  if (n == 0) return -1;
  std::ptrdiff_t candidate = n - 1;
  std::ptrdiff_t p = n - 1;
  for (;;) {
    while (p >= 0 && is_space_class(t[p])) --p;
    if (p < 0) return 0;
    if (!is_operator(t[p])) return candidate;
    if (--p < 0) return 0;
    while (p >= 0 && is_space_class(t[p])) --p;
    if (p < 0) return 0;
    long depth = 0;  // bounded by the text length
    do {
      if (t[p] == '(')
        --depth;
      else if (t[p] == ')')
        ++depth;
      if (p == 0) return 0;
      --p;
    } while (!is_space_class(t[p]) || depth > 0);
    candidate = p;
  }
}

// A paragraph run ending in an operator expression gives that expression to
// the equation field after it: R becomes R[0, p), E becomes "eq " R[p..] E[3..].
// The new text gets room to grow, since the equation usually absorbs more when
// merge_next takes it up next.
void move_tail_into(equation_room &room, token *para, token *eq) {
  char *r = para->data.text;
  std::ptrdiff_t n = static_cast<std::ptrdiff_t>(std::strlen(r));
  std::ptrdiff_t p = tail_start(r, n);
  if (p >= n - 1) return;
  std::size_t moved = static_cast<std::size_t>(n - p);
  std::size_t rest = std::strlen(eq->data.text) - 3;
  std::size_t need = 3 + moved + rest + 1;
  std::size_t size = grown_size(need, need);
  auto *e = static_cast<char *>(std::malloc(size));
  if (!e) merge_out_of_memory();
  std::memcpy(e, eq->data.text, 3);
  std::memcpy(e + 3, r + p, moved);
  std::memcpy(e + 3 + moved, eq->data.text + 3, rest + 1);
  std::free(eq->data.text);
  token_set_text(eq, e, size);
  room = equation_room{eq, e, need - 1, size};
  r[p] = '\0';  // the run keeps its first p characters
}

}  // namespace

std::ptrdiff_t expr_tail_start(const char *t) {
  return tail_start(t, static_cast<std::ptrdiff_t>(std::strlen(t)));
}

std::ptrdiff_t expr_head_end(const char *t) {
  std::ptrdiff_t r = 0;
  std::ptrdiff_t p = 0;
  for (;;) {
    while (is_space_class(t[p])) ++p;
    if (!is_operator(t[p])) return r;
    ++p;
    while (is_space_class(t[p])) ++p;
    long depth = 0;
    for (;;) {
      char c = t[p];
      if (c == '(')
        ++depth;
      else if (c == ')')
        --depth;
      if (c == '\0') break;
      ++p;
      if (is_space_class(t[p]) && depth <= 0) break;
    }
    r = p;
  }
}

token *merge_next(token_stream &s) {
  token *cur = s.merge.held;
  if (cur) {
    s.merge.held = nullptr;
  } else if (!(cur = generator_next(s))) {
    return nullptr;
  }

  if (cur->type == PARAGRAPH) {
    if (cur->end != 0 || !cur->data.text) return cur;
    token *next = generator_next(s);
    if (!next) return cur;
    assert(!s.merge.held);  // taken at the top of this call
    s.merge.held = next;
    if (is_equation(next)) move_tail_into(s.merge.room, cur, next);
    return cur;
  }
  if (cur->type != SPEC || !is_equation(cur)) return cur;

  // An equation field absorbs what follows it for as long as it can.
  growing_text eq(s.merge.room, cur);
  // The token that stands for the field's end; kept in hand, instead of going
  // back to the head of raw_queue and being fetched again, when the field
  // absorbed a whole run.
  token *close = nullptr;
  for (;;) {
    if (!close && !(close = generator_next(s))) return cur;
    if (!(close->type == SPEC && close->end == 1)) {
      report_number(&s.diagnostics, VELLUM_DIAGNOSTIC_WARNING,
                    "Unexpected value of nntok: type %ld end %ld\n", close->type, close->end);
    }
    std::string_view joined;
    token *after = generator_next(s, &joined);
    if (!joined.empty()) {
      // The next field is an equation as well and joins this one. Its start
      // token would only be released again, so it is never made; the end
      // token that the generator makes for it closes the joined field.
      // The new end token keeps what the old one told (its story, the Word
      // list item its paragraph is), so that the field still closes inside
      // its paragraph's item.
      eq.append(joined.data() + 3, joined.size() - 3);
      token *joined_close = make_string_token(s.records, SPEC, nullptr, 1);
      token_extra_copy(joined_close, close);
      pool_release(s.records, close);
      close = joined_close;
      continue;
    }
    if (!after) {
      push_back_raw_token(s, close);
      return cur;
    }
    if (after->type == PARAGRAPH && after->end != 1 && after->data.text) {
      char *r = after->data.text;
      std::ptrdiff_t q = expr_head_end(r);
      if (q != 0) {
        eq.append(r, static_cast<std::size_t>(q));
        if (r[q] == '\0') {
          // The whole run moved: drop it and look at what follows the field again.
          pool_release(s.records, after);
          continue;
        }
        std::memmove(r, r + q, std::strlen(r + q) + 1);
        token_extra_cut_front(after, static_cast<std::size_t>(q));
      }
    } else if (is_equation(after)) {
      eq.append(after->data.text + 3, std::strlen(after->data.text + 3));
      pool_release(s.records, close);
      pool_release(s.records, after);
      close = nullptr;
      continue;
    }
    push_back_raw_token(s, after);
    push_back_raw_token(s, close);
    return cur;
  }
}

void give_back_held_token(token_stream &s) {
  if (token *held = s.merge.held) {
    s.merge.held = nullptr;
    push_back_raw_token(s, held);
  }
}

}  // namespace vellum
