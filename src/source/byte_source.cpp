#include "source/byte_source.h"

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace vellum {

bool byte_source_open_file(byte_source &source, std::FILE *file) {
  source = byte_source{};
  source.file = file;
  if (fseeko(file, 0, SEEK_END) != 0) return false;
  off_t end = ftello(file);
  if (end < 0) return false;
  source.size = static_cast<std::uint64_t>(end);
  source.position = UINT64_MAX;
  return true;
}

void byte_source_open_memory(byte_source &source, const unsigned char *data, std::uint64_t size) {
  source = byte_source{};
  source.data = data;
  source.size = size;
}

std::size_t byte_source_read(byte_source &source, std::uint64_t offset, void *out, std::size_t n) {
  if (offset >= source.size || n == 0) return 0;
  if (n > source.size - offset) n = static_cast<std::size_t>(source.size - offset);
  if (!source.file) {
    std::memcpy(out, source.data + offset, n);
    return n;
  }
  // Sequential reads continue where the last one stopped, without a seek.
  if (source.position != offset) {
    if (offset > static_cast<std::uint64_t>(INT64_MAX) ||
        fseeko(source.file, static_cast<off_t>(offset), SEEK_SET) != 0) {
      source.position = UINT64_MAX;
      return 0;
    }
  }
  std::size_t got = std::fread(out, 1, n, source.file);
  source.position = offset + got;
  if (got < n && std::ferror(source.file)) {
    if (!source.failed) source.error_number = errno;
    source.failed = true;
    std::clearerr(source.file);
    source.position = UINT64_MAX;
  }
  return got;
}

}  // namespace vellum
