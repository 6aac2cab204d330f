// Writes compound files (the container of Word 97-2003 documents): a header,
// the FAT with its DIFAT (109 entries in the header, then chained DIFAT
// sectors), the directory as a red-black tree of 128-byte entries per storage,
// and the mini FAT with the mini stream for streams under 4096 bytes.
//
// The damage knobs break one structure each, so that tests can check what a
// reader does with it; every knob left at its default gives a valid file.
#ifndef VELLUM_TOOLS_COMPOUND_FILE_H
#define VELLUM_TOOLS_COMPOUND_FILE_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vellum_tools {

// One stream of the file. The path names the storages above it with '/', such
// as "ObjectPool/_1234/WordDocument"; storages are made as the paths need them.
// A path ending in '/' makes an empty storage.
struct cfb_stream {
  std::string path;
  std::string data;
};

// Special sector numbers.
inline constexpr std::uint32_t CFB_FREE = 0xFFFFFFFF;
inline constexpr std::uint32_t CFB_END_OF_CHAIN = 0xFFFFFFFE;
inline constexpr std::uint32_t CFB_FAT_SECTOR = 0xFFFFFFFD;
inline constexpr std::uint32_t CFB_DIFAT_SECTOR = 0xFFFFFFFC;
inline constexpr std::uint32_t CFB_NO_STREAM = 0xFFFFFFFF;

struct cfb_options {
  int version = 3;  // 3: 512-byte sectors; 4: 4096-byte sectors
  // At least this many FAT sectors (the extra ones hold free entries): more
  // than 109 puts DIFAT sectors into a small file.
  std::uint32_t min_fat_sectors = 0;
  // Streams of at least this size go into regular sectors, smaller ones into
  // the mini stream. The header always says 4096, so a smaller value here is
  // damage: small streams in regular sectors where a reader looks for them
  // in the mini stream.
  std::uint64_t mini_cutoff = 4096;
  // Sector order: by default the big streams' data, the mini stream, the
  // directory, the mini FAT, the FAT and the DIFAT sectors; tables_first puts
  // the FAT, DIFAT, directory, mini FAT and mini stream in front of the big
  // streams, so that cutting the file short clips stream data first.
  bool tables_first = false;
  // The big streams' sectors taken in turn by each stream and chained from
  // the last to the first, and each small stream's mini sectors chained
  // backwards: no stream lies in one run of sectors.
  bool scatter = false;

  // ---- damage ----
  // The named stream's sector chain (or mini chain) turns back at its last
  // sector to its middle one (to itself when it has one sector).
  std::string fat_loop_stream;
  // The last DIFAT sector names the first one as its successor.
  bool difat_loop = false;
  // The directory: an entry's child or sibling pointer leads back to the
  // root's child, and the directory's own sector chain turns back on itself.
  bool directory_cycle = false;
  bool directory_chain_loop = false;
  // The root entry names no mini stream (start ENDOFCHAIN, size 0) although
  // small streams live in it.
  bool missing_mini_stream = false;
  // Values written into the header in place of the true ones.
  std::optional<std::uint16_t> sector_shift;
  std::optional<std::uint16_t> mini_sector_shift;
  std::optional<std::uint16_t> byte_order;
  std::optional<std::uint32_t> fat_sector_count;
  std::optional<std::uint32_t> difat_sector_count;
  std::optional<std::uint32_t> mini_fat_sector_count;
  std::optional<std::uint32_t> directory_sector_count;  // version 4 only has a true value
  std::optional<std::uint32_t> first_directory_sector;
  bool bad_signature = false;
  // Stream sizes written into the directory in place of the true ones, by path.
  std::map<std::string, std::uint64_t> stream_size;
  // The file ends after this many bytes.
  std::optional<std::uint64_t> truncate_at;
};

// Where things went, for tests that patch the bytes further.
struct cfb_layout {
  std::uint32_t sector_size = 0;
  std::vector<std::uint32_t> fat_sectors;
  std::vector<std::uint32_t> difat_sectors;
  std::vector<std::uint32_t> directory_sectors;
  std::vector<std::uint32_t> mini_fat_sectors;
  std::vector<std::uint32_t> mini_stream_sectors;
  // Per stream path: its sectors (regular, or mini sectors when in_mini).
  struct stream_place {
    std::vector<std::uint32_t> sectors;
    bool in_mini = false;
    std::uint32_t entry = 0;  // its directory entry's index
  };
  std::map<std::string, stream_place> streams;
  // File offset of sector n: (n + 1) * sector_size.
  std::uint64_t sector_offset(std::uint32_t n) const {
    return (static_cast<std::uint64_t>(n) + 1) * sector_size;
  }
};

// The bytes of a compound file holding the streams. Throws
// std::invalid_argument on a bad path or option.
std::string build_compound_file(const std::vector<cfb_stream> &streams,
                                const cfb_options &options = {}, cfb_layout *layout = nullptr);

}  // namespace vellum_tools

#endif
