// Streams as converters use them: several documents in one process, one
// after another, in turns and on threads; the status a stream ends with; the
// diagnostics a converter's callback receives.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "docbuild.h"
#include "document_reading.h"
#include "dump/token_dump.h"
#include "sequencer/token_stream.h"
#include "vellum/vellum.h"
#include "word_file.h"

namespace {

// Documents whose reading leaves characters in flight at many points: cell
// marks (the character after one waits in the push-back slot while the field
// codes of the cell are handed out), equations the merge looks ahead for,
// lists held back, stray field ends (warnings).
const char *const DOCUMENTS[] = {
    ("Heading text{PAR}{FIELD}SEQ a{/FIELD}a{CELL}{FIELD}SEQ b{/FIELD}{CELL}c{ROW}d{CELL}e{ROW}"
     "After the table{PAR}"),
    "Second document text{PAR}1. One{PAR}2. Two{PAR}x{CELL}y{ROW}3. Three{PAR}",
    "Sum{FIELD}eq a{/FIELD} + b{FIELD}eq c{/FIELD}{PAR}q{CELL}{FIELD}eq z{/FIELD}{ROW}End{PAR}",
    "Opening paragraph{PAR}a{CELL}b{ROW}After{/FIELD} the table{PAR}{BULLET} bullet{PAR}",
    "{PAGE}Page{FN}note{PAR}a. first{PAR}b. second{PAR}{CELL}{CELL}{ROW}tail{PAR}",
    "Only{BR}lines{BR}here{PAR}{FIELD}PAGE{/FIELD}{PAR}m{CELL}n{ROW}",
};
constexpr std::size_t DOCUMENT_COUNT = sizeof DOCUMENTS / sizeof DOCUMENTS[0];

// A document in memory, open as a FILE for as long as the object lives.
class memory_document {
 public:
  explicit memory_document(const std::string &description)
      : bytes_(vellum_tools::build_document(description)),
        file_(fmemopen(bytes_.data(), bytes_.size(), "r")) {}
  memory_document(const memory_document &) = delete;
  memory_document &operator=(const memory_document &) = delete;
  ~memory_document() {
    if (file_) std::fclose(file_);
  }
  std::FILE *file() const { return file_; }

