#include "dump/token_dump.h"

#include <cstdint>
#include <cstring>
#include <string>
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

}  // namespace

void format_token(std::string &out, const token &t) {
  const auto type = static_cast<std::uint32_t>(t.type);
  if (type == TABLE) {
    out += t.end == 0 ? "<TABLE " : "</TABLE ";
    out += std::to_string(t.aux);
    out += " x ";
    out += std::to_string(t.data.number);
    out += ">\n";
    return;
  }
  const char *text = t.data.text ? t.data.text : "";
  if (type == CODE) {
    out += t.end == 0 ? "<CODE " : "</CODE ";
    if (text[0] == CODE_PAGE_BREAK) {
      out += "page break";
    } else if (text[0] == CODE_FOOTNOTE) {
      out += "footnote";
    } else {
      out += "unexpected value ";
      out += std::to_string(static_cast<int>(static_cast<signed char>(text[0])));
    }
    out += ">\n";
    return;
  }
  std::string_view open = type < TYPE_COUNT ? (t.end == 0 ? OPEN_TAGS[type] : CLOSE_TAGS[type])
                                            : (t.end == 0 ? "<?>" : "</?>");
  std::string_view end = line_end(type);
  std::size_t length = std::strlen(text);
  out.reserve(out.size() + open.size() + length + end.size());
  out.append(open);
  out.append(text, length);
  out.append(end);
}

}  // namespace vellum
