// Random access to the document's bytes, and the one bounded reader through
// which every structure of the file is decoded.
#ifndef VELLUM_SOURCE_BYTE_SOURCE_H
#define VELLUM_SOURCE_BYTE_SOURCE_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace vellum {

// The document's bytes from offset 0, opened once and read at absolute
// offsets only: nothing depends on where the FILE stands between two reads,
// so a caller or a second stream may move the same FILE in between.
//   - A file with a descriptor is read with pread (the FILE's buffer and
//     position are left alone); another file that can be positioned (fmemopen,
//     fopencookie) with a seek before every read.
//   - A file that cannot be positioned (a pipe) is read to its end when it is
//     opened: into memory up to BYTE_SOURCE_MEMORY_LIMIT, beyond that into an
//     unlinked temporary file (into memory after all when none can be made).
//   - Bytes in memory are read where they are.
// The first read error ends the document there: later reads give nothing, and
// the error's errno is kept.
struct byte_source {
  std::FILE *file = nullptr;            // read with seeks, or through descriptor
  int descriptor = -1;                  // file's descriptor, or -1
  const unsigned char *data = nullptr;  // used when file is null
  std::uint64_t size = 0;               // bytes in the document
  bool failed = false;                  // a read error happened
  int error_number = 0;                 // its errno
  // What the source owns: a file it opened (a path, or the temporary copy of
  // a pipe) and a buffer it filled.
  std::FILE *owned_file = nullptr;
  unsigned char *owned_data = nullptr;
  // Small reads from a file with a descriptor are served from blocks of it
  // kept here (allocated on the first such read), so that the many small
  // structures read near each other cost one read of the file.
  static constexpr std::size_t READ_BLOCK = std::size_t{32} * 1024;
  static constexpr std::size_t READ_BLOCKS = 4;
  struct kept_block {
    std::uint64_t start = UINT64_MAX;  // UINT64_MAX: none
    std::size_t length = 0;
    std::uint64_t used = 0;
  };
  unsigned char *block_bytes = nullptr;  // READ_BLOCKS * READ_BLOCK bytes
  kept_block blocks[READ_BLOCKS];
  std::uint64_t block_clock = 0;

  byte_source() = default;
  byte_source(const byte_source &) = delete;
  byte_source &operator=(const byte_source &) = delete;
  ~byte_source();
};

// Where a document that cannot be positioned stops being kept in memory.
inline constexpr std::size_t BYTE_SOURCE_MEMORY_LIMIT = std::size_t{2} * 1024 * 1024;

// Opens the bytes of an open file, which must stay open while the source is
// used. A read error while a file that cannot be positioned is read to its
// end marks the source failed, as any read error does. Memory that runs out
// stops the stream (fatal_out_of_memory).
void byte_source_open_file(byte_source &source, std::FILE *file);
// Opens the file at path and owns it; false when it cannot be opened, with
// errno as fopen left it.
bool byte_source_open_path(byte_source &source, const char *path);
// A view of size bytes in memory, which must outlive it.
void byte_source_open_memory(byte_source &source, const unsigned char *data, std::uint64_t size);

// Copies up to n bytes from offset into out; fewer at the end of the document
// or on a read error. Returns the count copied.
std::size_t byte_source_read(byte_source &source, std::uint64_t offset, void *out, std::size_t n);

// Little-endian fields of a byte range held in memory. A field that does not
// fit makes the cursor fail and reads as 0; the caller checks ok once after a
// group of reads.
struct byte_cursor {
  const unsigned char *data = nullptr;
  std::size_t size = 0;
  std::size_t at = 0;
  bool ok = true;

  byte_cursor(const unsigned char *bytes, std::size_t length) : data(bytes), size(length) {}

  // Moves to an absolute position; beyond the end the cursor fails.
  void seek(std::uint64_t position) {
    if (position > size) {
      ok = false;
      at = size;
    } else {
      at = static_cast<std::size_t>(position);
    }
  }
  void skip(std::uint64_t n) { seek(static_cast<std::uint64_t>(at) + n); }
  bool fits(std::uint64_t n) const { return ok && n <= size - at; }
  std::uint64_t field(unsigned width) {
    if (!fits(width)) {
      ok = false;
      at = size;
      return 0;
    }
    std::uint64_t v = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&v, data + at, width);  // width is at most 8
    } else {
      for (unsigned i = 0; i < width; ++i) v |= static_cast<std::uint64_t>(data[at + i]) << (8 * i);
    }
    at += width;
    return v;
  }
  std::uint8_t u8() { return static_cast<std::uint8_t>(field(1)); }
  std::uint16_t u16() { return static_cast<std::uint16_t>(field(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(field(4)); }
  std::uint64_t u64() { return field(8); }
};

}  // namespace vellum

#endif