 private:
  std::string bytes_;
  std::FILE *file_;
};

// Collects what a callback receives.
struct diagnostics {
  std::vector<std::pair<vellum_diagnostic_kind, std::string>> received;
  static void take(void *context, vellum_diagnostic_kind kind, const char *message) {
    static_cast<diagnostics *>(context)->received.emplace_back(kind, message);
  }
};

vellum_options options_with(diagnostics *d) {
  vellum_options o;
  vellum::options_init(&o);
  if (d) {
    o.diagnostic = &diagnostics::take;
    o.diagnostic_context = d;
  }
  return o;
}

using vellum_test::take_tag;

// The whole dump of a document read on its own, its warnings to a callback.
std::string dump_of(const std::string &description, diagnostics *d = nullptr) {
  vellum_options o = options_with(d);
  return vellum_test::read_document(vellum_tools::build_document(description), &o,
                                    vellum_test::opened_as::memory_file)
      .tags;
}

std::vector<std::string> expected_dumps() {
  std::vector<std::string> dumps;
  diagnostics quiet;  // the warnings are not the point here
  for (const char *d : DOCUMENTS) dumps.push_back(dump_of(d, &quiet));
  return dumps;
}

TEST(Streams, InterleavedStreamsEachReadTheirOwnDocument) {
  const std::vector<std::string> want = expected_dumps();
  for (std::size_t a = 0; a < DOCUMENT_COUNT; ++a) {
    std::size_t b = (a + 1) % DOCUMENT_COUNT;
    SCOPED_TRACE(testing::Message() << "documents " << a << " and " << b);
    memory_document first(DOCUMENTS[a]), second(DOCUMENTS[b]);
    diagnostics quiet;
    vellum_options o = options_with(&quiet);
    vellum::token_stream *s = vellum::token_stream_open(first.file(), &o, nullptr);
    vellum::token_stream *t = vellum::token_stream_open(second.file(), &o, nullptr);
    std::string got_first, got_second;
    bool more_first = true, more_second = true;
    while (more_first || more_second) {
      if (more_first) more_first = take_tag(s, got_first);
      if (more_second) more_second = take_tag(t, got_second);
    }
    vellum::token_stream_destroy(s);
    vellum::token_stream_destroy(t);
    EXPECT_EQ(got_first, want[a]);
    EXPECT_EQ(got_second, want[b]);
  }
}

// Tokens read without being handed out (released into a pool the stream
// makes the next ones from) and tokens handed out, taken turn about from one
// stream, are the tokens a plain read gives; those handed out stay intact
// after the stream and the pool are gone.
TEST(Streams, RecycledAndHandedOutTokensMix) {
  const std::vector<std::string> want = expected_dumps();
  for (std::size_t a = 0; a < DOCUMENT_COUNT; ++a) {
    for (std::size_t every : {2, 3}) {
      SCOPED_TRACE(testing::Message() << "document " << a << ", every " << every);
      std::string got;
      std::vector<vellum::token *> kept;
      {
        vellum::token_pool recycler;
        memory_document doc(DOCUMENTS[a]);
        diagnostics quiet;
        vellum_options o = options_with(&quiet);
        vellum::token_stream *s = vellum::token_stream_open(doc.file(), &o, nullptr);
        for (std::size_t i = 0;; ++i) {
          const bool handed_out = i % every == 0;
          vellum::token *t =
              handed_out ? vellum::next_token(s) : vellum::stream_next_recycled(*s, recycler);
          if (!t) break;
          if (handed_out) {
            kept.push_back(t);
            got += '\x01';  // its tag is written once the stream is gone
          } else {
            vellum::format_token(got, *t);
            vellum::token_release(t);
          }
        }
        vellum::token_stream_destroy(s);
      }
      std::string tags;
      std::size_t next = 0;
      for (char c : got) {
        if (c != '\x01') {
          tags += c;
          continue;
        }
        vellum::format_token(tags, *kept[next]);
        vellum::token_release(kept[next++]);
      }
      EXPECT_EQ(tags, want[a]);
    }
  }
}

// What a handed-out token tells (its tag, story, spans with their targets
// and labels), written out.
std::string describe(const vellum_token *t) {
  std::string d;
  vellum::format_token(d, *t);
  vellum_info info{};
  info.size = sizeof info;
  if (!vellum_token_info(nullptr, t, &info)) return d + " (no info)";
  d += " story " + std::to_string(info.story);
  for (std::size_t i = 0; i < info.span_count; ++i) {
    const vellum_span &sp = info.spans[i];
    d += " [" + std::to_string(sp.kind) + " " + std::to_string(sp.start) + "+" +
         std::to_string(sp.length) + " " + sp.field_name + " " + (sp.target ? sp.target : "-") +
         " " + (sp.label ? sp.label : "-") + "]";
  }
  return d + "\n";
}

// Tokens a caller keeps, every one of them until the stream is gone, tell
// what the same tokens told when each was released at once, spans and all;
// the text of a kept token may be taken and freed before its release.
TEST(Streams, KeptTokensTellWhatTheyToldAfterTheStreamIsGone) {
  std::string spec = "main ";
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string(i);
    spec += "See {FIELD} HYPERLINK \"http://a.example/" + n + "\" {SEP}link " + n +
            "{/FIELD} and a note{FN}.{PAR}" + n + "{CELL}{FIELD} HYPERLINK x" + n +
            " {SEP}c{/FIELD}{CELL}{ROW}";
  }
  spec += "\nfootnotes ";
  for (int i = 0; i < 300; ++i) spec += "{FN}Note " + std::to_string(i) + "{PAR}";
  spec += "\n";
  const std::string bytes = vellum_tools::build_word(vellum_tools::parse_word_spec(spec)).bytes;
  auto open = [&] {
    const char *error = nullptr;
    vellum_token_stream *s =
        vellum_token_stream_open_memory(bytes.data(), bytes.size(), nullptr, &error);
    EXPECT_NE(s, nullptr) << error;
    return s;
  };
  std::string released_at_once;
  vellum_token_stream *s = open();
  ASSERT_NE(s, nullptr);
  while (vellum_token *t = vellum_next_token(s)) {
    released_at_once += describe(t);
    vellum_token_release(t);
  }
  vellum_token_stream_destroy(s);
  ASSERT_NE(released_at_once.find(" HYPERLINK http://a.example/299 -]"),
            std::string::npos);  // a span

