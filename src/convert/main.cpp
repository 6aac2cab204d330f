// vellum-convert [OPTION]... DOCUMENT...: converts documents in the binary
// Word format to plain text, Markdown, HTML, JSON or JSON Lines, in UTF-8:
// into one output (standard output or -o FILE) or into one file per document
// (-O DIR), on one thread or several (-j N).
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "option_errors.h"
#include "vellum/vellum.h"

namespace {

constexpr const char *PROGRAM = "vellum-convert";

// The formats' names as a list: "text, markdown, html, jsonl", or with
// last_word "text, markdown, html or jsonl"; the first one, the default,
// followed by default_mark.
std::string format_names(const char *last_word, const char *default_mark) {
  std::string names;
  for (std::size_t i = 0; const char *name = vellum_convert_format_name(i); ++i) {
    if (i > 0) {
      names += vellum_convert_format_name(i + 1) || !last_word ? ", " : last_word;
    }
    names += name;
    if (i == 0) names += default_mark;
  }
  return names;
}

// Writes text after a column of `indent` spaces, wrapped at spaces so that no
// line is longer than 80 columns; the first line's indentation is already out.
void put_wrapped(std::string_view text, std::size_t indent) {
  constexpr std::size_t WIDTH = 80;
  std::size_t column = indent;
  while (!text.empty()) {
    std::size_t space = text.find(' ');
    std::string_view word = text.substr(0, space);
    text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
    if (column > indent && column + 1 + word.size() > WIDTH) {
      std::printf("\n%*s", static_cast<int>(indent), "");
      column = indent;
    } else if (column > indent) {
      std::putchar(' ');
      ++column;
    }
    std::fwrite(word.data(), 1, word.size(), stdout);
    column += word.size();
  }
  std::putchar('\n');
}

void print_help() {
  std::fputs(
      "usage: vellum-convert [OPTION]... DOCUMENT...\n"
      "Converts documents in the binary Word format to text, Markdown, HTML, JSON or\n"
      "JSON Lines, in UTF-8. DOCUMENT - reads standard input.\n"
      "\n"
      "  -t, --to=FORMAT    ",
      stdout);
  put_wrapped("the output format: " + format_names(" or ", " (the default)"), 21);
  std::fputs(
      "  -o, --output=FILE  write to FILE instead of standard output (- for standard\n"
      "                     output)\n"
      "  -O, --output-dir=DIR\n"
      "                     write one file per document into DIR (its name without\n"
      "                     .doc or .dot, and the format's extension)\n"
      "      --files-from=FILE\n"
      "                     read the documents' paths from FILE, one a line (- for\n"
      "                     standard input)\n"
      "  -0, --null         the paths of --files-from end with NUL, not a line end\n"
      "      --name=NAME    the name of the document read from standard input\n"
      "  -j, --jobs=N       convert N documents at a time (output in their order)\n"
      "  -q, --quiet        print no warnings about the documents' contents\n"
      "      --stats        print a summary of the run at its end\n"
      "      --front-matter markdown: start each document with its properties as\n"
      "                     YAML front matter\n"
      "      --no-style     html: without the built-in style sheet\n"
      "      --scan         find the text by the byte pattern, without reading the\n"
      "                     document's structure (any file)\n"
      "      --main-text    read the main text alone (no footnotes, headers, comments...)\n"
      "      --no-headers   leave the headers and footers (and their text boxes) out\n"
      "      --embedded     read embedded Word documents too, after the document's text\n"
      "      --help         print this help and exit\n"
      "      --version      print the version and exit\n",
      stdout);
}

int usage_hint() { return vellum_cli::help_hint(PROGRAM); }

enum option_id {
  OPT_SCAN = vellum_cli::FIRST_LONG_OPTION,
  OPT_MAIN_TEXT,
  OPT_NO_HEADERS,
  OPT_EMBEDDED,
  OPT_FILES_FROM,
  OPT_NAME,
  OPT_STATS,
  OPT_FRONT_MATTER,
  OPT_NO_STYLE,
  OPT_HELP,
  OPT_VERSION
};

const option LONG_OPTIONS[] = {
    {"to", required_argument, nullptr, 't'},
    {"output", required_argument, nullptr, 'o'},
    {"output-dir", required_argument, nullptr, 'O'},
    {"files-from", required_argument, nullptr, OPT_FILES_FROM},
    {"null", no_argument, nullptr, '0'},
    {"name", required_argument, nullptr, OPT_NAME},
    {"jobs", required_argument, nullptr, 'j'},
    {"quiet", no_argument, nullptr, 'q'},
    {"stats", no_argument, nullptr, OPT_STATS},
    {"front-matter", no_argument, nullptr, OPT_FRONT_MATTER},
    {"no-style", no_argument, nullptr, OPT_NO_STYLE},
    {"scan", no_argument, nullptr, OPT_SCAN},
    {"main-text", no_argument, nullptr, OPT_MAIN_TEXT},
    {"no-headers", no_argument, nullptr, OPT_NO_HEADERS},
    {"embedded", no_argument, nullptr, OPT_EMBEDDED},
    {"help", no_argument, nullptr, OPT_HELP},
    {"version", no_argument, nullptr, OPT_VERSION},
    {nullptr, 0, nullptr, 0},
};

struct settings {
  const char *to = nullptr;  // the format (null: the default)
  const char *output_path = nullptr;
  const char *output_dir = nullptr;
  const char *stdin_name = nullptr;
  bool quiet = false;
  bool stats = false;
  bool scan = false;
  unsigned jobs = 1;
  vellum_options options;
  vellum_convert_options convert;
  mode_t new_file_mode = 0644;  // what a new output file gets (0666 less the umask)

