// The JSON Lines format: one JSON object per token, each on a line of its own,
// in the order of the stream, field codes and footnote marks included:
//
//   {"file":"a.doc","type":"PARAGRAPH","tag":"start","text":"Hello"}
//   {"file":"a.doc","type":"TABLE","tag":"start","columns":2,"rows":1}
//   {"file":"a.doc","type":"LIST","tag":"start","list":"enumerate"}
//   {"file":"a.doc","type":"ITEM","tag":"start","label":"1. "}
//   {"file":"a.doc","type":"CODE","tag":"start","code":"page break"}
//
// Texts are JSON strings: control characters, the quotation mark and the
// backslash escaped, every byte that is not part of well-formed UTF-8 as
// \ufffd.
#include <string>
#include <string_view>

#include "formats.h"

namespace vellum_convert {
namespace {

const char *type_name(std::int32_t type) {
  switch (type) {
#define VELLUM_TYPE_NAME(name, code, label) \
  case vellum::name:                        \
    return #name;
    VELLUM_TOKEN_TYPES(VELLUM_TYPE_NAME)
#undef VELLUM_TYPE_NAME
    default:
      return "OTHER";
  }
}

// Appends text as a JSON string, quotation marks included.
void append_json_string(std::string &out, std::string_view text) {
  static const char HEX[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      std::size_t length = utf8_sequence_length(text.substr(i));
      if (length == 0) {
        out += "\\ufffd";
        ++i;
      } else {
        out.append(text, i, length);
        i += length;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out += HEX[c >> 4];
          out += HEX[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
        break;
    }
    ++i;
  }
  out += '"';
}

class jsonl_writer final : public format_writer {
 public:
  explicit jsonl_writer(output &out) : out_(out) {}

  void begin_document(std::string_view name) override {
    file_ = "{\"file\":";
    append_json_string(file_, name);
  }

  void take(const vellum::token &t) override {
    std::string &line = line_;
    line = file_;
    line += ",\"type\":\"";
    line += type_name(t.type);
    line += t.end == 0 ? "\",\"tag\":\"start\"" : "\",\"tag\":\"end\"";
    if (t.dtype == vellum::DTYPE_INTEGER) {
      if (t.type == vellum::TABLE) {
        line += ",\"columns\":" + std::to_string(t.aux);
        line += ",\"rows\":" + std::to_string(t.data.number);
      }
    } else if (t.data.text) {
      std::string_view text = t.data.text;
      switch (t.type) {
        case vellum::LIST:
          line += ",\"list\":";
          append_json_string(line, text);
          break;
        case vellum::ITEM:
          line += ",\"label\":";
          append_json_string(line, text);
          break;
        case vellum::CODE:
          line += ",\"code\":";
          if (!text.empty() && text[0] == vellum::CODE_PAGE_BREAK) {
            line += "\"page break\"";
          } else if (!text.empty() && text[0] == vellum::CODE_FOOTNOTE) {
            line += "\"footnote\"";
          } else {
            line += std::to_string(text.empty() ? 0 : static_cast<signed char>(text[0]));
          }
          break;
        default:
          line += ",\"text\":";
          append_json_string(line, text);
          break;
      }
    }
    line += "}\n";
    out_.put(line);
  }

  void end_document() override {}

 private:
  output &out_;
  std::string file_;  // the start of every object: the file's name
  std::string line_;
};

}  // namespace

std::unique_ptr<format_writer> make_jsonl_writer(output &out) {
  return std::make_unique<jsonl_writer>(out);
}

}  // namespace vellum_convert
