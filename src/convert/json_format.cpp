// The json format: one JSON object per document, on a line of its own, so
// that the objects of many documents split on newlines:
//
//   {"file":"a.doc","status":"ok","format":"word97","code_page":1252,
//    "metadata":{"title":"Report","pages":3},"warnings":[],
//    "content":[{"type":"paragraph","text":"Hello","heading":1},
//               {"type":"table","rows":[["a","b"]]},
//               {"type":"list","kind":"enumerate","items":[
//                 {"label":"1. ","content":[{"type":"paragraph","text":"One"}]}]},
//               {"type":"page_break"}]}
//
// (on one line). A document that could not be read is {"file":...,"status":...}
// alone. Paragraphs carry their text (runs joined, field codes left out, a
// page break inside one splits it), and where they have them: a heading
// level, the story when it is not the main text, the note, comment or header
// they belong to, links and note marks with their places in the text (in
// Unicode characters). docs/json-schema.json describes every member.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/charset.h"
#include "escape.h"
#include "formats.h"
#include "metadata_render.h"
#include "token_facts.h"

namespace vellum::convert {
namespace {

using namespace std::string_view_literals;

const char *story_name(std::int32_t story) {
  switch (story) {
    case VELLUM_STORY_FOOTNOTES:
      return "footnotes";
    case VELLUM_STORY_HEADERS:
      return "headers";
    case VELLUM_STORY_MACROS:
      return "macros";
    case VELLUM_STORY_COMMENTS:
      return "comments";
    case VELLUM_STORY_ENDNOTES:
      return "endnotes";
    case VELLUM_STORY_TEXT_BOXES:
      return "text_boxes";
    case VELLUM_STORY_HEADER_TEXT_BOXES:
      return "header_text_boxes";
    default:
      return "main";
  }
}

const char *header_kind_name(std::int32_t kind) {
  static const char *const names[] = {"even_header",  "odd_header",   "even_footer", "odd_footer",
                                      "first_header", "first_footer", "separator"};
  return kind >= 0 && kind < 7 ? names[kind] : "other";
}

const char *format_name(int format) {
  switch (format) {
    case VELLUM_FORMAT_WORD97:
      return "word97";
    case VELLUM_FORMAT_WORD6:
      return "word6";
    case VELLUM_FORMAT_WORD2:
      return "word2";
    default:
      return "scan";
  }
}

const char *status_name(int outcome) {
  switch (outcome) {
    case VELLUM_OUTCOME_COMPLETE:
      return "ok";
    case VELLUM_OUTCOME_ENCRYPTED:
      return "encrypted";
    case VELLUM_OUTCOME_OUT_OF_MEMORY:
      return "out of memory";
    default:
      return "read error";
  }
}

// The characters (not bytes) of clean UTF-8 text.
std::size_t characters(std::string_view clean) { return utf8_length(clean.data(), clean.size()); }

// Whether a span of that kind has a place in a paragraph's members: links
// and the marks of notes and comments.
bool marks_place(std::int32_t kind) {
  return kind == VELLUM_SPAN_LINK || kind == VELLUM_SPAN_NOTE_MARK ||
         kind == VELLUM_SPAN_COMMENT_MARK;
}

void append_key(std::string &out, std::string_view key) {
  out += ",\""sv;
  out += key;
  out += "\":"sv;
}

class json_writer final : public format_writer {
 public:
  explicit json_writer(output &out) : out_(out) {}

  void begin_stream(const vellum_token_stream &) override {
    warnings_.clear();
    content_.clear();
    full_.clear();
    levels_.clear();
    top_first_ = true;
  }

  void begin_document(std::string_view, bool utf8) override { utf8_ = utf8; }

  void diagnostic(std::string_view message) override { warnings_.emplace_back(message); }