  std::vector<vellum_token *> kept;
  s = open();
  ASSERT_NE(s, nullptr);
  while (vellum_token *t = vellum_next_token(s)) kept.push_back(t);
  vellum_token_stream_destroy(s);
  std::string kept_until_later;
  for (vellum_token *t : kept) kept_until_later += describe(t);
  EXPECT_EQ(kept_until_later, released_at_once);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i % 2 == 0 && kept[i]->dtype == VELLUM_DTYPE_STRING) {
      std::free(kept[i]->data.text);  // taken over by the caller
      kept[i]->data.text = nullptr;
    }
    vellum_token_release(kept[i]);
  }
}

// A stream given up after any number of tokens leaves nothing behind for the
// next document.
TEST(Streams, AStreamDestroyedMidwayLeavesTheNextDocumentIntact) {
  const std::vector<std::string> want = expected_dumps();
  for (std::size_t a = 0; a < DOCUMENT_COUNT; ++a) {
    std::size_t b = (a + 1) % DOCUMENT_COUNT;
    for (std::size_t taken = 1; taken < 40; ++taken) {
      SCOPED_TRACE(testing::Message() << "document " << a << " after " << taken << " tokens");
      {
        memory_document first(DOCUMENTS[a]);
        diagnostics quiet;
        vellum_options o = options_with(&quiet);
        vellum::token_stream *s = vellum::token_stream_open(first.file(), &o, nullptr);
        std::string ignored;
        for (std::size_t i = 0; i < taken && take_tag(s, ignored); ++i) {
        }
        vellum::token_stream_destroy(s);
      }
      diagnostics quiet;
      ASSERT_EQ(dump_of(DOCUMENTS[b], &quiet), want[b]);
    }
  }
}

TEST(Streams, ThreadsEachConvertTheirOwnDocument) {
  const std::vector<std::string> want = expected_dumps();
  constexpr std::size_t THREADS = 8;
  constexpr int ROUNDS = 25;
  std::vector<int> mismatches(THREADS, 0);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < THREADS; ++i) {
    threads.emplace_back([i, &want, &mismatches] {
      std::size_t which = i % DOCUMENT_COUNT;
      for (int round = 0; round < ROUNDS; ++round) {
        diagnostics own;
        if (dump_of(DOCUMENTS[which], &own) != want[which]) ++mismatches[i];
      }
    });
  }
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(mismatches, std::vector<int>(THREADS, 0));
}

// The callback gets the warnings one by one, in the order the stream meets
// them, and nothing reaches standard error.
TEST(Streams, ACallbackReceivesEveryWarningInOrder) {
  diagnostics d;
  testing::internal::CaptureStderr();
  std::string tags = dump_of(
      "Opening paragraph{PAR}Run{FIELD}X{/FIELD}{/FIELD}{FIELD}Y{/FIELD}end{/FIELD}{PAR}"
      "Last{/FIELD}{PAR}",
      &d);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(d.received.size(), 3u);
  for (const auto &[kind, message] : d.received) {
    EXPECT_EQ(kind, VELLUM_DIAGNOSTIC_WARNING);
    EXPECT_EQ(message, "Suprious ^U ignored\n");
  }
  EXPECT_NE(tags.find("<PARAGRAPH>Last"), std::string::npos);

  // Without a callback the same warnings go to standard error.
  testing::internal::CaptureStderr();
  dump_of("Opening paragraph{PAR}a{/FIELD}b{PAR}");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Suprious ^U ignored\n");
}

