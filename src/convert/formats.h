// The output formats of the converter and their registry: one row per format
// with its name, its writer, how several documents are told apart, and a
// line of help.
#ifndef VELLUM_CONVERT_FORMATS_H
#define VELLUM_CONVERT_FORMATS_H

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "blocks.h"
#include "output.h"

namespace vellum::convert {

// Markup that stands between the characters of a paragraph's text (links'
// tags, notes' marks), kept apart from the text until the paragraph is
// written: its places in order, its texts one after another.
class paragraph_markup {
 public:
  // Markup at offset of the text: what is appended to the string returned,
  // until the next markup starts.
  std::string &add(std::size_t offset) {
    places_.push_back({offset, text_.size()});
    return text_;
  }
  std::size_t size() const { return places_.size(); }
  bool empty() const { return places_.empty(); }
  std::size_t offset(std::size_t i) const { return places_[i].offset; }
  std::string_view text(std::size_t i) const {
    const std::size_t end = i + 1 < places_.size() ? places_[i + 1].start : text_.size();
    return std::string_view(text_).substr(places_[i].start, end - places_[i].start);
  }
  void clear() {
    places_.clear();
    text_.clear();
  }

 private:
  struct place {
    std::size_t offset;  // where it stands in the paragraph's text
    std::size_t start;   // where its text starts in text_
  };
  std::vector<place> places_;
  std::string text_;
};

// How an output of several documents tells them apart.
enum class banner_rule {
  LINE,    // the converter writes "==> NAME <==" and an empty line before each
  WRITER,  // the writer marks them itself (sections, a name in every object)
};

struct format_entry {
  const char *name;
  std::unique_ptr<format_writer> (*make)(output &out);
  banner_rule banner;
  const char *help;
};

// Plain text: blocks separated by an empty line, tables as tab-separated rows,
// list items indented with their labels, page breaks as form feeds.
std::unique_ptr<format_writer> make_text_writer(output &out);
// CommonMark with pipe tables.
std::unique_ptr<format_writer> make_markdown_writer(output &out);
// One HTML5 document.
std::unique_ptr<format_writer> make_html_writer(output &out);
// One JSON object per token, on a line of its own.
std::unique_ptr<format_writer> make_jsonl_writer(output &out);
// One JSON object per document, on a line of its own: status, metadata,
// warnings and the blocks.
std::unique_ptr<format_writer> make_json_writer(output &out);

// Every format, the default first.
std::span<const format_entry> formats();

// The format of that name, or null.
const format_entry *find_format(std::string_view name);

// The number at the start of an enumerate label ("12. " gives "12"), or an
// empty view when it starts with no digit.
inline std::string_view label_number(std::string_view label) {
  std::size_t digits = 0;
  while (digits < label.size() && label[digits] >= '0' && label[digits] <= '9') ++digits;
  return label.substr(0, digits);
}

// The name of a part of the headers story: "Section 1 header", "Section 2
// first page footer".
inline std::string header_part_name(const story_start &s) {
  static constexpr const char *KINDS[] = {"even page header",  "header",
                                          "even page footer",  "footer",
                                          "first page header", "first page footer"};
  std::string name = "Section " + std::to_string(s.section + 1) + " ";
  name += s.kind >= 0 && s.kind < 6 ? KINDS[s.kind] : "header";
  return name;
}

// The title of the group of held stories that s belongs to.
inline std::string_view story_group_title(vellum_story story) {
  switch (story) {
    case VELLUM_STORY_FOOTNOTES:
      return "Footnotes";
    case VELLUM_STORY_ENDNOTES:
      return "Endnotes";
    case VELLUM_STORY_COMMENTS:
      return "Comments";
    case VELLUM_STORY_HEADERS:
      return "Headers and footers";
    default:
      return "Text boxes";
  }
}

// A comment's author as clean UTF-8 without outer spaces ("" for none).
inline std::string clean_author(std::string_view author) {
  std::string clean;
  append_clean_utf8(clean, author);
  std::size_t first = clean.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return clean.substr(first, clean.find_last_not_of(" \t") + 1 - first);
}

}  // namespace vellum::convert

#endif
