// How a stream gets its document: FILEs of every kind read at absolute
// offsets (shared, moved by the caller, failing midway, not positionable),
// paths and bytes in memory; the options a stream refuses; a call into the
// stream from its own diagnostic callback.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "docbuild.h"
#include "document_reading.h"
#include "dump/token_dump.h"
#include "source/byte_source.h"
#include "vellum/vellum.h"
#include "word_file.h"

namespace {

// A Word 97 document of many paragraphs, read by its structure: its text
// (over 200 KB) takes several of the reader's blocks.
const std::string &word_document() {
  static const std::string bytes =
      vellum_tools::build_word(
          vellum_tools::parse_word_spec(
              "format word97\nmain Opening{PAR}{REP 8000}Paragraph text to read{PAR}{/REP}"
              "Closing{PAR}\npieces 5"))
          .bytes;
  return bytes;
}

// A document without structure, read by the scan.
const std::string &scan_document() {
  static const std::string bytes = vellum_tools::build_document(
      "First{PAR}{REP 3000}Scanned paragraph{PAR}{/REP}a{CELL}b{ROW}Last{PAR}");
  return bytes;
}

using vellum_test::take_tags;

// The dump of bytes read from memory: what every other way must give.
std::string reference_tags(const std::string &bytes, const vellum_options *options = nullptr) {
  vellum_test::document_reading r = vellum_test::read_document(bytes, options);
  EXPECT_TRUE(r.opened);
  return r.tags;
}

// A file read through callbacks: positionable (with a seek function) or not,
// and failing with EIO once fail_after bytes have been handed out.
struct cookie_file {
  std::string bytes;
  std::size_t at = 0;
  std::size_t handed_out = 0;
  std::size_t fail_after = SIZE_MAX;

  static ssize_t read(void *c, char *to, std::size_t n) {
    auto *f = static_cast<cookie_file *>(c);
    if (f->handed_out >= f->fail_after) {
      errno = EIO;
      return -1;
    }
    std::size_t left = f->at < f->bytes.size() ? f->bytes.size() - f->at : 0;
    n = std::min({n, left, f->fail_after - f->handed_out});
    f->bytes.copy(to, n, f->at);
    f->at += n;
    f->handed_out += n;
    return static_cast<ssize_t>(n);
  }
  static int seek(void *c, off64_t *offset, int whence) {
    auto *f = static_cast<cookie_file *>(c);
    off64_t base = whence == SEEK_SET   ? 0
                   : whence == SEEK_CUR ? static_cast<off64_t>(f->at)
                                        : static_cast<off64_t>(f->bytes.size());
    if (base + *offset < 0) return -1;
    f->at = static_cast<std::size_t>(base + *offset);
    *offset = static_cast<off64_t>(f->at);
    return 0;
  }
  std::FILE *open(bool positionable) {
    cookie_io_functions_t io = {};
    io.read = &cookie_file::read;
    if (positionable) io.seek = &cookie_file::seek;
    return fopencookie(this, "r", io);
  }
};

std::FILE *temporary_file(const std::string &bytes) {
  std::FILE *f = std::tmpfile();
  if (f) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
  }
  return f;
}

// The kinds of FILE a stream reads at offsets: one with a descriptor (pread)
// and two without (a seek before every read).
enum class file_kind { descriptor, memory, cookie };

struct open_file {
  cookie_file cookie;
  std::string copy;  // fmemopen's bytes
  std::FILE *file = nullptr;

  open_file(file_kind kind, const std::string &bytes) : copy(bytes) {
    cookie.bytes = bytes;
    switch (kind) {
      case file_kind::descriptor:
        file = temporary_file(bytes);
        break;
      case file_kind::memory:
        file = fmemopen(copy.data(), copy.size(), "r");
        break;
      case file_kind::cookie:
        file = cookie.open(true);
        break;
    }
  }
  ~open_file() {
    if (file) std::fclose(file);
  }
};

const char *kind_name(file_kind k) {
  return k == file_kind::descriptor ? "descriptor" : k == file_kind::memory ? "fmemopen" : "cookie";
}

