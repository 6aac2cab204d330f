// The HTML format: one HTML5 document in UTF-8, titled with the document's
// title or the file's base name, its properties as <meta> tags, and a small
// style sheet (table borders, list indents) unless asked without; or, for
// several documents, titled with their number, with a section per document
// headed by a <header> holding its name. Paragraphs are <p> with <br> for
// line breaks, headings <h1> to <h6> (deeper levels as <h6>); tables are
// <table> with <tr> and <td>; lists are <ul> and <ol> (type="a" or type="A"
// for lettered lists, start for a list that does not start at one) with
// <li>; page breaks are <hr>; links <a href>. Field codes are left out. A
// footnote's mark is <sup><a href="#fn1" id="fnref1">1</a></sup> (an
// endnote's #en1 and enref1), a comment's <a href="#cm1" id="cmref1">; after
// the main text the footnotes and the endnotes come in a <section> each,
// every note in a <div id="fn1"> whose first paragraph starts with a link
// back to its mark, the comments and the text boxes in <aside>s, each header
// in a <header> and each footer in a <footer>. Every text is escaped, and the
// characters that HTML does not allow in a document (control characters,
// noncharacters) are left out or replaced by U+FFFD.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "escape.h"
#include "formats.h"
#include "metadata_render.h"

namespace vellum::convert {
namespace {

void append_html(std::string &out, std::string_view text) {
  std::string clean;
  append_clean_utf8(clean, text);
  append_html_escaped(out, clean);
}

class html_writer final : public format_writer {
 public:
  explicit html_writer(output &out) : out_(out) {}

  void set_options(const vellum_convert_options &options) override {
    style_ = options.no_style == 0;
  }

  // The first document's properties give a single document's title and
  // <meta> tags.
  void begin_stream(const vellum_token_stream &stream) override {
    if (stream_seen_) return;
    stream_seen_ = true;
    metadata_ = vellum_metadata{};
    metadata_.size = sizeof metadata_;
    if (vellum_token_stream_metadata(&stream, &metadata_) != 1) metadata_ = vellum_metadata{};
  }

  void begin_output(std::size_t document_count, std::string_view first_name) override {
    sections_ = document_count > 1;
    std::string head = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>";
    if (sections_) {
      head += std::to_string(document_count) + " documents";
    } else if (metadata_.title) {
      append_html(head, metadata_.title);
    } else {
      // The file's base name.
      std::size_t slash = first_name.find_last_of('/');
      append_html(head,
                  slash == std::string_view::npos ? first_name : first_name.substr(slash + 1));
    }
    head += "</title>\n";
    if (!sections_) append_meta_tags(head);
    if (style_) head += STYLE_SHEET;
    head += "</head>\n<body>\n";
    out_.put(head);
  }

  void begin_document(std::string_view name, bool utf8) override {
    utf8_ = utf8;
    paragraph_.clear();
    markup_.clear();
    lists_.clear();
    group_ = -1;
    prefix_.clear();
    story_end_.clear();
    if (sections_) {
      std::string heading = "<section>\n<header>";
      append_html(heading, name);
      heading += "</header>\n";
      out_.put(heading);
    }
  }

  void paragraph(const paragraph_block &p) override {
    heading_ = in_note_ ? 0 : std::min(p.heading, 6);
    for (const inline_piece &piece : p.pieces) {
      if (piece.kind == inline_piece::RUN) {
        for_each_part(piece, [&](const run_part &part) {
          if (part.comment >= 0) {
            close_link();
            std::string &a = add_markup();
            a += "<a href=\"#cm";
            append_number(a, part.comment + 1);
            a += "\" id=\"cmref";
            append_number(a, part.comment + 1);
            a += "\">[c";
            append_number(a, part.comment + 1);
            a += "]</a>";
          } else if (part.note >= 0) {
            // A custom mark: the back link's anchor in front of its text.
            close_link();
            inline_piece mark;
            mark.note = part.note;
            mark.note_story = part.note_story;
            add_mark(mark);
          } else if (part.link) {
            if (!link_ || link_target_ != part.link) {
              close_link();
              link_ = true;
              link_target_ = part.link;
              std::string &open = add_markup();
              open += "<a href=\"";
              clean_.clear();
              append_clean_utf8(clean_, link_target_);
              append_html_escaped(open, clean_);
              open += "\">";
            }
            append_token_text(paragraph_, part.text, utf8_);
          } else {
            close_link();
            append_token_text(paragraph_, part.text, utf8_);
          }
        });
      } else if (piece.kind == inline_piece::PAGE_BREAK) {
        end_paragraph();  // a page break inside a paragraph splits it
        page_break();
      } else if (piece.kind == inline_piece::FOOTNOTE_MARK) {
        close_link();
        add_mark(piece);
      }
      // Field codes are left out.
    }
    end_paragraph();
    heading_ = 0;
  }

