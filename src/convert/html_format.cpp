// The HTML format: one HTML5 document in UTF-8, titled with the file's name
// (or the number of documents, with a section per document when there are
// several). Paragraphs are <p> with <br> for line breaks; tables are <table>
// with <tr> and <td>; lists are <ul> and <ol> (type="a" or type="A" for
// lettered lists, start for a list that does not start at one) with <li>;
// page breaks are <hr>. Field codes and footnote marks are left out. Every
// text is escaped, and the characters that HTML does not allow in a document
// (control characters, noncharacters) are left out or replaced by U+FFFD.
#include <string>
#include <string_view>
#include <vector>

#include "escape.h"
#include "formats.h"

namespace vellum_convert {
namespace {

void append_html(std::string &out, std::string_view text) {
  std::string clean;
  append_clean_utf8(clean, text);
  append_html_escaped(out, clean);
}

class html_writer final : public format_writer {
 public:
  explicit html_writer(output &out) : out_(out) {}

  void begin_output(std::size_t document_count, std::string_view first_name) override {
    sections_ = document_count > 1;
    std::string head = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>";
    if (sections_) {
      head += std::to_string(document_count) + " documents";
    } else {
      append_html(head, first_name);
    }
    head += "</title>\n</head>\n<body>\n";
    out_.put(head);
  }

  void begin_document(std::string_view name) override {
    paragraph_open_ = false;
    paragraph_.clear();
    lists_.clear();
    if (sections_) {
      std::string heading = "<section>\n<h1>";
      append_html(heading, name);
      heading += "</h1>\n";
      out_.put(heading);
    }
  }

  void take(const vellum::token &t) override {
    const bool start = t.end == 0;
    std::string_view text = text_of(t);
    switch (t.type) {
      case vellum::PARAGRAPH:
        if (start) {
          paragraph_open_ = true;
          append_clean_utf8(paragraph_, text);
        } else {
          end_paragraph();
          paragraph_open_ = false;
        }
        break;
      case vellum::CODE:
        if (start && !text.empty() && text[0] == vellum::CODE_PAGE_BREAK) {
          end_paragraph();  // a page break inside a paragraph splits it
          in_item();
          out_.put("<hr>\n");
        }
        break;
      case vellum::TABLE:
        end_paragraph();
        paragraph_open_ = false;
        if (start) {
          in_item();
          out_.put("<table>\n");
        } else {
          out_.put("</table>\n");
        }
        break;
      case vellum::ROW:
        out_.put(start ? "<tr>" : "</tr>\n");
        break;
      case vellum::FIELD:  // a table cell
        if (start) {
          std::string cell = "<td>";
          std::string clean;
          append_clean_utf8(clean, text);
          std::string_view trimmed = clean;
          while (!trimmed.empty() && trimmed.back() == '\n') trimmed.remove_suffix(1);
          append_html_escaped(cell, trimmed);
          cell += "</td>";
          out_.put(cell);
        }
        break;
      case vellum::LIST:
        end_paragraph();
        paragraph_open_ = false;
        if (start) {
          in_item();
          lists_.push_back({text == "enumerate"   ? NUMBERS
                            : text == "listalpha" ? LETTERS
                                                  : BULLETS,
                            false, false});
        } else {
          close_list();
        }
        break;
      case vellum::ITEM:
        end_paragraph();
        paragraph_open_ = false;
        if (lists_.empty()) break;
        if (start) {
          open_list_tag(text);
          close_item();
          out_.put("<li>");
          lists_.back().item_open = true;
        } else {
          close_item();
        }
        break;
      default:  // SPEC (field codes), DOCUMENT and anything else: left out
        break;
    }
  }

  void end_document() override {
    end_paragraph();
    paragraph_open_ = false;
    while (!lists_.empty()) close_list();
    if (sections_) out_.put("</section>\n");
  }

  void end_output() override { out_.put("</body>\n</html>\n"); }

 private:
  enum list_kind { BULLETS, NUMBERS, LETTERS };
  struct list_level {
    list_kind kind;
    bool tag_written;  // the <ul> or <ol> tag is out
    bool item_open;    // an <li> is open
  };

  // The list tag waits for the first item, whose label gives the list's
  // start and its letters' case.
  void open_list_tag(std::string_view label) {
    list_level &l = lists_.back();
    if (l.tag_written) return;
    l.tag_written = true;
    std::string tag;
    if (l.kind == BULLETS) {
      tag = "<ul>\n";
    } else {
      tag = "<ol";
      std::size_t first = label.find_first_not_of(" \t");
      label.remove_prefix(first == std::string_view::npos ? label.size() : first);
      if (l.kind == LETTERS && !label.empty()) {
        bool upper = label[0] >= 'A' && label[0] <= 'Z';
        bool lower = label[0] >= 'a' && label[0] <= 'z';
        if (upper || lower) {
          tag += upper ? " type=\"A\"" : " type=\"a\"";
          int start = label[0] - (upper ? 'A' : 'a') + 1;
          if (start != 1) tag += " start=\"" + std::to_string(start) + "\"";
        }
      } else if (l.kind == LETTERS) {
        tag += " type=\"a\"";
      } else {
        std::string_view number = label_number(label);
        while (number.size() > 1 && number[0] == '0') number.remove_prefix(1);
        if (!number.empty() && number != "1") {
          tag += " start=\"";
          tag += number;
          tag += '"';
        }
      }
      tag += ">\n";
    }
    out_.put(tag);
  }

  // Content inside a list but outside its items goes into an item of its own.
  void in_item() {
    if (lists_.empty()) return;
    open_list_tag("");
    if (!lists_.back().item_open) {
      out_.put("<li>");
      lists_.back().item_open = true;
    }
  }

  void close_item() {
    if (!lists_.empty() && lists_.back().item_open) {
      out_.put("</li>\n");
      lists_.back().item_open = false;
    }
  }

  void close_list() {
    if (lists_.empty()) return;
    open_list_tag("");
    close_item();
    out_.put(lists_.back().kind == BULLETS ? "</ul>\n" : "</ol>\n");
    lists_.pop_back();
  }

  void end_paragraph() {
    if (!paragraph_open_) return;
    std::string_view text = paragraph_;
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    if (text.find_first_not_of(" \t\n") != std::string_view::npos) {
      in_item();
      std::string p = "<p>";
      append_html_escaped(p, text);
      p += "</p>\n";
      out_.put(p);
    }
    paragraph_.clear();
  }

  output &out_;
  bool sections_ = false;
  bool paragraph_open_ = false;
  std::string paragraph_;  // the open paragraph's text, clean UTF-8
  std::vector<list_level> lists_;
};

}  // namespace

std::unique_ptr<format_writer> make_html_writer(output &out) {
  return std::make_unique<html_writer>(out);
}

}  // namespace vellum_convert
