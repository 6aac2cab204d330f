// Runs a program (VELLUM_PROGRAM_PATH: vellum-dump, vellum-convert or the
// example converter) on documents built from the case files in
// VELLUM_CASES_DIR and compares stdout, stderr and the exit status exactly;
// for vellum-dump's cases it also checks that the pinned tags nest.
//
// Case file format:
//   ## a comment line
//   === name of the case
//   doc: a description for the document builder (several doc: lines join;
//        doc-raw: leaves out the header; no doc line: an empty document)
//   word: a line of the text form of a Word document (word_file.h); the
//        case's document is that Word file (several word: lines join)
//   doc2: a second document, built like the first (several doc2: lines join)
//   then one or more expectations, each:
//   args: the arguments, split at spaces; {DOC} is the document's path and
//         {DOC2} the second document's (default "{DOC}"; "args:" alone runs
//         without arguments); a further args: line starts the next
//         expectation on the same documents
//   stdin: pipe      the document goes in through a pipe as /dev/stdin
//   stdout:          then the expected bytes, line by line (see below)
//   stderr:          likewise
//   status: N
// or an expectation of what the library gives for the document (read as
// vellum-convert reads it: UTF-8 texts), for cases about behaviour rather
// than bytes:
//   tokens:          then one token a line: "+NAME:text" for a start token,
//                    "-NAME" for an end token without text, "+TABLE rows,columns"
//                    (brace escapes as below, so {x08} is a page break's code)
// Built with VELLUM_CASES_IN_SCRATCH_DIR, the program runs in the case's
// scratch directory and {DOC} and {DOC2} are the names document.doc and
// document2.doc, so that messages and headers that name them are the same on
// every run.
// An expected block holds its lines, each with a line end, written with the
// builder's brace escapes ({x95}, {TAB}, {{); a line that ends in {EOF} ends
// the output there without a line end. A missing block expects nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "docbuild.h"
#include "document_reading.h"
#include "e2e_support.h"
#include "nesting_check.h"
#include "word_file.h"
#if defined(VELLUM_E2E_THROUGH_LIBRARY)
#include "dump/token_dump.h"
#endif
#include "vellum/vellum.h"

namespace fs = std::filesystem;

namespace {

// One run of the program on the case's documents and what it must give; or,
// with tokens set, the library's tokens for the document.
struct expectation {
  int line = 0;
  std::vector<std::string> args{"{DOC}"};
  bool stdin_pipe = false;
  bool tokens = false;
  std::string expect_stdout;  // tokens: the expected tokens, one a line
  std::string expect_stderr;
  int expect_status = 0;
};

struct e2e_case {
  std::string file;
  int line = 0;
  std::string name;
  std::string description;
  bool header = true;
  bool has_doc = false;
  std::string word_spec;  // not empty: the document is this Word file
  std::string description2;
  std::vector<expectation> runs{1};
};

std::string expand_expected(const std::vector<std::string> &lines, const std::string &where) {
  std::string out;
  for (const std::string &raw : lines) {
    std::string line = raw;
    bool eol = true;
    if (line.size() >= 5 && line.compare(line.size() - 5, 5, "{EOF}") == 0) {
      line.resize(line.size() - 5);
      eol = false;
    }
    std::string error;
    if (!vellum_tools::expand_description(line, out, error)) {
      ADD_FAILURE() << where << ": " << error;
    }
    if (eol) out += '\n';
  }
  return out;
}

std::vector<e2e_case> load_cases() {
  std::vector<e2e_case> cases;
  std::vector<fs::path> files;
  for (const auto &entry : fs::directory_iterator(VELLUM_CASES_DIR)) {
    if (entry.path().extension() == ".cases") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const fs::path &path : files) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    int number = 0;
    e2e_case *c = nullptr;
    std::vector<std::string> *block = nullptr;
    std::vector<std::string> out_lines, err_lines;
    bool run_named = false;  // the case's last expectation has its args: or tokens: line
    auto finish_run = [&]() {
      if (!c) return;
      expectation &run = c->runs.back();
      // No token is an empty line: empty lines that end a tokens block
      // only set it apart.
      while (run.tokens && !out_lines.empty() && out_lines.back().empty()) out_lines.pop_back();
      std::string where = c->file + ":" + std::to_string(run.line ? run.line : c->line);
      run.expect_stdout = expand_expected(out_lines, where);
      run.expect_stderr = expand_expected(err_lines, where);
      out_lines.clear();
      err_lines.clear();
    };
    auto finish = [&]() {
      finish_run();
      run_named = false;
    };
    // An args: or tokens: line names the last expectation, or starts another.
    auto next_run = [&]() -> expectation & {
      if (run_named) {
        finish_run();
        c->runs.emplace_back();
      }
      run_named = true;
      block = nullptr;
      c->runs.back().line = number;
      return c->runs.back();
    };
    while (std::getline(in, line)) {
      ++number;
      if (line.rfind("##", 0) == 0) continue;
      if (line.rfind("=== ", 0) == 0) {
        finish();
        cases.emplace_back();
        c = &cases.back();
        c->file = path.filename().string();
        c->line = number;
        c->name = line.substr(4);
        block = nullptr;
        continue;
      }
      if (!c) continue;
      if (line == "stdout:") {
        block = &out_lines;
      } else if (line == "stderr:") {
        block = &err_lines;
      } else if (line.rfind("status: ", 0) == 0) {
        c->runs.back().expect_status = std::stoi(line.substr(8));
        block = nullptr;
      } else if (line == "tokens:") {
        next_run().tokens = true;
        block = &out_lines;
      } else if (line.rfind("args:", 0) == 0) {
        expectation &run = next_run();
        std::istringstream words(line.substr(5));
        run.args.clear();
        for (std::string w; words >> w;) run.args.push_back(w);
      } else if (block) {
        block->push_back(line);
      } else if (line.rfind("doc: ", 0) == 0 || line == "doc:") {
        c->description += line.size() > 5 ? line.substr(5) : "";
        c->has_doc = true;
      } else if (line.rfind("doc2: ", 0) == 0) {
        c->description2 += line.substr(6);
      } else if (line.rfind("doc-raw: ", 0) == 0 || line == "doc-raw:") {
        c->description += line.size() > 9 ? line.substr(9) : "";
        c->has_doc = true;
        c->header = false;
      } else if (line.rfind("word: ", 0) == 0) {
        c->word_spec += line.substr(6) + "\n";
      } else if (line == "stdin: pipe") {
        c->runs.back().stdin_pipe = true;
      } else if (!line.empty()) {
        ADD_FAILURE() << path << ":" << number << ": cannot read line: " << line;
      }
    }
    finish();
  }
  return cases;
}