  void footnote_mark(const inline_piece &mark) override {
    add_mark(mark);
    end_paragraph();
  }

  void begin_story(const story_start &s) override {
    in_note_ = s.story == VELLUM_STORY_FOOTNOTES || s.story == VELLUM_STORY_ENDNOTES ||
               s.story == VELLUM_STORY_COMMENTS;
    std::string n = std::to_string(s.note + 1);
    std::string open;
    if (s.story != group_) {
      close_group();
      group_ = s.story;
      if (s.story == VELLUM_STORY_FOOTNOTES || s.story == VELLUM_STORY_ENDNOTES) {
        group_open_ = s.story == VELLUM_STORY_FOOTNOTES ? "<section class=\"footnotes\">\n"
                                                        : "<section class=\"endnotes\">\n";
        group_end_ = "</section>\n";
      } else if (s.story == VELLUM_STORY_TEXT_BOXES) {
        group_open_ = "<aside class=\"text-boxes\">\n";
        group_end_ = "</aside>\n";
      }
    }
    prefix_.clear();
    story_end_.clear();
    if (s.story == VELLUM_STORY_FOOTNOTES || s.story == VELLUM_STORY_ENDNOTES) {
      const char *id = s.story == VELLUM_STORY_FOOTNOTES ? "fn" : "en";
      open += std::string("<div id=\"") + id + n + "\">\n";
      story_end_ = "</div>\n";
      // The back link shows the mark; a custom mark starts the note's text
      // already, so its back link is an arrow.
      prefix_ = std::string("<a href=\"#") + id + "ref" + n + "\">";
      if (s.label.empty()) {
        prefix_ += "\xE2\x86\xA9";  // U+21A9
      } else {
        append_html(prefix_, s.label);
      }
      prefix_ += "</a> ";
    } else if (s.story == VELLUM_STORY_COMMENTS) {
      open += "<aside class=\"comment\" id=\"cm" + n + "\">\n";
      story_end_ = "</aside>\n";
      prefix_ = "<a href=\"#cmref" + n + "\">[c" + n + "]</a> ";
      if (std::string author = clean_author(s.author); !author.empty()) {
        prefix_ += "<b>";
        append_html_escaped(prefix_, author);
        prefix_ += "</b>: ";
      }
    } else if (s.story == VELLUM_STORY_HEADERS) {
      const bool footer = s.kind == 2 || s.kind == 3 || s.kind == 5;
      open += footer ? "<footer" : "<header";
      open += " title=\"";
      append_html(open, header_part_name(s));
      open += "\">\n";
      story_end_ = footer ? "</footer>\n" : "</header>\n";
    }
    // The tags wait for the story's first block: empty stories get none.
    story_open_ = std::move(open);
  }

  void end_story() override {
    flush_prefix();
    if (story_open_.empty()) put(story_end_);
    story_open_.clear();
    story_end_.clear();
    in_note_ = false;
  }

  // Writes markup, after the tags of the group and the story that it is the
  // first block of.
  void put(std::string_view s) {
    open_put();
    out_.put(s);
  }

  // The same for markup appended in place to the string returned (the
  // output's end), out_.appended() after.
  std::string &open_put() {
    if (!group_open_.empty()) {
      out_.put(group_open_);
      group_open_.clear();
      group_written_ = true;
    }
    if (!story_open_.empty()) {
      out_.put(story_open_);
      story_open_.clear();
    }
    return out_.pending();
  }

