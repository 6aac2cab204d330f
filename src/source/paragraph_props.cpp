#include "source/paragraph_props.h"

#include <algorithm>
#include <array>
#include <climits>
#include <utility>
#include <vector>

#include "vellum/vellum.h"

namespace vellum {

namespace {

constexpr std::uint64_t PAGE = 512;
constexpr std::size_t PAGE_CACHE = 4;
constexpr std::size_t PROPS_CACHE = 4;
constexpr unsigned MAX_STYLE_DEPTH = 16;
constexpr unsigned LEVELS = 9;
constexpr std::uint16_t NO_STYLE = 0x0FFF;
// Tables larger than these are not read: no real document comes near them.
constexpr std::uint32_t MAX_STYLE_SHEET = 1u << 20;
constexpr std::uint32_t MAX_LIST_BYTES = 1u << 20;
// A bin table up to this size is held in memory (a page's entry is then no
// read of its own); a larger one is read entry by entry.
constexpr std::uint32_t MAX_HELD_BIN_TABLE = 1u << 20;
constexpr std::uint32_t MAX_STYLES = 4096;
constexpr std::uint32_t MAX_LISTS = 4096;
constexpr std::uint32_t MAX_OVERRIDES = 8192;
constexpr int MAX_TABLE_DEPTH = 255;

// Word 97-2003 property codes.
constexpr std::uint16_t SPRM_P_ILVL = 0x260A;
constexpr std::uint16_t SPRM_P_ILFO = 0x460B;
constexpr std::uint16_t SPRM_P_IN_TABLE = 0x2416;
constexpr std::uint16_t SPRM_P_TTP = 0x2417;
constexpr std::uint16_t SPRM_P_OUT_LVL = 0x2640;
constexpr std::uint16_t SPRM_P_HUGE_PAPX = 0x6646;
constexpr std::uint16_t SPRM_P_ITAP = 0x6649;
constexpr std::uint16_t SPRM_P_INNER_CELL = 0x244B;
constexpr std::uint16_t SPRM_P_INNER_TTP = 0x244C;
constexpr std::uint16_t SPRM_P_CHG_TABS = 0xC615;
constexpr std::uint16_t SPRM_T_DEF_TABLE = 0xD608;
// Word 6/95 property codes (one byte).
constexpr std::uint8_t SPRM6_P_IN_TABLE = 24;
constexpr std::uint8_t SPRM6_P_TTP = 25;
constexpr std::uint8_t SPRM6_P_CHG_TABS = 23;

constexpr int NFC_LOWER_LETTER = 4;
constexpr int NFC_UPPER_LETTER = 3;
constexpr int NFC_BULLET = 23;
constexpr int NFC_NONE = 255;

// Word 6/95 operand sizes by property code: a size, VAR (a one-byte size
// first), VAR2 (sprmTDefTable: a two-byte size first), or STOP for codes this
// reader does not know (the rest of the list is not read).
constexpr std::uint8_t VAR = 0xFF, VAR2 = 0xFE, STOP = 0xFD;
constexpr std::array<std::uint8_t, 256> word6_operand_sizes() {
  std::array<std::uint8_t, 256> t{};
  for (auto &v : t) v = STOP;
  const std::uint8_t paragraph[] = {// 2..52
                                    2, VAR, 1, 1, 1,   1, 1, 1, 1, 1, VAR, 1, 1, VAR, 2, 2, 2,
                                    2, 4,   2, 2, VAR, 1, 1, 2, 2, 2, 1,   2, 2, 2,   2, 2, 2,
                                    2, 1,   2, 2, 2,   2, 2, 2, 1, 2, 2,   2, 2, 2,   1, 1, VAR};
  for (std::size_t i = 0; i < sizeof paragraph; ++i) t[2 + i] = paragraph[i];
  // 53..64: later paragraph properties (line breaking, alignment).
  const std::uint8_t later[] = {1, 1, 1, 1, 1, 1, 2, 2};
  for (std::size_t i = 0; i < sizeof later; ++i) t[53 + i] = later[i];
  const std::uint8_t character[] = {// 65..75
                                    1, 1, 1, VAR, 2, 4, 1, 2, 3, VAR, 1};
  for (std::size_t i = 0; i < sizeof character; ++i) t[65 + i] = character[i];
  t[80] = 2;
  t[81] = VAR;
  t[82] = 0;
  t[83] = 0;
  for (int i = 85; i <= 92; ++i) t[i] = 1;
  const std::uint8_t character2[] = {// 93..110
                                     2, 1, 3, 2, 2, 1, 2, 1, 2, 1, VAR, 1, VAR, VAR, 2, VAR, 2, 2};
  for (std::size_t i = 0; i < sizeof character2; ++i) t[93 + i] = character2[i];
  t[117] = 1;
  t[118] = 1;
  t[119] = 1;
  t[120] = VAR;
  for (int i = 121; i <= 124; ++i) t[i] = 2;
  const std::uint8_t section[] = {// 131..171
                                  1, 1, VAR, STOP, STOP, 3, 3, 1, 1, 2, 2, 1, 1, 2,
                                  2, 1, 1,   2,    2,    1, 1, 1, 1, 2, 2, 2, 2, 1,
                                  1, 1, 2,   2,    1,    1, 2, 2, 2, 2, 2, 2, 2, 2};
  for (std::size_t i = 0; i < sizeof section; ++i) t[131 + i] = section[i];
  const std::uint8_t table[] = {// 182..200
                                2, 2, 2, 1, 1, 12, VAR, 2, VAR2, VAR, 4, 5, 4, 2, 4, 2, 2, 5, 4};
  for (std::size_t i = 0; i < sizeof table; ++i) t[182 + i] = table[i];
  return t;
}
constexpr std::array<std::uint8_t, 256> WORD6_SIZES = word6_operand_sizes();

// The properties a property list sets; unset fields keep what lies under them.
struct para_state {
  bool in_table = false;
  bool ttp = false;
  bool inner_cell = false;
  bool inner_ttp = false;
  int itap = -1;  // -1: not given
  int ilfo = 0;
  int ilvl = 0;
  int outline = 9;  // 0-8 heading levels 1-9, 9 body text
};

struct bytes_view {
  const unsigned char *data = nullptr;
  std::size_t size = 0;
};

// One level of a list: its numbering and its number text.
struct list_level {
  std::int32_t start = 1;
  int nfc = 0;
  bool legal = false;
  bool no_restart = false;
  int restart_limit = 0;
  std::u16string text;
  std::uint8_t placeholders[LEVELS] = {};  // 1-based places in text, 0 ends
};

struct word_list {
  std::uint32_t lsid = 0;
  unsigned level_count = 0;  // 1 (simple list) or 9
  list_level levels[LEVELS];
};

struct override_level {
  bool start_at = false;
  std::int32_t start = 0;
  bool formatted = false;
  list_level format;
};

struct list_override {
  std::uint32_t list_index = UINT32_MAX;  // UINT32_MAX: names no known list
  override_level levels[LEVELS];
  std::uint16_t started = 0;  // the levels whose start-at has been applied
};

struct list_counters {
  std::int32_t value[LEVELS] = {};
  bool started[LEVELS] = {};
};

struct cached_page {
  std::uint64_t pn = UINT64_MAX;
  std::uint64_t used = 0;
  bool ok = false;
  unsigned char bytes[PAGE];
};

struct style_entry {
  bool done = false;
  bool ok = false;  // false: the chain does not fit
  para_state state;
};

}  // namespace

struct paragraph_reader {
  byte_source *source = nullptr;
  const stream_map *main = nullptr;
  const stream_map *table = nullptr;
  const stream_map *data = nullptr;
  const word_text *text = nullptr;
  bool word97 = false;
  bool usable = false;

