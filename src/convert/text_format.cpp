// The text format:
//
//   - Every paragraph is one block: its runs joined, a line break inside it
//     kept as a line end, line breaks at its very end dropped. Paragraphs that
//     hold nothing but spaces are left out.
//   - A table is one block with one line per row and the cells of a row
//     separated by tabs; a line break inside a cell becomes a space. Rows
//     without any text are left out.
//   - A list item is a block that starts with the item's label (a bullet for
//     a bulleted list), followed by a space. A list is indented by two spaces,
//     a nested list as far as the text of the item it belongs to, and every
//     further line of an item is aligned under the text after the label.
//   - Blocks are separated by one empty line.
//   - Field codes are left out; a note's mark is its label in brackets,
//     "[1]", a comment's mark "[c1]".
//   - After the main text come the notes, each group under a line of its
//     own: "Footnotes", "Endnotes", "Comments" (each note's first block
//     starts with its mark, a comment's with its author too), then "Text
//     boxes" and "Headers and footers" (each part under its name).
//   - A page break is a form feed: where it stands inside a paragraph, and at
//     the start of the next block (before its indentation) between blocks.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "formats.h"
#include "output.h"
#include "token_facts.h"

namespace vellum::convert {
namespace {

constexpr std::string_view BULLET = "\xE2\x80\xA2";  // U+2022

class text_writer final : public format_writer {
 public:
  explicit text_writer(output &out) : out_(out) {}

  // A field's result is plain text here.
  bool shows_field_results() const override { return false; }

  void begin_document(std::string_view, bool utf8) override {
    utf8_ = utf8;
    blocks_written_ = 0;
    paragraph_.clear();
    page_breaks_.clear();
    lists_.clear();
    group_ = -1;
    prefix_.clear();
    titles_.clear();
  }

  void begin_story(const story_start &s) override {
    // The titles wait for the story's first block: empty stories get none.
    if (group_ != s.story) {
      group_ = s.story;
      titles_ = story_group_title(s.story);
    }
    prefix_.clear();
    if (s.story == VELLUM_STORY_HEADERS) {
      if (!titles_.empty()) titles_ += '\0';
      titles_ += header_part_name(s) + ":";
    } else if (s.story == VELLUM_STORY_COMMENTS) {
      prefix_ = "[c" + std::to_string(s.note + 1) + "] ";
      if (std::string author = clean_author(s.author); !author.empty()) {
        prefix_ += author;
        prefix_ += ": ";
      }
    } else if (s.note >= 0 && !s.label.empty()) {
      // A note with a custom mark starts with it already.
      prefix_ = "[";
      append_clean_utf8(prefix_, s.label);
      prefix_ += "] ";
    }
  }

  void end_story() override {
    flush_prefix();
    // A group's title stays for its next story; a part's name goes.
    if (group_ == VELLUM_STORY_HEADERS) titles_.clear();
  }

  void footnote_mark(const inline_piece &mark) override {
    if (mark.note < 0) return;
    paragraph_.clear();
    append_mark(paragraph_, mark);
    end_paragraph();
  }

  void paragraph(const paragraph_block &p) override {
    for (const inline_piece &piece : p.pieces) {
      if (piece.kind == inline_piece::RUN && !has_comment_mark(piece)) {
        // Plain text shows links as their text: only a comment's mark
        // breaks a run.
        append_token_text(paragraph_, piece.text(), utf8_);
      } else if (piece.kind == inline_piece::RUN) {
        for_each_part(piece, [&](const run_part &part) {
          if (part.comment >= 0) {
            paragraph_ += "[c" + std::to_string(part.comment + 1) + "]";
          } else {
            append_token_text(paragraph_, part.text, utf8_);  // line breaks stay line ends
          }
        });
      } else if (piece.kind == inline_piece::PAGE_BREAK) {
        paragraph_ += '\f';
      } else if (piece.kind == inline_piece::FOOTNOTE_MARK) {
        append_mark(paragraph_, piece);
      }
      // Field codes are left out.
    }
    end_paragraph();
  }

  // Between blocks a page break waits for the next one.
  void page_break() override { page_breaks_ += '\f'; }

  void table(const table_block &t) override {
    flush_prefix();
    rows_.clear();
    for (std::size_t r = 0; r < t.row_count(); ++r) {
      std::size_t row_start = rows_.size();
      bool first_cell = true;
      for (const table_cell &cell : t.row(r)) {
        if (!first_cell) rows_ += '\t';
        first_cell = false;
        append_text(rows_, cell.text(), ' ');
      }
      if (rows_.find_first_not_of(" \t", row_start) == std::string::npos) {
        rows_.resize(row_start);  // a row without text
      } else {
        rows_ += '\n';
      }
    }
    if (!rows_.empty()) emit_block(rows_);
  }

  void list_open(const list_start &l) override {
    flush_prefix();
    open_list(l.kind == VELLUM_LIST_ITEMIZE);
  }

  void list_close() override {
    flush_label();
    lists_.pop_back();
  }

  void item_open(const item_start &i) override { open_item(i.label); }
  void item_close() override { flush_label(); }

  void end_document() override {
    flush_label();
    if (!page_breaks_.empty()) emit_block("");
  }

 private:
  struct list_level {
    bool bulleted;            // the labels are bullets
    std::size_t indent;       // column of the items' labels
    std::size_t text_column;  // column of the current item's text
    std::string label;        // the current item's label, with its space
    bool label_pending;       // the label is not written yet
  };