  void paragraph(const paragraph_block &p) override {
    start_paragraph();
    for (const inline_piece &piece : p.pieces) {
      switch (piece.kind) {
        case inline_piece::RUN:
          if (piece.token->type == VELLUM_TOKEN_ITEM) {
            append_clean_utf8(text_, piece.text());  // a heading's label: no spans, no info
            break;
          }
          if (!first_run_) first_run_ = piece.token;
          add_text(piece);
          break;
        case inline_piece::PAGE_BREAK:
          end_paragraph();
          page_break();
          start_paragraph();
          break;
        case inline_piece::FOOTNOTE_MARK:
          add_text(piece);  // its text is the mark's code: only its spans count
          break;
        case inline_piece::FIELD_CODE:
          break;
      }
    }
    end_paragraph();
  }

  void page_break() override {
    open_slot();
    content_ += "{\"type\":\"page_break\"}"sv;
  }

  void table(const table_block &t) override {
    open_slot();
    content_ += "{\"type\":\"table\""sv;
    if (!t.cells.empty()) append_story(info_without_spans(t.cells.front().token).story);
    content_ += ",\"rows\":["sv;
    std::string clean;
    for (std::size_t r = 0; r < t.row_count(); ++r) {
      if (r > 0) content_ += ',';
      content_ += '[';
      bool first = true;
      for (const table_cell &cell : t.row(r)) {
        if (!first) content_ += ',';
        first = false;
        clean.clear();
        append_token_text(clean, cell.text(), utf8_);
        std::string_view text = clean;
        while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
        append_json_clean_string(content_, text);
      }
      content_ += ']';
    }
    content_ += "]}"sv;
  }

  void list_open(const list_start &l) override {
    open_slot();
    content_ += "{\"type\":\"list\",\"kind\":\""sv;
    content_ += vellum_list_kind_name(l.kind);
    content_ += '"';
    append_story(info_of(l.token).story);
    content_ += ",\"items\":["sv;
    levels_.push_back({true, true});
  }

  void list_close() override {
    close_item();
    if (!levels_.empty() && levels_.back().list) {
      content_ += "]}"sv;
      levels_.pop_back();
    }
  }

  void item_open(const item_start &i) override {
    close_item();
    if (levels_.empty()) return;
    std::string label;
    append_clean_utf8(label, i.label);
    open_item(label);
  }

  void item_close() override { close_item(); }

  void end_document() override {
    while (!levels_.empty()) {
      close_item();
      list_close();
    }
  }

  void end_stream(std::string_view name, const vellum_token_stream &stream,
                  bool had_tokens) override {
    vellum_status status{};
    vellum_token_stream_status(&stream, &status);
    if (!had_tokens) {
      failed_document(name, status_name(status.outcome));
      return;
    }
    std::string head = "{\"file\":";
    append_json_string(head, name);
    head += ",\"status\":\"";
    head += status_name(status.outcome);
    head += "\",\"format\":\"";
    head += format_name(status.format);
    head += "\",\"code_page\":" + std::to_string(status.code_page);
    head += ",\"metadata\":";
    vellum_metadata m{};
    m.size = sizeof m;
    vellum_token_stream_metadata(&stream, &m);
    append_metadata_json(head, m);
    head += ",\"warnings\":[";
    for (std::size_t i = 0; i < warnings_.size(); ++i) {
      if (i > 0) head += ',';
      append_json_string(head, warnings_[i]);
    }
    head += "],\"content\":[";
    out_.put(head);
    for (const std::string &piece : full_) out_.put(piece);
    out_.put(content_);
    out_.put("]}\n");
    content_.clear();
    full_.clear();
  }

  void failed_document(std::string_view name, std::string_view status) override {
    std::string line = "{\"file\":";
    append_json_string(line, name);
    line += ",\"status\":";
    append_json_string(line, status);
    line += "}\n";
    out_.put(line);
  }

 private:
  // An open list (its items array) or an open item (its content array), and
  // whether nothing is in it yet.
  struct level {
    bool list;
    bool first;
  };

  // A link or a note mark of the open paragraph, at byte offsets of its text.
  struct mark {
    std::size_t start;
    std::size_t end;
    const vellum_span *span;
  };

