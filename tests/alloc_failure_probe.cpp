// Runs tblock::collect on its own, for the allocation failure tests: every
// caller of collect in the pipeline ends the process when collect fails, so
// that collect itself reports and goes on is only visible from here.
// Prints what each step returned; with the interposer failing the first
// allocation of 3001 bytes, the first collect returns null and the rest works.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/text_block.h"

int main() {
  vellum::tblock block;
  for (int i = 0; i < 3000; ++i) block.add_char(static_cast<char>('a' + i % 26));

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
