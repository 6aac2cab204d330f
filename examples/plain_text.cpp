// plain_text DOCUMENT: prints the text of a document as plain text.
//
// A small converter that uses nothing but the public vellum API. What it
// prints:
//
//   - Every paragraph is one block: its runs joined as they come, a line break
//     inside it kept as a line end, line breaks at its very end dropped.
//     Paragraphs that hold nothing but spaces are left out.
//   - A table is one block with one line per row and the cells of a row
//     separated by tabs; a line break inside a cell becomes a space. Rows
//     without any text are left out.
//   - A list item is a paragraph block that starts with the item's label
//     (followed by a space when the label does not end in one). A list is
//     indented by two spaces, a nested list as far as the text of the item it
//     belongs to, and every further line of an item is aligned under the text
//     after the label.
//   - Blocks are separated by one empty line.
//   - Field codes are left out, together with the field results that they
//     carry.
//   - A page break is written as a form feed: where it stands inside a
//     paragraph, and at the start of the next block (before its indentation)
//     when it stands between blocks.
//   - A footnote mark is left out: the footnote's text does not come with
//     it, so a marker would point nowhere.
//
// The converter asks the stream for UTF-8 texts and writes UTF-8, whatever
// the document's character set, except for U+007F, which marks a place where
// the reader skipped binary data and is left out. Indentation counts
// characters.
//
// Errors are those of vellum-dump, with the same messages (the usage line
// names plain_text), and all end with status 1: no argument, a document that
// cannot be opened or is a directory, a read error (reported after the text
// read up to it), and a failed write to standard output.
#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "vellum/vellum.h"

namespace {

class text_writer {
 public:
  explicit text_writer(std::FILE *out) : out_(out) {}

  // Handles one token of the stream.
  void take(const vellum::token &t) {
    const bool start = t.end == 0;
    const char *text = t.dtype == vellum::DTYPE_STRING && t.data.text ? t.data.text : "";
    switch (t.type) {
      case vellum::PARAGRAPH:
        if (start) {
          paragraph_open_ = true;
          append_text(paragraph_, text, '\n');
        } else {
          end_paragraph();
        }
        break;
      case vellum::CODE:
        // Between blocks a page break waits for the next one.
        if (start && text[0] == vellum::CODE_PAGE_BREAK) {
          (paragraph_open_ ? paragraph_ : page_breaks_) += '\f';
        }
        break;
      case vellum::TABLE:
        end_paragraph();
        if (!start) {
          if (!rows_.empty()) emit_block(rows_);
          rows_.clear();
        }
        break;
      case vellum::ROW:
        if (start) {
          row_start_ = rows_.size();
          first_cell_ = true;
        } else if (rows_.find_first_not_of(" \t", row_start_) == std::string::npos) {
          rows_.resize(row_start_);  // a row without text
        } else {
          rows_ += '\n';
        }
        break;
      case vellum::FIELD:  // a table cell
        if (start) {
          if (!first_cell_) rows_ += '\t';
          first_cell_ = false;
          append_text(rows_, text, ' ');
        }
        break;
      case vellum::LIST:
        end_paragraph();
        if (start) {
          open_list();
        } else if (!lists_.empty()) {
          flush_label();
          lists_.pop_back();
        }
        break;
      case vellum::ITEM:
        end_paragraph();
        if (start) {
          open_item(text);
        } else {
          flush_label();
        }
        break;
      case vellum::DOCUMENT:
        if (!start) end_paragraph();
        break;
      default:  // SPEC (field codes) and anything else: left out
        break;
    }
  }

  // Writes what is still pending and flushes. False when a write failed.
  bool finish() {
    end_paragraph();
    flush_label();
    if (!page_breaks_.empty()) emit_block("");
    send();
    if (!failed_ && std::fflush(out_) != 0) failed_ = true;
    return !failed_;
  }

  bool failed() const { return failed_; }

 private:
  struct list_level {
    std::size_t indent;       // column of the items' labels
    std::size_t text_column;  // column of the current item's text
    std::string label;        // the current item's label, with its space
    bool label_pending;       // the label is not written yet
  };

  // The number of characters of a UTF-8 text: its bytes other than
  // continuation bytes.
  static std::size_t characters(std::string_view text) {
    std::size_t n = 0;
    for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
  }

  // Appends a token's text, with line_end in place of each line break.
  static void append_text(std::string &out, const char *text, char line_end) {
    while (*text) {
      std::size_t plain = std::strcspn(text, "\n\x7f");  // copied in one go
      out.append(text, plain);
      text += plain;
      if (*text == '\n') out += line_end;
      if (*text) ++text;
    }
  }

  void open_list() {
    flush_label();
    std::size_t indent = lists_.empty() ? 2 : lists_.back().text_column;
    lists_.push_back({indent, indent, std::string(), false});
  }

