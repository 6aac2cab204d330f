// Command-line behaviour that the case files cannot express: inputs that
// cannot be positioned (pipes, FIFOs, shell redirections), standard output on a
// full device or a closed pipe, both output streams in one file, and file
// names that the case format cannot write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "docbuild.h"
#include "e2e_support.h"

extern char **environ;

namespace {

const std::string TAGS_ONLY = "<DOCUMENT>Converted by vellum</DOCUMENT>End of vellum output";
const std::string WRITE_ERROR = "standard output: write error\n";

// Documents whose reading needs the moves back of the reader: the start of
// the text after a failed six-byte check, skips after NUL bytes (one started
// from the byte read ahead after a cell mark), a byte read after a 13, and a
// document longer than the reader's input buffer.
std::vector<std::string> documents_with_moves_back() {
  return {
      vellum_tools::build_document(
          "head{REP 16}{NUL}{/REP}abcdef{NUL}{REP 20}{NUL}{/REP}Opening paragraph{PAR}"
          "a{CELL}b{ROW}Before{NUL}{x01}junk{xff}{REP 29}b{/REP}{x01}{REP 30}c{/REP} after{PAR}"
          "cell{CELL}{NUL}{x01}junk{x02}{REP 30}d{/REP}{ROW}Stray{/FIELD} mark{PAR}dropped",
          false),
      vellum_tools::build_document(
          "Opening paragraph{PAR}Tail{NUL}{REP 65429}{x01}{/REP}{REP 30}k{/REP}{PAR}"
          "{REP 65456}m{/REP}{PAR}a{CELL}{PAR}{CELL}b{FIELD}REF x{/FIELD}{ROW}After{FN}{PAR}"),
      vellum_tools::build_document("{REP 65532}{NUL}{/REP}Opening paragraph{PAR}{REP "
                                   "3000}{NUL}{x01}abcdefghijklmnopqrstuvwxyz"
                                   "ABCD{PAR}{/REP}",
                                   false),
  };
}

// Runs a program with standard input on /dev/null. Standard output goes to
// out_fd when one is given, otherwise to a capture file in dir; standard
// error goes to its own capture file, or with combine into the same open
// file as standard output, as "2>&1" does. With default_sigpipe the child
// starts with the default action for SIGPIPE, whatever this process does.
e2e::run_result spawn(const std::vector<std::string> &argv, const std::string &dir, bool combine,
                      int out_fd = -1, bool default_sigpipe = false) {
  std::string out_path = dir + "/spawn-stdout";
  std::string err_path = dir + "/spawn-stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  }
  if (combine) {
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (default_sigpipe) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &set);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  }
  std::vector<std::string> copies = argv;
  std::vector<char *> args;
  for (std::string &a : copies) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  e2e::run_result r;
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << argv[0];
    return r;
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  if (out_fd < 0) r.out = e2e::read_file(out_path);
  if (!combine) r.err = e2e::read_file(err_path);
  return r;
}

void expect_same_run(const e2e::run_result &got, const e2e::run_result &want) {
  EXPECT_EQ(got.out, want.out);
  EXPECT_EQ(got.err, want.err);
  EXPECT_EQ(got.status, want.status);
}

// The reference: the document as a regular file.
e2e::run_result run_regular(const std::string &doc_path, const std::string &dir) {
  e2e::run_result r = e2e::run_dump({doc_path}, nullptr, dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out, TAGS_ONLY) << "the document should have text";
  return r;
}

TEST(CommandLineInput, PipeOnStandardInputEqualsTheRegularFile) {
  for (const std::string &doc : documents_with_moves_back()) {
    e2e::scratch_dir dir;
    std::string path = dir.path() + "/document.doc";
    e2e::write_file(path, doc);
    e2e::run_result want = run_regular(path, dir.path());
    expect_same_run(e2e::run_dump({"/dev/stdin"}, &doc, dir.path()), want);
  }
}