  const char *format() const { return to ? to : vellum_convert_format_name(0); }
};

// What became of a document, for the summary and the exit status.
enum class result {
  CONVERTED,
  ENCRYPTED,
  NOT_WORD,
  NOT_FOUND,
  UNREADABLE,  // it could not be opened (permission, a folder...)
  READ_ERROR,
  OUT_OF_MEMORY,
};

// One document of the run. The results are filled in while it is converted
// and the messages are held until its turn when documents run on threads.
struct document_job {
  std::string operand;      // the path, or "-" for standard input
  std::string name;         // its name in messages and in the output
  std::string output_path;  // with -O: its own output file
  result outcome = result::CONVERTED;
  bool gave_output = false;  // its tokens went into the output
  std::string failure;       // json's status for a document not converted at all
  std::string messages;      // held messages for standard error
  vellum_rendered *rendered = nullptr;
  bool done = false;
};

// Where the converter's output goes.
struct output {
  std::FILE *file = nullptr;
  vellum_converter *converter = nullptr;
  bool failed = false;  // a write failed: nothing further is converted

  // Hands what is gathered to the file, and the file's buffer to the system.
  void flush() {
    if (vellum_converter_flush(converter) != VELLUM_CONVERT_OK || std::fflush(file) != 0) {
      failed = true;
    }
  }
};

int write_to(void *context, const char *bytes, std::size_t n) {
  return std::fwrite(bytes, 1, n, static_cast<output *>(context)->file) == n ? 0 : 1;
}

// What the library's diagnostics about a document need: the document, the
// output that goes out first (so that a message stands after what came
// before it), or null when the messages are held.
struct diagnostic_context {
  document_job *job;
  output *out;
  bool quiet;
};

void report_diagnostic(void *context, vellum_diagnostic_kind kind, const char *message) {
  auto *c = static_cast<diagnostic_context *>(context);
  if (c->quiet && kind == VELLUM_DIAGNOSTIC_WARNING) return;
  if (c->out) {
    c->out->flush();
    std::fprintf(stderr, "%s: %s: %s", PROGRAM, c->job->name.c_str(), message);
  } else {
    c->job->messages += std::string(PROGRAM) + ": " + c->job->name + ": " + message;
  }
}

// A message about a document: printed now, or held with the document.
void say(document_job &job, bool hold, const std::string &text) {
  std::string line = std::string(PROGRAM) + ": " + job.name + ": " + text + "\n";
  if (hold) {
    job.messages += line;
  } else {
    std::fputs(line.c_str(), stderr);
  }
}

// ---- What a file that is not a Word document is. ----

// Reads up to n bytes at offset from a descriptor or from memory.
struct byte_source {
  int fd = -1;
  const std::string *bytes = nullptr;
  std::uint64_t size = 0;

