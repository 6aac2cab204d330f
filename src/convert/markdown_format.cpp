// The Markdown format: CommonMark with GitHub's pipe tables.
//
//   - Every paragraph is one block; a line break inside it is a hard line
//     break (a backslash at the end of the line), line breaks at its end are
//     dropped, and spaces at the start and end of a line are left out (a
//     reader would drop them anyway, and four of them would start code).
//   - Every character that Markdown gives a meaning is escaped with a
//     backslash, so that the text reads back as itself: \ ` * _ [ ] < > | ~ &
//     everywhere, and # + - = and the dot or parenthesis after a number at the
//     start of a line.
//   - A table is a pipe table whose first row is the header row; rows with
//     fewer cells are padded to the column count; a line break in a cell is
//     <br>.
//   - Bulleted lists are "-" items; numbered lists are ordered items that keep
//     the document's numbers; lettered lists are "-" items whose text starts
//     with the letter label. Nested lists are indented to the text of the
//     item they belong to. Two lists that follow each other are kept apart by
//     an empty HTML comment, so that they do not read back as one.
//   - A page break is a thematic break, "* * *", between empty lines.
//   - Field codes are left out. A link is [text](address). A heading is an
//     ATX heading, "#" to "######" (deeper levels as "######"), on one line.
//   - Notes use GitHub's footnotes: "[^1]" at a footnote's mark, "[^e1]" at
//     an endnote's, "[^c1]" at a comment's, and after the main text a
//     definition "[^1]: text" for each (a comment's text after its author),
//     its further blocks indented by four spaces. Text boxes, then each part
//     of the headers and footers, follow under a thematic break "---" and a
//     line naming them.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "escape.h"
#include "formats.h"

namespace vellum::convert {
namespace {

// CommonMark reads at most nine digits as the number of an ordered item.
constexpr std::size_t MAX_ITEM_DIGITS = 9;

class markdown_writer final : public format_writer {
 public:
  explicit markdown_writer(output &out) : out_(out) {}

  void begin_document(std::string_view, bool utf8) override {
    utf8_ = utf8;
    blocks_written_ = 0;
    marker_line_open_ = false;
    list_closed_ = false;
    paragraph_.clear();
    markup_.clear();
    lists_.clear();
    group_ = -1;
    in_note_ = false;
    title_.clear();
  }

  void paragraph(const paragraph_block &p) override {
    heading_ = in_note_ ? 0 : p.heading;
    for (const inline_piece &piece : p.pieces) {
      if (piece.kind == inline_piece::RUN) {
        for_each_part(piece, [&](const run_part &part) {
          if (part.comment >= 0) {
            close_link();
            append_note_key(add_markup(), VELLUM_STORY_COMMENTS, part.comment);
          } else if (part.note >= 0) {
            // A custom mark: the note's reference in front of its text, so
            // that the note is not left without one.
            close_link();
            append_note_key(add_markup(), part.note_story, part.note);
          } else if (part.link) {
            if (!link_ || link_target_ != part.link) {
              close_link();
              link_ = true;
              link_target_ = part.link;
              add_markup() += '[';
            }
            append_token_text(paragraph_, part.text, utf8_);
          } else {
            close_link();
            append_token_text(paragraph_, part.text, utf8_);
          }
        });
      } else if (piece.kind == inline_piece::PAGE_BREAK) {
        // A page break inside a paragraph splits it.
        end_paragraph();
        emit_block("* * *", false);
      } else if (piece.kind == inline_piece::FOOTNOTE_MARK) {
        close_link();
        if (piece.note >= 0) append_note_key(add_markup(), piece.note_story, piece.note);
      }
      // Field codes are left out.
    }
    end_paragraph();
    heading_ = 0;
  }

  void footnote_mark(const inline_piece &mark) override {
    if (mark.note < 0) return;
    append_note_key(add_markup(), mark.note_story, mark.note);
    end_paragraph();
  }

  void begin_story(const story_start &s) override {
    const bool note = s.story == VELLUM_STORY_FOOTNOTES || s.story == VELLUM_STORY_ENDNOTES ||
                      s.story == VELLUM_STORY_COMMENTS;
    if (note) {
      // A note's definition: its blocks as the content of an item whose
      // marker is the key, indented by four spaces.
      std::string key;
      append_note_key(key, s.story, s.note);
      key += ':';
      list_level l{NOTE, 0, key, std::string(), true};
      if (std::string author = clean_author(s.author);
          s.story == VELLUM_STORY_COMMENTS && !author.empty()) {
        l.label = author;
        l.label += ':';
      }
      lists_.push_back(std::move(l));
      list_closed_ = false;
      in_note_ = true;
      return;
    }
    // The break and the name wait for the story's first block.
    if (s.story == VELLUM_STORY_HEADERS) {
      title_.clear();
      append_markdown_line(title_, header_part_name(s), true);
    } else if (group_ != s.story) {
      title_ = "Text boxes";
    }
    group_ = s.story;
  }

