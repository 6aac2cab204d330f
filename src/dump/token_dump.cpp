#include "dump/token_dump.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vellum {

namespace {

// The opening and closing tag of each type, and what follows a tag's text.
constexpr std::string_view OPEN_TAGS[] = {
#define VELLUM_TOKEN_OPEN(name, code, label) "<" label ">",
    VELLUM_TOKEN_TYPES(VELLUM_TOKEN_OPEN)
#undef VELLUM_TOKEN_OPEN
};
constexpr std::string_view CLOSE_TAGS[] = {
#define VELLUM_TOKEN_CLOSE(name, code, label) "</" label ">",
    VELLUM_TOKEN_TYPES(VELLUM_TOKEN_CLOSE)
#undef VELLUM_TOKEN_CLOSE
};
constexpr std::uint32_t TYPE_COUNT = sizeof(OPEN_TAGS) / sizeof(OPEN_TAGS[0]);

// DOCUMENT, FIELD and SPEC tags run on; a paragraph ends in an empty line;
// every other tag ends its line (TABLE and CODE tags are written apart).
constexpr std::string_view line_end(std::uint32_t type) {
  switch (type) {
    case DOCUMENT:
    case FIELD:
    case SPEC:
      return "";
    case PARAGRAPH:
      return "\n\n";
    default:
      return "\n";
  }
}

// What a tag holds around its text, padded to fixed sizes so that each part
// is copied with one fixed-size move (the output has room behind the tag).
struct tag_frame {
  char open[16] = {};
  std::size_t open_size = 0;
  char end[2] = {};
  std::size_t end_size = 0;
};

constexpr tag_frame make_frame(std::string_view open, std::string_view end) {
  tag_frame f;
  std::copy(open.begin(), open.end(), f.open);
  f.open_size = open.size();
  std::copy(end.begin(), end.end(), f.end);
  f.end_size = end.size();
  return f;
}

// The frames of every type, start and end; the last pair is for a type that
// has no label.
constexpr auto FRAMES = [] {
  std::array<std::array<tag_frame, 2>, TYPE_COUNT + 1> frames{};
  for (std::uint32_t type = 0; type < TYPE_COUNT; ++type) {
    frames[type][0] = make_frame(OPEN_TAGS[type], line_end(type));
    frames[type][1] = make_frame(CLOSE_TAGS[type], line_end(type));
  }
  frames[TYPE_COUNT][0] = make_frame("<?>", line_end(TYPE_COUNT));
  frames[TYPE_COUNT][1] = make_frame("</?>", line_end(TYPE_COUNT));
  return frames;
}();
static_assert(sizeof(tag_frame::open) + sizeof(tag_frame::end) <= TAG_FRAME_MAX);

// Copies piece to p and returns the position after it.
char *put(char *p, std::string_view piece) {
  std::memcpy(p, piece.data(), piece.size());
  return p + piece.size();
}

// A CODE token's text: its first byte says what it marks.
char *put_code(char *p, const token &t, const char *text) {
  p = put(p, t.end == 0 ? "<CODE " : "</CODE ");
  if (text[0] == CODE_PAGE_BREAK) {
    p = put(p, "page break");
  } else if (text[0] == CODE_FOOTNOTE) {
    p = put(p, "footnote");
  } else {
    p = put(p, "unexpected value ");
    p = std::to_chars(p, p + 4, static_cast<int>(static_cast<signed char>(text[0]))).ptr;
  }
  return put(p, ">\n");
}

// A TABLE token's tag carries its two 32-bit counts.
char *put_table(char *p, const token &t) {
  p = put(p, t.end == 0 ? "<TABLE " : "</TABLE ");
  p = std::to_chars(p, p + 11, t.aux).ptr;
  p = put(p, " x ");
  p = std::to_chars(p, p + 11, t.data.number).ptr;
  return put(p, ">\n");
}

const char *text_of(const token &t) { return t.data.text ? t.data.text : ""; }

}  // namespace

std::size_t tag_text_length(const token &t) {
  const auto type = static_cast<std::uint32_t>(t.type);
  if (type == TABLE || type == CODE) return 0;
  return std::strlen(text_of(t));
}

std::size_t write_tag(char *out, const token &t, std::size_t text_length) {
  const auto type = static_cast<std::uint32_t>(t.type);
  if (type == TABLE) return static_cast<std::size_t>(put_table(out, t) - out);
  if (type == CODE) return static_cast<std::size_t>(put_code(out, t, text_of(t)) - out);
  const tag_frame &f = FRAMES[type < TYPE_COUNT ? type : TYPE_COUNT][t.end == 0 ? 0 : 1];
  std::memcpy(out, f.open, sizeof f.open);
  char *p = out + f.open_size;
  std::memcpy(p, text_of(t), text_length);
  p += text_length;
  std::memcpy(p, f.end, sizeof f.end);
  return static_cast<std::size_t>(p + f.end_size - out);
}

void format_token(std::string &out, const token &t) {
  std::size_t length = tag_text_length(t);
  std::size_t at = out.size();
  out.resize(at + length + TAG_FRAME_MAX);
  out.resize(at + write_tag(out.data() + at, t, length));
}

}  // namespace vellum