  // Whether a run's spans hold a comment's mark.
  static bool has_comment_mark(const inline_piece &p) {
    if (!p.spans_known) {
      return has_span_kind(p.token,
                           [](std::int32_t kind) { return kind == VELLUM_SPAN_COMMENT_MARK; });
    }
    return std::any_of(p.spans, p.spans + p.span_count,
                       [](const vellum_span &s) { return s.kind == VELLUM_SPAN_COMMENT_MARK; });
  }

  // Appends a token's text as clean UTF-8, with line_end for each line break.
  static void append_text(std::string &out, std::string_view text, char line_end) {
    for (;;) {
      std::size_t eol = text.find('\n');
      append_clean_utf8(out, text.substr(0, eol));
      if (eol == std::string_view::npos) break;
      out += line_end;
      text.remove_prefix(eol + 1);
    }
  }

  // The columns of a label: the label's characters, not its bytes.
  static std::size_t width(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
  }

  void open_list(bool bulleted) {
    flush_label();
    std::size_t indent = lists_.empty() ? 2 : lists_.back().text_column;
    lists_.push_back({bulleted, indent, indent, std::string(), false});
  }

  void open_item(std::string_view label) {
    list_level &l = lists_.back();
    flush_label();
    l.label.clear();
    if (l.bulleted) {
      l.label = BULLET;
    } else {
      append_text(l.label, label, ' ');
    }
    if (!l.label.empty() && l.label.back() != ' ') l.label += ' ';
    l.text_column = l.indent + width(l.label);
    l.label_pending = !l.label.empty();
  }

  // An item whose label has not been written yet gets a line of its own.
  void flush_label() {
    if (!lists_.empty() && lists_.back().label_pending) emit_block("");
  }

  void end_paragraph() {
    while (!paragraph_.empty() && paragraph_.back() == '\n') paragraph_.pop_back();
    if (paragraph_.find_first_not_of(" \n") != std::string::npos) {
      if (!prefix_.empty()) {
        paragraph_.insert(0, prefix_);
        prefix_.clear();
      }
      emit_block(paragraph_);
    }
    paragraph_.clear();
  }

  // A note's mark that no paragraph took (the note starts with a table or a
  // list, or holds nothing) stands alone.
  void flush_prefix() {
    if (prefix_.empty()) return;
    std::string mark = std::move(prefix_);
    prefix_.clear();
    while (!mark.empty() && mark.back() == ' ') mark.pop_back();
    emit_block(mark);
  }

  // A footnote or endnote mark: its label in brackets. Custom marks (the
  // text before them) and marks the stream does not tell about add nothing.
  static void append_mark(std::string &out, const inline_piece &mark) {
    if (mark.note < 0 || mark.label.empty()) return;
    out += '[';
    append_clean_utf8(out, mark.label);
    out += ']';
  }

  // Writes one block: its lines with the indentation of the current list
  // level, preceded by an empty line unless it is the first block, and by the
  // page breaks that came before it.
  void emit_block(std::string_view block) {
    if (!titles_.empty()) {
      std::string titles = std::move(titles_);
      titles_.clear();
      std::string_view rest = titles;
      for (std::size_t end; (end = rest.find('\0')) != std::string_view::npos;
           rest.remove_prefix(end + 1)) {
        emit_block(rest.substr(0, end));
      }
      emit_block(rest);
    }
    if (blocks_written_++) out_.put('\n');
    if (!block.empty() && block.back() == '\n') block.remove_suffix(1);
    out_.put(page_breaks_);
    page_breaks_.clear();
    if (lists_.empty()) {
      // Outside lists every line goes out as it is.
      out_.put(block);
      out_.put('\n');
      return;
    }
    std::size_t eol = block.find('\n');
    write_line(block.substr(0, eol));
    while (eol != std::string_view::npos) {
      block.remove_prefix(eol + 1);
      eol = block.find('\n');
      write_line(block.substr(0, eol));
    }
  }

  void write_line(std::string_view line) {
    // Form feeds at the start of a line stand before its indentation.
    std::size_t feeds = line.find_first_not_of('\f');
    if (feeds == std::string_view::npos) feeds = line.size();
    out_.put(line.substr(0, feeds));
    line.remove_prefix(feeds);
    if (!lists_.empty()) {
      list_level &l = lists_.back();
      if (l.label_pending) {
        l.label_pending = false;
        std::string_view label = l.label;
        // No trailing space on a line that holds nothing but the label.
        if (line.empty()) label = label.substr(0, label.find_last_not_of(' ') + 1);
        put_spaces(l.indent);
        out_.put(label);
      } else if (!line.empty()) {
        put_spaces(l.text_column);
      }
    }
    out_.put(line);
    out_.put('\n');
  }

  void put_spaces(std::size_t n) {
    for (; n > 0; --n) out_.put(' ');
  }

  output &out_;
  bool utf8_ = true;  // the stream's texts are UTF-8
  std::size_t blocks_written_ = 0;
  std::string paragraph_;          // the runs of the paragraph being written
  std::string page_breaks_;        // form feeds for the start of the next block
  std::string rows_;               // the rows of the table being written, one line each
  std::vector<list_level> lists_;  // the open lists, innermost last
  int group_ = -1;                 // the story of the held stories' group being written
  std::string prefix_;             // a note's mark for the start of its first block
  std::string titles_;             // titles for the next block (group, part), apart by NULs
};

}  // namespace

std::unique_ptr<format_writer> make_text_writer(output &out) {
  return std::make_unique<text_writer>(out);
}

}  // namespace vellum::convert
