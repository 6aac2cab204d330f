// vellum-bench-alloc-floor SIZES [--read-only]
// The allocator's floor of the public token stream: for every token of a
// sizes file (vellum-bench-stream --sizes), allocates a record of the public
// token's size and, for a token with a text, a block of its text's size, and
// frees both at once, as a caller that releases each token before it asks for
// the next lets the stream do. No implementation that hands out tokens of
// their own (a record released by the library, a text the caller may take and
// free) allocates less. With --read-only, only reads the file: the difference
// of the two runs' instruction counts is the floor.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vellum/vellum.h"

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fputs("usage: vellum-bench-alloc-floor SIZES [--read-only]\n", stderr);
    return 2;
  }
  std::FILE *in = std::fopen(argv[1], "rb");
  if (!in) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<std::uint32_t> sizes;
  std::uint32_t buf[4096];
  std::size_t got = 0;
  while ((got = std::fread(buf, sizeof buf[0], 4096, in)) > 0)
    sizes.insert(sizes.end(), buf, buf + got);
  std::fclose(in);
  const bool read_only = argc > 2 && std::strcmp(argv[2], "--read-only") == 0;
  unsigned long long texts = 0;
  if (!read_only) {
    for (std::uint32_t size : sizes) {
      auto *record = static_cast<vellum_token *>(std::malloc(sizeof(vellum_token)));
      if (!record) return 1;
      char *text = nullptr;
      if (size > 0) {
        text = static_cast<char *>(std::malloc(size));
        if (!text) return 1;
        text[0] = '\0';
        ++texts;
      }
      record->data.text = text;
      // an opaque use of both blocks, so that the compiler keeps the pairs
      asm volatile("" : : "r"(record), "r"(text) : "memory");
      std::free(record->data.text);
      std::free(record);
    }
  }
  std::printf("%zu tokens, %llu texts\n", sizes.size(), texts);
  return 0;
}