// Two streams over one FILE, taking tokens in turns, while the caller reads
// and moves the same FILE between the tokens: each gets the document's text.
TEST(Input, StreamsSharingAFileMovedByTheCallerReadTheirText) {
  for (const std::string *document : {&word_document(), &scan_document()}) {
    const std::string want = reference_tags(*document);
    for (file_kind kind : {file_kind::descriptor, file_kind::memory, file_kind::cookie}) {
      SCOPED_TRACE(testing::Message() << kind_name(kind) << ", "
                                      << (document == &scan_document() ? "scan" : "structure"));
      open_file f(kind, *document);
      ASSERT_NE(f.file, nullptr);
      vellum::token_stream *a = vellum::token_stream_open(f.file, nullptr, nullptr);
      vellum::token_stream *b = vellum::token_stream_open(f.file, nullptr, nullptr);
      ASSERT_NE(a, nullptr);
      ASSERT_NE(b, nullptr);
      std::string got_a, got_b;
      bool more_a = true, more_b = true;
      for (std::size_t i = 0; more_a || more_b; ++i) {
        for (auto [s, tags, more] :
             {std::tuple{a, &got_a, &more_a}, std::tuple{b, &got_b, &more_b}}) {
          if (*more) *more = vellum_test::take_tag(s, *tags);
        }
        // The caller's own use of the file.
        fseeko(f.file, static_cast<off_t>((i * 7919) % document->size()), SEEK_SET);
        std::fgetc(f.file);
      }
      vellum_status status;
      vellum::token_stream_status(a, &status);
      EXPECT_EQ(status.outcome, VELLUM_OUTCOME_COMPLETE);
      vellum::token_stream_destroy(a);
      vellum::token_stream_destroy(b);
      EXPECT_EQ(got_a, want);
      EXPECT_EQ(got_b, want);
    }
  }
}

// A read error in the middle of a document read by its structure: the text
// read before it comes out, the tokens close, and the status keeps the errno.
TEST(Input, AReadErrorMidwayEndsTheTextOfAStructuredDocument) {
  const std::string full = reference_tags(word_document());
  // The bytes the structure takes, before any text is read.
  cookie_file counting;
  counting.bytes = word_document();
  std::FILE *f = counting.open(true);
  ASSERT_NE(f, nullptr);
  vellum::token_stream *s = vellum::token_stream_open(f, nullptr, nullptr);
  ASSERT_NE(s, nullptr);
  const std::size_t structure = counting.handed_out;
  vellum::token_stream_destroy(s);
  std::fclose(f);

  cookie_file failing;
  failing.bytes = word_document();
  failing.fail_after = structure + 100000;  // about half of the text
  f = failing.open(true);
  ASSERT_NE(f, nullptr);
  s = vellum::token_stream_open(f, nullptr, nullptr);
  ASSERT_NE(s, nullptr);
  const std::string tags = take_tags(s);
  vellum_status status;
  vellum::token_stream_status(s, &status);
  EXPECT_TRUE(vellum::token_stream_read_failed(s));
  vellum::token_stream_destroy(s);
  std::fclose(f);

  EXPECT_EQ(status.outcome, VELLUM_OUTCOME_READ_ERROR);
  EXPECT_EQ(status.error_number, EIO);
  EXPECT_EQ(status.source, VELLUM_SOURCE_STRUCTURE);
  EXPECT_EQ(status.scan_reason, VELLUM_SCAN_NOT_USED);
  const std::string closing = full.substr(full.rfind("</DOCUMENT>"));
  ASSERT_GT(tags.size(), 50000u);
  ASSERT_LT(tags.size(), full.size() - 50000);
  // Everything up to the last whole paragraph is the document's own (the
  // paragraph the error cut short is kept, and ends where the text does).
  std::size_t last = tags.rfind("</PARAGRAPH>");
  ASSERT_NE(last, std::string::npos);
  last = tags.rfind("</PARAGRAPH>", last - 1);
  ASSERT_NE(last, std::string::npos);
  EXPECT_EQ(tags.compare(0, last, full, 0, last), 0);
  EXPECT_EQ(tags.compare(tags.size() - closing.size(), closing.size(), closing), 0);
}

