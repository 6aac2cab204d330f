// List recognition's own steps, for its unit tests: how a label opens a list,
// how a paragraph splits into label and item text, and how a dissolved list's
// items become plain paragraphs again.
#ifndef VELLUM_SEQUENCER_LIST_RECOGNITION_INTERNAL_H
#define VELLUM_SEQUENCER_LIST_RECOGNITION_INTERNAL_H

#include <cstdint>
#include <string_view>

#include "core/diagnostics.h"
#include "sequencer/list_recognition.h"

namespace vellum {

// A new list when the text begins with a label that opens one, else null.
// utf8: the text is UTF-8, else 8-bit.
list_level *start_list(const char *text, bool utf8 = false);

// Moves the tokens of a list's queue into dest, turning each item back into a
// plain paragraph "label text"; the list queue is left empty. The joined text
// reports to sink.
void merge_items(token_queue &dest, token_queue &list_queue, const diagnostic_sink *sink = nullptr);

// The label and the item text of a paragraph that continues a list.
struct item_parts {
  std::string_view label;  // the text of the ITEM start token: in the paragraph's text, or static
  const char *item_text;   // the rest of the paragraph, pointing into its text
};
item_parts split_item(std::int32_t kind, const char *text, bool utf8 = false);

}  // namespace vellum

#endif