  bool read(std::uint64_t offset, std::size_t n, std::string &out) const {
    out.clear();
    if (offset > size || n > size - offset) return false;
    if (bytes) {
      out.assign(*bytes, static_cast<std::size_t>(offset), n);
      return true;
    }
    out.resize(n);
    std::size_t got = 0;
    while (got < n) {
      ssize_t r = pread(fd, out.data() + got, n - got, static_cast<off_t>(offset + got));
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return true;
  }
};

std::uint32_t little_endian(const std::string &b, std::size_t at, std::size_t n) {
  std::uint32_t v = 0;
  for (std::size_t i = n; i-- > 0;) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

// Whether a zip file's central directory names word/document.xml.
bool zip_holds_word_document(const byte_source &src) {
  // The end record lies in the last 64 KiB and 22 bytes (its comment is at
  // most 65535 bytes).
  const std::uint64_t tail = std::min<std::uint64_t>(src.size, 65535 + 22);
  std::string end;
  if (!src.read(src.size - tail, static_cast<std::size_t>(tail), end)) return false;
  std::size_t at = end.rfind(std::string_view("PK\x05\x06", 4));
  if (at == std::string::npos || end.size() - at < 22) return false;
  const std::uint64_t directory_size = little_endian(end, at + 12, 4);
  const std::uint64_t directory_offset = little_endian(end, at + 16, 4);
  // Bounded by the file: a damaged record names no more than it holds.
  if (directory_offset > src.size || directory_size > src.size - directory_offset ||
      directory_size > (std::uint64_t{64} << 20)) {
    return false;
  }
  std::string dir;
  if (!src.read(directory_offset, static_cast<std::size_t>(directory_size), dir)) return false;
  constexpr std::string_view WANTED = "word/document.xml";
  for (std::size_t p = 0; p + 46 <= dir.size();) {
    if (dir.compare(p, 4, std::string_view("PK\x01\x02", 4)) != 0) break;
    const std::size_t name_length = little_endian(dir, p + 28, 2);
    const std::size_t extra = little_endian(dir, p + 30, 2);
    const std::size_t comment = little_endian(dir, p + 32, 2);
    if (p + 46 + name_length > dir.size()) break;
    if (std::string_view(dir).substr(p + 46, name_length) == WANTED) return true;
    p += 46 + name_length + extra + comment;
  }
  return false;
}

// Why a file that is neither a compound file nor a Word 1/2 file is not read:
// json's status and the message.
std::pair<const char *, const char *> not_word_kind(const byte_source &src) {
  std::string start;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(src.size, 8));
  if (src.read(0, n, start)) {
    if (start.rfind("{\\rtf", 0) == 0) return {"rtf", "an RTF file, not the binary Word format"};
    if (start.rfind("PK\x03\x04", 0) == 0 && zip_holds_word_document(src)) {
      return {"docx", "a Word 2007+ (.docx) file, not the binary Word format"};
    }
  }
  return {"not a Word document", "not a Word document"};
}

// ---- Opening a document. ----

// An open document, or why there is none (job.outcome, job.failure and the
// message are then set).
struct opened_document {
  vellum_token_stream *stream = nullptr;
  std::string bytes;  // standard input's document, which the stream reads in place
  ~opened_document() { vellum_token_stream_destroy(stream); }
};

bool read_all(std::FILE *f, std::string &out) {
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  return !std::ferror(f);
}

void fail(document_job &job, bool hold, result why, std::string status, const std::string &text) {
  job.outcome = why;
  job.failure = std::move(status);
  say(job, hold, text);
}

bool open_document(document_job &job, const settings &s, diagnostic_context &context,
                   opened_document &doc) {
  const bool hold = context.out == nullptr;
  vellum_options options = s.options;
  options.diagnostic = report_diagnostic;
  options.diagnostic_context = &context;
  const char *error = nullptr;
  if (job.operand == "-") {
    if (!read_all(stdin, doc.bytes)) {
      fail(job, hold, result::READ_ERROR, "read error", "read error");
      return false;
    }
    doc.stream =
        vellum_token_stream_open_memory(doc.bytes.data(), doc.bytes.size(), &options, &error);
    errno = 0;
  } else {
    errno = 0;
    doc.stream = vellum_token_stream_open_path(job.operand.c_str(), &options, &error);
  }
  if (!doc.stream) {
    const int number = errno;
    if (number == ENOENT) {
      fail(job, hold, result::NOT_FOUND, "not found", "not found");
    } else if (number == EACCES || number == EPERM) {
      fail(job, hold, result::UNREADABLE, "permission denied", std::strerror(number));
    } else if (number != 0 && number != ENOMEM) {
      fail(job, hold, result::UNREADABLE, std::strerror(number), std::strerror(number));
    } else {
      std::string why = error ? error : "out of memory";
      while (!why.empty() && why.back() == '\n') why.pop_back();
      fail(job, hold, result::OUT_OF_MEMORY, "out of memory", why);
    }
    return false;
  }
  vellum_status status;
  vellum_token_stream_status(doc.stream, &status);
  if (status.outcome == VELLUM_OUTCOME_ENCRYPTED) {
    fail(job, hold, result::ENCRYPTED, "encrypted", "is encrypted");
    return false;
  }
  if (!s.scan && (status.scan_reason == VELLUM_SCAN_NOT_WORD ||
                  status.scan_reason == VELLUM_SCAN_NO_WORD_DOCUMENT)) {
    std::pair<const char *, const char *> kind{"not a Word document", "not a Word document"};
    if (status.scan_reason == VELLUM_SCAN_NOT_WORD) {
      byte_source src;
      int fd = -1;
      if (job.operand == "-") {
        src.bytes = &doc.bytes;
        src.size = doc.bytes.size();
        kind = not_word_kind(src);
      } else if ((fd = ::open(job.operand.c_str(), O_RDONLY | O_CLOEXEC)) >= 0) {
        struct stat info;
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
          src.fd = fd;
          src.size = static_cast<std::uint64_t>(info.st_size);
          kind = not_word_kind(src);
        }
        ::close(fd);
      }
    }
    fail(job, hold, result::NOT_WORD, kind.first, kind.second);
    return false;
  }
  return true;
}

// After a document's tokens: what the stream says about how it ended.
void finish_document(document_job &job, bool hold, vellum_token_stream *stream) {
  vellum_status status;
  vellum_token_stream_status(stream, &status);
  switch (status.outcome) {
    case VELLUM_OUTCOME_ENCRYPTED:
      fail(job, hold, result::ENCRYPTED, "encrypted", "is encrypted");
      break;
    case VELLUM_OUTCOME_READ_ERROR:
      job.outcome = result::READ_ERROR;
      say(job, hold, "read error");
      break;
    case VELLUM_OUTCOME_OUT_OF_MEMORY:
      job.outcome = result::OUT_OF_MEMORY;
      say(job, hold, "out of memory");
      break;
    case VELLUM_OUTCOME_MISUSE:
    case VELLUM_OUTCOME_NO_STREAM:
      job.outcome = result::READ_ERROR;
      say(job, hold, "cannot be read");
      break;
    default:
      break;
  }
}

// ---- Output files. ----

// An output file that appears whole or not at all: a regular file or a new
// name is written as a temporary file beside it and renamed over it once
// committed; anything else (a device, a FIFO, a terminal) is written in place.
class output_file {
 public:
  output_file() = default;
  output_file(const output_file &) = delete;
  output_file &operator=(const output_file &) = delete;
  ~output_file() { abandon(); }