  void end_story() override {
    if (group_ == VELLUM_STORY_HEADERS) title_.clear();
    if (!in_note_) return;
    flush_item();
    lists_.pop_back();
    in_note_ = false;
    list_closed_ = false;
  }

  void page_break() override { emit_block("* * *", false); }

  void table(const table_block &t) override {
    cells_.clear();
    cell_ends_.clear();
    row_ends_.clear();
    columns_ = t.columns;
    for (std::size_t r = 0; r < t.row_count(); ++r) {
      for (const table_cell &cell : t.row(r)) {
        append_cell_markdown(cells_, cell);
        cell_ends_.push_back(cells_.size());
      }
      row_ends_.push_back(cell_ends_.size());
    }
    end_table();
  }

  void list_open(const list_start &l) override { open_list(l.kind); }

  void list_close() override {
    flush_item();
    list_closed_ = true;
    closed_indent_ = lists_.back().indent;
    lists_.pop_back();
  }

  void item_open(const item_start &i) override { open_item(i.label); }
  void item_close() override { flush_item(); }

 private:
  enum list_kind { BULLETS, NUMBERS, LETTERS, NOTE };
  struct list_level {
    list_kind kind;
    std::size_t indent;  // column of the items' markers
    std::string marker;  // the current item's marker: "-" or "12."
    std::string label;   // a label kept in the item's text (clean UTF-8)
    bool pending;        // the current item's marker is not written yet
  };

  // The column of the current item's text: behind its marker and one space
  // (four spaces in a note's definition).
  std::size_t content_column() const {
    if (lists_.empty()) return 0;
    const list_level &l = lists_.back();
    if (l.kind == NOTE) return 4;
    return l.indent + l.marker.size() + 1;
  }

  // The key of a note: "^1" for a footnote, "^e1" an endnote, "^c1" a comment.
  static void append_note_key(std::string &out, std::int32_t story, std::int32_t note) {
    out += story == VELLUM_STORY_ENDNOTES ? "[^e" : story == VELLUM_STORY_COMMENTS ? "[^c" : "[^";
    append_number(out, note + 1);
    out += ']';
  }

  // Markup placed at the paragraph text's current end: what is appended to
  // the string returned, until the next markup starts.
  std::string &add_markup() { return markup_.add(paragraph_.size()); }

  void close_link() {
    if (!link_) return;
    link_ = false;
    std::string &end = add_markup();
    end += "](";
    append_markdown_destination(end, link_target_);
    end += ')';
  }

  void open_list(vellum_list_kind kind) {
    flush_item(true);
    std::size_t indent = content_column();
    if (list_closed_ && closed_indent_ == indent) emit_block("<!-- -->", false);
    list_kind k = kind == VELLUM_LIST_ENUMERATE ? NUMBERS
                  : kind == VELLUM_LIST_ALPHA   ? LETTERS
                                                : BULLETS;
    lists_.push_back({k, indent, "-", std::string(), false});
  }

  void open_item(std::string_view label) {
    flush_item();
    list_closed_ = false;
    list_level &l = lists_.back();
    l.marker.assign(1, '-');
    l.label.clear();
    std::string clean;
    append_clean_utf8(clean, label);
    std::string_view kept = trim(clean);
    if (l.kind == NUMBERS) {
      std::string_view number = label_number(kept);
      if (!number.empty() && number.size() <= MAX_ITEM_DIGITS) {
        l.marker.assign(number);
        l.marker += '.';
      } else {
        l.label.assign(kept);
      }
    } else if (l.kind == LETTERS) {
      l.label.assign(kept);
    }
    l.pending = true;
  }

  // An item whose marker is still pending when it ends, or before a nested
  // list, gets what it has: its kept label as its text, or its marker alone.
  // A marker alone before a nested list has the list right on the next line:
  // after an empty line the list would not belong to the item.
  void flush_item(bool block_follows = false) {
    if (lists_.empty() || !lists_.back().pending) return;
    list_level &l = lists_.back();
    if (!l.label.empty()) {
      emit_label();
    } else {
      flush_title();
      separate();
      put_spaces(l.indent);
      out_.put(l.marker);
      out_.put('\n');
      l.pending = false;
      marker_line_open_ = block_follows;
    }
  }

