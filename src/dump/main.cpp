// vellum-dump DOCUMENT: prints every token of a document as one tag.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "dump/token_dump.h"
#include "vellum/vellum.h"

namespace {

// Prints every token; stdout is flushed after each one. Returns the exit status.
int dump_tokens(std::FILE *document, const char *name) {
  vellum::token_stream *stream = vellum::token_stream_create(document);
  std::string tag;
  bool write_failed = false;
  while (vellum::token *t = vellum::next_token(stream)) {
    tag.clear();
    vellum::format_token(tag, *t);
    vellum::token_release(t);
    if (std::fwrite(tag.data(), 1, tag.size(), stdout) != tag.size() || std::fflush(stdout) != 0) {
      write_failed = true;
      break;
    }
  }
  bool read_failed = vellum::token_stream_read_failed(stream);
  vellum::token_stream_destroy(stream);
  if (write_failed) {
    std::fputs("standard output: write error\n", stderr);
    return 1;
  }
  if (read_failed) {
    std::fprintf(stderr, "%s: read error\n", name);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fputs("usage: vellum-dump DOCUMENT\n", stderr);
    return 1;
  }
  const char *name = argv[1];
  std::FILE *document = std::fopen(name, "r");
  if (!document) {
    std::fprintf(stderr, "%s not found\n", name);
    return 1;
  }
  struct stat info;
  if (fstat(fileno(document), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fprintf(stderr, "%s is a directory\n", name);
    return 1;
  }
  // The document stays open until the process ends.
  return dump_tokens(document, name);
}