  // Opens; false with the system's message in error.
  bool open(const std::string &path, mode_t new_mode, std::string &error) {
    path_ = path;
    struct stat info;
    const bool exists = stat(path.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode)) {
      file_ = std::fopen(path.c_str(), "w");
      if (!file_) error = std::strerror(errno);
      return file_ != nullptr;
    }
    mode_ = exists ? info.st_mode & 07777 : new_mode;
    std::size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    temporary_ = folder + "." + base + ".XXXXXX";
    int fd = mkstemp(temporary_.data());
    if (fd < 0) {
      error = std::strerror(errno);
      temporary_.clear();
      return false;
    }
    file_ = fdopen(fd, "w");
    if (!file_) {
      error = std::strerror(errno);
      ::close(fd);
      abandon();
      return false;
    }
    return true;
  }

  std::FILE *file() const { return file_; }

  // Closes the file and puts it in place. False when writing failed (the
  // temporary file is then gone).
  bool commit() {
    if (!file_) return false;
    bool ok = std::fflush(file_) == 0;
    if (!temporary_.empty() && ok) ok = fchmod(fileno(file_), mode_) == 0;
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (temporary_.empty()) return ok;
    if (ok) ok = std::rename(temporary_.c_str(), path_.c_str()) == 0;
    if (!ok) std::remove(temporary_.c_str());
    temporary_.clear();
    return ok;
  }

  // Closes the file; a temporary file is removed, leaving what stood there.
  void abandon() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (!temporary_.empty()) std::remove(temporary_.c_str());
    temporary_.clear();
  }

 private:
  std::string path_;
  std::string temporary_;  // empty: written in place
  std::FILE *file_ = nullptr;
  mode_t mode_ = 0644;
};

// ---- Converting. ----

vellum_converter *open_converter(const settings &s, output &out, std::size_t documents) {
  vellum_convert_options o = s.convert;
  o.documents = documents;
  return vellum_converter_open(s.format(), write_to, &out, &o, nullptr);
}

// Converts one document into the output, streaming (one thread).
void convert_into(document_job &job, const settings &s, output &out) {
  diagnostic_context context{&job, &out, s.quiet};
  opened_document doc;
  if (!open_document(job, s, context, doc)) {
    if (vellum_converter_add_failed(out.converter, job.name.c_str(), job.failure.c_str()) !=
        VELLUM_CONVERT_OK) {
      out.failed = true;
    }
    return;
  }
  if (vellum_converter_add(out.converter, doc.stream, job.name.c_str()) != VELLUM_CONVERT_OK) {
    out.failed = true;
  }
  job.gave_output = true;
  // What was converted goes out before the message about it.
  out.flush();
  finish_document(job, false, doc.stream);
}

