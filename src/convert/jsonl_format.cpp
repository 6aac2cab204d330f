// The JSON Lines format: one JSON object per token, each on a line of its own,
// in the order of the stream, field codes and footnote marks included:
//
//   {"file":"a.doc","type":"PARAGRAPH","tag":"start","text":"Hello"}
//   {"file":"a.doc","type":"TABLE","tag":"start","columns":2,"rows":1}
//   {"file":"a.doc","type":"LIST","tag":"start","list":"enumerate"}
//   {"file":"a.doc","type":"ITEM","tag":"start","label":"1. "}
//   {"file":"a.doc","type":"CODE","tag":"start","code":"page break"}
//
// Every object names its story ("story": "main", "footnotes", "headers",
// "macros", "comments", "endnotes", "text boxes", "header text boxes"); the
// objects of a note have "note" (its index from 0), those of a comment its
// "author", those of the headers story "section" (from 0) and "header" (its
// kind: 0 even header, 1 odd header, 2 even footer, 3 odd footer, 4 first
// header, 5 first footer, 6 a separator), a paragraph's objects that are a heading "heading" (1-9),
// a footnote mark "label" (the mark as shown), "note" and "note_story" (the note it marks), and a
// text holding a field's result "field" (the field's kind, such as "HYPERLINK") and, for a link,
// "target" (its address).
//
// Texts are JSON strings: control characters, the quotation mark and the
// backslash escaped, every byte that is not part of well-formed UTF-8 as
// \ufffd.
#include <string>
#include <string_view>

#include "escape.h"
#include "formats.h"
#include "token_facts.h"

namespace vellum::convert {
namespace {

using namespace std::string_view_literals;

std::string_view type_name(std::int32_t type) {
  switch (type) {
#define VELLUM_TYPE_NAME(name, code, label) \
  case VELLUM_TOKEN_##name:                 \
    return #name;
    VELLUM_TOKEN_TYPES(VELLUM_TYPE_NAME)
#undef VELLUM_TYPE_NAME
    default:
      return "OTHER";
  }
}

std::string_view story_name(std::int32_t story) {
  static constexpr std::string_view NAMES[] = {"main",       "footnotes",        "headers",
                                               "macros",     "comments",         "endnotes",
                                               "text boxes", "header text boxes"};
  return story >= 0 && story < 8 ? NAMES[story] : "main";
}

class jsonl_writer final : public format_writer {
 public:
  explicit jsonl_writer(output &out) : out_(out) {}

  void begin_document(std::string_view name, bool) override {
    file_ = "{\"file\":";
    append_json_string(file_, name);
  }

  bool takes_tokens() const override { return true; }

  void take_token(const vellum_token &t) override {
    // Written in place at the output's end.
    std::string &line = out_.pending();
    line += file_;
    line += ",\"type\":\""sv;
    line += type_name(t.type);
    line += t.end == 0 ? "\",\"tag\":\"start\""sv : "\",\"tag\":\"end\""sv;
    if (plain(&t)) {
      // Main text with nothing more to tell: the common case.
      line += ",\"story\":\"main\""sv;
      append_payload(line, t, PLAIN_INFO);
    } else {
      const vellum_info info = info_of(&t);
      append_story(line, info);
      append_field_and_links(line, info);
      append_payload(line, t, info);
    }
    line += "}\n"sv;
    out_.appended();
  }

 private:
  // The story, note, author, header and heading members.
  static void append_story(std::string &line, const vellum_info &info) {
    line += ",\"story\":\""sv;
    line += story_name(info.story);
    line += '"';
    if (info.note >= 0) {
      line += ",\"note\":"sv;
      append_number(line, info.note);
    }
    if (info.author) {
      line += ",\"author\":"sv;
      append_json_string(line, info.author);
    }
    if (info.header_kind >= 0) {
      line += ",\"section\":"sv;
      append_number(line, info.header_section);
      line += ",\"header\":"sv;
      append_number(line, info.header_kind);
    }
    if (info.heading > 0) {
      line += ",\"heading\":"sv;
      append_number(line, info.heading);
    }
  }

  static void append_field_and_links(std::string &line, const vellum_info &info) {
    // The field whose result the text holds: a link when there is one, else
    // the innermost field.
    const vellum_span *field = nullptr;
    for (std::size_t i = 0; i < info.span_count; ++i) {
      const vellum_span &s = info.spans[i];
      if (s.kind == VELLUM_SPAN_LINK ||
          (s.kind == VELLUM_SPAN_FIELD_RESULT && (!field || field->kind != VELLUM_SPAN_LINK))) {
        field = &s;
      }
    }
    if (field) {
      line += ",\"field\":"sv;
      append_json_string(line, field->field_name);
      if (field->kind == VELLUM_SPAN_LINK && field->target) {
        line += ",\"target\":"sv;
        append_json_string(line, field->target);
      }
    }
    // Every link in the text, with its place (bytes of the text).
    bool any_link = false;
    for (std::size_t i = 0; i < info.span_count; ++i) {
      const vellum_span &s = info.spans[i];
      if (s.kind != VELLUM_SPAN_LINK || !s.target) continue;
      line += any_link ? ",{"sv : ",\"links\":[{"sv;
      any_link = true;
      line += "\"target\":"sv;
      append_json_string(line, s.target);
      line += ",\"start\":"sv;
      append_number(line, s.start);
      line += ",\"length\":"sv;
      append_number(line, s.length);
      line += '}';
    }
    if (any_link) line += "]"sv;
  }

  // What the token holds: a table's size, a list's kind, a label, a code or
  // the text.
  static void append_payload(std::string &line, const vellum_token &t, const vellum_info &info) {
    if (t.dtype == VELLUM_DTYPE_INTEGER) {
      if (t.type == VELLUM_TOKEN_TABLE) {
        line += ",\"columns\":"sv;
        append_number(line, t.aux);
        line += ",\"rows\":"sv;
        append_number(line, t.data.number);
      }
      return;
    }
    if (!t.data.text) return;
    std::string_view text = t.data.text;
    switch (t.type) {
      case VELLUM_TOKEN_LIST:
        line += ",\"list\":"sv;
        append_json_string(line, text);
        break;
      case VELLUM_TOKEN_ITEM:
        line += ",\"label\":"sv;
        append_json_string(line, text);
        break;
      case VELLUM_TOKEN_CODE:
        append_code(line, text, info);
        break;
      default:
        line += ",\"text\":"sv;
        append_json_string(line, text);
        break;
    }
  }

  static void append_code(std::string &line, std::string_view text, const vellum_info &info) {
    line += ",\"code\":"sv;
    if (!text.empty() && text[0] == VELLUM_CODE_PAGE_BREAK) {
      line += "\"page break\""sv;
    } else if (!text.empty() && text[0] == VELLUM_CODE_FOOTNOTE) {
      line += "\"footnote\""sv;
      for (std::size_t i = 0; i < info.span_count; ++i) {
        if (info.spans[i].kind != VELLUM_SPAN_NOTE_MARK) continue;
        line += ",\"note_story\":\""sv;
        line += story_name(info.spans[i].story);
        line += '"';
        break;
      }
      if (info.note_label) {
        line += ",\"label\":"sv;
        append_json_string(line, info.note_label);
      }
    } else {
      append_number(line, text.empty() ? 0 : static_cast<signed char>(text[0]));
    }
  }

  output &out_;
  std::string file_;  // the start of every object: the file's name
};

}  // namespace

std::unique_ptr<format_writer> make_jsonl_writer(output &out) {
  return std::make_unique<jsonl_writer>(out);
}

}  // namespace vellum::convert
