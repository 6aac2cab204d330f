// A read-only view of a text block's chain of segments, for the tests of its
// layout (where characters are stored, when segments are made and reused).
#ifndef VELLUM_CORE_TEXT_BLOCK_INTERNAL_H
#define VELLUM_CORE_TEXT_BLOCK_INTERNAL_H

#include "core/text_block.h"

namespace vellum {

struct tblock_layout {
  // The empty segment that the chain starts from; its next is the first
  // segment holding characters.
  static const tblock_segment &anchor(const tblock &b) noexcept { return b.anchor; }
  // The segment that the next character goes into (the anchor when empty).
  static const tblock_segment *tail(const tblock &b) noexcept { return b.tail; }
};

}  // namespace vellum

#endif