  void open_item(std::string_view label) {
    if (lists_.empty()) open_list();
    list_level &l = lists_.back();
    flush_label();
    l.label = label;
    if (!l.label.empty() && l.label.back() != ' ') l.label += ' ';
    l.text_column = l.indent + characters(l.label);
    l.label_pending = !l.label.empty();
  }

  // An item whose label has not been written yet gets a line of its own.
  void flush_label() {
    if (!lists_.empty() && lists_.back().label_pending) emit_block("");
  }

  void end_paragraph() {
    if (!paragraph_open_) return;
    paragraph_open_ = false;
    while (!paragraph_.empty() && paragraph_.back() == '\n') paragraph_.pop_back();
    if (paragraph_.find_first_not_of(" \n") != std::string::npos) emit_block(paragraph_);
    paragraph_.clear();
  }

  // Writes one block: its lines with the indentation of the current list
  // level, preceded by an empty line unless it is the first block, and by the
  // page breaks that came before it.
  void emit_block(std::string_view block) {
    if (blocks_written_++) write("\n");
    if (!block.empty() && block.back() == '\n') block.remove_suffix(1);
    // The waiting page breaks come first, like the form feeds that the first
    // line may start with, in front of its indentation.
    write(page_breaks_);
    page_breaks_.clear();
    std::size_t eol = block.find('\n');
    write_line(block.substr(0, eol));
    while (eol != std::string_view::npos) {
      block.remove_prefix(eol + 1);
      eol = block.find('\n');
      write_line(block.substr(0, eol));
    }
  }

  void write_line(std::string_view line) {
    std::size_t feeds = line.find_first_not_of('\f');
    if (feeds == std::string_view::npos) feeds = line.size();
    write(line.substr(0, feeds));
    line.remove_prefix(feeds);
    if (!lists_.empty()) {
      list_level &l = lists_.back();
      if (l.label_pending) {
        l.label_pending = false;
        std::string_view label = l.label;
        // No trailing space on a line that holds nothing but the label.
        if (line.empty()) label = label.substr(0, label.find_last_not_of(' ') + 1);
        pending_.append(l.indent, ' ');
        write(label);
      } else if (!line.empty()) {
        pending_.append(l.text_column, ' ');
      }
    }
    write(line);
    write("\n");
  }

  // Output is gathered and handed to the stream in large pieces.
  void write(std::string_view s) {
    pending_ += s;
    if (pending_.size() >= SEND_SIZE) send();
  }

  void send() {
    if (!failed_ && !pending_.empty() &&
        std::fwrite(pending_.data(), 1, pending_.size(), out_) != pending_.size()) {
      failed_ = true;
    }
    pending_.clear();
  }

  static constexpr std::size_t SEND_SIZE = 64 * 1024;

  std::FILE *out_;
  std::string pending_;  // written, not yet handed to out_
  bool failed_ = false;
  std::size_t blocks_written_ = 0;
  bool paragraph_open_ = false;
  std::string paragraph_;      // the runs of the open paragraph
  std::string page_breaks_;    // form feeds for the start of the next block
  std::string rows_;           // the rows of the open table, one line each
  std::size_t row_start_ = 0;  // where the open row begins in rows_
  bool first_cell_ = true;
  std::vector<list_level> lists_;  // the open lists, innermost last
};

// Prints the document's text. Returns the exit status.
int convert(std::FILE *document, const char *name) {
  vellum_options options;
  vellum::options_init(&options);
  options.utf8 = 1;
  const char *error = nullptr;
  vellum::token_stream *stream = vellum::token_stream_open(document, &options, &error);
  if (!stream) {
    if (error) std::fputs(error, stderr);
    return 1;
  }
  text_writer writer(stdout);
  while (vellum::token_ptr t{vellum::next_token(stream)}) {
    writer.take(*t);
    if (writer.failed()) break;
  }
  vellum_status status;
  vellum::token_stream_status(stream, &status);
  vellum::token_stream_destroy(stream);
  if (!writer.finish()) {
    std::fputs("standard output: write error\n", stderr);
    return 1;
  }
  if (status.outcome == VELLUM_OUTCOME_READ_ERROR) {
    std::fprintf(stderr, "%s: read error\n", name);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fputs("usage: plain_text DOCUMENT\n", stderr);
    return 1;
  }
  const char *name = argv[1];
  std::FILE *document = std::fopen(name, "r");
  if (!document) {
    std::fprintf(stderr, "%s not found\n", name);
    return 1;
  }
  struct stat info;
  if (fstat(fileno(document), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fprintf(stderr, "%s is a directory\n", name);
    std::fclose(document);
    return 1;
  }
  int status = convert(document, name);
  std::fclose(document);
  return status;
}
