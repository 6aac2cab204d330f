// The dump's tag format: one tag per token.
#ifndef VELLUM_DUMP_TOKEN_DUMP_H
#define VELLUM_DUMP_TOKEN_DUMP_H

#include <cstddef>
#include <string>

#include "vellum/vellum.h"

namespace vellum {

// A tag is "<" or "</", then the body for its token's type: for most types a
// label, the token's text and a line end; a TABLE tag shows the token's two
// numbers and a CODE tag names the mark in its text's first byte.

// The most bytes that a tag holds besides its token's text.
inline constexpr std::size_t TAG_FRAME_MAX = 48;

// The length of the text that the tag of t carries.
std::size_t tag_text_length(const token &t);

// Writes the tag of t into out, given the length of its text (tag_text_length);
// out has room for that length plus TAG_FRAME_MAX bytes. Returns the tag's length.
std::size_t write_tag(char *out, const token &t, std::size_t text_length);

// Appends the tag of one token to out.
void format_token(std::string &out, const token &t);

}  // namespace vellum

#endif
