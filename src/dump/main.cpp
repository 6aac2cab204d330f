// vellum-dump DOCUMENT: prints every token of a document as one tag.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "dump/token_dump.h"
#include "vellum/vellum.h"

namespace {

// Writes one whole tag to standard output at once: the dump's output is
// flushed after every token, so the tag goes straight to the descriptor
// without passing through a stdio buffer. False when the write fails.
bool write_out(const char *p, std::size_t left) {
  while (left > 0) {
    ssize_t n = write(STDOUT_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// Prints every token; each tag is written out before the next token is taken.
// Returns the exit status.
int dump_tokens(std::FILE *document, const char *name) {
  vellum::token_stream *stream = vellum::token_stream_create(document);
  // The tag of each token is built here; the buffer grows for longer texts.
  std::vector<char> tag(4096);
  bool write_failed = false;
  while (vellum::token *t = vellum::next_token(stream)) {
    std::size_t length = vellum::tag_text_length(*t);
    if (tag.size() - vellum::TAG_FRAME_MAX < length) tag.resize(length + vellum::TAG_FRAME_MAX);
    std::size_t size = vellum::write_tag(tag.data(), *t, length);
    vellum::token_release(t);
    if (!write_out(tag.data(), size)) {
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
