// vellum-bench-floor TAGS
// The floor of the dump: writes the tags of a tag file (each followed by a NUL
// byte, as vellum-bench-stream --tags writes them) to standard output, each
// with one write system call as the dump does, and nothing else.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fputs("usage: vellum-bench-floor TAGS\n", stderr);
    return 2;
  }
  std::FILE *in = std::fopen(argv[1], "rb");
  if (!in) {
    std::perror(argv[1]);
    return 1;
  }
  // Read through a modest buffer, like the dump reads its document, so that
  // the floor's memory and reading costs are comparable.
  std::vector<char> buf(64 * 1024);
  std::size_t have = 0;
  for (;;) {
    std::size_t got = std::fread(buf.data() + have, 1, buf.size() - have, in);
    have += got;
    const char *p = buf.data();
    const char *end = p + have;
    while (const char *nul =
               static_cast<const char *>(std::memchr(p, '\0', static_cast<std::size_t>(end - p)))) {
      // One write per tag, as the dump makes it.
      for (const char *q = p; q < nul;) {
        ssize_t n = write(STDOUT_FILENO, q, static_cast<std::size_t>(nul - q));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 1;
        q += n;
      }
      p = nul + 1;
    }
    have = static_cast<std::size_t>(end - p);
    if (got == 0) break;
    std::memmove(buf.data(), p, have);
    if (have == buf.size()) buf.resize(buf.size() * 2);  // a tag longer than the buffer
  }
  return 0;
}
