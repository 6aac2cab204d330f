// The escapes of the formats: what makes a text read back as itself in
// Markdown, HTML and JSON.
#ifndef VELLUM_CONVERT_ESCAPE_H
#define VELLUM_CONVERT_ESCAPE_H

#include <string>
#include <string_view>

namespace vellum::convert {

// s without its outer spaces and tabs.
std::string_view trim(std::string_view s);

// Appends one line of clean UTF-8 text (no line end) to Markdown, without
// its outer spaces and tabs, every character that Markdown gives a meaning
// escaped with a backslash: \ ` * _ [ ] < > | ~ & everywhere, and with
// line_start (a paragraph's line; not a table cell's) also # + - = first on
// the line and the dot or parenthesis after a number that starts it.
void append_markdown_line(std::string &out, std::string_view line, bool line_start);

// The same for a part of a line, its outer spaces kept.
void append_markdown_text(std::string &out, std::string_view text, bool line_start);

// Appends a link's address (clean UTF-8) as a Markdown link destination:
// spaces, controls and angle brackets percent-encoded, parentheses and the
// backslash escaped.
void append_markdown_destination(std::string &out, std::string_view url);

// Appends clean UTF-8 text to HTML: & < > " as references, each line break as
// <br> and a line end; control characters other than tab and form feed are
// left out, noncharacters become U+FFFD.
void append_html_escaped(std::string &out, std::string_view clean);

// Appends any text as a JSON string, quotation marks included: the quotation
// mark, the backslash and every control character (127 too) escaped, every
// byte that is not part of well-formed UTF-8 as \ufffd.
void append_json_string(std::string &out, std::string_view text);

// The same for text known to be clean UTF-8 (append_clean_utf8's output),
// whose sequences need no second check.
void append_json_clean_string(std::string &out, std::string_view clean);

}  // namespace vellum::convert

#endif
