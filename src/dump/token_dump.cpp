#include "dump/token_dump.h"

#include <cstdint>
#include <string>

namespace vellum {

namespace {

constexpr const char *LABELS[] = {
#define VELLUM_TOKEN_LABEL(name, code, label) label,
    VELLUM_TOKEN_TYPES(VELLUM_TOKEN_LABEL)
#undef VELLUM_TOKEN_LABEL
};
constexpr std::uint32_t TYPE_COUNT = sizeof(LABELS) / sizeof(LABELS[0]);

}  // namespace

void format_token(std::string &out, const token &t) {
  out += t.end == 0 ? "<" : "</";
  const auto type = static_cast<std::uint32_t>(t.type);
  if (type == TABLE) {
    out += "TABLE ";
    out += std::to_string(t.aux);
    out += " x ";
    out += std::to_string(t.data.number);
    out += ">\n";
    return;
  }
  const char *text = t.data.text ? t.data.text : "";
  if (type == CODE) {
    out += "CODE ";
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
  out += type < TYPE_COUNT ? LABELS[type] : "?";
  out += '>';
  out += text;
  switch (type) {
    case DOCUMENT:
    case FIELD:
    case SPEC:
      break;
    case PARAGRAPH:
      out += "\n\n";
      break;
    default:
      out += '\n';
      break;
  }
}

}  // namespace vellum