  void emit_label() {
    list_level &l = lists_.back();
    std::string line;
    append_markdown_line(line, l.label, true);
    l.label.clear();
    emit_block(line, true);
  }

  // Writes the paragraph gathered so far, unless it holds nothing but spaces
  // (and no markup).
  void end_paragraph() {
    close_link();
    std::string_view text = paragraph_;
    // Line breaks at the end go, and so does a last line of spaces after
    // one: a hard line break cannot end a paragraph.
    text = text.substr(0, text.find_last_not_of(" \t\n") + 1);
    if (!text.empty() || !markup_.empty()) {
      std::string with_label;
      std::size_t shift = 0;
      if (!lists_.empty() && lists_.back().pending && !lists_.back().label.empty()) {
        with_label = lists_.back().label;
        lists_.back().label.clear();
        with_label += ' ';
        shift = with_label.size();
        with_label += text;
        text = with_label;
      }
      std::string &block = block_;
      block.clear();
      std::size_t next = 0;  // the next markup to place
      std::size_t line_begin = 0;
      for (;;) {
        std::size_t eol = text.find('\n', line_begin);
        std::size_t line_end = eol == std::string_view::npos ? text.size() : eol;
        append_line(block, text, line_begin, line_end, shift, next, eol == std::string_view::npos);
        if (eol == std::string_view::npos) break;
        // A heading is one line; elsewhere a hard line break.
        block += heading_ ? " " : "\\\n";
        line_begin = eol + 1;
      }
      if (heading_) {
        // A heading's closing #s would be read as its end: escape the last.
        if (!block.empty() && block.back() == '#') block.insert(block.size() - 1, "\\");
        block.insert(0, std::string(static_cast<std::size_t>(std::min(heading_, 6)), '#') + ' ');
      }
      emit_block(block, true);
    }
    paragraph_.clear();
    markup_.clear();
  }

  // Appends text[begin, end) as one escaped line without its outer spaces,
  // with the markup that falls in it (offsets in paragraph_, text shifted by
  // shift); the last line takes every markup left.
  void append_line(std::string &out, std::string_view text, std::size_t begin, std::size_t end,
                   std::size_t shift, std::size_t &next, bool last) {
    std::string_view line = text.substr(begin, end - begin);
    std::size_t lead = line.find_first_not_of(" \t");
    if (lead == std::string_view::npos) lead = line.size();
    std::size_t tail = line.find_last_not_of(" \t");
    tail = tail == std::string_view::npos ? lead : tail + 1;
    std::size_t at = begin + lead;  // in text
    const std::size_t stop = begin + tail;
    bool line_start = true;
    while (next < markup_.size()) {
      std::size_t offset = markup_.offset(next) + shift;
      if (!last && offset > end) break;
      std::size_t place = std::clamp(offset, at, stop);
      if (place > at) {
        append_markdown_text(out, text.substr(at, place - at), line_start);
        line_start = false;
        at = place;
      }
      out += markup_.text(next);
      line_start = false;
      ++next;
    }
    if (stop > at) append_markdown_text(out, text.substr(at, stop - at), line_start);
  }

  // Appends a cell's Markdown, its links as [text](address).
  void append_cell_markdown(std::string &out, const table_cell &cell) {
    inline_piece piece = inline_piece::of(inline_piece::RUN, cell.token);
    const vellum_info info = info_of(cell.token);
    piece.spans_known = true;
    piece.span_count = info.span_count;
    piece.spans = info.spans;
    bool links = false;
    if (info.span_count > 0) {
      for_each_part(piece, [&](const run_part &part) { links = links || part.link; });
    }
    if (!links) {
      append_cell_text(out, cell.text());
      return;
    }
    std::string all;
    for_each_part(piece, [&](const run_part &part) {
      std::string clean;
      append_clean_utf8(clean, part.text);
      std::string text;
      std::string_view rest = clean;
      for (;;) {
        std::size_t eol = rest.find('\n');
        append_markdown_text(text, rest.substr(0, eol), false);
        if (eol == std::string_view::npos) break;
        text += "<br>";
        rest.remove_prefix(eol + 1);
      }
      if (part.link && !text.empty()) {
        all += '[';
        all += text;
        all += "](";
        append_markdown_destination(all, part.link);
        all += ')';
      } else {
        all += text;
      }
    });
    while (all.size() >= 4 && all.ends_with("<br>")) all.resize(all.size() - 4);
    out += trim(all);
  }