// A read error before the text is found is told apart from a document that is
// not Word: the scan reason says "read error".
TEST(Input, AReadErrorAtTheStartIsTheScanReason) {
  char name[] = "/tmp/vellum_input_XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, word_document().data(), 4096), 4096);
  close(fd);
  std::FILE *write_only = std::fopen(name, "a");
  ASSERT_NE(write_only, nullptr);
  cookie_file failing;
  failing.bytes = word_document();
  failing.fail_after = 0;
  std::FILE *cookie = failing.open(true);
  ASSERT_NE(cookie, nullptr);

  for (auto [file, error_number] : {std::pair{write_only, EBADF}, std::pair{cookie, EIO}}) {
    vellum::token_stream *s = vellum::token_stream_open(file, nullptr, nullptr);
    ASSERT_NE(s, nullptr);
    take_tags(s);
    vellum_status status;
    vellum::token_stream_status(s, &status);
    vellum::token_stream_destroy(s);
    EXPECT_EQ(status.outcome, VELLUM_OUTCOME_READ_ERROR);
    EXPECT_EQ(status.error_number, error_number);
    EXPECT_EQ(status.scan_reason, VELLUM_SCAN_READ_ERROR);
  }
  std::fclose(write_only);
  std::fclose(cookie);
  unlink(name);
}

// A document that cannot be positioned is read to its end first: a small one
// into memory, a large one (over the 2 MiB kept in memory) into a temporary
// file. Either gives the text of the same bytes read from memory.
TEST(Input, ADocumentThatCannotBePositionedReadsAsItsBytes) {
  const std::string large = vellum_tools::build_document(
      "Start{PAR}{REP 120000}Text of a long document{PAR}{/REP}End{PAR}");
  ASSERT_GT(large.size(), std::size_t{5} * 1024 * 1024 / 2);
  for (const std::string *bytes : {&word_document(), &large}) {
    SCOPED_TRACE(bytes->size());
    const std::string want = reference_tags(*bytes);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([&] {
      std::size_t done = 0;
      while (done < bytes->size()) {
        ssize_t n = write(fds[1], bytes->data() + done, bytes->size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      close(fds[1]);
    });
    std::FILE *in = fdopen(fds[0], "r");
    ASSERT_NE(in, nullptr);
    vellum::token_stream *s = vellum::token_stream_open(in, nullptr, nullptr);
    writer.join();
    std::fclose(in);  // everything was read when the stream was opened
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(take_tags(s), want);
    vellum_status status;
    vellum::token_stream_status(s, &status);
    EXPECT_EQ(status.outcome, VELLUM_OUTCOME_COMPLETE);
    vellum::token_stream_destroy(s);
  }
  // A cookie file without a seek function is such a file too.
  cookie_file sequential;
  sequential.bytes = word_document();
  std::FILE *f = sequential.open(false);
  ASSERT_NE(f, nullptr);
  vellum::token_stream *s = vellum::token_stream_open(f, nullptr, nullptr);
  EXPECT_EQ(take_tags(s), reference_tags(word_document()));
  vellum::token_stream_destroy(s);
  std::fclose(f);
}

// Memory stays flat for a large pipe: beyond the limit the bytes go to a
// temporary file, and every offset reads back the byte written there.
TEST(Input, APipeBeyondTheMemoryLimitGoesToATemporaryFile) {
  for (std::size_t size : {vellum::BYTE_SOURCE_MEMORY_LIMIT, vellum::BYTE_SOURCE_MEMORY_LIMIT + 1,
                           std::size_t{3} * 1024 * 1024 + 17}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) >> 8);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([&] {
      std::size_t done = 0;
      while (done < size) {
        ssize_t n = write(fds[1], bytes.data() + done, size - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      close(fds[1]);
    });
    std::FILE *in = fdopen(fds[0], "r");
    ASSERT_NE(in, nullptr);
    vellum::byte_source source;
    vellum::byte_source_open_file(source, in);
    writer.join();
    std::fclose(in);
    EXPECT_EQ(source.size, size);
    EXPECT_EQ(source.owned_file != nullptr, size > vellum::BYTE_SOURCE_MEMORY_LIMIT);
    EXPECT_FALSE(source.failed);
    std::string back(size, '\0');
    for (std::size_t at = 0; at < size; at += 100000) {
      std::size_t n = std::min<std::size_t>(100000, size - at);
      ASSERT_EQ(vellum::byte_source_read(source, at, back.data() + at, n), n);
    }
    EXPECT_TRUE(back == bytes);
  }
}

// Small reads of a file come from blocks kept by the source: reads inside a
// block, across two, at the file's end and past it, in an order that makes
// the source drop and load blocks again, give the file's bytes.
TEST(Input, SmallReadsOfAFileGiveItsBytesWhereverTheyFall) {
  constexpr std::size_t block = vellum::byte_source::READ_BLOCK;
  const std::size_t size = 7 * block + 1234;
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) >> 7 ^ i);
  std::FILE *f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, size, f), size);
  ASSERT_EQ(std::fflush(f), 0);
  vellum::byte_source source;
  vellum::byte_source_open_file(source, f);
  ASSERT_GE(source.descriptor, 0);
  struct read_case {
    std::uint64_t at;
    std::size_t n;
  };
  std::vector<read_case> reads = {{0, 512},        {block - 512, 512},    {block - 100, 200},
                                  {size - 10, 10}, {size - 10, 4096},     {size, 16},
                                  {size + 99, 16}, {3 * block + 7, 4096}, {block, 1},
                                  {0, 8192},       {5 * block, 3000}};
  // Every block in turn, more than the source keeps, twice over.
  for (int round = 0; round < 2; ++round) {
    for (std::size_t k = 0; k < 7; ++k) reads.push_back({k * block + 300 * k, 777});
  }
  for (const read_case &r : reads) {
    SCOPED_TRACE(std::to_string(r.at) + " " + std::to_string(r.n));
    const std::string want = r.at < size ? bytes.substr(r.at, r.n) : std::string();
    std::string got(r.n, '\0');
    ASSERT_EQ(vellum::byte_source_read(source, r.at, got.data(), r.n), want.size());
    got.resize(want.size());
    EXPECT_TRUE(got == want);
  }
  EXPECT_FALSE(source.failed);
  std::fclose(f);
}

