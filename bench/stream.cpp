// vellum-bench-stream DOCUMENT [--scan] [--utf8] [--tags FILE] [--sizes FILE]
// Runs the token stream over a document and releases every token, printing
// only the token count at the end. With --scan, the text is found by the byte
// pattern instead of the document's structure; with --utf8 the texts are
// UTF-8. With --tags, also writes every
// token's tag, each followed by a NUL byte, to FILE (the input of
// vellum-bench-floor). With --sizes, writes for every token the size of its
// text's block (its length and NUL; 0: no text) as a 32-bit number to FILE
// (the input of vellum-bench-alloc-floor).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "dump/token_dump.h"
#include "vellum/vellum.h"

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fputs(
        "usage: vellum-bench-stream DOCUMENT [--scan] [--utf8] [--tags FILE] [--sizes FILE]\n",
        stderr);
    return 2;
  }
  std::FILE *doc = std::fopen(argv[1], "r");
  if (!doc) {
    std::perror(argv[1]);
    return 1;
  }
  vellum_options options;
  vellum::options_init(&options);
  std::FILE *tags = nullptr;
  const char *tags_name = nullptr;
  std::FILE *sizes = nullptr;
  const char *sizes_name = nullptr;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--scan") == 0) {
      options.source = VELLUM_SOURCE_SCAN;
    } else if (std::strcmp(argv[i], "--utf8") == 0) {
      options.utf8 = 1;
    } else if (std::strcmp(argv[i], "--tags") == 0 && i + 1 < argc) {
      tags_name = argv[++i];
      tags = std::fopen(tags_name, "wb");
      if (!tags) {
        std::perror(tags_name);
        return 1;
      }
    } else if (std::strcmp(argv[i], "--sizes") == 0 && i + 1 < argc) {
      sizes_name = argv[++i];
      sizes = std::fopen(sizes_name, "wb");
      if (!sizes) {
        std::perror(sizes_name);
        return 1;
      }
    }
  }
  vellum::token_stream *s = vellum::token_stream_open(doc, &options, nullptr);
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
    if (sizes) {
      const bool text = t->dtype == VELLUM_DTYPE_STRING && t->data.text;
      const auto size = static_cast<std::uint32_t>(text ? std::strlen(t->data.text) + 1 : 0);
      std::fwrite(&size, sizeof size, 1, sizes);
    }
    vellum::token_release(t);
  }
  vellum::token_stream_destroy(s);
  std::fclose(doc);
  if (tags && std::fclose(tags) != 0) {
    std::perror(tags_name);
    return 1;
  }
  if (sizes && std::fclose(sizes) != 0) {
    std::perror(sizes_name);
    return 1;
  }
  std::printf("%llu tokens\n", count);
  return 0;
}
