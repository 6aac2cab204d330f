// Helpers for tests that run the real programs on documents.
#ifndef VELLUM_TESTS_E2E_SUPPORT_H
#define VELLUM_TESTS_E2E_SUPPORT_H

#include <string>
#include <vector>

namespace e2e {

struct run_result {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal number
};

// Runs the program with the arguments (not counting the program name). env,
// when given, replaces the environment. With stdin_data, that data is fed
// through a pipe on standard input; otherwise standard input is /dev/null.
// stdout_path, when given, is opened as standard output instead of a capture
// file (its content is then not captured). With in_work_dir the program runs
// in work_dir, so that names relative to it work.
run_result run_program(const std::string &program, const std::vector<std::string> &args,
                       const std::vector<std::string> *env, const std::string *stdin_data,
                       const std::string &work_dir, const char *stdout_path = nullptr,
                       bool in_work_dir = false);

#ifdef VELLUM_DUMP_PATH
// The same for vellum-dump, in a test program that knows where it is.
inline run_result run_dump(const std::vector<std::string> &args, const std::string *stdin_data,
                           const std::string &work_dir, const char *stdout_path = nullptr) {
  return run_program(VELLUM_DUMP_PATH, args, nullptr, stdin_data, work_dir, stdout_path);
}
#endif

// A fresh temporary directory, removed with its content at scope end.
class scratch_dir {
 public:
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir &) = delete;
  scratch_dir &operator=(const scratch_dir &) = delete;
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

void write_file(const std::string &path, const std::string &data);
std::string read_file(const std::string &path);

}  // namespace e2e

#endif
