// The dump's tag format: one tag per token.
#ifndef VELLUM_DUMP_TOKEN_DUMP_H
#define VELLUM_DUMP_TOKEN_DUMP_H

#include <string>

#include "vellum/vellum.h"

namespace vellum {

// Appends the tag of one token to out: "<" or "</", then the body for its type.
void format_token(std::string &out, const token &t);

}  // namespace vellum

#endif
