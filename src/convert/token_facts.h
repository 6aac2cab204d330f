// What the converter reads of a token's extra record directly, without the
// public query: the query makes the public form of a token's spans the first
// time it is asked, which most of the converter's readers of a token never
// look at (a paragraph's story, heading or note; whether a run holds a
// comment's mark).
#ifndef VELLUM_CONVERT_TOKEN_FACTS_H
#define VELLUM_CONVERT_TOKEN_FACTS_H

#include <algorithm>
#include <cstdint>

#include "core/token.h"
#include "vellum/vellum.h"

namespace vellum::convert {

// What the query gives a token without an extra record (other than a LIST
// token, whose kind its text tells).
inline constexpr vellum_info PLAIN_INFO = [] {
  vellum_info info{};
  info.size = sizeof info;
  info.list_kind = -1;
  info.note = -1;
  info.list_level = info.list_number = info.list_format = -1;
  info.header_section = info.header_kind = -1;
  return info;
}();

// Whether the token tells nothing beyond its five fields: its information is
// PLAIN_INFO.
inline bool plain(const vellum_token *t) {
  return !token_extra_of(t) && t->type != VELLUM_TOKEN_LIST;
}

// vellum_token_info of a token other than a LIST token, but for its spans:
// span_count tells how many spans the token has and spans stays null.
inline vellum_info info_without_spans(const vellum_token *t) {
  vellum_info info = PLAIN_INFO;
  const token_extra *e = t ? token_extra_of(t) : nullptr;
  if (!e) return info;
  info.story = e->story;
  info.span_count = e->spans.size();
  info.heading = e->heading;
  info.note = e->note;
  info.note_label = e->has_note_label ? e->note_label.c_str() : nullptr;
  info.list_level = e->list_level;
  info.list_number = e->list_number;
  info.list_format = e->list_format;
  info.author = e->has_author ? e->author.c_str() : nullptr;
  info.initials = e->has_author ? e->initials.c_str() : nullptr;
  info.header_section = e->header_section;
  info.header_kind = e->header_kind;
  return info;
}

// Whether a token's text holds a span whose kind (a vellum_span_kind) meets
// wanted.
template <typename Wanted>
bool has_span_kind(const vellum_token *t, Wanted wanted) {
  const token_extra *e = t ? token_extra_of(t) : nullptr;
  return e && std::any_of(e->spans.begin(), e->spans.end(),
                          [&](const token_span &s) { return wanted(s.kind); });
}

}  // namespace vellum::convert

#endif
