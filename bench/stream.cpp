// vellum-bench-stream DOCUMENT [--tags FILE]
// Runs the token stream over a document and releases every token, printing
// only the token count at the end. With --tags, also writes every token's
// tag, each followed by a NUL byte, to FILE (the input of vellum-bench-floor).
#include <cstdio>
#include <cstring>
#include <string>

#include "dump/token_dump.h"
#include "vellum/vellum.h"

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fputs("usage: vellum-bench-stream DOCUMENT [--tags FILE]\n", stderr);
    return 2;
  }
  std::FILE *doc = std::fopen(argv[1], "r");
  if (!doc) {
    std::perror(argv[1]);
    return 1;
  }
  std::FILE *tags = nullptr;
  if (argc > 3 && std::strcmp(argv[2], "--tags") == 0) {
    tags = std::fopen(argv[3], "wb");
    if (!tags) {
      std::perror(argv[3]);
      return 1;
    }
  }
  vellum::token_stream *s = vellum::token_stream_create(doc);
  unsigned long long count = 0;
  std::string tag;
  while (vellum::token *t = vellum::next_token(s)) {
    ++count;
    if (tags) {
      tag.clear();
      vellum::format_token(tag, *t);
      tag += '\0';
      std::fwrite(tag.data(), 1, tag.size(), tags);
    }
    vellum::token_release(t);
  }
  vellum::token_stream_destroy(s);
  std::fclose(doc);
  if (tags && std::fclose(tags) != 0) {
    std::perror(argv[3]);
    return 1;
  }
  std::printf("%llu tokens\n", count);
  return 0;
}