  void append_cell_text(std::string &cell, std::string_view text) {
    std::string &clean = clean_;
    clean.clear();
    append_clean_utf8(clean, text);
    std::string_view rest = clean;
    while (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
    for (;;) {
      std::size_t eol = rest.find('\n');
      append_markdown_line(cell, rest.substr(0, eol), false);
      if (eol == std::string_view::npos) break;
      cell += "<br>";
      rest.remove_prefix(eol + 1);
    }
  }

  void end_table() {
    // Row r's cells are cell_ends_[first_cell(r), row_ends_[r]).
    auto first_cell = [&](std::size_t r) { return r == 0 ? 0 : row_ends_[r - 1]; };
    std::size_t columns = columns_;
    for (std::size_t r = 0; r < row_ends_.size(); ++r) {
      columns = std::max(columns, row_ends_[r] - first_cell(r));
    }
    if (row_ends_.empty() || columns == 0) return;
    std::string &block = block_;
    block.clear();
    const std::string_view cells = cells_;
    auto put_row = [&](std::size_t r) {
      const std::size_t first = first_cell(r);
      block += '|';
      for (std::size_t i = 0; i < columns; ++i) {
        block += ' ';
        if (first + i < row_ends_[r]) {
          const std::size_t c = first + i;
          const std::size_t begin = c == 0 ? 0 : cell_ends_[c - 1];
          block += cells.substr(begin, cell_ends_[c] - begin);
        }
        block += " |";
      }
      block += '\n';
    };
    put_row(0);
    block += '|';
    for (std::size_t i = 0; i < columns; ++i) block += " --- |";
    block += '\n';
    for (std::size_t r = 1; r < row_ends_.size(); ++r) put_row(r);
    block.pop_back();
    emit_block(block, false);
  }

  // The empty line between blocks; none before the first block, nor after a
  // marker written alone for the block that follows it.
  void separate() {
    if (blocks_written_++ && !marker_line_open_) out_.put('\n');
    marker_line_open_ = false;
  }

  // Writes one block: its lines at the column of the current list's text,
  // the first one after the item's marker when that is still pending.
  void emit_block(std::string_view block, bool paragraph) {
    flush_title();
    // A block other than a paragraph never shares the marker's line.
    if (!paragraph) flush_item(true);
    separate();
    list_closed_ = false;
    for (;;) {
      std::size_t eol = block.find('\n');
      std::string_view line = block.substr(0, eol);
      if (!lists_.empty() && lists_.back().pending) {
        list_level &l = lists_.back();
        put_spaces(l.indent);
        out_.put(l.marker);
        out_.put(' ');
        l.pending = false;
      } else if (!line.empty()) {
        put_spaces(content_column());
      }
      out_.put(line);
      out_.put('\n');
      if (eol == std::string_view::npos) break;
      block.remove_prefix(eol + 1);
    }
  }

  // The break and the name of a held story, before its first block.
  void flush_title() {
    if (title_.empty()) return;
    std::string title = std::move(title_);
    title_.clear();
    std::vector<list_level> lists = std::move(lists_);  // at the left margin
    lists_.clear();
    emit_block("---", false);
    emit_block(title, true);
    lists_ = std::move(lists);
  }

  void put_spaces(std::size_t n) {
    for (; n > 0; --n) out_.put(' ');
  }

  output &out_;
  bool utf8_ = false;  // the stream's texts are UTF-8
  std::size_t blocks_written_ = 0;
  bool marker_line_open_ = false;  // a marker was written alone for the next block
  bool list_closed_ = false;       // a list ended and no block followed yet
  std::size_t closed_indent_ = 0;  // that list's indentation
  std::string paragraph_;          // the paragraph's text, clean UTF-8
  std::string block_;              // the paragraph's Markdown
  paragraph_markup markup_;        // links' brackets and notes' keys, in order
  bool link_ = false;              // a link is open
  std::string link_target_;
  int heading_ = 0;       // the paragraph's heading level
  int group_ = -1;        // the text boxes' or headers' group being written
  std::string title_;     // the name for the next block: text boxes, a part of the headers
  bool in_note_ = false;  // a note's definition is being written
  // The table's escaped cells one after another, where each ends, and for
  // each row the end of its cells.
  std::string cells_;
  std::vector<std::size_t> cell_ends_, row_ends_;
  std::string clean_;  // a cell's text made clean
  std::size_t columns_ = 0;
  std::vector<list_level> lists_;  // the open lists, innermost last
};

}  // namespace

std::unique_ptr<format_writer> make_markdown_writer(output &out) {
  return std::make_unique<markdown_writer>(out);
}

}  // namespace vellum::convert
