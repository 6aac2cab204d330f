/*
 * Turns text with brace escapes into raw bytes in two layers. The outer one cuts the description
 * at its repeat blocks and passes the text before, inside and after them to the inner one, which
 * resolves all other escapes. Both append to the caller's string and report failure through a bool
 * and a message, which build_document turns into an exception. After a failure the output may hold
 * the part expanded so far.
 */
#include "docbuild.h"

#include <stdexcept>
#include <utility>

namespace vellum_tools {

namespace {

struct named_code_entry {
  std::string_view name;
  std::string_view bytes;
};

// NUL needs its explicit length: a view made from the bare literal would stop at the zero byte and
// be empty.
constexpr named_code_entry CODES[] = {
    {"PAR", "\r"},
    {"CELL", "\x07"},
    {"ROW", "\x07\x07"},
    {"FIELD", "\x13"},
    {"SEP", "\x14"},
    {"/FIELD", "\x15"},
    {"BR", "\x0b"},
    {"PAGE", "\x0c"},
    {"FN", "\x02"},
    {"TAB", "\t"},
    {"NUL", std::string_view("\0", 1)},
    {"BULLET", "\x95"},
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool expand_plain(std::string_view d, std::string &out, std::string &error);

bool named_code(std::string_view name, std::string &bytes) {
  for (const named_code_entry &code : CODES) {
    if (code.name == name) {
      bytes = code.bytes;
      return true;
    }
  }
  return false;
}

std::string document_header() {
  std::string h = "\xd0\xcf\x11\xe0 vellum test document header \x01\x02\x03";
  h.append(32, '\0');
  return h;
}

bool expand_description(std::string_view d, std::string &out, std::string &error) {
  // {REP N}...{/REP} repeats its (expanded) content N times; it does not nest.
  for (;;) {
    std::size_t rep = d.find("{REP ");
    if (rep == std::string_view::npos) break;
    std::size_t head_end = d.find('}', rep);
    std::size_t close = d.find("{/REP}", rep);
    // The last test catches a head that is never closed: in "{REP 3{/REP}" the first '}' belongs
    // to the closing tag.
    if (head_end == std::string_view::npos || close == std::string_view::npos || close < head_end) {
      error = "unclosed {REP N} at offset " + std::to_string(rep);
      return false;
    }
    std::string_view inner = d.substr(head_end + 1, close - head_end - 1);
    std::string_view digits = d.substr(rep + 5, head_end - rep - 5);
    // std::stoul would accept leading spaces and signs, so only plain digits get through.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
      error = "bad count in {REP N}";
      return false;
    }
    std::size_t count = std::stoul(std::string(digits));
    std::string once;
    // The content is expanded once and then copied, so an error in it is reported even when the
    // count is 0.
    if (!expand_plain(d.substr(0, rep), out, error) || !expand_plain(inner, once, error))
      return false;
    for (std::size_t k = 0; k < count; ++k) out += once;
    // Goes on behind the 6 characters of "{/REP}". From "a{REP 2}b{PAR}{/REP}c", "a" and two
    // copies of "b" with a paragraph end are out by now, and "c" remains.
    d = d.substr(close + 6);
  }
  return expand_plain(d, out, error);
}

// A '}' outside an escape is copied as it is.
bool expand_plain(std::string_view d, std::string &out, std::string &error) {
  for (std::size_t i = 0; i < d.size(); ++i) {
    char c = d[i];
    if (c != '{') {
      out += c;
      continue;
    }
    if (i + 1 < d.size() && d[i + 1] == '{') {
      out += '{';
      ++i;
      continue;
    }
    std::size_t close = d.find('}', i);
    if (close == std::string_view::npos) {
      error = "unclosed '{' at offset " + std::to_string(i);
      return false;
    }
    std::string_view name = d.substr(i + 1, close - i - 1);
    i = close;
    // A nested block ends up here, since the outer block is closed at the first "{/REP}" and its
    // content still holds the inner "{REP ".
    if (name.substr(0, 4) == "REP " || name == "/REP") {
      error = "{REP N} out of place";
      return false;
    }
    if (name == "HEADER") {
      out += document_header();
      continue;
    }
    // {x41} gives 4 * 16 + 1 = 65. Forms with a wrong digit or length, such as {x4}, fall through
    // to the name lookup and fail there as unknown.
    if (name.size() == 3 && name[0] == 'x' && hex_value(name[1]) >= 0 && hex_value(name[2]) >= 0) {
      out += static_cast<char>(hex_value(name[1]) * 16 + hex_value(name[2]));
      continue;
    }
    bool found = false;
    for (const named_code_entry &code : CODES) {
      if (code.name == name) {
        out.append(code.bytes);
        found = true;
        break;
      }
    }
    if (!found) {
      error = "unknown code {" + std::string(name) + "}";
      return false;
    }
  }
  return true;
}

std::string build_document(std::string_view description, bool header) {
  std::string out = header ? document_header() : std::string();
  std::string error;
  if (!expand_description(description, out, error)) throw std::invalid_argument(error);
  return out;
}

}  // namespace vellum_tools
