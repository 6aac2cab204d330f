// Runs text block operations on their own, for the allocation failure tests:
// what they do when memory runs out is not visible from the pipeline, which
// stops the stream after a failed collect and copies no block.
//
//   vellum_alloc_probe           collect: prints what each step returned; with
//                                the first allocation of 3001 bytes failing,
//                                the first collect returns null and the rest
//                                works.
//   vellum_alloc_probe copy      copy-constructs a block of 1500 characters
//   vellum_alloc_probe assign    assigns a block of 1500 characters
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/text_block.h"

namespace {

void fill(vellum::tblock &block, int n) {
  for (int i = 0; i < n; ++i) block.add_char(static_cast<char>('a' + i % 26));
}

int probe_collect() {
  vellum::tblock block;
  fill(block, 3000);

  char *first = block.collect();
  std::printf("first collect: %s\n", first ? "joined" : "null");
  std::free(first);
  std::printf("block holds %zu characters\n", block.size());

  block.add_char('!');
  char *second = block.collect();
  std::printf("second collect: %zu characters\n", second ? std::strlen(second) : 0);
  std::free(second);

  const char *text = block;
  std::printf("converted: %zu characters ending in %c\n", std::strlen(text), text[3000]);
  return 0;
}

// A failed join stops what the block was doing: the probe writes its message
// and ends with its status, as the dump does for a stream.
int run(int argc, char **argv) {
  if (argc < 2) return probe_collect();
  vellum::tblock source;
  fill(source, 1500);
  if (std::strcmp(argv[1], "copy") == 0) {
    vellum::tblock copy(source);
    std::printf("copied: %zu characters\n", copy.size());
    return 0;
  }
  if (std::strcmp(argv[1], "assign") == 0) {
    vellum::tblock assigned;
    assigned = source;
    std::printf("assigned: %zu characters\n", assigned.size());
    return 0;
  }
  std::fprintf(stderr, "usage: vellum_alloc_probe [copy|assign]\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  try {
    return run(argc, argv);
  } catch (const vellum::fatal_condition &f) {
    std::fputs(f.message, stderr);
    return f.exit_status;
  }
}