// By path and from memory a document reads as the same bytes in a FILE do.
TEST(Input, PathsAndMemoryReadAsFiles) {
  char name[] = "/tmp/vellum_input_XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  const std::string &bytes = word_document();
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
  std::FILE *f = std::fopen(name, "rb");
  ASSERT_NE(f, nullptr);
  vellum::token_stream *s = vellum::token_stream_open(f, nullptr, nullptr);
  const std::string want = take_tags(s);
  vellum::token_stream_destroy(s);
  std::fclose(f);

  const char *error = "unset";
  s = vellum::token_stream_open_path(name, nullptr, &error);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(take_tags(s), want);
  vellum::token_stream_destroy(s);
  EXPECT_EQ(reference_tags(bytes), want);

  // The C++ forms own their stream.
  std::string cpp_path, cpp_memory;
  for (const vellum::token_ptr &t : vellum::document_tokens::from_path(name))
    vellum::format_token(cpp_path, *t);
  for (const vellum::token_ptr &t :
       vellum::document_tokens::from_memory(bytes.data(), bytes.size()))
    vellum::format_token(cpp_memory, *t);
  EXPECT_EQ(cpp_path, want);
  EXPECT_EQ(cpp_memory, want);
  unlink(name);

  // No bytes at all: an empty document.
  s = vellum::token_stream_open_memory(nullptr, 0, nullptr, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(take_tags(s), "<DOCUMENT>Converted by vellum</DOCUMENT>End of vellum output");
  vellum::token_stream_destroy(s);
}

TEST(Input, APathThatCannotBeOpenedKeepsItsErrno) {
  struct path_case {
    const char *path;
    int error_number;
  };
  for (const path_case &c :
       {path_case{"/nonexistent/vellum.doc", ENOENT}, path_case{"/tmp", EISDIR}}) {
    SCOPED_TRACE(c.path);
    const char *error = nullptr;
    errno = 0;
    EXPECT_EQ(vellum_token_stream_open_path(c.path, nullptr, &error), nullptr);
    EXPECT_EQ(errno, c.error_number);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(std::string(error), "Cannot open the document (errno tells why)\n");
    vellum::document_tokens none = vellum::document_tokens::from_path(c.path);
    EXPECT_EQ(none.begin(), none.end());
    EXPECT_NE(none.error(), nullptr);
    EXPECT_EQ(none.status().outcome, VELLUM_OUTCOME_NO_STREAM);
  }
  const char *error = nullptr;
  EXPECT_EQ(vellum_token_stream_open_path(nullptr, nullptr, &error), nullptr);
  EXPECT_STREQ(error, "No document to read (null path)\n");
  EXPECT_EQ(vellum_token_stream_open_memory(nullptr, 1, nullptr, &error), nullptr);
  EXPECT_STREQ(error, "No document to read (null bytes)\n");
}

TEST(Input, OptionsOutOfRangeAreRefused) {
  struct option_case {
    int source, stories;
    const char *error;  // null: accepted
  };
  const char *bad_source = "Invalid options: source is not a vellum_source_choice\n";
  const char *bad_stories = "Invalid options: stories is not a vellum_stories\n";
  const option_case cases[] = {
      {VELLUM_SOURCE_SCAN, VELLUM_STORIES_NO_HEADERS, nullptr},
      {3, 0, bad_source},
      {-1, 0, bad_source},
      {99, 0, bad_source},
      {0, 3, bad_stories},
      {0, -1, bad_stories},
  };
  const std::string &bytes = word_document();
  for (const option_case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.source << ", " << c.stories);
    vellum_options o;
    vellum_options_init(&o);
    o.source = c.source;
    o.stories = c.stories;
    const char *error = nullptr;
    vellum::token_stream *s =
        vellum::token_stream_open_memory(bytes.data(), bytes.size(), &o, &error);
    EXPECT_EQ(s != nullptr, c.error == nullptr);
    if (c.error) {
      EXPECT_STREQ(error, c.error);
    }
    vellum::token_stream_destroy(s);
  }
  // Every story but the headers reads, for now, as every story.
  vellum_options o;
  vellum_options_init(&o);
  o.stories = VELLUM_STORIES_NO_HEADERS;
  EXPECT_EQ(reference_tags(bytes, &o), reference_tags(bytes));
}