  void page_break() override {
    flush_prefix();
    in_item();
    put("<hr>\n");
  }

  void table(const table_block &t) override {
    flush_prefix();
    in_item();
    put("<table>\n");
    std::string html;
    for (std::size_t r = 0; r < t.row_count(); ++r) {
      html = "<tr>";
      for (const table_cell &cell : t.row(r)) {
        html += "<td>";
        append_cell(html, cell);
        html += "</td>";
      }
      html += "</tr>\n";
      put(html);
    }
    put("</table>\n");
  }

  void list_open(const list_start &l) override {
    flush_prefix();
    in_item();
    lists_.push_back({l.kind == VELLUM_LIST_ENUMERATE ? NUMBERS
                      : l.kind == VELLUM_LIST_ALPHA   ? LETTERS
                                                      : BULLETS,
                      false, false});
  }

  void list_close() override { close_list(); }

  void item_open(const item_start &i) override {
    open_list_tag(i.label);
    close_item();
    put("<li>");
    lists_.back().item_open = true;
  }

  void item_close() override { close_item(); }

  void end_document() override {
    close_group();
    if (sections_) put("</section>\n");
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
    put(tag);
  }

  // Content inside a list but outside its items goes into an item of its own.
  void in_item() {
    if (lists_.empty()) return;
    open_list_tag("");
    if (!lists_.back().item_open) {
      put("<li>");
      lists_.back().item_open = true;
    }
  }

  void close_item() {
    if (!lists_.empty() && lists_.back().item_open) {
      put("</li>\n");
      lists_.back().item_open = false;
    }
  }

  void close_list() {
    if (lists_.empty()) return;
    open_list_tag("");
    close_item();
    put(lists_.back().kind == BULLETS ? "</ul>\n" : "</ol>\n");
    lists_.pop_back();
  }

  // Writes the paragraph gathered so far, unless it holds nothing but spaces
  // (and no markup).
  void end_paragraph() {
    close_link();
    std::string_view text = paragraph_;
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    if (text.find_first_not_of(" \t\n") != std::string_view::npos || !markup_.empty()) {
      in_item();
      const char *tag = heading_ ? HEADING_TAGS[heading_ - 1] : "p";
      // Written in place at the output's end.
      std::string &p = open_put();
      p += '<';
      p += tag;
      p += '>';
      p += prefix_;
      prefix_.clear();
      std::size_t at = 0;
      for (std::size_t i = 0; i < markup_.size(); ++i) {
        std::size_t place = std::min(markup_.offset(i), text.size());
        if (place > at) append_html_escaped(p, text.substr(at, place - at));
        at = std::max(at, place);
        p += markup_.text(i);
      }
      if (text.size() > at) append_html_escaped(p, text.substr(at));
      p += "</";
      p += tag;
      p += ">\n";
      out_.appended();
    }
    paragraph_.clear();
    markup_.clear();
  }

  static constexpr const char *HEADING_TAGS[] = {"h1", "h2", "h3", "h4", "h5", "h6"};

  // Markup placed at the paragraph text's current end: what is appended to
  // the string returned, until the next markup starts.
  std::string &add_markup() { return markup_.add(paragraph_.size()); }

  void close_link() {
    if (!link_) return;
    link_ = false;
    add_markup() += "</a>";
  }

  // A cell's text, its links as <a href> (line breaks at its end left out).
  void append_cell(std::string &html, const table_cell &cell) {
    std::string_view all = cell.text();
    std::size_t keep = all.find_last_not_of('\n');
    keep = keep == std::string_view::npos ? 0 : keep + 1;
    std::string &clean = clean_;
    const char *open = nullptr;

    for_each_part(inline_piece::of(inline_piece::RUN, cell.token), [&](const run_part &part) {
      std::size_t begin = static_cast<std::size_t>(part.text.data() - all.data());
      if (part.text.empty() || begin >= keep) return;
      std::string_view text = part.text.substr(0, keep - begin);
      if (open && (!part.link || std::string_view(open) != part.link)) {
        html += "</a>";
        open = nullptr;
      }
      if (part.link && !open) {
        open = part.link;
        html += "<a href=\"";
        append_html(html, open);
        html += "\">";
      }
      clean.clear();
      append_clean_utf8(clean, text);
      append_html_escaped(html, clean);
    });
    if (open) html += "</a>";
  }