// Renders one document for its turn in the output (on a worker thread).
void render_for_turn(document_job &job, const settings &s, const vellum_converter *converter) {
  diagnostic_context context{&job, nullptr, s.quiet};
  opened_document doc;
  if (!open_document(job, s, context, doc)) return;
  int rc = VELLUM_CONVERT_OK;
  job.rendered = vellum_converter_render(converter, doc.stream, job.name.c_str(), &rc);
  job.gave_output = true;
  finish_document(job, true, doc.stream);
  if (!job.rendered) {
    job.outcome = result::OUT_OF_MEMORY;
    say(job, true, "out of memory");
  }
}

// Converts one document into its own file (-O), held messages or not.
void convert_to_own_file(document_job &job, const settings &s, bool hold) {
  std::string error;
  output_file file;
  output out;
  diagnostic_context context{&job, hold ? nullptr : &out, s.quiet};
  opened_document doc;
  if (!open_document(job, s, context, doc)) return;
  if (!file.open(job.output_path, s.new_file_mode, error)) {
    job.outcome = result::UNREADABLE;
    say(job, hold, job.output_path + ": " + error);
    return;
  }
  out.file = file.file();
  out.converter = open_converter(s, out, 1);
  if (!out.converter) {
    job.outcome = result::OUT_OF_MEMORY;
    say(job, hold, "out of memory");
    return;
  }
  if (vellum_converter_add(out.converter, doc.stream, job.name.c_str()) != VELLUM_CONVERT_OK) {
    out.failed = true;
  }
  if (vellum_converter_close(out.converter) != VELLUM_CONVERT_OK) out.failed = true;
  job.gave_output = true;
  finish_document(job, hold, doc.stream);
  if (out.failed || !file.commit()) {
    file.abandon();
    if (job.outcome == result::CONVERTED) job.outcome = result::UNREADABLE;
    say(job, hold, job.output_path + ": write error");
  }
}

// Runs the documents on `jobs` threads, each converting with work(job); the
// documents' turns come in order, at most `jobs` of them done or underway
// ahead of the one whose turn it is, and turn(job) handles each in its turn
// on this thread. turn returns false to stop the run.
template <typename Work, typename Turn>
void run_in_turns(std::vector<document_job> &documents, unsigned jobs, Work work, Turn turn) {
  std::mutex lock;
  std::condition_variable changed;
  std::size_t next = 0;     // the next document a worker takes
  std::size_t current = 0;  // the document whose turn it is
  bool stop = false;
  auto worker = [&] {
    std::unique_lock<std::mutex> held(lock);
    for (;;) {
      changed.wait(held, [&] { return stop || next >= documents.size() || next < current + jobs; });
      if (stop || next >= documents.size()) return;
      document_job &job = documents[next++];
      held.unlock();
      work(job);
      held.lock();
      job.done = true;
      changed.notify_all();
    }
  };
  std::vector<std::thread> threads;
  const std::size_t count = std::min<std::size_t>(jobs, documents.size());
  try {
    for (std::size_t i = 0; i < count; ++i) threads.emplace_back(worker);
  } catch (...) {
    // Fewer threads than asked for: the ones there are do the work.
  }
  if (threads.empty()) {
    for (document_job &job : documents) {
      work(job);
      if (!turn(job)) break;
    }
    return;
  }
  for (; current < documents.size();) {
    std::unique_lock<std::mutex> held(lock);
    changed.wait(held, [&] { return documents[current].done; });
    held.unlock();
    bool go_on = turn(documents[current]);
    held.lock();
    ++current;
    if (!go_on) stop = true;
    changed.notify_all();
    if (stop) break;
  }
  for (std::thread &t : threads) t.join();
  for (document_job &job : documents) {
    vellum_rendered_free(job.rendered);
    job.rendered = nullptr;
  }
}

// ---- The documents of the run and their output names. ----

bool known_format(const char *name) {
  for (std::size_t i = 0; const char *known = vellum_convert_format_name(i); ++i) {
    if (std::strcmp(name, known) == 0) return true;
  }
  return false;
}

const char *extension_of(std::string_view format) {
  if (format == "text") return ".txt";
  if (format == "markdown") return ".md";
  if (format == "html") return ".html";
  if (format == "json") return ".json";
  if (format == "jsonl") return ".jsonl";
  return ".out";
}