// next_token from inside the stream's own diagnostic callback returns null
// and the status says MISUSE meanwhile; the outer call then goes on, and the
// stream gives exactly the tokens it gives without the misuse.
struct reentry {
  vellum::token_stream *stream = nullptr;
  int calls = 0;
  int refused = 0;
  int misuse_seen = 0;
  static void take(void *context, vellum_diagnostic_kind, const char *) {
    auto *r = static_cast<reentry *>(context);
    ++r->calls;
    vellum::token *t = vellum::next_token(r->stream);
    if (!t) ++r->refused;
    vellum::token_release(t);
    vellum_status status;
    vellum::token_stream_status(r->stream, &status);
    if (status.outcome == VELLUM_OUTCOME_MISUSE) ++r->misuse_seen;
  }
};

TEST(Input, ACallFromTheDiagnosticCallbackIsRefused) {
  const std::string bytes = vellum_tools::build_document(
      "Opening paragraph{PAR}Run{FIELD}X{/FIELD}{/FIELD}b{PAR}{/FIELD}Last{PAR}x{CELL}y{ROW}");
  vellum_options quiet;
  vellum_options_init(&quiet);
  quiet.diagnostic = [](void *, vellum_diagnostic_kind, const char *) {};
  const std::string want = reference_tags(bytes, &quiet);

  reentry r;
  vellum_options o;
  vellum_options_init(&o);
  o.diagnostic = &reentry::take;
  o.diagnostic_context = &r;
  r.stream = vellum::token_stream_open_memory(bytes.data(), bytes.size(), &o, nullptr);
  ASSERT_NE(r.stream, nullptr);
  EXPECT_EQ(take_tags(r.stream), want);
  vellum_status status;
  vellum::token_stream_status(r.stream, &status);
  EXPECT_EQ(status.outcome, VELLUM_OUTCOME_COMPLETE);
  vellum::token_stream_destroy(r.stream);
  EXPECT_EQ(r.calls, 2);
  EXPECT_EQ(r.refused, r.calls);
  EXPECT_EQ(r.misuse_seen, r.calls);
}

TEST(Input, TokenTextIsNullForIntegerTokens) {
  vellum_token number = {};
  number.dtype = VELLUM_DTYPE_INTEGER;
  number.type = VELLUM_TOKEN_TABLE;
  number.data.number = 3;
  char text[] = "cell";
  vellum_token string = {};
  string.dtype = VELLUM_DTYPE_STRING;
  string.type = VELLUM_TOKEN_FIELD;
  string.data.text = text;
  EXPECT_EQ(vellum_token_text(&number), nullptr);
  EXPECT_EQ(vellum_token_text(&string), text);
  EXPECT_EQ(vellum_token_text(nullptr), nullptr);
}

}  // namespace