  // A footnote's or endnote's mark, linked to its note.
  void add_mark(const inline_piece &mark) {
    if (mark.note < 0) return;
    const char *id = mark.note_story == VELLUM_STORY_ENDNOTES ? "en" : "fn";
    const std::int32_t n = mark.note + 1;
    std::string &a = add_markup();
    if (mark.label.empty()) {
      // A custom mark is text of the run: only the anchor of the back link.
      a += "<a id=\"";
      a += id;
      a += "ref";
      append_number(a, n);
      a += "\"></a>";
      return;
    }
    a += "<sup><a href=\"#";
    a += id;
    append_number(a, n);
    a += "\" id=\"";
    a += id;
    a += "ref";
    append_number(a, n);
    a += "\">";
    clean_.clear();
    append_clean_utf8(clean_, mark.label);
    append_html_escaped(a, clean_);
    a += "</a></sup>";
  }

  // A note's back link that no paragraph took stands in a paragraph alone.
  void flush_prefix() {
    if (prefix_.empty()) return;
    std::string p = "<p>" + prefix_ + "</p>\n";
    prefix_.clear();
    put(p);
  }

  void close_group() {
    if (group_written_) out_.put(group_end_);
    group_written_ = false;
    group_open_.clear();
    group_end_.clear();
    group_ = -1;
  }

  // A <meta> tag for each property but the title, named as HTML names them
  // where it has a name (author, keywords, description, generator).
  void append_meta_tags(std::string &head) const {
    if (metadata_.size == 0) return;
    for (const metadata_field &f : metadata_fields(metadata_)) {
      std::string_view name = f.name;
      if (name == "title") continue;
      if (name == "comments") name = "description";
      if (name == "application") name = "generator";
      head += "<meta name=\"";
      head += name;
      head += "\" content=\"";
      if (f.count) {
        head += std::to_string(f.number);
      } else {
        // One line: a line break in a property is a space here.
        std::string text;
        append_clean_utf8(text, f.text);
        std::replace(text.begin(), text.end(), '\n', ' ');
        std::replace(text.begin(), text.end(), '\r', ' ');
        append_html_escaped(head, text);
      }
      head += "\">\n";
    }
  }

  static constexpr const char *STYLE_SHEET =
      "<style>\n"
      "body { max-width: 50em; margin: 1em auto; padding: 0 1em; line-height: 1.4; }\n"
      "table { border-collapse: collapse; margin: 1em 0; }\n"
      "td { border: 1px solid #888; padding: 0.2em 0.5em; vertical-align: top; }\n"
      "ul, ol { padding-left: 2em; }\n"
      "li > p { margin: 0.2em 0; }\n"
      "</style>\n";

  output &out_;
  bool utf8_ = false;  // the stream's texts are UTF-8
  bool style_ = true;
  bool stream_seen_ = false;
  vellum_metadata metadata_{};
  bool sections_ = false;
  std::string paragraph_;    // the paragraph's text, clean UTF-8
  paragraph_markup markup_;  // links' tags and notes' marks, in order
  std::string clean_;        // a text made clean before it is escaped
  bool link_ = false;        // a link is open
  std::string link_target_;
  int heading_ = 0;             // the paragraph's heading level (at most 6)
  bool in_note_ = false;        // a note or comment is being written (its headings are text)
  int group_ = -1;              // the held stories' group being written
  std::string group_end_;       // what closes that group
  std::string story_end_;       // what closes the story being written
  std::string prefix_;          // a note's back link, for the start of its first paragraph
  std::string group_open_;      // the tag of a group that has written nothing yet
  std::string story_open_;      // the tag of a story that has written nothing yet
  bool group_written_ = false;  // the group's opening tag is out
  std::vector<list_level> lists_;
};

}  // namespace

std::unique_ptr<format_writer> make_html_writer(output &out) {
  return std::make_unique<html_writer>(out);
}

}  // namespace vellum::convert
