#include "source/byte_source.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/diagnostics.h"

namespace vellum {

namespace {

// The bytes read at a time from a file that is copied.
constexpr std::size_t CHUNK_SIZE = std::size_t{64} * 1024;

void mark_failed(byte_source &s, int error_number) {
  if (s.failed) return;
  s.failed = true;
  s.error_number = error_number ? error_number : EIO;
}

// fread from where the file stands, going on after an interrupted read (a
// signal handler installed without SA_RESTART). end is set at the end of the
// file and on a read error, which marks the source failed.
std::size_t read_on(byte_source &s, std::FILE *file, unsigned char *to, std::size_t n, bool &end) {
  std::size_t total = 0;
  while (total < n) {
    errno = 0;
    total += std::fread(to + total, 1, n - total, file);
    if (total == n) break;
    if (!std::ferror(file)) {
      end = true;
      break;
    }
    int error_number = errno;
    std::clearerr(file);
    if (error_number != EINTR) {
      mark_failed(s, error_number);
      end = true;
      break;
    }
  }
  return total;
}

// Keeps the rest of a file that cannot be positioned in a temporary file,
// whose first bytes are the len bytes at head and then chunk's got bytes.
// False when no temporary file can be made; the source then holds nothing.
bool copy_to_temporary(byte_source &s, std::FILE *file, const unsigned char *head, std::size_t len,
                       unsigned char *chunk, std::size_t got, bool end) {
  std::FILE *copy = std::tmpfile();
  if (!copy) return false;
  s.owned_file = copy;
  s.file = copy;
  std::uint64_t size = 0;
  bool write_failed = std::fwrite(head, 1, len, copy) != len;
  if (!write_failed) size += len;
  while (!write_failed && got > 0) {
    write_failed = std::fwrite(chunk, 1, got, copy) != got;
    if (!write_failed) size += got;
    got = end ? 0 : read_on(s, file, chunk, CHUNK_SIZE, end);
  }
  if (write_failed || std::fflush(copy) != 0) mark_failed(s, errno);
  s.size = size;
  s.descriptor = fileno(copy);
  return true;
}

// Reads a file that cannot be positioned from where it stands to its end.
void read_whole(byte_source &s, std::FILE *file) {
  unsigned char *buffer = nullptr;
  std::size_t cap = 0, len = 0;
  bool end = false;
  bool unlimited = false;  // no temporary file could be made
  while (!end) {
    if (len == cap) {
      if (len == BYTE_SOURCE_MEMORY_LIMIT && !unlimited) {
        // Past the limit the bytes go to a temporary file: one more chunk
        // tells whether any are left.
        auto *chunk = static_cast<unsigned char *>(std::malloc(CHUNK_SIZE));
        if (!chunk) {
          std::free(buffer);
          fatal_out_of_memory("document buffer");
        }
        std::size_t got = read_on(s, file, chunk, CHUNK_SIZE, end);
        bool copied = got > 0 && copy_to_temporary(s, file, buffer, len, chunk, got, end);
        if (copied || got == 0) {
          std::free(chunk);
          if (copied) {
            std::free(buffer);
            return;
          }
          break;
        }
        // No temporary file: the chunk joins the bytes in memory.
        unlimited = true;
        cap *= 2;
        auto *grown = static_cast<unsigned char *>(std::realloc(buffer, cap));
        if (!grown) {
          std::free(chunk);
          std::free(buffer);
          fatal_out_of_memory("document buffer");
        }
        buffer = grown;
        std::memcpy(buffer + len, chunk, got);
        len += got;
        std::free(chunk);
        continue;
      }
      std::size_t grown_cap = cap == 0 ? CHUNK_SIZE : cap * 2;
      if (!unlimited) grown_cap = std::min(grown_cap, BYTE_SOURCE_MEMORY_LIMIT);
      auto *grown = static_cast<unsigned char *>(std::realloc(buffer, grown_cap));
      if (!grown) {
        std::free(buffer);
        fatal_out_of_memory("document buffer");
      }
      buffer = grown;
      cap = grown_cap;
    }
    len += read_on(s, file, buffer + len, cap - len, end);
  }
  s.file = nullptr;
  s.owned_data = buffer;
  s.data = buffer;
  s.size = len;
}

// pread of n bytes at offset into out, going on after a short or an
// interrupted read; fewer at the end of the file. error gets the errno of a
// read error (0: none), which ends the read.
std::size_t pread_all(int descriptor, std::uint64_t offset, unsigned char *out, std::size_t n,
                      int &error) {
  error = 0;
  std::size_t total = 0;
  while (total < n) {
    ssize_t got = pread(descriptor, out + total, n - total, static_cast<off_t>(offset + total));
    if (got > 0) {
      total += static_cast<std::size_t>(got);
    } else if (got == 0) {
      break;  // the file has become shorter
    } else if (errno != EINTR) {
      error = errno;
      break;
    }
  }
  return total;
}

std::size_t read_descriptor(byte_source &s, std::uint64_t offset, unsigned char *out,
                            std::size_t n) {
  int error;
  std::size_t total = pread_all(s.descriptor, offset, out, n, error);
  if (error) mark_failed(s, error);
  return total;
}

// Reads at most this many bytes through the kept blocks.
constexpr std::size_t SMALL_READ = 4096;
// read_kept could not serve the read.
constexpr std::size_t NOT_KEPT = SIZE_MAX;

// Fills block with the bytes of the file from start (its length, fewer at the
// end of the file); false on a read error, which is left for the direct read
// of the bytes asked for to find and report.
bool load_block(const byte_source &s, std::uint64_t start, unsigned char *bytes,
                byte_source::kept_block &block) {
  const auto want =
      static_cast<std::size_t>(std::min<std::uint64_t>(byte_source::READ_BLOCK, s.size - start));
  int error;
  const std::size_t total = pread_all(s.descriptor, start, bytes, want, error);
  if (error) return false;
  block.start = start;
  block.length = total;
  return true;
}

// The n bytes at offset (n at most SMALL_READ, offset inside the document)
// from a kept block, loading the block that holds them; NOT_KEPT when they
// straddle two blocks, or a block cannot be had.
std::size_t read_kept(byte_source &s, std::uint64_t offset, unsigned char *to, std::size_t n) {
  const std::uint64_t start = offset - offset % byte_source::READ_BLOCK;
  if (offset - start + n > byte_source::READ_BLOCK) return NOT_KEPT;
  std::size_t slot = 0;
  bool found = false;
  for (std::size_t k = 0; k < byte_source::READ_BLOCKS; ++k) {
    if (s.blocks[k].start == start) {
      slot = k;
      found = true;
      break;
    }
    if (s.blocks[k].used < s.blocks[slot].used) slot = k;
  }
  byte_source::kept_block &block = s.blocks[slot];
  if (!found) {
    if (!s.block_bytes) {
      s.block_bytes = static_cast<unsigned char *>(
          std::malloc(byte_source::READ_BLOCKS * byte_source::READ_BLOCK));
      if (!s.block_bytes) return NOT_KEPT;
    }
    if (!load_block(s, start, s.block_bytes + slot * byte_source::READ_BLOCK, block)) {
      block = byte_source::kept_block{};
      return NOT_KEPT;
    }
  }
  block.used = ++s.block_clock;
  const auto at = static_cast<std::size_t>(offset - start);
  // A block cut short (the file has become shorter) gives what it holds.
  if (at >= block.length) return 0;
  const std::size_t got = std::min(n, block.length - at);
  std::memcpy(to, s.block_bytes + slot * byte_source::READ_BLOCK + at, got);
  return got;
}

}  // namespace

byte_source::~byte_source() {
  if (owned_file) std::fclose(owned_file);
  std::free(owned_data);
  std::free(block_bytes);
}

void byte_source_open_file(byte_source &source, std::FILE *file) {
  source.file = file;
  // The size comes from a seek to the end; the file is put back where it was.
  off_t here = ftello(file);
  if (here >= 0 && fseeko(file, 0, SEEK_END) == 0) {
    off_t end = ftello(file);
    bool restored = fseeko(file, here, SEEK_SET) == 0;
    if (end > 0 && restored) {
      source.size = static_cast<std::uint64_t>(end);
      source.descriptor = fileno(file);  // -1 for a file in memory or of a cookie
      return;
    }
    // A file that ends at 0 may still have bytes (the kernel's files under
    // /proc report no size): it is read from its start to its end.
    if (end == 0 && restored) fseeko(file, 0, SEEK_SET);
  }
  read_whole(source, file);
}

bool byte_source_open_path(byte_source &source, const char *path) {
  std::FILE *file = std::fopen(path, "rb");
  if (!file) return false;
  struct stat info;
  if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(file);
    errno = EISDIR;
    return false;
  }
  source.owned_file = file;
  byte_source_open_file(source, file);
  return true;
}

void byte_source_open_memory(byte_source &source, const unsigned char *data, std::uint64_t size) {
  source.file = nullptr;
  source.data = data;
  source.size = size;
}

std::size_t byte_source_read(byte_source &source, std::uint64_t offset, void *out, std::size_t n) {
  if (source.failed || offset >= source.size || n == 0) return 0;
  if (n > source.size - offset) n = static_cast<std::size_t>(source.size - offset);
  auto *to = static_cast<unsigned char *>(out);
  if (!source.file) {
    std::memcpy(to, source.data + offset, n);
    return n;
  }
  if (source.descriptor >= 0) {
    if (n <= SMALL_READ) {
      std::size_t got = read_kept(source, offset, to, n);
      if (got != NOT_KEPT) return got;
    }
    return read_descriptor(source, offset, to, n);
  }
  if (offset > static_cast<std::uint64_t>(INT64_MAX) ||
      fseeko(source.file, static_cast<off_t>(offset), SEEK_SET) != 0) {
    mark_failed(source, errno);
    return 0;
  }
  bool end = false;
  return read_on(source, source.file, to, n, end);
}

}  // namespace vellum