// The parts of a path's folders and its base name, without empty ones and ".".
std::vector<std::string> path_parts(const std::string &path) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (from <= path.size()) {
    std::size_t slash = path.find('/', from);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(from, slash - from);
    if (!part.empty() && part != ".") parts.push_back(part);
    from = slash + 1;
  }
  return parts;
}

// The output names of -O: each document's base name without .doc or .dot;
// documents that share one get as many of their folders' names in front as
// tell them apart ("a/x.doc" gives "a_x"), and those that are still alike a
// number after it.
void name_outputs(std::vector<document_job> &documents, const std::string &folder,
                  const char *extension) {
  std::vector<std::vector<std::string>> parts;
  for (document_job &job : documents) {
    std::vector<std::string> p = path_parts(job.operand == "-" ? job.name : job.operand);
    if (p.empty()) p.push_back("document");
    std::string &base = p.back();
    if (base.size() > 4) {
      std::string tail = base.substr(base.size() - 4);
      std::transform(tail.begin(), tail.end(), tail.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (tail == ".doc" || tail == ".dot") base.resize(base.size() - 4);
    }
    parts.push_back(std::move(p));
  }
  std::vector<std::size_t> depth(documents.size(), 1);
  auto name_at = [&](std::size_t i) {
    const std::vector<std::string> &p = parts[i];
    std::size_t k = std::min(depth[i], p.size());
    std::string name;
    for (std::size_t j = p.size() - k; j < p.size(); ++j) {
      if (!name.empty()) name += '_';
      name += p[j];
    }
    return name;
  };
  for (;;) {
    std::map<std::string, std::vector<std::size_t>> by_name;
    for (std::size_t i = 0; i < documents.size(); ++i) by_name[name_at(i)].push_back(i);
    bool deeper = false;
    for (auto &[name, alike] : by_name) {
      if (alike.size() < 2) continue;
      for (std::size_t i : alike) {
        if (depth[i] < parts[i].size()) {
          ++depth[i];
          deeper = true;
        }
      }
    }
    if (!deeper) break;
  }
  std::map<std::string, std::size_t> seen;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    std::string name = name_at(i);
    std::size_t n = ++seen[name];
    if (n > 1) {
      name += '-';
      name += std::to_string(n);
    }
    std::string path = folder;
    path += '/';
    path += name;
    path += extension;
    documents[i].output_path = std::move(path);
  }
}

// Reads the paths of --files-from: one a line, or NUL-separated.
bool read_file_list(const char *list, bool nul, std::vector<std::string> &paths) {
  std::FILE *f = std::strcmp(list, "-") == 0 ? stdin : std::fopen(list, "r");
  if (!f) {
    std::fprintf(stderr, "%s: %s: %s\n", PROGRAM, list,
                 errno == ENOENT ? "not found" : std::strerror(errno));
    return false;
  }
  std::string all;
  bool ok = read_all(f, all);
  if (f != stdin) std::fclose(f);
  if (!ok) {
    std::fprintf(stderr, "%s: %s: read error\n", PROGRAM, list);
    return false;
  }
  const char end = nul ? '\0' : '\n';
  std::size_t from = 0;
  while (from < all.size()) {
    std::size_t stop = all.find(end, from);
    if (stop == std::string::npos) stop = all.size();
    if (stop > from) paths.push_back(all.substr(from, stop - from));
    from = stop + 1;
  }
  return true;
}

// The input document that a file is, by device and inode, or null.
const document_job *input_that_is(const std::string &path,
                                  const std::vector<document_job> &documents) {
  struct stat target;
  if (stat(path.c_str(), &target) != 0) return nullptr;
  for (const document_job &job : documents) {
    struct stat input;
    int rc = job.operand == "-" ? fstat(0, &input) : stat(job.operand.c_str(), &input);
    if (rc == 0 && input.st_dev == target.st_dev && input.st_ino == target.st_ino) return &job;
  }
  return nullptr;
}

std::string counted(std::size_t n, const char *one, const char *many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

void print_stats(const std::vector<document_job> &documents) {
  std::size_t by[7] = {};
  for (const document_job &job : documents) ++by[static_cast<int>(job.outcome)];
  std::string line = counted(documents.size(), "document", "documents") + ", " +
                     std::to_string(by[static_cast<int>(result::CONVERTED)]) + " converted";
  const std::pair<result, std::pair<const char *, const char *>> kinds[] = {
      {result::ENCRYPTED, {"encrypted", "encrypted"}},
      {result::NOT_WORD, {"not a Word document", "not Word documents"}},
      {result::NOT_FOUND, {"not found", "not found"}},
      {result::UNREADABLE, {"unreadable", "unreadable"}},
      {result::READ_ERROR, {"read error", "read errors"}},
      {result::OUT_OF_MEMORY, {"out of memory", "out of memory"}},
  };
  for (const auto &[kind, words] : kinds) {
    std::size_t n = by[static_cast<int>(kind)];
    if (n > 0) line += ", " + counted(n, words.first, words.second);
  }
  std::fprintf(stderr, "%s: %s\n", PROGRAM, line.c_str());
}

bool parse_jobs(const char *text, unsigned &jobs) {
  char *end = nullptr;
  errno = 0;
  long n = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || n < 1 || n > 1024) return false;
  jobs = static_cast<unsigned>(n);
  return true;
}

