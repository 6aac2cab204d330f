/*
 * Builds the whole file in memory in phases that depend on each other. Stream paths first become a
 * flat vector of nodes, whose indexes are the directory entry numbers, and each storage's children
 * are linked into a tree. Small streams are then packed into one mini stream, all table sizes are
 * settled, and sector numbers are handed out in file order from one shared counter. The requested
 * damage is applied to the finished tables and nodes, or to single values as they are written.
 * Only then are header, tables, data and directory written, through the sector lists kept in the
 * layout.
 */
#include "compound_file.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace vellum_tools {

namespace {

// Little-endian, as are the wider versions below: 0xFFFE is stored as FE FF. None of them checks
// bounds or grows the string, so the buffer must already have its full size.
void put16(std::string &b, std::uint64_t at, std::uint16_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}

void put32(std::string &b, std::uint64_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

void put64(std::string &b, std::uint64_t at, std::uint64_t v) {
  for (int k = 0; k < 8; ++k) b[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

// Gives 0 for a = 0, so an absent table or stream takes no sectors; 65 bytes in units of 64 give
// 2.
std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

enum entry_type : std::uint8_t { TYPE_STORAGE = 1, TYPE_STREAM = 2, TYPE_ROOT = 5 };

// One directory entry in the making. Nodes refer to each other by index, which stays valid while
// the vector grows. The data pointer borrows the caller's string and is set for streams only.
struct node {
  std::u16string name;
  entry_type type = TYPE_STORAGE;
  const std::string *data = nullptr;
  std::string path;
  std::vector<std::uint32_t> children;
  // Filled in when the tree is laid out.
  std::uint32_t left = CFB_NO_STREAM, right = CFB_NO_STREAM, child = CFB_NO_STREAM;
  bool red = false;
  std::uint32_t start = CFB_END_OF_CHAIN;
  std::uint64_t size = 0;
};

// The name field has 64 bytes: 31 UTF-16 units and a terminator. Refusing empty names also refuses
// paths with a leading or doubled slash, such as "A//B".
std::u16string ascii_name(const std::string &name) {
  if (name.empty() || name.size() > 31) throw std::invalid_argument("bad entry name: " + name);
  std::u16string out;
  for (unsigned char c : name) out += static_cast<char16_t>(c);
  return out;
}

// The directory's order: shorter names first, then by code unit after
// upper-casing (ASCII letters; enough for the names written here).
bool name_less(const std::u16string &a, const std::u16string &b) {
  // Length decides before any letter does, so "Z" comes before "AA".
  if (a.size() != b.size()) return a.size() < b.size();
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i] >= u'a' && a[i] <= u'z' ? static_cast<char16_t>(a[i] - 32) : a[i];
    char16_t y = b[i] >= u'a' && b[i] <= u'z' ? static_cast<char16_t>(b[i] - 32) : b[i];
    if (x != y) return x < y;
  }
  // Equal names must compare as not less, since std::sort needs a strict ordering.
  return false;
}

// Makes the children of one storage a balanced binary search tree; when the
// tree is not perfect its deepest level is red, which keeps every path's
// count of black entries equal (a valid red-black tree). Returns the top.
std::uint32_t make_tree(std::vector<node> &nodes, std::vector<std::uint32_t> kids) {
  if (kids.empty()) return CFB_NO_STREAM;
  std::sort(kids.begin(), kids.end(), [&](std::uint32_t a, std::uint32_t b) {
    return name_less(nodes[a].name, nodes[b].name);
  });
  std::size_t n = kids.size();
  // The depth of the deepest level, counting the top as 0. A tree of depth d holds up to (2 << d)
  // - 1 entries: 5 children fail 1 and 3 but fit 7, so max_depth is 2 and the tree is not perfect.
  // The two entries at depth 2 become red. A single child is a perfect tree and stays black.
  int max_depth = 0;
  while ((std::size_t{2} << max_depth) - 1 < n) ++max_depth;
  bool perfect = ((std::size_t{2} << max_depth) - 1) == n;
  struct range {
    std::size_t lo, hi;  // [lo, hi)
    int depth;
    // Where the index of this range's middle entry is stored: the caller's top or a parent's left
    // or right. It points into the nodes vector, so no node may be added while the work list is in
    // use.
    std::uint32_t *link;
  };
  std::uint32_t top = CFB_NO_STREAM;
  std::vector<range> work{{0, n, 0, &top}};
  while (!work.empty()) {
    range r = work.back();
    work.pop_back();
    // An empty range leaves its link at CFB_NO_STREAM, the value it was initialised with.
    if (r.lo >= r.hi) continue;
    std::size_t mid = r.lo + (r.hi - r.lo) / 2;
    std::uint32_t id = kids[mid];
    *r.link = id;
    nodes[id].red = !perfect && r.depth == max_depth;
    work.push_back({r.lo, mid, r.depth + 1, &nodes[id].left});
    work.push_back({mid + 1, r.hi, r.depth + 1, &nodes[id].right});
  }
  return top;
}

}  // namespace

std::string build_compound_file(const std::vector<cfb_stream> &streams, const cfb_options &o,
                                cfb_layout *layout_out) {
  if (o.version != 3 && o.version != 4) throw std::invalid_argument("version must be 3 or 4");
  const std::uint32_t shift = o.version == 3 ? 9 : 12;
  const std::uint32_t ss = 1u << shift;
  // How many 4-byte sector numbers fit in one sector: 128 in version 3, 1024 in version 4.
  const std::uint32_t per_sector = ss / 4;
  cfb_layout layout;
  layout.sector_size = ss;

  // The tree of entries, root first.
  std::vector<node> nodes(1);
  nodes[0].name = u"Root Entry";
  nodes[0].type = TYPE_ROOT;
  for (const cfb_stream &s : streams) {
    std::uint32_t parent = 0;
    std::size_t at = 0;
    std::string walked;
    // Walks the path one part at a time, reusing storages that exist. For "A/B" the first round
    // finds or makes storage A, the second adds stream B under it. With "A/" the position reaches
    // the end after the storage is made, so no stream follows. An empty path adds nothing.
    while (at < s.path.size()) {
      std::size_t slash = s.path.find('/', at);
      bool last = slash == std::string::npos;
      std::string part = s.path.substr(at, last ? std::string::npos : slash - at);
      walked += (walked.empty() ? "" : "/") + part;
      std::u16string name = ascii_name(part);
      std::uint32_t found = CFB_NO_STREAM;
      for (std::uint32_t c : nodes[parent].children) {
        if (nodes[c].name == name) found = c;
      }
      if (last) {
        // Any entry of that name counts, a storage too: "A" after "A/B" is refused.
        if (found != CFB_NO_STREAM) throw std::invalid_argument("duplicate entry: " + s.path);
        node n;
        n.name = name;
        n.type = TYPE_STREAM;
        n.data = &s.data;
        n.path = s.path;
        nodes.push_back(n);
        nodes[parent].children.push_back(static_cast<std::uint32_t>(nodes.size() - 1));
        break;
      }
      if (found == CFB_NO_STREAM) {
        node n;
        n.name = name;
        n.type = TYPE_STORAGE;
        n.path = walked;
        nodes.push_back(n);
        found = static_cast<std::uint32_t>(nodes.size() - 1);
        nodes[parent].children.push_back(found);
      } else if (nodes[found].type != TYPE_STORAGE) {
        throw std::invalid_argument("a stream used as a storage: " + s.path);
      }
      parent = found;
      at = slash + 1;
    }
  }
  // Runs once all nodes exist, because make_tree keeps pointers into the vector.
  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].type != TYPE_STREAM) nodes[i].child = make_tree(nodes, nodes[i].children);
  }

  // The mini stream: small streams, each in whole 64-byte mini sectors.
  std::string mini;
  std::vector<std::uint32_t> mini_fat;
  for (node &n : nodes) {
    if (n.type != TYPE_STREAM) continue;
    n.size = n.data->size();
    // An empty stream gets no sectors; its start stays CFB_END_OF_CHAIN.
    if (n.size == 0 || n.size >= o.mini_cutoff) continue;
    auto &place = layout.streams[n.path];
    place.in_mini = true;
    // The stream's mini sectors follow those already given out. With first = 2 and 150 bytes,
    // count is 3 and the list is 2, 3, 4; scatter turns it into 4, 3, 2, so the chain starts at 4.
    // The list is always in reading order.
    std::uint32_t first = static_cast<std::uint32_t>(mini_fat.size());
    std::uint64_t count = ceil_div(n.size, 64);
    for (std::uint64_t k = 0; k < count; ++k) {
      place.sectors.push_back(first + static_cast<std::uint32_t>(k));
    }
    if (o.scatter) std::reverse(place.sectors.begin(), place.sectors.end());
    mini_fat.resize(first + count);
    // The zero fill pads the last mini sector of each stream.
    mini.resize((first + count) * 64, '\0');
    for (std::uint64_t k = 0; k < count; ++k) {
      mini_fat[place.sectors[k]] = k + 1 < count ? place.sectors[k + 1] : CFB_END_OF_CHAIN;
      // Piece k of the data goes to the k-th mini sector of the chain. The replaced length must
      // equal the piece's length, 22 bytes for the last piece of 150, or the mini stream would
      // shrink and later sectors would shift.
      std::uint64_t from = k * 64;
      mini.replace(std::uint64_t{place.sectors[k]} * 64, std::min<std::uint64_t>(64, n.size - from),
                   n.data->substr(from, 64));
    }
    n.start = place.sectors.front();
  }

  // Regular sectors: big streams, the mini stream, the directory, the mini
  // FAT, then the FAT and the DIFAT sectors.
  std::uint64_t data_sectors = 0;
  for (const node &n : nodes) {
    if (n.type == TYPE_STREAM && n.size >= o.mini_cutoff) data_sectors += ceil_div(n.size, ss);
  }
  const std::uint64_t mini_sectors = ceil_div(mini.size(), ss);
  const std::uint64_t dir_sectors = ceil_div(nodes.size() * 128, ss);
  const std::uint64_t mini_fat_sectors = ceil_div(mini_fat.size() * 4, ss);
  std::uint64_t used = data_sectors + mini_sectors + dir_sectors + mini_fat_sectors;
  std::uint64_t fat_count = std::max<std::uint64_t>(o.min_fat_sectors, 1);
  std::uint64_t difat_count = 0;
  // The FAT needs entries for its own sectors and the DIFAT's too, so the counts are raised until
  // they stop changing. In version 3, 127 used sectors plus one FAT sector fill 128 entries
  // exactly; 128 used sectors need two. From the 110th FAT sector on, a DIFAT sector is needed,
  // which itself takes a FAT entry.
  for (;;) {
    std::uint64_t need_fat =
        std::max<std::uint64_t>(fat_count, ceil_div(used + fat_count + difat_count, per_sector));
    std::uint64_t need_difat = need_fat > 109 ? ceil_div(need_fat - 109, per_sector - 1) : 0;
    if (need_fat == fat_count && need_difat == difat_count) break;
    fat_count = need_fat;
    difat_count = need_difat;
  }
  const std::uint64_t total = used + fat_count + difat_count;
  // Sector numbers from CFB_DIFAT_SECTOR upwards are markers and cannot name real sectors.
  if (total >= CFB_DIFAT_SECTOR) throw std::invalid_argument("too many sectors");
  std::vector<std::uint32_t> fat(fat_count * per_sector, CFB_FREE);
  // The next unassigned sector number. Every allocation below advances it, so the order of the
  // calls is the order of the sectors in the file, and together they use exactly total sectors.
  std::uint32_t next = 0;
  // Takes count sectors in a row and links them. With next = 5 and count = 3, 5 leads to 6, 6 to
  // 7, and 7 ends the chain; the result is 5. A count of 0 takes nothing and returns the end
  // marker.
  auto chain = [&](std::uint64_t count, std::vector<std::uint32_t> *into) {
    std::uint32_t first = count ? next : CFB_END_OF_CHAIN;
    for (std::uint64_t k = 0; k < count; ++k, ++next) {
      fat[next] = k + 1 < count ? next + 1 : CFB_END_OF_CHAIN;
      if (into) into->push_back(next);
    }
    return first;
  };
  auto big_streams = [&] {
    if (!o.scatter) {
      for (node &n : nodes) {
        if (n.type != TYPE_STREAM || n.size < o.mini_cutoff) continue;
        auto &place = layout.streams[n.path];
        n.start = chain(ceil_div(n.size, ss), &place.sectors);
      }
      return;
    }
    // Round robin over the streams, each chain then walked backwards.
    std::vector<node *> big;
    std::vector<std::uint64_t> left;
    for (node &n : nodes) {
      if (n.type != TYPE_STREAM || n.size < o.mini_cutoff) continue;
      big.push_back(&n);
      left.push_back(ceil_div(n.size, ss));
    }
    // With streams of 3 and 1 sectors and next at 0, the first gets 0, 2, 3 and the second gets 1.
    // Reversed below, the first is chained 3, 2, 0 and starts at 3.
    for (bool more = true; more;) {
      more = false;
      for (std::size_t k = 0; k < big.size(); ++k) {
        if (left[k] == 0) continue;
        --left[k];
        layout.streams[big[k]->path].sectors.push_back(next++);
        more = true;
      }
    }
    for (node *n : big) {
      auto &sectors = layout.streams[n->path].sectors;
      std::reverse(sectors.begin(), sectors.end());
      for (std::size_t k = 0; k < sectors.size(); ++k) {
        fat[sectors[k]] = k + 1 < sectors.size() ? sectors[k + 1] : CFB_END_OF_CHAIN;
      }
      n->start = sectors.front();
    }
  };
  // These sectors are marked, not chained: the FAT sectors are found through the header and DIFAT
  // lists, and the DIFAT sectors through links in their own last slots.
  auto fat_and_difat = [&] {
    for (std::uint64_t k = 0; k < fat_count; ++k, ++next) {
      fat[next] = CFB_FAT_SECTOR;
      layout.fat_sectors.push_back(next);
    }
    for (std::uint64_t k = 0; k < difat_count; ++k, ++next) {
      fat[next] = CFB_DIFAT_SECTOR;
      layout.difat_sectors.push_back(next);
    }
  };
  if (o.tables_first) {
    fat_and_difat();
  } else {
    big_streams();
  }
  std::uint32_t dir_start, mini_fat_start, mini_start;
  if (o.tables_first) {
    dir_start = chain(dir_sectors, &layout.directory_sectors);
    mini_fat_start = chain(mini_fat_sectors, &layout.mini_fat_sectors);
    mini_start = chain(mini_sectors, &layout.mini_stream_sectors);
    big_streams();
  } else {
    mini_start = chain(mini_sectors, &layout.mini_stream_sectors);
    dir_start = chain(dir_sectors, &layout.directory_sectors);
    mini_fat_start = chain(mini_fat_sectors, &layout.mini_fat_sectors);
    fat_and_difat();
  }
  nodes[0].start = mini.empty() ? CFB_END_OF_CHAIN : mini_start;
  // Counts whole mini sectors, so it is a multiple of 64 and includes the padding.
  nodes[0].size = mini.size();
  // Also creates a layout entry for empty streams, which have had none so far; its sector list
  // stays empty.
  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].type == TYPE_STREAM) layout.streams[nodes[i].path].entry = i;
  }

  // ---- damage to the tables ----
  if (!o.fat_loop_stream.empty()) {
    auto it = layout.streams.find(o.fat_loop_stream);
    if (it == layout.streams.end() || it->second.sectors.empty()) {
      throw std::invalid_argument("fat loop: no such stream " + o.fat_loop_stream);
    }
    // For a chain of four sectors the last one leads to the third. Only the table changes; the
    // layout keeps the true list, so the data is still written in full.
    const auto &sectors = it->second.sectors;
    (it->second.in_mini ? mini_fat : fat)[sectors.back()] = sectors[sectors.size() / 2];
  }
  // With a single directory sector, that sector names itself.
  if (o.directory_chain_loop)
    fat[layout.directory_sectors.back()] = layout.directory_sectors.front();
  // Only the root entry is changed; the mini stream's sectors and the mini FAT are still written.
  if (o.missing_mini_stream) {
    nodes[0].start = CFB_END_OF_CHAIN;
    nodes[0].size = 0;
  }
  if (o.directory_cycle) {
    // The last entry's left pointer leads back to the top of the root's tree.
    nodes.back().left = nodes[0].child;
  }

  // The extra sector is the header's place, which puts sector 0 at offset ss. The zero fill
  // supplies all padding and unset header fields.
  std::string file((total + 1) * ss, '\0');
  // Header.
  static const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(file.data(), signature, 8);
  if (o.bad_signature) file[7] = 0;
  put16(file, 24, 0x003E);
  put16(file, 26, static_cast<std::uint16_t>(o.version));
  // Here and below, an override changes just the header field; the rest of the file keeps the
  // layout computed from the true values.
  put16(file, 28, o.byte_order.value_or(0xFFFE));
  put16(file, 30, o.sector_shift.value_or(static_cast<std::uint16_t>(shift)));
  put16(file, 32, o.mini_sector_shift.value_or(6));
  // Version 3 files store 0 here.
  put32(file, 40, o.directory_sector_count.value_or(o.version == 4 ? dir_sectors : 0));
  put32(file, 44, o.fat_sector_count.value_or(static_cast<std::uint32_t>(fat_count)));
  put32(file, 48, o.first_directory_sector.value_or(dir_start));
  put32(file, 56, 4096);
  put32(file, 60, mini_fat.empty() ? CFB_END_OF_CHAIN : mini_fat_start);
  put32(file, 64, o.mini_fat_sector_count.value_or(static_cast<std::uint32_t>(mini_fat_sectors)));
  put32(file, 68, difat_count ? layout.difat_sectors.front() : CFB_END_OF_CHAIN);
  put32(file, 72, o.difat_sector_count.value_or(static_cast<std::uint32_t>(difat_count)));
  // The 109 slots fill the header up to byte 512. Unused slots need the free marker, since zero
  // would name sector 0.
  for (std::uint32_t k = 0; k < 109; ++k) {
    put32(file, 76 + 4 * k, k < fat_count ? layout.fat_sectors[k] : CFB_FREE);
  }
  // DIFAT sectors: per_sector - 1 FAT sector numbers, then the next DIFAT sector.
  for (std::uint64_t d = 0; d < difat_count; ++d) {
    std::uint64_t at = layout.sector_offset(layout.difat_sectors[d]);
    for (std::uint32_t k = 0; k + 1 < per_sector; ++k) {
      // Continues the numbering where the header stops: in version 3 the first DIFAT sector holds
      // FAT sectors 109 to 235, the second starts at 236.
      std::uint64_t f = 109 + d * (per_sector - 1) + k;
      put32(file, at + 4 * k, f < fat_count ? layout.fat_sectors[f] : CFB_FREE);
    }
    std::uint32_t successor = d + 1 < difat_count ? layout.difat_sectors[d + 1] : CFB_END_OF_CHAIN;
    if (o.difat_loop && d + 1 == difat_count) successor = layout.difat_sectors.front();
    put32(file, at + 4 * (per_sector - 1), successor);
  }
  // Without DIFAT sectors the loop above never runs and the option would silently do nothing.
  // Setting min_fat_sectors to 110 is enough to get one.
  if (o.difat_loop && difat_count == 0)
    throw std::invalid_argument("difat loop needs DIFAT sectors");
  // FAT and mini FAT.
  for (std::uint64_t k = 0; k < fat.size(); ++k) {
    put32(file, layout.sector_offset(layout.fat_sectors[k / per_sector]) + 4 * (k % per_sector),
          fat[k]);
  }
  // Runs to the end of the last mini FAT sector, so that the spare entries read as free; left at
  // zero they would look like links to mini sector 0.
  for (std::uint64_t k = 0; k < mini_fat_sectors * per_sector; ++k) {
    put32(file,
          layout.sector_offset(layout.mini_fat_sectors[k / per_sector]) + 4 * (k % per_sector),
          k < mini_fat.size() ? mini_fat[k] : CFB_FREE);
  }
  // Stream data.
  auto write_data = [&](const std::string &data, const std::vector<std::uint32_t> &sectors) {
    for (std::size_t k = 0; k < sectors.size(); ++k) {
      std::size_t from = k * ss;
      std::size_t n = std::min<std::size_t>(ss, data.size() - from);
      std::memcpy(file.data() + layout.sector_offset(sectors[k]), data.data() + from, n);
    }
  };
  for (const node &n : nodes) {
    if (n.type == TYPE_STREAM && n.size >= o.mini_cutoff) {
      write_data(*n.data, layout.streams[n.path].sectors);
    }
  }
  // Carries all the small streams at once, which is why the loop above passes over them.
  write_data(mini, layout.mini_stream_sectors);
  // Directory entries; the unused rest of the last sector holds empty entries.
  std::string dir(dir_sectors * ss, '\0');
  for (std::uint64_t e = 0; e < dir_sectors * ss / 128; ++e) {
    std::uint64_t at = e * 128;
    // Zero in these pointers would refer to entry 0, the root, so they are set explicitly.
    if (e >= nodes.size()) {
      put32(dir, at + 68, CFB_NO_STREAM);
      put32(dir, at + 72, CFB_NO_STREAM);
      put32(dir, at + 76, CFB_NO_STREAM);
      continue;
    }
    const node &n = nodes[e];
    for (std::size_t k = 0; k < n.name.size(); ++k) put16(dir, at + 2 * k, n.name[k]);
    // The length is in bytes and counts the terminator: "Root Entry" gives 22.
    put16(dir, at + 64, static_cast<std::uint16_t>(2 * n.name.size() + 2));
    dir[at + 66] = static_cast<char>(n.type);
    dir[at + 67] = n.red ? 0 : 1;
    put32(dir, at + 68, n.left);
    put32(dir, at + 72, n.right);
    put32(dir, at + 76, n.child);
    if (n.type == TYPE_ROOT) {
      // The class of a Word document.
      static const unsigned char word_class[16] = {0x06, 0x09, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                   0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
      std::memcpy(dir.data() + at + 80, word_class, 16);
    }
    std::uint64_t size = n.size;
    // Replaces only the recorded size; the stream's data and chain keep their true length.
    auto over = o.stream_size.find(n.path);
    if (n.type == TYPE_STREAM && over != o.stream_size.end()) size = over->second;
    // A storage has no data of its own, so both its start and its size are written as 0. The root
    // keeps its values, which locate the mini stream.
    put32(dir, at + 116, n.type == TYPE_STORAGE ? 0 : n.start);
    put64(dir, at + 120, n.type == TYPE_STORAGE ? 0 : size);
  }
  write_data(dir, layout.directory_sectors);

  // Can only shorten the file. The layout still describes the full one, so it may list sectors
  // beyond the cut.
  if (o.truncate_at && *o.truncate_at < file.size()) file.resize(*o.truncate_at);
  if (layout_out) *layout_out = std::move(layout);
  return file;
}

}  // namespace vellum_tools