const std::vector<e2e_case> &all_cases() {
  static const std::vector<e2e_case> cases = load_cases();
  return cases;
}

// The tokens of a document in memory as vellum-convert reads it (UTF-8
// texts), one a line in the compact notation.
std::string tokens_of(const std::string &doc) {
  vellum_options options;
  vellum_options_init(&options);
  options.utf8 = 1;
  return vellum_test::tokens_of(doc, &options, vellum_test::opened_as::memory_file);
}

// The pinned tags nest: all the way to the end when whole, else as far as
// they go.
void expect_nesting(const std::vector<vellum_tools::nesting_tag> &tags, bool whole) {
  vellum_tools::nesting_checker check;
  for (const vellum_tools::nesting_tag &t : tags) check.add(t);
  EXPECT_EQ(whole ? check.finish_error() : check.error(), "");
}

// The tokens of a tokens: block as the nesting checker sees them. A line that
// names no token continues the text of the one before (a text with a line
// break).
std::vector<vellum_tools::nesting_tag> tags_of_tokens(const std::string &tokens) {
  static const char *const names[] = {
#define VELLUM_TOKEN_NAME(name, code, label) #name,
      VELLUM_TOKEN_TYPES(VELLUM_TOKEN_NAME)
#undef VELLUM_TOKEN_NAME
  };
  std::vector<vellum_tools::nesting_tag> tags;
  std::istringstream lines(tokens);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || (line[0] != '+' && line[0] != '-')) continue;
    std::string_view name(line);
    name.remove_prefix(1);
    name = name.substr(0, name.find_first_of(": "));
    for (std::int32_t type = 0; type < VELLUM_TOKEN_TYPE_COUNT; ++type) {
      if (name != names[type]) continue;
      vellum_tools::nesting_tag tag{type, line[0] == '-'};
      tag.equation = type == vellum::SPEC && !tag.end && line.compare(0, 9, "+SPEC:eq ") == 0;
      tags.push_back(tag);
    }
  }
  return tags;
}

class EndToEnd : public ::testing::TestWithParam<std::size_t> {};

TEST_P(EndToEnd, OutputIsExact) {
  const e2e_case &c = all_cases()[GetParam()];
  SCOPED_TRACE(c.file + ":" + std::to_string(c.line) + ": " + c.name);
  e2e::scratch_dir dir;
  std::string doc_path = dir.path() + "/document.doc";
  std::string doc = c.has_doc && c.header ? vellum_tools::document_header() : std::string();
  std::string error;
  ASSERT_TRUE(vellum_tools::expand_description(c.description, doc, error)) << error;
  if (!c.word_spec.empty()) {
    ASSERT_FALSE(c.has_doc) << "a case has doc: or word: lines, not both";
    ASSERT_NO_THROW(doc =
                        vellum_tools::build_word(vellum_tools::parse_word_spec(c.word_spec)).bytes);
  }
  e2e::write_file(doc_path, doc);
  std::string doc2_path = dir.path() + "/document2.doc";
  if (!c.description2.empty()) {
    std::string doc2 = vellum_tools::document_header();
    ASSERT_TRUE(vellum_tools::expand_description(c.description2, doc2, error)) << error;
    e2e::write_file(doc2_path, doc2);
  }

#ifdef VELLUM_CASES_IN_SCRATCH_DIR
  const bool in_dir = true;
  doc_path = "document.doc";
  doc2_path = "document2.doc";
#else
  const bool in_dir = false;
#endif
  for (const expectation &run : c.runs) {
    SCOPED_TRACE(c.file + ":" + std::to_string(run.line));
    if (run.tokens) {
      EXPECT_EQ(tokens_of(doc), run.expect_stdout);
      // The expectation itself is a token sequence that nests.
      expect_nesting(tags_of_tokens(run.expect_stdout),
                     run.expect_stdout.find("\n-DOCUMENT") != std::string::npos);
      continue;
    }
    std::vector<std::string> args;
    for (const std::string &a : run.args) {
      if (a == "{DOC}") {
        args.push_back(run.stdin_pipe ? std::string("/dev/stdin") : doc_path);
      } else if (a == "{DOC2}") {
        args.push_back(doc2_path);
      } else {
        args.push_back(a);
      }
    }
    e2e::run_result r =
        e2e::run_program(VELLUM_PROGRAM_PATH, args, nullptr, run.stdin_pipe ? &doc : nullptr,
                         dir.path(), nullptr, in_dir);
    EXPECT_EQ(r.out, run.expect_stdout);
    EXPECT_EQ(r.err, run.expect_stderr);
    EXPECT_EQ(r.status, run.expect_status);
  }
}

