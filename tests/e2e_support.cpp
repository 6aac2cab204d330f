#include "e2e_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

extern char **environ;

namespace e2e {

scratch_dir::scratch_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vellum-e2e-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

scratch_dir::~scratch_dir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string &path, const std::string &data) {
  std::ofstream out(path, std::ios::binary);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

run_result run_program(const std::string &program, const std::vector<std::string> &args,
                       const std::vector<std::string> *env, const std::string *stdin_data,
                       const std::string &work_dir, const char *stdout_path, bool in_work_dir) {
  std::string out_path = work_dir + "/stdout.capture";
  std::string err_path = work_dir + "/stderr.capture";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int pipe_fds[2] = {-1, -1};
  if (stdin_data) {
    if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 1, stdout_path ? stdout_path : out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  if (in_work_dir) posix_spawn_file_actions_addchdir_np(&actions, work_dir.c_str());
  std::vector<std::string> copies{program};
  copies.insert(copies.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_copies = env ? *env : std::vector<std::string>();
  std::vector<char *> envp;
  for (std::string &e : env_copies) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(),
                       env ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + program);
  if (stdin_data) {
    close(pipe_fds[0]);
    // A writer thread keeps a large document from blocking on a full pipe.
    std::thread writer([&] {
      signal(SIGPIPE, SIG_IGN);
      const char *p = stdin_data->data();
      std::size_t left = stdin_data->size();
      while (left > 0) {
        ssize_t n = write(pipe_fds[1], p, left);
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
      }
      close(pipe_fds[1]);
    });
    writer.join();
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  run_result r;
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  if (!stdout_path) r.out = read_file(out_path);
  r.err = read_file(err_path);
  return r;
}

}  // namespace e2e
