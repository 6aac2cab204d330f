// vellum-dump [OPTION]... DOCUMENT: prints every token of a document as one tag.
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dump/token_dump.h"
#include "option_errors.h"
#include "sequencer/token_stream.h"
#include "vellum/vellum.h"

namespace {

constexpr const char *PROGRAM = "vellum-dump";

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

constexpr const char *TAG_BUFFER_FAILURE = "Malloc tag buffer failure (fatal)\n";

// The buffer that each token's tag is built in; it grows for longer texts.
class tag_buffer {
 public:
  tag_buffer() = default;
  tag_buffer(const tag_buffer &) = delete;
  tag_buffer &operator=(const tag_buffer &) = delete;
  ~tag_buffer() { std::free(data_); }

  // Room for size bytes; null when it cannot be allocated.
  char *room(std::size_t size) {
    if (size > size_) {
      std::size_t grown = size < 4096 ? 4096 : size;
      auto *bigger = static_cast<char *>(std::realloc(data_, grown));
      if (!bigger) return nullptr;
      data_ = bigger;
      size_ = grown;
    }
    return data_;
  }

 private:
  char *data_ = nullptr;
  std::size_t size_ = 0;
};

// Prints every token; each tag is written out before the next token is taken.
// The library has already written its warnings and a fatal message to
// standard error. Returns the exit status.
int dump_tokens(std::FILE *document, const char *name, const vellum_options &options) {
  // Each token goes back here once its tag is out, and the stream makes the
  // next ones from it.
  vellum::token_pool recycler;
  const char *error = nullptr;
  vellum::token_stream *stream = vellum::token_stream_open(document, &options, &error);
  if (!stream) {
    if (error) std::fputs(error, stderr);
    return 1;
  }
  // The tags show no spans.
  vellum::stream_omit_field_results(*stream);
  tag_buffer tag;
  bool write_failed = false;
  bool tag_failed = !tag.room(4096);
  while (!tag_failed) {
    vellum::token *t = vellum::stream_next_recycled(*stream, recycler);
    if (!t) break;
    std::size_t length = vellum::tag_text_length(*t);
    char *out = length <= SIZE_MAX - vellum::TAG_FRAME_MAX
                    ? tag.room(length + vellum::TAG_FRAME_MAX)
                    : nullptr;
    if (!out) {
      vellum::token_release(t);
      tag_failed = true;
      break;
    }
    std::size_t size = vellum::write_tag(out, *t, length);
    vellum::token_release(t);
    if (!write_out(out, size)) {
      write_failed = true;
      break;
    }
  }
  vellum_status status;
  vellum::token_stream_status(stream, &status);
  vellum::token_stream_destroy(stream);
  if (tag_failed) {
    std::fputs(TAG_BUFFER_FAILURE, stderr);
    return 1;
  }
  if (write_failed) {
    std::fputs("standard output: write error\n", stderr);
    return 1;
  }
  if (status.outcome == VELLUM_OUTCOME_OUT_OF_MEMORY) return status.fatal_status;
  if (status.outcome == VELLUM_OUTCOME_ENCRYPTED) {
    std::fprintf(stderr, "%s is encrypted\n", name);
    return 1;
  }
  if (status.outcome == VELLUM_OUTCOME_READ_ERROR) {
    std::fprintf(stderr, "%s: read error\n", name);
    return 1;
  }
  // Neither can follow a stream the dump opened and called from one place.
  if (status.outcome == VELLUM_OUTCOME_MISUSE || status.outcome == VELLUM_OUTCOME_NO_STREAM) {
    std::fprintf(stderr, "%s: cannot be read\n", name);
    return 1;
  }
  return 0;
}

void print_help() {
  std::fputs(
      "usage: vellum-dump [OPTION]... DOCUMENT\n"
      "Prints every token of a document in the binary Word format as one tag.\n"
      "DOCUMENT - reads standard input.\n"
      "\n"
      "  --scan       find the text by the byte pattern, without reading the\n"
      "               document's structure\n"
      "  --main-text  read the main text alone (no footnotes, headers, comments...)\n"
      "  --no-headers leave the headers and footers (and their text boxes) out\n"
      "  --embedded   read embedded Word documents too, after the document's text\n"
      "  --utf8       write every text as UTF-8 instead of the document's 8-bit bytes\n"
      "  --help       print this help and exit\n"
      "  --version    print the version and exit\n",
      stdout);
}

enum option_id {
  OPT_SCAN = vellum_cli::FIRST_LONG_OPTION,
  OPT_MAIN_TEXT,
  OPT_NO_HEADERS,
  OPT_EMBEDDED,
  OPT_UTF8,
  OPT_HELP,
  OPT_VERSION
};

const option LONG_OPTIONS[] = {
    {"scan", no_argument, nullptr, OPT_SCAN},
    {"main-text", no_argument, nullptr, OPT_MAIN_TEXT},
    {"no-headers", no_argument, nullptr, OPT_NO_HEADERS},
    {"embedded", no_argument, nullptr, OPT_EMBEDDED},
    {"utf8", no_argument, nullptr, OPT_UTF8},
    {"help", no_argument, nullptr, OPT_HELP},
    {"version", no_argument, nullptr, OPT_VERSION},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

int main(int argc, char **argv) {
  vellum_options options;
  vellum::options_init(&options);
  bool scan = false, main_text = false, embedded = false, no_headers = false;
  opterr = 0;
  for (;;) {
    int previous = optind;
    int c = getopt_long(argc, argv, "", LONG_OPTIONS, nullptr);
    if (c == -1) break;
    switch (c) {
      case OPT_SCAN:
        scan = true;
        break;
      case OPT_MAIN_TEXT:
        main_text = true;
        break;
      case OPT_NO_HEADERS:
        no_headers = true;
        break;
      case OPT_EMBEDDED:
        embedded = true;
        break;
      case OPT_UTF8:
        options.utf8 = 1;
        break;
      case OPT_HELP:
        print_help();
        return 0;
      case OPT_VERSION:
        std::printf("%s %s\n", PROGRAM, vellum::version());
        return 0;
      default:
        return vellum_cli::option_error(PROGRAM, LONG_OPTIONS, c,
                                        vellum_cli::offending_word(argc, argv, previous), optopt);
    }
  }
  if (optind >= argc) {
    std::fputs("usage: vellum-dump DOCUMENT\n", stderr);
    return 1;
  }
  if (!vellum_cli::apply_reading_flags(PROGRAM, scan, main_text || no_headers, embedded, options)) {
    return 1;
  }
  // --no-headers narrows the stories; --main-text, the narrowest, wins.
  if (no_headers && !main_text) options.stories = VELLUM_STORIES_NO_HEADERS;

  // Only the first operand is read; further operands are ignored.
  const char *name = argv[optind];
  std::FILE *document = std::strcmp(name, "-") == 0 ? stdin : std::fopen(name, "r");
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
  return dump_tokens(document, name, options);
}
