#include "sequencer/list_recognition.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "core/text_block.h"
#include "sequencer/char_class.h"

namespace vellum {

namespace {

// The number the text starts with (saturating at the 32-bit maximum) and the
// length of its run of digits; -1 and 0 when it starts with no digit.
struct leading_number {
  std::int64_t value = -1;
  std::size_t digits = 0;
};

leading_number number_of(const char *t) {
  leading_number n;
  if (!is_digit_class(t[0])) return n;
  constexpr std::int64_t limit = std::numeric_limits<std::int32_t>::max();
  n.value = 0;
  while (is_digit_class(t[n.digits])) {
    n.value = n.value * 10 + (t[n.digits] - '0');
    if (n.value > limit) n.value = limit;
    ++n.digits;
  }
  return n;
}

void count_up(std::int64_t &n) {
  if (n < std::numeric_limits<std::int64_t>::max()) ++n;
}

// Moves the spans of a paragraph's extra record behind the n bytes put in
// front of its text.
void shift_spans(token *t, std::size_t n) {
  token_extra *e = token_extra_of(t);
  if (!e) return;
  for (token_span &s : e->spans) s.start += n;
  e->view.clear();
}

}  // namespace

bool opens_list(const char *t, bool utf8, list_rules *opened) {
  list_rules l;
  if (number_of(t).value == 1) {
    l.kind = LIST_ENUMERATE;
  } else if ((t[0] == 'a' || t[0] == 'A') && is_space_class(t[1] == '.' ? t[2] : t[1])) {
    l.kind = LIST_ALPHA;
    l.last_label = t[0] - 1;
  } else if (first_char(t, utf8).code == BULLET_CHAR) {
    l.kind = LIST_ITEMIZE;
    l.last_label = BULLET_CHAR;
  } else {
    return false;
  }
  *opened = l;
  return true;
}

// Labels compare on the first character's windows-1252 value in both modes; a
// character outside the code page (-1) continues no list.
bool continues_list(const list_rules &l, const char *text, bool utf8) {
  switch (l.kind) {
    case LIST_ENUMERATE:
      return number_of(text).value == l.last_label + 1;
    case LIST_ITEMIZE:
      return first_char(text, utf8).code == l.last_label;
    default:
      return first_char(text, utf8).code == l.last_label + 1;
  }
}

item_parts split_item(std::int32_t kind, const char *t, bool utf8) {
  item_parts parts{std::string_view(), t};
  switch (kind) {
    case LIST_ENUMERATE: {
      std::size_t p = number_of(t).digits;
      if (t[p] == '.') ++p;
      while (is_space_class(t[p])) ++p;
      parts.label = std::string_view(t, p);
      parts.item_text = t + p;
      break;
    }
    case LIST_ITEMIZE: {
      static constexpr char bullet[] = {static_cast<char>(BULLET_CHAR), '\0'};
      parts.label = utf8 ? std::string_view(BULLET_UTF8) : std::string_view(bullet, 1);
      const char *p = t + first_char(t, utf8).bytes;
      while (is_space_class(*p)) ++p;
      parts.item_text = p;
      break;
    }
    default: {
      std::size_t letter = first_char(t, utf8).bytes;
      parts.label = std::string_view(t, t[letter] == '.' ? letter + 1 : letter);
      const char *p = t;
      while (*p && !is_space_class(*p)) ++p;
      while (is_space_class(*p)) ++p;
      parts.item_text = p;
      break;
    }
  }
  return parts;
}

void count_item(list_rules &l, const char *text, bool utf8) {
  if (l.kind == LIST_ALPHA) l.last_label = first_char(text, utf8).code;
  if (l.kind == LIST_ENUMERATE) ++l.last_label;
  l.plain_count = 0;
  l.plain_chars = 0;
  count_up(l.items);
}

bool count_plain(list_rules &l, const char *text, bool utf8) {
  count_up(l.plain_count);
  if (l.plain_chars <= PLAIN_TEXT_LIMIT)
    l.plain_chars += static_cast<std::int64_t>(text_chars(text, utf8));
  return l.plain_count <= PLAIN_PARAGRAPH_LIMIT && l.plain_chars <= PLAIN_TEXT_LIMIT;
}

void merge_items(token_queue &dest, token_queue &list_queue, const diagnostic_sink *sink) {
  tblock work;
  work.report_to(sink);
  bool label_pending = false;
  while (token *t = queue_pop(list_queue)) {
    if (t->type == LIST || (t->type == ITEM && t->end != 0)) {
      token_release(t);
    } else if (t->type == ITEM) {
      const char *label = t->data.text ? t->data.text : "";
      work.add_string(label, static_cast<std::ptrdiff_t>(std::strlen(label)));
      work.add_char(' ');
      label_pending = true;
      token_release(t);
    } else if (t->type == PARAGRAPH && t->end == 0 && label_pending) {
      // The item's token takes the label and its text: its extra record
      // stays with it, the spans moved behind the label. A text whose copy
      // cannot be allocated leaves the token without text.
      token_ptr item(t);
      const std::size_t prefix = work.size();
      const char *text = t->data.text ? t->data.text : "";
      work.add_string(text, static_cast<std::ptrdiff_t>(std::strlen(text)));
      const char *joined = static_cast<const char *>(work);
      char *copy = joined ? strdup(joined) : nullptr;
      std::free(t->data.text);
      token_set_text(t, copy, 0);
      queue_append(dest, item.release());
      shift_spans(t, prefix);
      work.clear();
      label_pending = false;
    } else {
      queue_append(dest, t);
    }
  }
}

}  // namespace vellum