  // Before a block goes into the innermost array: content inside a list but
  // outside its items goes into an item of its own.
  void open_slot() {
    if (content_.size() >= PIECE_SIZE) {
      // A document's content is kept in pieces, so that it is never copied
      // to grow.
      full_.push_back(std::move(content_));
      content_ = std::string();
      content_.reserve(PIECE_SIZE + PIECE_SIZE / 4);
    }
    if (!levels_.empty() && levels_.back().list) open_item("");
    bool &first = levels_.empty() ? top_first_ : levels_.back().first;
    if (!first) content_ += ',';
    first = false;
  }

  void open_item(std::string_view clean_label) {
    level &l = levels_.back();
    if (!l.first) content_ += ',';
    l.first = false;
    content_ += "{\"label\":"sv;
    append_json_clean_string(content_, clean_label);
    content_ += ",\"content\":["sv;
    levels_.push_back({false, true});
  }

  void close_item() {
    if (!levels_.empty() && !levels_.back().list) {
      content_ += "]}"sv;
      levels_.pop_back();
    }
  }

  void append_story(std::int32_t story) {
    if (story == VELLUM_STORY_MAIN) return;
    append_key(content_, "story");
    content_ += '"';
    content_ += story_name(story);
    content_ += '"';
  }

  void start_paragraph() {
    text_.clear();
    marks_.clear();
    first_run_ = nullptr;
  }

  // Appends a token's text to the paragraph (a CODE token's adds nothing),
  // and its links and note marks at their places.
  void add_text(const inline_piece &piece) {
    const vellum_token *t = piece.token;
    vellum_info info{};
    const bool code = t->type == VELLUM_TOKEN_CODE;
    // The token's whole text (a left-out leading space included).
    std::string_view raw = code             ? std::string_view()
                           : piece.measured ? piece.full
                           : t->data.text   ? std::string_view(t->data.text)
                                            : std::string_view();
    if (piece.spans_known) {
      info.span_count = piece.span_count;
      info.spans = piece.spans;
    } else if (has_span_kind(t, marks_place)) {
      info = info_of(t);
    }  // else none of its spans has a place in the paragraph (field results' kinds)
    if (info.span_count == 0) {
      append_token_text(text_, raw, utf8_);
      return;
    }
    // The text is cleaned piece by piece between the places that spans
    // name, so that those places are known in the clean text.
    // A link's or a mark's place in the raw text; false for other spans.
    auto extent = [&](const vellum_span &s, std::size_t &start, std::size_t &end) {
      if (s.kind != VELLUM_SPAN_LINK && s.kind != VELLUM_SPAN_NOTE_MARK &&
          s.kind != VELLUM_SPAN_COMMENT_MARK) {
        return false;
      }
      start = std::min(s.start, raw.size());
      end = s.kind == VELLUM_SPAN_LINK ? std::min(start + s.length, raw.size()) : start;
      return true;
    };
    std::vector<std::size_t> &cuts = cuts_;
    cuts.clear();
    for (std::size_t i = 0; i < info.span_count; ++i) {
      std::size_t start, end;
      if (!extent(info.spans[i], start, end)) continue;
      cuts.push_back(start);
      cuts.push_back(end);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<std::size_t> &clean_at = clean_at_;  // for each cut, its place in text_
    clean_at.clear();
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
      append_token_text(text_, raw.substr(from, cut - from), utf8_);
      clean_at.push_back(text_.size());
      from = cut;
    }
    append_token_text(text_, raw.substr(from), utf8_);
    auto place = [&](std::size_t raw_offset) {
      auto it = std::lower_bound(cuts.begin(), cuts.end(), raw_offset);
      return clean_at[static_cast<std::size_t>(it - cuts.begin())];
    };
    for (std::size_t i = 0; i < info.span_count; ++i) {
      std::size_t start, end;
      if (extent(info.spans[i], start, end))
        marks_.push_back({place(start), place(end), &info.spans[i]});
    }
  }