// Every document into one output: standard output or -o FILE.
int convert_to_one_output(std::vector<document_job> &documents, const settings &s) {
  std::FILE *file = stdout;
  std::string output_name = "standard output";
  output_file target;
  if (s.output_path) {
    if (const document_job *input = input_that_is(s.output_path, documents)) {
      std::fprintf(stderr, "%s: %s: output would overwrite an input document\n", PROGRAM,
                   input->name.c_str());
      return 1;
    }
    output_name = s.output_path;
    std::string error;
    if (!target.open(s.output_path, s.new_file_mode, error)) {
      std::fprintf(stderr, "%s: %s: cannot be written (%s)\n", PROGRAM, s.output_path,
                   error.c_str());
      return 1;
    }
    file = target.file();
  }
  output out{file};
  out.converter = open_converter(s, out, documents.size());
  if (!out.converter) {
    std::fprintf(stderr, "%s: out of memory\n", PROGRAM);
    return 1;
  }
  if (s.jobs <= 1 || documents.size() <= 1) {
    for (document_job &job : documents) {
      if (out.failed) break;
      convert_into(job, s, out);
    }
  } else {
    const vellum_converter *converter = out.converter;
    run_in_turns(
        documents, s.jobs, [&](document_job &job) { render_for_turn(job, s, converter); },
        [&](document_job &job) {
          int rc = job.rendered ? vellum_converter_add_rendered(out.converter, job.rendered)
                                : vellum_converter_add_failed(out.converter, job.name.c_str(),
                                                              job.failure.c_str());
          job.rendered = nullptr;
          if (rc != VELLUM_CONVERT_OK) out.failed = true;
          out.flush();
          std::fputs(job.messages.c_str(), stderr);
          return !out.failed;
        });
  }
  if (vellum_converter_close(out.converter) != VELLUM_CONVERT_OK) out.failed = true;
  if (std::fflush(file) != 0) out.failed = true;
  int status = 0;
  for (const document_job &job : documents) {
    if (job.outcome != result::CONVERTED) status = 1;
  }
  const bool any_output = std::any_of(documents.begin(), documents.end(),
                                      [](const document_job &j) { return j.gave_output; });
  if (!out.failed && s.output_path) {
    // A run that converted nothing leaves no file behind (nor replaces one).
    if (!any_output) {
      target.abandon();
    } else if (!target.commit()) {
      out.failed = true;
    }
  }
  if (out.failed) {
    target.abandon();
    std::fprintf(stderr, "%s: %s: write error\n", PROGRAM, output_name.c_str());
    status = 1;
  }
  return status;
}

// Every document into a file of its own (-O DIR).
int convert_to_folder(std::vector<document_job> &documents, const settings &s) {
  std::string folder = s.output_dir;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // Created with its parents where missing.
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made) {
    std::fprintf(stderr, "%s: %s: %s\n", PROGRAM, folder.c_str(), made.message().c_str());
    return 1;
  }
  struct stat info;
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    std::fprintf(stderr, "%s: %s: not a folder\n", PROGRAM, folder.c_str());
    return 1;
  }
  name_outputs(documents, folder, extension_of(s.format()));
  for (const document_job &job : documents) {
    if (const document_job *input = input_that_is(job.output_path, documents)) {
      std::fprintf(stderr, "%s: %s: output would overwrite an input document\n", PROGRAM,
                   input->name.c_str());
      return 1;
    }
  }
  if (s.jobs <= 1 || documents.size() <= 1) {
    for (document_job &job : documents) convert_to_own_file(job, s, false);
  } else {
    run_in_turns(
        documents, s.jobs, [&](document_job &job) { convert_to_own_file(job, s, true); },
        [&](document_job &job) {
          std::fputs(job.messages.c_str(), stderr);
          return true;
        });
  }
  for (const document_job &job : documents) {
    if (job.outcome != result::CONVERTED) return 1;
  }
  return 0;
}

// The command line's flags that decide the reading and the documents, beside
// the settings.
struct command_flags {
  bool main_text = false, embedded = false, nul = false, no_headers = false;
  const char *files_from = nullptr;
};