#ifdef VELLUM_CASES_ARE_TAGS
// Every pinned dump nests: a whole one (up to the closing DOCUMENT token)
// completely, one that a fatal error cut short as far as it goes.
TEST_P(EndToEnd, PinnedOutputNests) {
  const e2e_case &c = all_cases()[GetParam()];
  SCOPED_TRACE(c.file + ":" + std::to_string(c.line) + ": " + c.name);
  bool any = false;
  for (const expectation &run : c.runs) {
    if (run.tokens || !run.expect_stdout.starts_with("<DOCUMENT>")) continue;
    SCOPED_TRACE(c.file + ":" + std::to_string(run.line));
    any = true;
    std::vector<vellum_tools::nesting_tag> tags;
    std::string error;
    ASSERT_TRUE(vellum_tools::scan_dump_tags(run.expect_stdout, tags, error)) << error;
    expect_nesting(tags, run.expect_stdout.ends_with("</DOCUMENT>End of vellum output"));
  }
  if (!any) GTEST_SKIP() << "no token output";
}
#endif

std::string case_name(const ::testing::TestParamInfo<std::size_t> &info) {
  const e2e_case &c = all_cases()[info.param];
  std::string name = fs::path(c.file).stem().string() + "_";
  for (char ch : c.name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name + "_" + std::to_string(c.line);
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEnd, ::testing::Range<std::size_t>(0, all_cases().size()),
                         case_name);

#if defined(VELLUM_E2E_THROUGH_LIBRARY)
// The cases that run the dump on a document with the default options and
// end with status 0: a converter reading the same document gets the same
// tokens, and its own callback gets every message the case pins, in order.
std::vector<std::size_t> converter_cases() {
  std::vector<std::size_t> picked;
  const std::vector<e2e_case> &cases = all_cases();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const e2e_case &c = cases[i];
    const expectation &run = c.runs.front();
    if (c.runs.size() == 1 && c.has_doc && !run.tokens && !run.stdin_pipe &&
        run.expect_status == 0 && run.args.size() == 1 && run.args[0] == "{DOC}")
      picked.push_back(i);
  }
  return picked;
}

struct received {
  std::string messages;
  bool only_warnings = true;
  static void take(void *context, vellum_diagnostic_kind kind, const char *message) {
    auto *r = static_cast<received *>(context);
    r->messages += message;
    if (kind != VELLUM_DIAGNOSTIC_WARNING) r->only_warnings = false;
  }
};

class ThroughTheLibrary : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ThroughTheLibrary, CallbackGetsThePinnedMessages) {
  const e2e_case &c = all_cases()[GetParam()];
  SCOPED_TRACE(c.file + ":" + std::to_string(c.line) + ": " + c.name);
  std::string doc = c.header ? vellum_tools::document_header() : std::string();
  std::string error;
  ASSERT_TRUE(vellum_tools::expand_description(c.description, doc, error)) << error;
  std::FILE *file = fmemopen(doc.data(), doc.size(), "r");
  ASSERT_NE(file, nullptr);
  received r;
  vellum_options options;
  vellum_options_init(&options);
  options.diagnostic = &received::take;
  options.diagnostic_context = &r;
  std::string tags;
  {
    // Through the C++ range over a FILE with options, which no other test
    // reads a whole document with.
    vellum::document_tokens tokens(file, &options);
    for (const vellum::token_ptr &t : tokens) vellum::format_token(tags, *t);
    EXPECT_EQ(tokens.status().outcome, VELLUM_OUTCOME_COMPLETE);
  }
  std::fclose(file);
  EXPECT_EQ(tags, c.runs.front().expect_stdout);
  EXPECT_EQ(r.messages, c.runs.front().expect_stderr);
  EXPECT_TRUE(r.only_warnings);
}

INSTANTIATE_TEST_SUITE_P(Cases, ThroughTheLibrary, ::testing::ValuesIn(converter_cases()),
                         case_name);
#endif

}  // namespace