  void end_paragraph() {
    std::string_view text = text_;
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    if (text.find_first_not_of(" \t\n") == std::string_view::npos) return;
    open_slot();
    std::string &out = content_;
    out += "{\"type\":\"paragraph\",\"text\":"sv;
    append_json_clean_string(out, text);
    const vellum_info info = info_without_spans(first_run_);
    if (info.heading > 0) {
      append_key(out, "heading");
      append_number(out, info.heading);
    }
    append_story(info.story);
    if (info.note >= 0) {
      append_key(out, "note");
      append_number(out, info.note);
    }
    if (info.note_label) {
      append_key(out, "note_label");
      append_clean_json(info.note_label);
    }
    if (info.author) {
      append_key(out, "author");
      append_clean_json(info.author);
    }
    if (info.initials) {
      append_key(out, "initials");
      append_clean_json(info.initials);
    }
    if (info.header_section >= 0) {
      append_key(out, "header");
      out += "{\"section\":"sv;
      append_number(out, info.header_section);
      out += ",\"kind\":\""sv;
      out += header_kind_name(info.header_kind);
      out += "\"}"sv;
    }
    append_marks(text, VELLUM_SPAN_LINK, "links");
    append_marks(text, 0, "notes");
    out += '}';
  }

  // The paragraph's links (kind VELLUM_SPAN_LINK) or its note and comment
  // marks (kind 0), as an array under key; nothing when there are none.
  void append_marks(std::string_view text, std::int32_t kind, const char *key) {
    bool first = true;
    // The characters before a place, counted on from the last place asked
    // for when it lies after it.
    std::size_t counted = 0, counted_characters = 0;
    auto characters_before = [&](std::size_t place) {
      if (place < counted) counted = counted_characters = 0;
      counted_characters += characters(text.substr(counted, place - counted));
      counted = place;
      return counted_characters;
    };
    for (const mark &m : marks_) {
      const bool link = m.span->kind == VELLUM_SPAN_LINK;
      if (link != (kind == VELLUM_SPAN_LINK)) continue;
      if (first) {
        append_key(content_, key);
        content_ += '[';
      } else {
        content_ += ',';
      }
      first = false;
      const std::size_t start = std::min(m.start, text.size());
      const std::size_t end = std::min(m.end, text.size());
      const std::size_t at = characters_before(start);
      if (link) {
        content_ += "{\"start\":"sv;
        append_number(content_, at);
        content_ += ",\"length\":"sv;
        append_number(content_, characters(text.substr(start, end - start)));
        content_ += ",\"text\":"sv;
        append_json_clean_string(content_, text.substr(start, end - start));
        if (m.span->target) {
          append_key(content_, "target");
          append_clean_json(m.span->target);
        }
      } else {
        content_ += "{\"at\":"sv;
        append_number(content_, at);
        content_ += ",\"story\":\""sv;
        content_ +=
            m.span->kind == VELLUM_SPAN_COMMENT_MARK ? "comments" : story_name(m.span->story);
        content_ += '"';
        if (m.span->note >= 0) {
          append_key(content_, "note");
          append_number(content_, m.span->note);
        }
        if (m.span->label) {
          append_key(content_, "label");
          append_clean_json(m.span->label);
        }
      }
      content_ += '}';
    }
    if (!first) content_ += ']';
  }

  void append_clean_json(std::string_view text) {
    clean_.clear();
    append_clean_utf8(clean_, text);
    append_json_clean_string(content_, clean_);
  }

  output &out_;
  bool utf8_ = false;  // the stream's texts are UTF-8
  std::vector<std::string> warnings_;
  // The content array's members so far: pieces of at least PIECE_SIZE
  // bytes, then the piece being written.
  static constexpr std::size_t PIECE_SIZE = std::size_t{64} * 1024;
  std::vector<std::string> full_;
  std::string content_;
  std::vector<level> levels_;
  bool top_first_ = true;
  // The open paragraph: its clean text, its marks, and its first run, whose
  // information stands for the paragraph's.
  std::string text_;
  std::vector<mark> marks_;
  const vellum_token *first_run_ = nullptr;
  std::string clean_;  // a member's text made clean
  // The places in a run's text where spans start or end, and where each
  // falls in text_.
  std::vector<std::size_t> cuts_, clean_at_;
};

}  // namespace

std::unique_ptr<format_writer> make_json_writer(output &out) {
  return std::make_unique<json_writer>(out);
}

}  // namespace vellum::convert