  // The bin table: n pages, their first FCs from offset bte_fc.
  std::uint32_t bte_fc = 0;
  std::uint32_t bte_count = 0;
  std::vector<unsigned char> bte_bytes;  // the whole bin table, when it is held
  unsigned pn_size = 4;
  // The last bin-table entry found, and the FC range it covers.
  std::uint32_t last_bte = UINT32_MAX;
  std::uint64_t last_first = 0, last_end = 0;
  std::uint64_t last_pn = 0;  // the page of last_bte
  // The last page whose FCs were checked, and whether they ascend.
  std::uint64_t checked_pn = UINT64_MAX;
  bool checked_ok = false;
  // The properties last worked out, for the style index and property list
  // they came from (a document's paragraphs share a few, such as a table's
  // cells and its row ends, on every page); only properties without a piece
  // modifier are kept.
  struct cached_props {
    bool valid = false;
    std::vector<unsigned char> key;
    paragraph_props props;
  };
  cached_props cached[PROPS_CACHE];
  paragraph_props worked_out;  // the last properties that are not kept
  unsigned cached_next = 0;    // the entry replaced next
  // For the runs of page memo_pn, by their property list's offset in words:
  // the entry of cached that the list gave (its index + 1; 0: not looked up
  // on this page yet). A table's cells and row ends alternate between a few
  // lists of one page; with the memo each of them is compared with the kept
  // ones once a page, not once a paragraph. Only used without piece
  // modifiers; emptied whenever an entry of cached is replaced.
  std::uint64_t memo_pn = UINT64_MAX;
  std::array<std::uint8_t, 256> memo{};
  // The bytes of page memo_pn while the last look-up left the bin-table
  // entry, the page, its check and the run hint all on it (the next run may
  // then be found the short way); null otherwise.
  const unsigned char *memo_page = nullptr;
  // The page and run last found, where the next look-up is tried first.
  std::uint64_t hint_pn = UINT64_MAX;
  unsigned hint_run = 0;

  cached_page pages[PAGE_CACHE];
  const cached_page *last_page = nullptr;
  std::uint64_t clock = 0;

  // The style sheet, read whole; each style's place in it, and what its
  // chain sets, found when first needed.
  std::vector<unsigned char> styles;
  std::vector<std::uint32_t> style_at;  // offset of each STD's size field; 0: none
  std::vector<style_entry> style_cache;
  std::uint16_t base_size = 10;  // the fixed part of an STD

  std::vector<word_list> lists;
  std::vector<list_override> overrides;
  std::vector<list_counters> counters;  // one per list