TEST(Streams, StatusTellsHowTheStreamEnded) {
  memory_document doc(DOCUMENTS[0]);
  vellum::token_stream *s = vellum::token_stream_open(doc.file(), nullptr, nullptr);
  ASSERT_NE(s, nullptr);
  vellum_status status;
  vellum::token_stream_status(s, &status);
  EXPECT_EQ(status.outcome, VELLUM_OUTCOME_READING);
  vellum_test::take_tags(s);
  vellum::token_stream_status(s, &status);
  EXPECT_EQ(status.outcome, VELLUM_OUTCOME_COMPLETE);
  EXPECT_EQ(status.error_number, 0);
  EXPECT_EQ(status.stage, nullptr);
  EXPECT_EQ(status.fatal_status, 0);
  EXPECT_EQ(vellum::next_token(s), nullptr);
  vellum::token_stream_destroy(s);

  // A read error keeps its errno (reading /proc/self/mem at offset 0 fails).
  std::FILE *mem = std::fopen("/proc/self/mem", "r");
  ASSERT_NE(mem, nullptr);
  s = vellum::token_stream_open(mem, nullptr, nullptr);
  vellum_test::take_tags(s);
  vellum::token_stream_status(s, &status);
  EXPECT_EQ(status.outcome, VELLUM_OUTCOME_READ_ERROR);
  EXPECT_EQ(status.error_number, EIO);
  EXPECT_TRUE(vellum::token_stream_read_failed(s));
  vellum::token_stream_destroy(s);
  std::fclose(mem);
}

TEST(Streams, NoFileGivesNoStream) {
  const char *error = nullptr;
  EXPECT_EQ(vellum::token_stream_open(nullptr, nullptr, &error), nullptr);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(std::string(error), "No document to read (null file)\n");
  EXPECT_EQ(vellum::token_stream_create(nullptr), nullptr);
  // A null stream is an ended one.
  EXPECT_EQ(vellum::next_token(nullptr), nullptr);
  EXPECT_FALSE(vellum::token_stream_read_failed(nullptr));
  vellum::token_stream_destroy(nullptr);
  vellum::document_tokens none(nullptr);
  EXPECT_EQ(none.begin(), none.end());
  EXPECT_EQ(none.status().outcome, VELLUM_OUTCOME_NO_STREAM);
}

void ignore_signal(int) {}

// A converter with a signal handler installed without SA_RESTART: the reads
// of a pipe are interrupted again and again while the document trickles in,
// and the stream goes on reading.
TEST(Interrupted, ReadsAreRetried) {
  const std::string description = DOCUMENTS[1];
  const std::string want = dump_of(description, nullptr);
  const std::string bytes = vellum_tools::build_document(description);

  struct sigaction action = {};
  action.sa_handler = ignore_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read fails with EINTR
  struct sigaction previous;
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pthread_t reader = pthread_self();
  std::thread writer([&] {
    std::size_t half = bytes.size() / 2;
    std::size_t offsets[] = {0, half, bytes.size()};
    for (int part = 0; part < 2; ++part) {
      for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pthread_kill(reader, SIGUSR1);
      }
      const char *p = bytes.data() + offsets[part];
      std::size_t left = offsets[part + 1] - offsets[part];
      while (left > 0) {
        ssize_t n = write(fds[1], p, left);
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
      }
    }
    close(fds[1]);
  });
  std::FILE *in = fdopen(fds[0], "r");
  ASSERT_NE(in, nullptr);
  vellum::token_stream *s = vellum::token_stream_open(in, nullptr, nullptr);
  const std::string tags = vellum_test::take_tags(s);
  vellum_status status;
  vellum::token_stream_status(s, &status);
  vellum::token_stream_destroy(s);
  writer.join();
  std::fclose(in);
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_EQ(status.outcome, VELLUM_OUTCOME_COMPLETE);
  EXPECT_EQ(tags, want);
}

}  // namespace