TEST(CommandLineInput, FifoEqualsTheRegularFile) {
  signal(SIGPIPE, SIG_IGN);  // a writer whose reader went away gets EPIPE
  for (const std::string &doc : documents_with_moves_back()) {
    e2e::scratch_dir dir;
    std::string path = dir.path() + "/document.doc";
    std::string fifo = dir.path() + "/document.fifo";
    e2e::write_file(path, doc);
    e2e::run_result want = run_regular(path, dir.path());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The writer waits for the dump to open the FIFO without blocking, so that
    // it cannot hang when the dump never does, and then writes in small
    // pieces, so that the dump meets the data in many short reads.
    std::thread writer([&] {
      int fd = -1;
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while ((fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (fd < 0) return;
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      for (std::size_t at = 0; at < doc.size();) {
        ssize_t n = write(fd, doc.data() + at, std::min<std::size_t>(997, doc.size() - at));
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      close(fd);
    });
    e2e::run_result got = e2e::run_dump({fifo}, nullptr, dir.path());
    writer.join();
    expect_same_run(got, want);
  }
}

// Standard input handed over by a shell: redirected from the file itself
// (which can be positioned), and through a process substitution (a pipe).
TEST(CommandLineInput, ShellRedirectionsEqualTheRegularFile) {
  struct shell_case {
    const char *shell;
    const char *script;  // $0 is vellum-dump, $1 the document
  };
  const shell_case cases[] = {
      {"/bin/sh", "exec \"$0\" /dev/stdin <\"$1\""},
      {"/bin/sh", "cat \"$1\" | \"$0\" /dev/stdin"},
      {"/bin/bash", "exec \"$0\" <(cat \"$1\")"},
  };
  for (const shell_case &c : cases) {
    if (access(c.shell, X_OK) != 0) continue;
    SCOPED_TRACE(c.script);
    for (const std::string &doc : documents_with_moves_back()) {
      e2e::scratch_dir dir;
      std::string path = dir.path() + "/document.doc";
      e2e::write_file(path, doc);
      e2e::run_result want = run_regular(path, dir.path());
      expect_same_run(spawn({c.shell, "-c", c.script, VELLUM_DUMP_PATH, path}, dir.path(), false),
                      want);
    }
  }
}

TEST(CommandLineOutput, WriteErrorStopsTheDump) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  e2e::scratch_dir dir;
  std::string path = dir.path() + "/document.doc";
  // The stray field end mark would be reported while the second paragraph is
  // read; the failed flush of the first tag stops the dump before that.
  e2e::write_file(path, vellum_tools::build_document(
                            "Opening paragraph{PAR}Stray{/FIELD} mark{PAR}a{CELL}b{ROW}End{PAR}"));
  std::string empty = dir.path() + "/empty.doc";
  e2e::write_file(empty, "");
  for (const std::string &name : {path, empty, std::string("/dev/null")}) {
    SCOPED_TRACE(name);
    e2e::run_result r = e2e::run_dump({name}, nullptr, dir.path(), "/dev/full");
    EXPECT_EQ(r.err, WRITE_ERROR);
    EXPECT_EQ(r.status, 1);
  }
}

TEST(CommandLineOutput, ClosedPipeEndsTheDumpBySigpipe) {
  e2e::scratch_dir dir;
  std::string path = dir.path() + "/document.doc";
  e2e::write_file(path,
                  vellum_tools::build_document("Opening paragraph{PAR}Second paragraph{PAR}"));
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  e2e::run_result r = spawn({VELLUM_DUMP_PATH, path}, dir.path(), false, fds[1], true);
  close(fds[1]);
  EXPECT_EQ(r.status, 128 + SIGPIPE);
  EXPECT_EQ(r.err, "");
}

// With both streams in one file, every diagnostic stands after the tags of
// all tokens handed out before it. A warning is written while its paragraph is
// read, before any tag of that paragraph; a table is handed out only after the
// paragraph behind it has been read, so a warning from that paragraph comes
// before the table.
TEST(CommandLineOutput, DiagnosticsFollowTheTagsWrittenBeforeThem) {
  struct combined_case {
    const char *description;  // null: no document, the name alone
    const char *name;
    std::string expected;
  };
  const std::string opening =
      "<DOCUMENT>Converted by vellum<PARAGRAPH>Opening paragraph\n\n</PARAGRAPH>\n\n";
  const std::string closing = "</DOCUMENT>End of vellum output";
  const combined_case cases[] = {
      {"Opening paragraph{PAR}First run{PAR}Stray{/FIELD} mark{PAR}After the mark{PAR}", nullptr,
       opening + "<PARAGRAPH>First run\n\n</PARAGRAPH>\n\nSuprious ^U ignored\n" +
           "<PARAGRAPH>Stray mark\n\n</PARAGRAPH>\n\n<PARAGRAPH>After the "
           "mark\n\n</PARAGRAPH>\n\n" +
           closing},
      {"Opening paragraph{PAR}a{CELL}b{ROW}After{/FIELD} the table{PAR}", nullptr,
       opening + "Suprious ^U ignored\n<TABLE 2 x 1>\n<ROW>\n<FIELD>a</FIELD><FIELD>b</FIELD>" +
           "</ROW>\n</TABLE 2 x 1>\n<PARAGRAPH>After the table\n\n</PARAGRAPH>\n\n" + closing},
      {"Opening paragraph{PAR}Run{FIELD}X{/FIELD}{/FIELD}{FIELD}Y{/FIELD}end{PAR}", nullptr,
       opening + "Suprious ^U ignored\n<PARAGRAPH>Run\n\n<SPEC>X</SPEC><SPEC>Y</SPEC>" +
           "<PARAGRAPH>end\n\n</PARAGRAPH>\n\n" + closing},
      {nullptr, "/proc/self/mem", TAGS_ONLY + "/proc/self/mem: read error\n"},
  };
  for (const combined_case &c : cases) {
    SCOPED_TRACE(c.description ? c.description : c.name);
    e2e::scratch_dir dir;
    std::string name = c.name ? c.name : dir.path() + "/document.doc";
    if (c.description) e2e::write_file(name, vellum_tools::build_document(c.description));
    e2e::run_result r = spawn({VELLUM_DUMP_PATH, name}, dir.path(), true);
    EXPECT_EQ(r.out, c.expected);
  }
}

// Names that cannot be opened, or that are directories, are printed as they
// are: bytes that are no text, line ends, format directives, any length.
TEST(CommandLineNames, NamesArePrintedUnchanged) {
  e2e::scratch_dir dir;
  std::string dir_name = dir.path() + "/%s%n%d dir";
  ASSERT_TRUE(std::filesystem::create_directory(dir_name));
  std::string dir_link = dir.path() + "/link to dir";
  std::filesystem::create_directory_symlink(dir_name, dir_link);
  std::string dangling = dir.path() + "/dangling link";
  std::filesystem::create_symlink(dir.path() + "/nowhere", dangling);
  struct name_case {
    std::string name;
    const char *message;
  };
  const name_case cases[] = {
      {"", " not found\n"},
      {"/nonexistent-vellum-dir/line\nbreak\xff\x95.doc", " not found\n"},
      {"/nonexistent-vellum-dir/" + std::string(5000, 'n'), " not found\n"},
      {dangling, " not found\n"},
      {dir_name, " is a directory\n"},
      {dir_link, " is a directory\n"},
      {dir_name + "/", " is a directory\n"},
  };
  for (const name_case &c : cases) {
    SCOPED_TRACE(c.name.substr(0, 80));
    e2e::run_result r = e2e::run_dump({c.name}, nullptr, dir.path());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.name + c.message);
    EXPECT_EQ(r.status, 1);
  }
}

TEST(CommandLineNames, UnreadableFileIsNotFound) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not apply to root";
  e2e::scratch_dir dir;
  std::string path = dir.path() + "/locked.doc";
  e2e::write_file(path, vellum_tools::build_document("Opening paragraph{PAR}"));
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  e2e::run_result r = e2e::run_dump({path}, nullptr, dir.path());
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, path + " not found\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