  // Pieces with a complex modifier, ordered by offset (empty: none).
  std::vector<const text_piece *> modified;
};

void paragraph_reader_deleter::operator()(paragraph_reader *reader) const { delete reader; }

namespace {

bool read_exact(const paragraph_reader &r, const stream_map &stream, std::uint64_t at, void *out,
                std::size_t n) {
  return at <= stream.size && n <= stream.size - at &&
         stream_read(*r.source, stream, at, out, n) == n;
}

bool read_u32(const paragraph_reader &r, const stream_map &stream, std::uint64_t at,
              std::uint32_t &v) {
  unsigned char b[4];
  if (&stream == r.table && at >= r.bte_fc && at - r.bte_fc + 4 <= r.bte_bytes.size()) {
    std::copy_n(r.bte_bytes.data() + (at - r.bte_fc), 4, b);
  } else if (!read_exact(r, stream, at, b, 4)) {
    return false;
  }
  v = static_cast<std::uint32_t>(b[0] | b[1] << 8 | b[2] << 16 |
                                 static_cast<std::uint32_t>(b[3]) << 24);
  return true;
}

// The page number of bin-table entry index, from the held table or the
// stream.
bool read_page_number(const paragraph_reader &r, std::uint32_t index, std::uint64_t &pn) {
  const std::uint64_t at = r.bte_fc + 4ull * (r.bte_count + 1) + std::uint64_t{r.pn_size} * index;
  unsigned char b[4] = {};
  if (at >= r.bte_fc && at - r.bte_fc + r.pn_size <= r.bte_bytes.size()) {
    std::copy_n(r.bte_bytes.data() + (at - r.bte_fc), r.pn_size, b);
  } else if (!read_exact(r, *r.table, at, b, r.pn_size)) {
    return false;
  }
  pn = r.pn_size == 4 ? (b[0] | b[1] << 8 | b[2] << 16 | std::uint64_t{b[3]} << 24) & 0x3FFFFF
                      : (b[0] | b[1] << 8);
  return true;
}

// Reads a whole table of the table stream, when it fits and is not too large.
bool read_table(const paragraph_reader &r, const fc_lcb &at, std::uint32_t limit,
                std::vector<unsigned char> &out) {
  if (!r.table || at.lcb == 0 || at.lcb > limit) return false;
  out.resize(at.lcb);
  return read_exact(r, *r.table, at.fc, out.data(), at.lcb);
}

// ---- property lists ----

// The operand size of a Word 97 property at c (its code already read), or
// false when it cannot be known.
bool operand_size97(std::uint16_t sprm, const byte_cursor &c, std::uint64_t &size) {
  switch (sprm >> 13) {
    case 0:
    case 1:
      size = 1;
      return true;
    case 2:
    case 4:
    case 5:
      size = 2;
      return true;
    case 3:
      size = 4;
      return true;
    case 7:
      size = 3;
      return true;
    default:
      break;
  }
  if (!c.fits(1)) return false;
  const unsigned char *p = c.data + c.at;
  if (sprm == SPRM_T_DEF_TABLE) {
    if (!c.fits(2)) return false;
    std::uint64_t cb = p[0] | p[1] << 8;
    if (cb == 0) return false;
    size = 2 + cb - 1;
    return true;
  }
  if (sprm == SPRM_P_CHG_TABS && p[0] == 255) {
    // Deletions (count, positions, close ranges), then additions (count,
    // positions, tab descriptors).
    std::uint64_t at = 1;
    if (!c.fits(at + 1)) return false;
    std::uint64_t deleted = p[at];
    at += 1 + 4 * deleted;
    if (!c.fits(at + 1)) return false;
    std::uint64_t added = p[at];
    at += 1 + 3 * added;
    size = at;
    return true;
  }
  size = 1 + std::uint64_t{p[0]};
  return true;
}

bool operand_size6(std::uint8_t sprm, const byte_cursor &c, std::uint64_t &size) {
  std::uint8_t s = WORD6_SIZES[sprm];
  if (s == STOP) return false;
  if (s == VAR2) {
    if (!c.fits(2)) return false;
    std::uint64_t cb = c.data[c.at] | c.data[c.at + 1] << 8;
    if (cb == 0) return false;
    size = 2 + cb - 1;  // the size counts itself less one byte
    return true;
  }
  if (s == VAR) {
    if (!c.fits(1)) return false;
    if (sprm == SPRM6_P_CHG_TABS && c.data[c.at] == 255) {
      std::uint64_t at = 1;
      if (!c.fits(at + 1)) return false;
      at += 1 + 4 * std::uint64_t{c.data[c.at + at]};
      if (!c.fits(at + 1)) return false;
      at += 1 + 3 * std::uint64_t{c.data[c.at + at]};
      size = at;
      return true;
    }
    size = 1 + std::uint64_t{c.data[c.at]};
    return true;
  }
  size = s;
  return true;
}

std::int64_t operand_value(const unsigned char *p, std::uint64_t size) {
  std::uint64_t v = 0;
  for (std::uint64_t i = 0; i < size && i < 4; ++i) v |= std::uint64_t{p[i]} << (8 * i);
  return static_cast<std::int64_t>(v);
}

bool apply_grpprl(const paragraph_reader &r, bytes_view list, para_state &s, bool allow_huge);

// The property list of a huge paragraph: a 16-bit size and the list, in the
// Data stream.
bool apply_huge(const paragraph_reader &r, std::uint32_t at, para_state &s) {
  if (!r.data) return false;
  unsigned char head[2];
  if (!read_exact(r, *r.data, at, head, 2)) return false;
  std::size_t size = head[0] | head[1] << 8;
  std::vector<unsigned char> list(size);
  if (!read_exact(r, *r.data, std::uint64_t{at} + 2, list.data(), size)) return false;
  return apply_grpprl(r, {list.data(), list.size()}, s, false);
}

// Applies a property list to s; false (s unchanged) when it does not fit. A
// Word 6/95 list stops at the first code this reader does not know, keeping
// what came before it.
bool apply_grpprl(const paragraph_reader &r, bytes_view list, para_state &s, bool allow_huge) {
  para_state t = s;
  byte_cursor c(list.data, list.size);
  while (c.at < c.size) {
    std::uint16_t sprm;
    std::uint64_t size = 0;
    if (r.word97) {
      if (!c.fits(2)) break;  // a trailing pad byte
      sprm = c.u16();
      if (!operand_size97(sprm, c, size)) return false;
    } else {
      sprm = c.u8();
      if (!operand_size6(static_cast<std::uint8_t>(sprm), c, size)) break;
    }
    if (!c.fits(size)) return false;
    const unsigned char *p = c.data + c.at;
    c.skip(size);
    if (!r.word97) {
      if (sprm == SPRM6_P_IN_TABLE) t.in_table = p[0] != 0;
      if (sprm == SPRM6_P_TTP) t.ttp = p[0] != 0;
      continue;
    }
    switch (sprm) {
      case SPRM_P_IN_TABLE:
        t.in_table = p[0] != 0;
        break;
      case SPRM_P_TTP:
        t.ttp = p[0] != 0;
        break;
      case SPRM_P_INNER_CELL:
        t.inner_cell = p[0] != 0;
        break;
      case SPRM_P_INNER_TTP:
        t.inner_ttp = p[0] != 0;
        break;
      case SPRM_P_ITAP: {
        auto v = static_cast<std::int32_t>(operand_value(p, 4));
        t.itap = std::clamp(v, 0, MAX_TABLE_DEPTH);
        break;
      }
      case SPRM_P_ILFO:
        t.ilfo = static_cast<std::int16_t>(operand_value(p, 2));
        break;
      case SPRM_P_ILVL:
        t.ilvl = p[0];
        break;
      case SPRM_P_OUT_LVL:
        t.outline = p[0];
        break;
      case SPRM_P_HUGE_PAPX:
        if (!allow_huge || !apply_huge(r, static_cast<std::uint32_t>(operand_value(p, 4)), t)) {
          return false;
        }
        break;
      default:
        break;
    }
  }
  s = t;
  return true;
}

// ---- styles ----

void open_styles(paragraph_reader &r) {
  if (!read_table(r, r.text->fib.pairs[FIB_STSH], MAX_STYLE_SHEET, r.styles)) return;
  byte_cursor c(r.styles.data(), r.styles.size());
  std::uint16_t header = c.u16();
  std::uint16_t count = c.u16();
  std::uint16_t base = c.u16();
  if (!c.ok || count > MAX_STYLES || header < 4) {
    r.styles.clear();
    return;
  }
  r.base_size = base;
  c.seek(2 + std::uint64_t{header});
  std::vector<std::uint32_t> at;
  for (std::uint16_t i = 0; i < count && c.fits(2); ++i) {
    auto here = static_cast<std::uint32_t>(c.at);
    std::uint16_t size = c.u16();
    at.push_back(size ? here : 0);
    c.skip(size);
  }
  if (!c.ok) at.clear();
  r.style_at = std::move(at);
  r.style_cache.resize(r.style_at.size());
}

struct style_record {
  int sti = 0;
  std::uint16_t base = NO_STYLE;
  bytes_view papx;  // empty unless a paragraph style
};

// Reads STD istd; false when it is absent or does not fit.
bool read_style(const paragraph_reader &r, std::uint32_t istd, style_record &out) {
  if (istd >= r.style_at.size() || r.style_at[istd] == 0) return false;
  byte_cursor all(r.styles.data(), r.styles.size());
  all.seek(r.style_at[istd]);
  std::uint16_t size = all.u16();
  if (!all.fits(size)) return false;
  byte_cursor c(r.styles.data() + all.at, size);
  std::uint16_t w0 = c.u16();
  std::uint16_t w1 = c.u16();
  std::uint16_t w2 = c.u16();
  if (!c.ok) return false;
  out.sti = w0 & 0x0FFF;
  out.base = static_cast<std::uint16_t>(w1 >> 4);
  const unsigned kind = w1 & 0x0F;
  const unsigned upx_count = w2 & 0x0F;
  c.seek(r.base_size);
  if (r.word97) {
    std::uint16_t chars = c.u16();
    c.skip(2 * std::uint64_t{chars} + 2);
  } else {
    std::uint8_t chars = c.u8();
    c.skip(std::uint64_t{chars} + 1);
  }
  if (!c.ok) return false;
  if (kind != 1 || upx_count < 1) return true;  // not a paragraph style: nothing to apply
  if (c.at % 2) c.skip(1);
  std::uint16_t upx = c.u16();
  if (!c.fits(upx)) return false;
  if (upx >= 2) out.papx = {c.data + c.at + 2, static_cast<std::size_t>(upx - 2)};
  return true;
}

// What the chain of style istd sets; false when the chain does not fit (a
// cycle, too deep, or a list that does not fit).
bool style_state(paragraph_reader &r, std::uint32_t istd, para_state &out) {
  out = para_state{};
  if (istd >= r.style_cache.size()) return true;  // an unknown style: no properties
  style_entry &e = r.style_cache[istd];
  if (e.done) {
    out = e.state;
    return e.ok;
  }
  e.done = true;
  std::uint32_t chain[MAX_STYLE_DEPTH];
  style_record records[MAX_STYLE_DEPTH];
  unsigned n = 0;
  bool ok = true;
  for (std::uint32_t at = istd;;) {
    style_record rec;
    if (!read_style(r, at, rec)) break;
    if (std::find(chain, chain + n, at) != chain + n || n == MAX_STYLE_DEPTH) {
      ok = false;
      break;
    }
    chain[n] = at;
    records[n++] = rec;
    if (rec.base == NO_STYLE) break;
    at = rec.base;
  }
  para_state s;
  for (unsigned k = n; ok && k-- > 0;) {
    if (records[k].sti >= 1 && records[k].sti <= 9) s.outline = records[k].sti - 1;
    ok = apply_grpprl(r, records[k].papx, s, false);
  }
  e.ok = ok;
  if (ok) e.state = s;
  out = e.state;
  return ok;
}

// ---- lists ----

// Reads an LVL at c into level; false when it does not fit.
bool read_level(byte_cursor &c, list_level &level) {
  level.start = static_cast<std::int32_t>(c.u32());
  level.nfc = c.u8();
  std::uint8_t flags = c.u8();
  level.legal = (flags & 0x04) != 0;
  level.no_restart = (flags & 0x08) != 0;
  for (auto &p : level.placeholders) p = c.u8();
  c.skip(1 + 4 + 4);  // follow, indent, unused
  std::uint8_t chpx = c.u8();
  std::uint8_t papx = c.u8();
  level.restart_limit = c.u8();
  c.skip(1);
  c.skip(std::uint64_t{papx} + chpx);
  std::uint16_t chars = c.u16();
  if (!c.fits(2 * std::uint64_t{chars})) return false;
  level.text.resize(chars);
  for (auto &ch : level.text) ch = static_cast<char16_t>(c.u16());
  return c.ok;
}

void open_lists(paragraph_reader &r) {
  const word_fib &f = r.text->fib;
  const fc_lcb &lst = f.pairs[FIB_PLF_LST];
  const fc_lcb &lfo = f.pairs[FIB_PLF_LFO];
  if (!r.table || lst.lcb < 2 || lfo.lcb < 4) return;
  // The list definitions, then their levels right behind them.
  std::uint64_t avail = r.table->size > lst.fc ? r.table->size - lst.fc : 0;
  std::vector<unsigned char> b(
      static_cast<std::size_t>(std::min<std::uint64_t>(avail, MAX_LIST_BYTES)));
  if (b.size() < lst.lcb || !read_exact(r, *r.table, lst.fc, b.data(), b.size())) return;
  byte_cursor c(b.data(), b.size());
  auto count = static_cast<std::int16_t>(c.u16());
  if (count < 0 || static_cast<std::uint32_t>(count) > MAX_LISTS ||
      2 + 28 * std::uint64_t(count) > lst.lcb) {
    return;
  }
  std::vector<word_list> lists(static_cast<std::size_t>(count));
  for (word_list &l : lists) {
    l.lsid = c.u32();
    c.skip(4 + 18);
    std::uint8_t flags = c.u8();
    c.skip(1);
    l.level_count = (flags & 0x01) ? 1 : LEVELS;
  }
  c.seek(lst.lcb);
  for (word_list &l : lists) {
    for (unsigned k = 0; k < l.level_count; ++k) {
      if (!read_level(c, l.levels[k])) return;
    }
  }
  // The overrides: their records, then each one's levels.
  std::vector<unsigned char> o;
  std::uint64_t lfo_avail = r.table->size > lfo.fc ? r.table->size - lfo.fc : 0;
  o.resize(static_cast<std::size_t>(std::min<std::uint64_t>(lfo_avail, MAX_LIST_BYTES)));
  if (o.size() < lfo.lcb || !read_exact(r, *r.table, lfo.fc, o.data(), o.size())) return;
  byte_cursor d(o.data(), o.size());
  std::uint32_t overrides = d.u32();
  if (overrides > MAX_OVERRIDES || 4 + 16 * std::uint64_t{overrides} > o.size()) return;
  std::vector<list_override> lfos(overrides);
  std::vector<std::uint8_t> level_counts(overrides);
  for (std::uint32_t i = 0; i < overrides; ++i) {
    std::uint32_t lsid = d.u32();
    d.skip(8);
    level_counts[i] = d.u8();
    d.skip(3);
    for (std::uint32_t k = 0; k < lists.size(); ++k) {
      if (lists[k].lsid == lsid) {
        lfos[i].list_index = k;
        break;
      }
    }
  }
  for (std::uint32_t i = 0; i < overrides; ++i) {
    d.skip(4);  // cp
    for (unsigned k = 0; k < level_counts[i]; ++k) {
      auto start = static_cast<std::int32_t>(d.u32());
      std::uint8_t flags = d.u8();
      d.skip(3);
      if (!d.ok) return;
      override_level scratch;
      override_level &ov = (flags & 0x0F) < LEVELS ? lfos[i].levels[flags & 0x0F] : scratch;
      ov.start_at = (flags & 0x10) != 0;
      ov.start = start;
      if (flags & 0x20) {
        ov.formatted = true;
        if (!read_level(d, ov.format)) return;
        if (ov.start_at) ov.start = ov.format.start;
      }
    }
  }
  if (!d.ok) return;
  r.counters.resize(lists.size());
  r.lists = std::move(lists);
  r.overrides = std::move(lfos);
}

const list_level &level_of(const paragraph_reader &r, std::uint32_t override_index,
                           std::uint32_t list_index, unsigned level) {
  if (override_index >= 1 && override_index <= r.overrides.size()) {
    const override_level &ov = r.overrides[override_index - 1].levels[level];
    if (ov.formatted) return ov.format;
  }
  const word_list &l = r.lists[list_index];
  return l.levels[std::min(level, l.level_count - 1)];
}

// ---- pages ----

// The cached page pn of the WordDocument stream, or null when it cannot be read.
const unsigned char *page(paragraph_reader &r, std::uint64_t pn) {
  // Most look-ups are on the page of the one before.
  if (r.last_page && r.last_page->pn == pn) return r.last_page->ok ? r.last_page->bytes : nullptr;
  cached_page *slot = &r.pages[0];
  for (cached_page &p : r.pages) {
    if (p.pn == pn) {
      p.used = ++r.clock;
      r.last_page = &p;
      return p.ok ? p.bytes : nullptr;
    }
    if (p.used < slot->used) slot = &p;
  }
  slot->pn = pn;
  slot->used = ++r.clock;
  slot->ok = read_exact(r, *r.main, pn * PAGE, slot->bytes, PAGE);
  r.last_page = slot;
  return slot->ok ? slot->bytes : nullptr;
}

// The bin-table entry whose range holds fc: its page number; false when none.
bool find_page(paragraph_reader &r, std::uint64_t fc, std::uint64_t &pn) {
  // The text is read in order: the entry after the last one found is tried
  // first, with one read instead of a search.
  if (r.last_bte != UINT32_MAX && fc >= r.last_end && r.last_bte + 1 < r.bte_count) {
    std::uint32_t next_end = 0;
    if (read_u32(r, *r.table, r.bte_fc + 4ull * (r.last_bte + 2), next_end) && fc < next_end &&
        next_end > r.last_end) {
      if (read_page_number(r, r.last_bte + 1, r.last_pn)) {
        ++r.last_bte;
        r.last_first = r.last_end;
        r.last_end = next_end;
      }
    }
  }
  if (r.last_bte == UINT32_MAX || fc < r.last_first || fc >= r.last_end) {
    std::uint32_t lo = 0, hi = r.bte_count;  // the entry is in [lo, hi)
    std::uint32_t first = 0, end = 0;
    if (!read_u32(r, *r.table, r.bte_fc, first) ||
        !read_u32(r, *r.table, r.bte_fc + 4ull * r.bte_count, end) || fc < first || fc >= end) {
      return false;
    }
    while (hi - lo > 1) {
      std::uint32_t mid = lo + (hi - lo) / 2;
      std::uint32_t v;
      if (!read_u32(r, *r.table, r.bte_fc + 4ull * mid, v)) return false;
      if (v <= fc) {
        lo = mid;
        first = v;
      } else {
        hi = mid;
        end = v;
      }
    }
    if (!read_page_number(r, lo, r.last_pn)) return false;
    r.last_bte = lo;
    r.last_first = first;
    r.last_end = end;
  }
  pn = r.last_pn;
  return true;
}

// The piece with a complex modifier that holds the mark at fc, or null.
const text_piece *modified_piece(const paragraph_reader &r, std::uint64_t fc, bool wide) {
  auto it = std::upper_bound(r.modified.begin(), r.modified.end(), fc,
                             [](std::uint64_t v, const text_piece *p) { return v < p->offset; });
  // Pieces may overlap: look back over those that begin at or before fc.
  for (unsigned tries = 0; it != r.modified.begin() && tries < 4; ++tries) {
    const text_piece *p = *--it;
    if (p->wide == wide && fc < p->offset + p->chars * (wide ? 2 : 1)) return p;
  }
  return nullptr;
}

// ---- numbers ----

void append_decimal(std::u16string &out, std::int64_t v) {
  std::string digits = std::to_string(v);
  out.append(digits.begin(), digits.end());
}

void append_number(std::u16string &out, std::int64_t v, int nfc) {
  switch (nfc) {
    case 1:
    case 2: {  // roman numerals
      if (v <= 0 || v > 39999) break;
      static constexpr struct {
        int value;
        const char *digits;
      } ROMAN[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"},
                   {90, "xc"},  {50, "l"},   {40, "xl"}, {10, "x"},   {9, "ix"},
                   {5, "v"},    {4, "iv"},   {1, "i"}};
      for (const auto &d : ROMAN) {
        for (; v >= d.value; v -= d.value) {
          for (const char *p = d.digits; *p; ++p) {
            out += static_cast<char16_t>(nfc == 1 ? *p - 'a' + 'A' : *p);
          }
        }
      }
      return;
    }
    case NFC_UPPER_LETTER:
    case NFC_LOWER_LETTER: {  // a..z, then aa..zz, and so on
      if (v <= 0) break;
      const char16_t letter =
          static_cast<char16_t>((nfc == NFC_UPPER_LETTER ? u'A' : u'a') + (v - 1) % 26);
      const std::int64_t repeat = std::min<std::int64_t>((v - 1) / 26 + 1, 32);
      out.append(static_cast<std::size_t>(repeat), letter);
      return;
    }
    case 5: {  // ordinal: 1st, 2nd...
      append_decimal(out, v);
      const std::int64_t tens = v % 100, units = v % 10;
      const char *suffix = tens >= 11 && tens <= 13 ? "th"
                           : units == 1             ? "st"
                           : units == 2             ? "nd"
                           : units == 3             ? "rd"
                                                    : "th";
      for (const char *p = suffix; *p; ++p) out += static_cast<char16_t>(*p);
      return;
    }
    case 22:  // decimal with a leading zero
      if (v >= 0 && v < 10) out += u'0';
      break;
    default:
      break;
  }
  append_decimal(out, v);
}

int kind_of(int nfc) {
  if (nfc == NFC_BULLET || nfc == NFC_NONE) return VELLUM_LIST_ITEMIZE;
  if (nfc == NFC_UPPER_LETTER || nfc == NFC_LOWER_LETTER) return VELLUM_LIST_ALPHA;
  return VELLUM_LIST_ENUMERATE;
}

}  // namespace

paragraph_reader_ptr paragraph_reader_open(const word_streams &ws, const word_text &text) {
  paragraph_reader_ptr reader(new paragraph_reader);
  paragraph_reader &r = *reader;
  r.source = ws.source;
  r.main = ws.word_document;
  r.table = text.fib.table;
  r.data = ws.data;
  r.text = &text;
  r.word97 = text.format == VELLUM_FORMAT_WORD97;
  if (!r.source || !r.main || !r.table ||
      (text.format != VELLUM_FORMAT_WORD97 && text.format != VELLUM_FORMAT_WORD6)) {
    return reader;
  }
  const fc_lcb &bte = text.fib.pairs[FIB_PLCF_BTE_PAPX];
  r.pn_size = r.word97 ? 4 : 2;
  const std::uint32_t entry = 4 + r.pn_size;
  if (bte.lcb < 4 + entry || (bte.lcb - 4) % entry != 0 ||
      std::uint64_t{bte.fc} + bte.lcb > r.table->size) {
    return reader;
  }
  r.bte_fc = bte.fc;
  r.bte_count = (bte.lcb - 4) / entry;
  if (bte.lcb <= MAX_HELD_BIN_TABLE) {
    r.bte_bytes.resize(bte.lcb);
    if (!read_exact(r, *r.table, bte.fc, r.bte_bytes.data(), bte.lcb)) r.bte_bytes.clear();
  }
  r.usable = true;
  open_styles(r);
  if (r.word97) {
    open_lists(r);
    for (const text_piece &p : text.pieces) {
      if ((p.prm & 1) && (p.prm >> 1) < text.prc_grpprls.size()) r.modified.push_back(&p);
    }
    std::stable_sort(
        r.modified.begin(), r.modified.end(),
        [](const text_piece *a, const text_piece *b) { return a->offset < b->offset; });
  }
  return reader;
}

namespace {

// A property page: crun runs, their crun+1 FCs, then one entry per run (the
// property list's offset in words and the height cache).
struct page_view {
  const unsigned char *p;
  unsigned runs;
  unsigned bx;  // the size of a run's entry
  std::uint32_t fc_at(unsigned i) const {
    const unsigned char *b = p + std::size_t{4} * i;
    return static_cast<std::uint32_t>(b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t{b[3]} << 24);
  }
  unsigned char word_offset(unsigned i) const {
    return p[std::size_t{4} * (runs + 1) + std::size_t{bx} * i];
  }
};

// The last run of the group that run begins or lies in: the runs behind it
// that share its property list.
unsigned last_of_group(const page_view &v, unsigned run) {
  unsigned last = run;
  while (last + 1 < v.runs && v.word_offset(last + 1) == v.word_offset(run)) ++last;
  return last;
}

// Where fc lies on page pn: the run holding it, and the FCs that the
// neighbouring runs sharing its property list cover together (unless a
// piece's modifier, which depends on the place, applies), so that the
// caller asks again only where the properties may change. False when the
// page is unusable or does not hold fc.
bool locate_run(paragraph_reader &r, const page_view &v, std::uint64_t pn, std::uint64_t fc,
                unsigned &run, std::uint32_t &first, std::uint32_t &end) {
  const unsigned runs = v.runs;
  if (r.checked_pn != pn) {
    // A page whose FCs do not ascend is not used.
    r.checked_pn = pn;
    r.checked_ok = true;
    for (unsigned i = 0; i < runs && r.checked_ok; ++i) r.checked_ok = v.fc_at(i) < v.fc_at(i + 1);
  }
  if (!r.checked_ok || fc < v.fc_at(0) || fc >= v.fc_at(runs)) return false;
  // The run holding fc: the last whose first FC is at or before it. The text
  // is read in order, so the run after the last one found is tried first.
  unsigned lo = 0, hi = runs;
  if (r.hint_pn == pn && r.hint_run + 1 < runs && v.fc_at(r.hint_run + 1) <= fc &&
      fc < v.fc_at(r.hint_run + 2)) {
    lo = r.hint_run + 1;
    hi = lo + 1;
  }
  while (hi - lo > 1) {
    unsigned mid = lo + (hi - lo) / 2;
    if (v.fc_at(mid) <= fc) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  run = lo;
  unsigned group_first = run, group_last = run;
  if (r.modified.empty()) {
    group_last = last_of_group(v, run);
    while (group_first > 0 && v.word_offset(group_first - 1) == v.word_offset(run)) --group_first;
  }
  first = v.fc_at(group_first);
  end = v.fc_at(group_last + 1);
  r.hint_pn = pn;
  r.hint_run = group_last;
  return true;
}

// A run's property list: its offset in words (0: default properties), its
// size (Word 97: 2n-1 bytes, or a second size byte of 2n bytes when the first
// is 0; Word 6/95: n words), a style index, the list. content is the style
// index and the list together, empty for default properties. False when the
// list does not fit the page.
bool run_properties(const page_view &v, bool word97, unsigned run, std::uint16_t &istd,
                    bytes_view &list, bytes_view &content) {
  const unsigned offset = 2u * v.word_offset(run);
  if (offset == 0) return true;
  if (offset < 4 * (v.runs + 1) + v.bx * v.runs || offset >= PAGE - 1) return false;
  byte_cursor papx(v.p, PAGE - 1);
  papx.seek(offset);
  std::uint64_t size;
  std::uint8_t cb = papx.u8();
  if (word97) {
    size = cb ? 2 * std::uint64_t{cb} - 1 : 2 * std::uint64_t{papx.u8()};
  } else {
    size = 2 * std::uint64_t{cb};
  }
  if (size < 2 || !papx.fits(size)) return false;
  istd = static_cast<std::uint16_t>(v.p[papx.at] | v.p[papx.at + 1] << 8);
  list = {v.p + papx.at + 2, static_cast<std::size_t>(size - 2)};
  content = {v.p + papx.at, static_cast<std::size_t>(size)};
  return true;
}

// The properties that the state s of a paragraph gives.
void props_of_state(const paragraph_reader &r, const para_state &s, paragraph_props &props) {
  props.table_depth = s.itap > 0 ? s.itap : s.in_table ? 1 : 0;
  props.row_end = props.table_depth >= 2 ? s.inner_ttp : props.table_depth == 1 && s.ttp;
  props.inner_cell = props.table_depth >= 2 && (s.inner_cell || s.inner_ttp);
  props.heading = s.outline >= 0 && s.outline <= 8 ? s.outline + 1 : 0;
  if (s.ilfo >= 1 && static_cast<std::uint32_t>(s.ilfo) <= r.overrides.size() && s.ilvl < 9) {
    const list_override &o = r.overrides[static_cast<std::size_t>(s.ilfo) - 1];
    if (o.list_index != UINT32_MAX &&
        static_cast<unsigned>(s.ilvl) < r.lists[o.list_index].level_count) {
      props.list = true;
      props.override_index = static_cast<std::uint32_t>(s.ilfo);
      props.list_index = o.list_index;
      props.list_id = r.lists[o.list_index].lsid;
      props.level = s.ilvl;
      props.number_format =
          level_of(r, props.override_index, o.list_index, static_cast<unsigned>(s.ilvl)).nfc;
      props.kind = kind_of(props.number_format);
    }
  }
}

// The properties of the paragraph whose mark is at fc, in the reader (the
// cache, or props when they are not kept); null when none are usable.
const paragraph_props *find_props(paragraph_reader &r, std::uint64_t fc, bool wide,
                                  paragraph_props &props) {
  r.memo_page = nullptr;
  if (!r.usable) return nullptr;
  std::uint64_t pn;
  if (!find_page(r, fc, pn)) return nullptr;
  const unsigned char *p = page(r, pn);
  if (!p) return nullptr;
  const page_view v{p, p[PAGE - 1], r.word97 ? 13u : 7u};
  if (v.runs == 0 || 4 * (v.runs + 1) + v.bx * v.runs > PAGE - 1) return nullptr;
  unsigned run;
  std::uint32_t first, end;
  if (!locate_run(r, v, pn, fc, run, first, end)) return nullptr;
  const bool memo_used = r.modified.empty();
  if (memo_used) {
    if (r.memo_pn != pn) {
      r.memo_pn = pn;
      r.memo.fill(0);
    }
    r.memo_page = p;
    if (const unsigned slot = r.memo[v.word_offset(run)]) {
      paragraph_props &kept = r.cached[slot - 1].props;
      kept.fc_first = first;
      kept.fc_end = end;
      return &kept;
    }
  }
  std::uint16_t istd = 0;
  bytes_view list;
  bytes_view content;
  if (!run_properties(v, r.word97, run, istd, list, content)) return nullptr;
  // The same style and list worked out before, on this page or another: what
  // they gave then (they were read without fault, or they would not have
  // been kept).
  const text_piece *piece = r.modified.empty() ? nullptr : modified_piece(r, fc, wide);
  if (!piece) {
    for (std::size_t k = 0; k < PROPS_CACHE; ++k) {
      paragraph_reader::cached_props &c = r.cached[k];
      if (c.valid && c.key.size() == content.size &&
          std::equal(content.data, content.data + content.size, c.key.data())) {
        c.props.fc_first = first;
        c.props.fc_end = end;
        if (memo_used) r.memo[v.word_offset(run)] = static_cast<std::uint8_t>(k + 1);
        return &c.props;
      }
    }
  }

  para_state s;
  if (content.size != 0 && !style_state(r, istd, s)) return nullptr;
  if (!apply_grpprl(r, list, s, r.word97)) return nullptr;
  if (piece) {
    const fc_lcb &g = r.text->prc_grpprls[piece->prm >> 1];
    std::vector<unsigned char> bytes(g.lcb);
    if (!read_exact(r, *r.table, g.fc, bytes.data(), bytes.size()) ||
        !apply_grpprl(r, {bytes.data(), bytes.size()}, s, false)) {
      return nullptr;
    }
  }

  props = paragraph_props{};
  props.fc_first = first;
  props.fc_end = end;
  props_of_state(r, s, props);
  if (piece) return &props;
  const unsigned k = r.cached_next;
  paragraph_reader::cached_props &c = r.cached[k];
  r.cached_next = (r.cached_next + 1) % PROPS_CACHE;
  c.valid = true;
  c.key.assign(content.data, content.data + content.size);
  c.props = std::move(props);
  // The memo may name the entry replaced.
  r.memo.fill(0);
  if (memo_used) r.memo[v.word_offset(run)] = static_cast<std::uint8_t>(k + 1);
  return &c.props;
}

}  // namespace

bool paragraph_props_at(paragraph_reader &r, std::uint64_t fc, bool wide, paragraph_props &props) {
  const paragraph_props *found = paragraph_props_find(r, fc, wide);
  props = found ? *found : paragraph_props{};
  return found != nullptr;
}

const paragraph_props *paragraph_props_find(paragraph_reader &r, std::uint64_t fc, bool wide) {
  // The text is read in order: most look-ups are for the run behind the last
  // one found, on the same page, with a property list in the memo. That
  // path is find_props' own, without what the page's first look-up checked.
  if (const unsigned char *p = r.memo_page; p && fc >= r.last_first && fc < r.last_end) {
    const page_view v{p, p[PAGE - 1], r.word97 ? 13u : 7u};
    const unsigned run = r.hint_run + 1;
    if (run < v.runs && v.fc_at(run) <= fc && fc < v.fc_at(run + 1)) {
      if (const unsigned slot = r.memo[v.word_offset(run)]) {
        const unsigned last = last_of_group(v, run);
        paragraph_props &kept = r.cached[slot - 1].props;
        kept.fc_first = v.fc_at(run);
        kept.fc_end = v.fc_at(last + 1);
        r.hint_run = last;
        return &kept;
      }
    }
  }
  return find_props(r, fc, wide, r.worked_out);
}

void list_label(paragraph_reader &r, paragraph_props &props) {
  props.number = 0;
  props.label.clear();
  if (!props.list || props.list_index >= r.lists.size() || props.override_index == 0 ||
      props.override_index > r.overrides.size() || props.level < 0 ||
      static_cast<unsigned>(props.level) >= r.lists[props.list_index].level_count) {
    return;
  }
  const unsigned level = static_cast<unsigned>(props.level);
  const unsigned levels = r.lists[props.list_index].level_count;
  list_counters &n = r.counters[props.list_index];
  list_override &o = r.overrides[props.override_index - 1];
  const list_level &def = level_of(r, props.override_index, props.list_index, level);
  if (o.levels[level].start_at && !(o.started & (1u << level))) {
    o.started = static_cast<std::uint16_t>(o.started | 1u << level);
    n.value[level] = o.levels[level].start;
  } else if (!n.started[level]) {
    n.value[level] = def.start;
  } else if (n.value[level] < INT32_MAX) {
    ++n.value[level];
  }
  n.started[level] = true;
  for (unsigned m = level + 1; m < levels; ++m) {
    const list_level &deeper = level_of(r, props.override_index, props.list_index, m);
    if (!deeper.no_restart || static_cast<int>(level) < deeper.restart_limit) n.started[m] = false;
  }
  props.number = n.value[level];

  const int nfc = def.nfc;
  props.kind = kind_of(nfc);
  if (nfc == NFC_BULLET) {
    props.label.assign(1, u'\u2022');
    return;
  }
  if (nfc == NFC_NONE) return;
  // The number text: its placeholders (at the places the level lists) name
  // the level whose number goes there.
  std::u16string out;
  std::size_t from = 0;
  for (std::uint8_t place : def.placeholders) {
    if (place == 0 || place > def.text.size() || place - 1u < from) break;
    out.append(def.text, from, place - 1u - from);
    const char16_t which = def.text[place - 1u];
    from = place;
    if (which >= levels) continue;
    const list_level &shown = level_of(r, props.override_index, props.list_index, which);
    const std::int64_t value = which == level     ? n.value[level]
                               : n.started[which] ? n.value[which]
                                                  : shown.start;
    const int shown_nfc = which == level ? nfc : def.legal && shown.nfc != 22 ? 0 : shown.nfc;
    append_number(out, value, shown_nfc);
  }
  out.append(def.text, from, std::u16string::npos);
  if (props.kind == VELLUM_LIST_ENUMERATE && !out.empty()) out += u' ';
  props.label = std::move(out);
}

}  // namespace vellum
