// Random access to the document's bytes, and the one bounded reader through
// which every structure of the file is decoded.
#ifndef VELLUM_SOURCE_BYTE_SOURCE_H
#define VELLUM_SOURCE_BYTE_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace vellum {

// The document's bytes from offset 0: an open file read with seeks, or bytes
// held in memory (a document that could not be positioned was read whole).
struct byte_source {
  std::FILE *file = nullptr;
  const unsigned char *data = nullptr;  // used when file is null
  std::uint64_t size = 0;               // bytes in the document
  std::uint64_t position = 0;           // where the file stands; UINT64_MAX when unknown
  bool failed = false;                  // a read error happened
  int error_number = 0;                 // its errno
};

// A view of an open file; false when its size cannot be found.
bool byte_source_open_file(byte_source &source, std::FILE *file);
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
    for (unsigned i = 0; i < width; ++i) v |= static_cast<std::uint64_t>(data[at + i]) << (8 * i);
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
