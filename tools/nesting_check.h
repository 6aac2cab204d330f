// Checks that a token sequence nests as vellum.h describes it: every start
// token has its end token, ends come in the reverse order of their starts, and
// the exceptions are only the ones the header documents. Used on the tags that
// the end-to-end cases pin and on every input the fuzz target runs.
//
// Header-only, so that the end-to-end runner (which runs vellum-dump and does
// not link the library) and the fuzz target can both use it.
#ifndef VELLUM_TOOLS_NESTING_CHECK_H
#define VELLUM_TOOLS_NESTING_CHECK_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vellum/vellum.h"

namespace vellum_tools {

// One token as the checker sees it: its type, start or end, and for a SPEC
// start whether its field code is an equation ("eq ").
struct nesting_tag {
  std::int32_t type;
  bool end;
  bool equation = false;
};

class nesting_checker {
 public:
  // Takes the next token. False on the first fault (error() says what), and
  // from then on.
  bool add(const nesting_tag &tag) {
    if (!error_.empty()) return false;
    bool ok = take(tag);
    after_equation_end_ = tag.end && tag.type == vellum::SPEC && last_spec_equation_;
    ++count_;
    return ok;
  }

  // True when the sequence so far is a whole token sequence: it began with
  // the opening DOCUMENT token and the closing one closed everything.
  bool complete() const { return error_.empty() && closed_; }

  // Whether the sequence so far may be the start of a whole one.
  bool ok() const { return error_.empty(); }

  // What was wrong, with the token's position; empty while nothing is.
  const std::string &error() const { return error_; }

  // The error for a sequence that ended here: a fault seen, or a start
  // still waiting for its end. No token at all is a whole sequence too: an
  // encrypted document gives none.
  std::string finish_error() const {
    if (!error_.empty()) return error_;
    if (!closed_ && count_ != 0) return "the sequence ends before the closing DOCUMENT token";
    return {};
  }

 private:
  static bool is_container(std::int32_t type) {
    switch (type) {
      case vellum::DOCUMENT:
      case vellum::TABLE:
      case vellum::ROW:
      case vellum::FIELD:
      case vellum::SPEC:
      case vellum::LIST:
      case vellum::ITEM:
        return true;
      default:
        return false;
    }
  }

  static const char *name(std::int32_t type) {
    static const char *const names[] = {
#define VELLUM_NESTING_NAME(n, code, label) label,
        VELLUM_TOKEN_TYPES(VELLUM_NESTING_NAME)
#undef VELLUM_NESTING_NAME
    };
    return type >= 0 && type < static_cast<std::int32_t>(sizeof names / sizeof names[0])
               ? names[type]
               : "?";
  }

  bool fail(const std::string &what) {
    error_ = "token " + std::to_string(count_) + ": " + what;
    return false;
  }

  std::int32_t top() const { return open_.empty() ? -1 : open_.back(); }

  // The parent a container's start must find open, -1 for any.
  static std::int32_t parent_of(std::int32_t type) {
    switch (type) {
      case vellum::ROW:
        return vellum::TABLE;
      case vellum::FIELD:
        return vellum::ROW;
      case vellum::ITEM:
        return vellum::LIST;
      default:
        return -1;
    }
  }

