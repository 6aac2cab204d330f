// The output formats of vellum-convert. Each format is a writer that takes the
// tokens of one document after another and writes them to one output.
#ifndef VELLUM_CONVERT_FORMATS_H
#define VELLUM_CONVERT_FORMATS_H

#include <cstddef>
#include <memory>
#include <string_view>

#include "output.h"
#include "vellum/vellum.h"

namespace vellum_convert {

class format_writer {
 public:
  virtual ~format_writer() = default;
  // Before the first document: the number of documents named and the first
  // one's name.
  virtual void begin_output(std::size_t document_count, std::string_view first_name) {
    (void)document_count;
    (void)first_name;
  }
  // A document that can be read starts; its tokens follow, then end_document.
  virtual void begin_document(std::string_view name) = 0;
  virtual void take(const vellum::token &t) = 0;
  virtual void end_document() = 0;
  // After the last document.
  virtual void end_output() {}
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

// The text of a string token, or "" for none.
inline std::string_view text_of(const vellum::token &t) {
  return t.dtype == vellum::DTYPE_STRING && t.data.text ? std::string_view(t.data.text)
                                                        : std::string_view();
}

// The number at the start of an enumerate label ("12. " gives "12"), or an
// empty view when it starts with no digit.
inline std::string_view label_number(std::string_view label) {
  std::size_t digits = 0;
  while (digits < label.size() && label[digits] >= '0' && label[digits] <= '9') ++digits;
  return label.substr(0, digits);
}

}  // namespace vellum_convert

#endif