constexpr int GO_ON = -1;

// Reads the options into s and f: GO_ON, or the status to end with (help,
// version, a wrong option).
int parse_options(int argc, char **argv, settings &s, command_flags &f) {
  bool &main_text = f.main_text, &embedded = f.embedded, &nul = f.nul, &no_headers = f.no_headers;
  const char *&files_from = f.files_from;
  opterr = 0;
  for (;;) {
    int previous = optind;
    int c = getopt_long(argc, argv, ":t:o:O:j:0q", LONG_OPTIONS, nullptr);
    if (c == -1) break;
    switch (c) {
      case 't':
        if (!known_format(optarg)) {
          std::fprintf(stderr, "%s: unknown format '%s' (%s)\n", PROGRAM, optarg,
                       format_names(nullptr, "").c_str());
          return usage_hint();
        }
        s.to = optarg;
        break;
      case 'o':
        s.output_path = std::strcmp(optarg, "-") == 0 ? nullptr : optarg;
        break;
      case 'O':
        s.output_dir = optarg;
        break;
      case 'j':
        if (!parse_jobs(optarg, s.jobs)) {
          std::fprintf(stderr, "%s: -j takes a number of documents from 1 to 1024, not '%s'\n",
                       PROGRAM, optarg);
          return usage_hint();
        }
        break;
      case '0':
        nul = true;
        break;
      case 'q':
        s.quiet = true;
        break;
      case OPT_FILES_FROM:
        files_from = optarg;
        break;
      case OPT_NAME:
        s.stdin_name = optarg;
        break;
      case OPT_STATS:
        s.stats = true;
        break;
      case OPT_FRONT_MATTER:
        s.convert.front_matter = 1;
        break;
      case OPT_NO_STYLE:
        s.convert.no_style = 1;
        break;
      case OPT_SCAN:
        s.scan = true;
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
      case OPT_HELP:
        print_help();
        return 0;
      case OPT_VERSION:
        std::printf("%s %s\n", PROGRAM, vellum_version());
        return 0;
      default:
        return vellum_cli::option_error(PROGRAM, LONG_OPTIONS, c,
                                        vellum_cli::offending_word(argc, argv, previous), optopt);
    }
  }
  return GO_ON;
}

}  // namespace

int main(int argc, char **argv) {
  settings s;
  vellum_options_init(&s.options);
  s.options.utf8 = 1;
  vellum_convert_options_init(&s.convert);
  command_flags f;
  if (int status = parse_options(argc, argv, s, f); status != GO_ON) return status;
  const bool main_text = f.main_text, no_headers = f.no_headers;
  const char *files_from = f.files_from;
  if (optind >= argc && !files_from) {
    std::fprintf(stderr, "usage: %s [OPTION]... DOCUMENT...\n", PROGRAM);
    return usage_hint();
  }
  if (!vellum_cli::apply_reading_flags(PROGRAM, s.scan, main_text || no_headers, f.embedded,
                                       s.options)) {
    return 1;
  }
  // --no-headers narrows the stories; --main-text, the narrowest, wins.
  if (no_headers && !main_text) s.options.stories = VELLUM_STORIES_NO_HEADERS;
  if (s.output_dir && s.output_path) {
    std::fprintf(stderr, "%s: -o and -O do not go together\n", PROGRAM);
    return usage_hint();
  }

  std::vector<std::string> paths(argv + optind, argv + argc);
  if (files_from && !read_file_list(files_from, f.nul, paths)) return 1;
  std::vector<document_job> documents(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    documents[i].operand = paths[i];
    documents[i].name =
        paths[i] == "-" ? (s.stdin_name ? s.stdin_name : "standard input") : paths[i];
  }
  const bool reads_stdin = std::any_of(documents.begin(), documents.end(),
                                       [](const document_job &j) { return j.operand == "-"; });
  if (reads_stdin && files_from && std::strcmp(files_from, "-") == 0) {
    std::fprintf(stderr, "%s: standard input cannot hold both the list and a document\n", PROGRAM);
    return usage_hint();
  }
  if (reads_stdin && s.output_dir && !s.stdin_name) {
    std::fprintf(stderr, "%s: -O needs --name=NAME to name the document on standard input\n",
                 PROGRAM);
    return usage_hint();
  }
  // New files get what the umask leaves of 0666.
  mode_t mask = umask(0);
  umask(mask);
  s.new_file_mode = 0666 & ~mask;

  int status = s.output_dir ? convert_to_folder(documents, s) : convert_to_one_output(documents, s);
  if (s.stats) print_stats(documents);
  return status;
}