  bool take(const nesting_tag &t) {
    if (closed_) return fail("a token after the closing DOCUMENT token");
    if (count_ == 0 && !(t.type == vellum::DOCUMENT && !t.end))
      return fail("the first token is not the opening DOCUMENT token");
    if (t.type == vellum::CODE) {
      // Inline marks: a start with no end.
      if (t.end) return fail("a CODE end token");
      return true;
    }
    if (t.type == vellum::PARAGRAPH) {
      if (!t.end) {
        if (top() != vellum::PARAGRAPH) open_.push_back(vellum::PARAGRAPH);
        return true;
      }
      if (top() == vellum::PARAGRAPH) {
        open_.pop_back();
        return true;
      }
      // An equation that absorbed its paragraph's only run leaves the
      // paragraph's end behind it alone.
      if (after_equation_end_) return true;
      return fail("a PARAGRAPH end without a paragraph");
    }
    if (!is_container(t.type))
      return fail(std::string("a token of type ") + std::to_string(t.type));
    if (!t.end) {
      if (t.type == vellum::DOCUMENT && count_ != 0) return fail("a second opening DOCUMENT");
      std::int32_t parent = parent_of(t.type);
      std::int32_t within =
          top() == vellum::PARAGRAPH && open_.size() > 1 ? open_[open_.size() - 2] : top();
      if (parent >= 0 && within != parent)
        return fail(std::string(name(t.type)) + " start outside " + name(parent));
      if (t.type == vellum::SPEC) last_spec_equation_ = t.equation;
      // A later run of a paragraph that opens a list cuts the paragraph
      // there: its end comes inside the list's first item.
      if (t.type == vellum::LIST && top() == vellum::PARAGRAPH) open_.pop_back();
      open_.push_back(t.type);
      return true;
    }
    // Likewise a later run that becomes the next item: the item before it
    // ends while the paragraph is open.
    if (top() == vellum::PARAGRAPH && t.type == vellum::ITEM) open_.pop_back();
    if (top() != t.type) {
      return fail(std::string(name(t.type)) + " end while " +
                  (top() < 0 ? std::string("nothing") : std::string(name(top()))) + " is open");
    }
    open_.pop_back();
    if (t.type == vellum::DOCUMENT) closed_ = true;
    return true;
  }

  std::vector<std::int32_t> open_;
  std::size_t count_ = 0;
  bool closed_ = false;
  bool last_spec_equation_ = false;
  bool after_equation_end_ = false;
  std::string error_;
};

// The tags of a dump's output, as written by vellum-dump: "<LABEL>" or
// "</LABEL>", the token's text, and the type's line end; TABLE and CODE tags
// carry their own body. A text that itself holds a complete tag reads as that
// tag. Returns false (with error set) when the output does not begin with a
// tag.
inline bool scan_dump_tags(std::string_view out, std::vector<nesting_tag> &tags,
                           std::string &error) {
  struct label {
    std::string_view open, close;
    std::int32_t type;
  };
  static const std::vector<label> labels = [] {
    std::vector<label> l;
#define VELLUM_NESTING_LABEL(n, code, text) l.push_back({"<" text ">", "</" text ">", code});
    VELLUM_TOKEN_TYPES(VELLUM_NESTING_LABEL)
#undef VELLUM_NESTING_LABEL
    return l;
  }();
  // The tag that begins at p: its type, end flag and length; 0 when none does.
  auto tag_at = [&](std::size_t p, nesting_tag &tag) -> std::size_t {
    if (out[p] != '<') return 0;
    std::string_view rest = out.substr(p);
    for (const label &l : labels) {
      for (bool end : {false, true}) {
        std::string_view whole = end ? l.close : l.open;
        if (rest.starts_with(whole)) {
          tag = {l.type, end};
          return whole.size();
        }
        // TABLE and CODE tags: the label, a space, a body, ">".
        std::string_view head = whole.substr(0, whole.size() - 1);
        if ((l.type == vellum::TABLE || l.type == vellum::CODE) && rest.starts_with(head) &&
            rest.size() > head.size() && rest[head.size()] == ' ') {
          std::size_t close = rest.find('>');
          if (close == std::string_view::npos || rest.substr(0, close).find('\n') != rest.npos)
            continue;
          tag = {l.type, end};
          return close + 1;
        }
      }
    }
    return 0;
  };
  std::size_t p = 0;
  nesting_tag tag{};
  std::size_t n = out.empty() ? 0 : tag_at(0, tag);
  if (n == 0) {
    error = "the output does not begin with a tag";
    return false;
  }
  while (n != 0) {
    std::size_t text = p + n;
    std::size_t next = text;
    nesting_tag following{};
    std::size_t m = 0;
    while (next < out.size() && (m = tag_at(next, following)) == 0) ++next;
    if (tag.type == vellum::SPEC && !tag.end) tag.equation = out.substr(text).starts_with("eq ");
    tags.push_back(tag);
    p = next;
    tag = following;
    n = next < out.size() ? m : 0;
  }
  return true;
}

}  // namespace vellum_tools

#endif
