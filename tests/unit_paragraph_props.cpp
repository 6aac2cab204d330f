// The paragraph property reader over built documents and real ones: table
// depth and row ends, headings, lists and their labels, and damaged tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "source/byte_source.h"
#include "source/compound_file.h"
#include "source/paragraph_props.h"
#include "source/piece_table.h"
#include "vellum/vellum.h"
#include "word_file.h"

namespace {

// A document in memory, opened as the text source opens one.
struct opened {
  std::string bytes;
  vellum::byte_source source;
  vellum::compound_file cf;
  vellum::stream_map main, tables[2], data;
  vellum::word_streams ws;
  vellum::word_text text;
  bool read = false;

  explicit opened(std::string b) : bytes(std::move(b)) {
    vellum::byte_source_open_memory(source, reinterpret_cast<const unsigned char *>(bytes.data()),
                                    bytes.size());
    ws.source = &source;
    if (vellum::compound_file_open(cf, source) != vellum::container_result::OK) return;
    vellum::entry_visits visits;
    vellum::entry_visits_init(cf, visits);
    std::vector<vellum::dir_entry> children;
    vellum::storage_children(cf, 0, visits, children);
    const vellum::dir_entry *wd =
        vellum::find_child(children, "WordDocument", vellum::ENTRY_STREAM);
    if (!wd) return;
    vellum::open_stream(cf, *wd, main);
    ws.word_document = &main;
    const char *names[2] = {"0Table", "1Table"};
    for (int i = 0; i < 2; ++i) {
      if (const vellum::dir_entry *t =
              vellum::find_child(children, names[i], vellum::ENTRY_STREAM)) {
        vellum::open_stream(cf, *t, tables[i]);
        ws.table[i] = &tables[i];
      }
    }
    if (const vellum::dir_entry *d = vellum::find_child(children, "Data", vellum::ENTRY_STREAM)) {
      vellum::open_stream(cf, *d, data);
      ws.data = &data;
    }
    read = vellum::read_word_text(ws, VELLUM_STORIES_ALL, text);
  }
};

// Every paragraph mark of the text in CP order, with its properties and, for
// list paragraphs, its label.
struct mark {
  char16_t ch;
  std::uint64_t fc;
  vellum::paragraph_props props;
  bool found;
};

std::vector<mark> marks_of(opened &doc) {
  std::vector<mark> out;
  vellum::paragraph_reader_ptr r = vellum::paragraph_reader_open(doc.ws, doc.text);
  for (const vellum::text_piece &p : doc.text.pieces) {
    const unsigned width = p.wide ? 2 : 1;
    for (std::uint64_t k = 0; k < p.chars; ++k) {
      unsigned char b[2] = {};
      std::uint64_t at = p.offset + k * width;
      vellum::stream_read(doc.source, doc.main, at, b, width);
      char16_t c = static_cast<char16_t>(b[0] | (p.wide ? b[1] << 8 : 0));
      if (c != 13 && c != 7) continue;
      mark m{c, at, {}, false};
      m.found = vellum::paragraph_props_at(*r, at, p.wide, m.props);
      if (m.props.list) vellum::list_label(*r, m.props);
      out.push_back(m);
    }
  }
  return out;
}

std::string utf8(const std::u16string &s) {
  std::string o;
  for (char16_t c : s) {
    if (c < 0x80) {
      o += static_cast<char>(c);
    } else if (c < 0x800) {
      o += static_cast<char>(0xC0 | c >> 6);
      o += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      o += static_cast<char>(0xE0 | c >> 12);
      o += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      o += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return o;
}

std::string file_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each mark as C (cell mark) or P, its depth, ! for a row end and ^ for a
// nested table's cell end.
std::string shape_of(const std::vector<mark> &marks) {
  std::string out;
  for (const mark &m : marks) {
    out += m.ch == 7 ? 'C' : 'P';
    out += std::to_string(m.props.table_depth);
    if (m.props.inner_cell) out += '^';
    if (m.props.row_end) out += '!';
    out += ' ';
  }
  return out;
}

std::vector<mark> marks_of_spec(const std::string &spec) {
  opened doc(vellum_tools::build_word(vellum_tools::parse_word_spec(spec)).bytes);
  EXPECT_TRUE(doc.read);
  return marks_of(doc);
}

struct cell_case {
  bool found;
  int depth;
  bool row_end;
};

void expect_cells(const std::vector<mark> &marks, const std::vector<cell_case> &want) {
  ASSERT_EQ(marks.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) {
    SCOPED_TRACE("mark " + std::to_string(k));
    EXPECT_EQ(marks[k].found, want[k].found);
    EXPECT_EQ(marks[k].props.table_depth, want[k].depth);
    EXPECT_EQ(marks[k].props.row_end, want[k].row_end);
  }
}

// A row of an empty cell and a cell of two paragraphs, a nested table in a
// cell (its cells end at paragraph marks), and paragraphs around them; in 16-bit and 8-bit pieces.
TEST(ParagraphProps, TableDepthAndRowEnds) {
  const std::string table =
      "main Before{PAR}{CELL}one{PAR}two{CELL}{CELL}"
      "outer{PAR}in{PAR}{PAR}{CELL}{CELL}After{PAR}\n"
      "para 1 in-table\npara 2 in-table\npara 3 in-table\npara 4 in-table ttp\n"
      "para 5 in-table\npara 6 depth 2 inner-cell\npara 7 depth 2 inner-ttp\npara 8 in-table\n"
      "para 9 in-table ttp\n";
  const std::vector<cell_case> want = {{true, 0, false}, {true, 1, false}, {true, 1, false},
                                       {true, 1, false}, {true, 1, true},  {true, 1, false},
                                       {true, 2, false}, {true, 2, true},  {true, 1, false},
                                       {true, 1, true},  {true, 0, false}};
  for (const char *layout : {"", "wide\n", "pieces 3\nwide-pieces 1\nout-of-order\n"}) {
    SCOPED_TRACE(layout);
    const auto marks = marks_of_spec(table + layout);
    expect_cells(marks, want);
    EXPECT_EQ(shape_of(marks), "P0 C1 P1 C1 C1! P1 P2^ P2^! C1 C1! P0 ");
  }
}

TEST(ParagraphProps, Word6TablesWithOneByteProperties) {
  expect_cells(marks_of_spec("format word6\nmain a{CELL}b{CELL}{CELL}c{PAR}\n"
                             "para 0 in-table\npara 1 in-table\npara 2 in-table ttp\n"),
               {{true, 1, false}, {true, 1, false}, {true, 1, true}, {true, 0, false}});
}

// Heading levels from the style chain (built-in heading styles, a style
// based on one, an outline level in a style) with direct formatting over it.
TEST(ParagraphProps, HeadingsByStyleAndOutlineLevel) {
  const auto marks = marks_of_spec(
      "main a{PAR}b{PAR}c{PAR}d{PAR}e{PAR}f{PAR}g{PAR}\n"
      "style 0 -\nstyle 1 0\nstyle 99 1\nstyle 0 0 2640:02\nstyle 9 0\n"
      "para 0 style 0\npara 1 style 1\npara 2 style 2\npara 3 style 3\n"
      "para 4 style 1 outline 9\npara 5 outline 5\npara 6 style 4\n");
  const int want[] = {0, 1, 1, 3, 0, 6, 9, 0};
  ASSERT_EQ(marks.size(), 7u);
  for (std::size_t k = 0; k < marks.size(); ++k) {
    EXPECT_EQ(marks[k].props.heading, want[k]) << "paragraph " << k;
  }
}

std::vector<std::string> labels_of(const std::vector<mark> &marks) {
  std::vector<std::string> out;
  for (const mark &m : marks) {
    out.push_back(m.props.list ? utf8(m.props.label) : "-");
  }
  return out;
}

// Word's counters: start-at values, restarts below a higher level (unless
// the level says otherwise), a level without the one above it, two lists
// that continue through each other, start-at overrides, every label form.
TEST(ParagraphProps, ListLabelsFollowWordsCounters) {
  const std::string lists =
      "list 100\nlevel 0 3 %1.\nlevel 2 1 %1.%2)\nlevel 4 1 (%3) legal\n"
      "list 200\nlevel 23 1 {uF0B7}\nlevel 255 1 -\nlevel 3 1 %3.\n"
      "list 300 simple\nlevel 1 1 %1.\n"
      "list 400\nlevel 0 1 %1.\nlevel 0 1 %1.%2. no-restart 0\n"
      "override 100\noverride 200\noverride 300\noverride 100 0 10\noverride 400\n";
  struct item {
    int ilfo, level;
    const char *label;
    int number, kind;
  };
  const item items[] = {
      {1, 0, "3. ", 3, VELLUM_LIST_ENUMERATE},    {1, 1, "3.i) ", 1, VELLUM_LIST_ENUMERATE},
      {1, 1, "3.ii) ", 2, VELLUM_LIST_ENUMERATE}, {1, 2, "(a)", 1, VELLUM_LIST_ALPHA},
      {2, 0, "\u2022", 1, VELLUM_LIST_ITEMIZE},   {1, 0, "4. ", 4, VELLUM_LIST_ENUMERATE},
      {1, 1, "4.i) ", 1, VELLUM_LIST_ENUMERATE},  {2, 1, "", 1, VELLUM_LIST_ITEMIZE},
      {2, 2, "A.", 1, VELLUM_LIST_ALPHA},         {3, 0, "I. ", 1, VELLUM_LIST_ENUMERATE},
      {3, 0, "II. ", 2, VELLUM_LIST_ENUMERATE},   {4, 0, "10. ", 10, VELLUM_LIST_ENUMERATE},
      {4, 0, "11. ", 11, VELLUM_LIST_ENUMERATE},  {1, 0, "12. ", 12, VELLUM_LIST_ENUMERATE},
      {5, 1, "1.1. ", 1, VELLUM_LIST_ENUMERATE},  {5, 0, "1. ", 1, VELLUM_LIST_ENUMERATE},
      {5, 1, "1.2. ", 2, VELLUM_LIST_ENUMERATE},  {5, 0, "2. ", 2, VELLUM_LIST_ENUMERATE},
      {5, 1, "2.3. ", 3, VELLUM_LIST_ENUMERATE},
  };
  std::string spec = lists + "main ";
  for (std::size_t k = 0; k < std::size(items); ++k) spec += "p{PAR}";
  spec += "\n";
  for (std::size_t k = 0; k < std::size(items); ++k) {
    spec += "para " + std::to_string(k) + " list " + std::to_string(items[k].ilfo) + " " +
            std::to_string(items[k].level) + "\n";
  }
  const auto marks = marks_of_spec(spec);
  ASSERT_EQ(marks.size(), std::size(items));
  for (std::size_t k = 0; k < marks.size(); ++k) {
    SCOPED_TRACE("item " + std::to_string(k));
    ASSERT_TRUE(marks[k].props.list);
    EXPECT_EQ(utf8(marks[k].props.label), items[k].label);
    EXPECT_EQ(marks[k].props.number, items[k].number);
    EXPECT_EQ(marks[k].props.kind, items[k].kind);
    EXPECT_EQ(marks[k].props.level, items[k].level);
  }
  EXPECT_EQ(marks[0].props.list_id, 100u);
  EXPECT_EQ(marks[4].props.list_id, 200u);
  EXPECT_EQ(marks[4].props.number_format, 23);
}

// A list paragraph's properties by style, and a huge property list kept in
// the Data stream.
TEST(ParagraphProps, ListsByStyleAndHugeProperties) {
  const auto marks = marks_of_spec(
      "list 7\nlevel 0 1 %1.\noverride 7\nstyle 0 -\nstyle 1 0 460B:0100\n"
      "main a{PAR}b{PAR}c{CELL}{CELL}\n"
      "para 0 style 1 outline 0\npara 1 huge list 1 0 sprm 2640:01\npara 2 huge in-table\n"
      "para 3 in-table ttp\n");
  ASSERT_EQ(marks.size(), 4u);
  EXPECT_TRUE(marks[0].props.list);
  EXPECT_EQ(marks[0].props.heading, 1);
  EXPECT_EQ(utf8(marks[0].props.label), "1. ");
  EXPECT_TRUE(marks[1].props.list);
  EXPECT_EQ(marks[1].props.heading, 2);
  EXPECT_EQ(utf8(marks[1].props.label), "2. ");
  EXPECT_EQ(marks[2].props.table_depth, 1);
  EXPECT_TRUE(marks[3].props.row_end);
}

// The modifier of the piece holding a mark adds its properties; a modifier
// naming no formatting entry changes nothing.
TEST(ParagraphProps, PieceModifiersApplyToTheirMarks) {
  const auto marks = marks_of_spec(
      "main a{PAR}b{PAR}c{PAR}\npiece-lengths 2 2 2\nwide-pieces 1\nout-of-order\n"
      "prc-grpprl 2416:01 2640:00\npiece-prm 1 1\npiece-prm 2 0x0101\n");
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(marks[0].props.table_depth, 0);
  EXPECT_EQ(marks[1].props.table_depth, 1);
  EXPECT_EQ(marks[1].props.heading, 1);
  EXPECT_EQ(marks[2].props.table_depth, 0);
  EXPECT_EQ(marks[2].props.heading, 0);
}

// What does not fit is not used: those paragraphs get default properties,
// the others keep theirs.
TEST(ParagraphProps, DamagedTablesGiveDefaultProperties) {
  const std::string text = "main a{CELL}b{CELL}c{PAR}d{PAR}\n";
  struct damage_case {
    const char *name;
    std::string spec;
    std::vector<bool> found;  // per mark
    std::vector<int> depth;
  };
  const damage_case cases[] = {
      {"pages' FCs shifted off the text",
       "para 0 in-table\npara-damage fc-shift 100000\n",
       {false, false, false, false},
       {0, 0, 0, 0}},
      {"run count past the page",
       "para 0 in-table\npara-damage bad-runs\n",
       {false, false, false, false},
       {0, 0, 0, 0}},
      {"bin table beyond its stream",
       "para 0 in-table\npara-damage bte-beyond\n",
       {false, false, false, false},
       {0, 0, 0, 0}},
      {"a property running past its list",
       "para 0 in-table\npara 1 in-table sprm 6649:01\n",
       {true, false, true, true},
       {1, 0, 0, 0}},
      {"a huge list without a Data stream",
       "para 0 in-table\npara 1 in-table sprm 6646:00100000\n",
       {true, false, true, true},
       {1, 0, 0, 0}},
      {"a style cycle",
       "style 0 1 2416:01\nstyle 0 0 2416:01\nstyle 0 - 2416:01\n"
       "para 0 style 0\npara 1 style 2\n",
       {false, true, true, true},
       {0, 1, 0, 0}},
      {"a chain deeper than 16 styles",
       [] {
         std::string s = "style 0 - 2416:01\n";
         for (int k = 1; k <= 17; ++k) s += "style 0 " + std::to_string(k - 1) + "\n";
         return s + "para 0 style 17\npara 1 style 15\n";
       }(),
       {false, true, true, true},
       {0, 1, 0, 0}},
  };
  for (const damage_case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto marks = marks_of_spec(text + c.spec);
    ASSERT_EQ(marks.size(), c.found.size());
    for (std::size_t k = 0; k < marks.size(); ++k) {
      EXPECT_EQ(marks[k].found, c.found[k]) << "mark " << k;
      EXPECT_EQ(marks[k].props.table_depth, c.depth[k]) << "mark " << k;
    }
  }
}

TEST(ParagraphProps, DamagedListTablesMakeNoList) {
  const std::string text = "main a{PAR}b{PAR}\npara 0 list 1 0\npara 1 list 2 0\n";
  // An override naming no list; an override index past the table; a level
  // past a simple list's one.
  for (const char *spec : {"list 5\noverride 6\n", "list 5\noverride 5\npara 0 list 3 0\n",
                           "list 5 simple\noverride 5\npara 0 list 1 1\n"}) {
    SCOPED_TRACE(spec);
    for (const mark &m : marks_of_spec(text + spec)) {
      EXPECT_TRUE(m.found);
      EXPECT_FALSE(m.props.list);
      EXPECT_TRUE(m.props.label.empty());
    }
  }
}

// Every byte of a small document with all the tables, changed in turn: the
// reader never fails in any other way than by giving default properties.
TEST(ParagraphProps, CorruptedBytesNeverCrash) {
  const std::string bytes =
      vellum_tools::build_word(
          vellum_tools::parse_word_spec(
              "list 7\nlevel 0 1 %1.\nlevel 4 2 %1.%2)\noverride 7 1 4\nstyle 1 -\nstyle 2 0 "
              "2640:01\n"
              "main a{PAR}b{CELL}c{CELL}d{PAR}\npara 0 list 1 0\npara 1 style 1 in-table\n"
              "para 2 in-table ttp\npara 3 list 1 1 huge\n"))
          .bytes;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    std::string damaged = bytes;
    damaged[at] = static_cast<char>(damaged[at] ^ 0xA5);
    opened doc(damaged);
    if (!doc.read) continue;
    for (const mark &m : marks_of(doc)) {
      EXPECT_LE(m.props.table_depth, 255);
      EXPECT_LE(m.props.label.size(), 64u);
    }
  }
}

const std::string CORPUS = "/work/shared/corpus/";

TEST(ParagraphProps, CorpusLists) {
  const std::string path = CORPUS + "Lists.doc";
  if (!std::ifstream(path)) GTEST_SKIP() << "no corpus";
  opened doc(file_bytes(path));
  ASSERT_TRUE(doc.read);
  const auto labels = labels_of(marks_of(doc));
  const std::vector<std::string> head = {
      "-",      "-",       "\u2022",  "\u2022",    "\u2022",  "-",      "1. ",
      "2. ",    "3. ",     "-",       "\u2022",    "\u2022",  "-",      "\u2022",
      "\u2022", "\u2022",  "\u2022",  "\u2022",    "\u2022",  "\u2022", "\u2022",
      "\u2022", "\u2022",  "\u2022",  "-",         "1. ",     "2. ",    "2.1. ",
      "2.2. ",  "2.2.1. ", "2.2.2. ", "2.2.2.1. ", "2.2.3. ", "3. "};
  ASSERT_GE(labels.size(), head.size());
  EXPECT_EQ(
      std::vector<std::string>(labels.begin(), labels.begin() + static_cast<long>(head.size())),
      head);
}

TEST(ParagraphProps, CorpusTables) {
  struct corpus_case {
    const char *file, *shape;
  };
  const corpus_case cases[] = {
      {"simple-table.doc", "P0 C1 C1 C1 C1! C1 C1 C1 C1! P0 "},
      // A table nested in a cell of the second row, two rows of three cells.
      {"innertable.doc", "C1 C1 C1 C1! C1 P1 P2^ P2^ P2^! P2^ P2^ P2^! C1 C1 C1! C1 C1 C1 C1! P0 "},
  };
  for (const corpus_case &c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = CORPUS + c.file;
    if (!std::ifstream(path)) GTEST_SKIP() << "no corpus";
    opened doc(file_bytes(path));
    ASSERT_TRUE(doc.read);
    EXPECT_EQ(shape_of(marks_of(doc)), c.shape);
  }
}

// A Word 6/95 document's tables of 15 and 14 cells a row: each row's last
// cell mark ends it.
TEST(ParagraphProps, CorpusWord6Table) {
  const std::string path = CORPUS + "Bug49933.doc";
  if (!std::ifstream(path)) GTEST_SKIP() << "no corpus";
  opened doc(file_bytes(path));
  ASSERT_TRUE(doc.read);
  ASSERT_EQ(doc.text.format, VELLUM_FORMAT_WORD6);
  std::vector<int> rows;
  int cells = 0;
  for (const mark &m : marks_of(doc)) {
    if (m.props.table_depth == 0) continue;
    EXPECT_EQ(m.ch, 7);
    ++cells;
    if (m.props.row_end) {
      rows.push_back(cells);
      cells = 0;
    }
  }
  EXPECT_EQ(cells, 0);
  std::vector<int> want(21, 15);
  want.insert(want.end(), 12, 14);
  want.insert(want.end(), 15, 15);
  EXPECT_EQ(rows, want);
}

}  // namespace

// The properties a look-up gives, without the range they cover.
std::string props_key(const vellum::paragraph_props *p) {
  if (!p) return "none";
  return std::to_string(p->table_depth) + (p->row_end ? "!" : "") + (p->inner_cell ? "^" : "") +
         " h" + std::to_string(p->heading) +
         (p->list ? " list " + std::to_string(p->list_id) + "/" + std::to_string(p->level) + "/" +
                        std::to_string(p->number_format)
                  : "");
}

// Each mark's properties asked for in reading order, where the reader's
// hints, kept properties and ranges serve, and in reverse order with a reader
// of its own: both give the same, and every mark inside the range returned
// for a mark has that mark's properties (the text source asks again only
// outside it).
void expect_ranges_hold(opened &doc, std::size_t limit) {
  struct place {
    std::uint64_t fc;
    bool wide;
  };
  std::vector<place> marks;
  for (const vellum::text_piece &p : doc.text.pieces) {
    const unsigned width = p.wide ? 2 : 1;
    std::vector<unsigned char> bytes(
        static_cast<std::size_t>(std::min<std::uint64_t>(p.chars * width, std::uint64_t{4} << 20)));
    bytes.resize(vellum::stream_read(doc.source, doc.main, p.offset, bytes.data(), bytes.size()));
    for (std::size_t k = 0; k + width <= bytes.size() && marks.size() < limit; k += width) {
      if ((bytes[k] == 13 || bytes[k] == 7) && (!p.wide || bytes[k + 1] == 0))
        marks.push_back({p.offset + k, p.wide});
    }
  }
  vellum::paragraph_reader_ptr forward = vellum::paragraph_reader_open(doc.ws, doc.text);
  vellum::paragraph_reader_ptr backward = vellum::paragraph_reader_open(doc.ws, doc.text);
  std::vector<std::string> ahead(marks.size()), behind(marks.size());
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges(marks.size());
  for (std::size_t k = 0; k < marks.size(); ++k) {
    const vellum::paragraph_props *p =
        vellum::paragraph_props_find(*forward, marks[k].fc, marks[k].wide);
    ahead[k] = props_key(p);
    if (p) ranges[k] = {p->fc_first, p->fc_end};
  }
  for (std::size_t k = marks.size(); k-- > 0;) {
    behind[k] = props_key(vellum::paragraph_props_find(*backward, marks[k].fc, marks[k].wide));
  }
  EXPECT_EQ(ahead, behind);
  for (std::size_t k = 0; k < marks.size(); ++k) {
    for (std::size_t j = 0; j < marks.size(); ++j) {
      if (marks[j].wide == marks[k].wide && marks[j].fc >= ranges[k].first &&
          marks[j].fc < ranges[k].second && behind[j] != ahead[k]) {
        ADD_FAILURE() << "mark " << j << " (" << behind[j] << ") lies in the range of mark " << k
                      << " (" << ahead[k] << ")";
        return;
      }
    }
  }
}

// Built documents: tables in several piece layouts, piece modifiers (which
// depend on the place, so their ranges stay one run), and paragraphs over
// several property pages with styles and tables among them.
TEST(ParagraphProps, RangesHoldTheirMarksProperties) {
  std::string pages = "main ";
  std::string props;
  // Six property lists take turns on every page, more than the reader keeps
  // worked out: the lists it remembers for a page must follow what it keeps.
  for (int k = 0; k < 300; ++k) {
    const int kind = k % 7;
    pages += kind == 4 ? "p{PAR}" : kind >= 5 ? "n{PAR}" : "c{CELL}";
    if (kind == 4) {
      props += "para " + std::to_string(k) + (k % 14 == 4 ? " style 1\n" : "\n");
    } else if (kind >= 5) {
      props += "para " + std::to_string(k) +
               (kind == 5 ? " depth 2 inner-cell\n" : " depth 2 inner-ttp\n");
    } else {
      props += "para " + std::to_string(k) + " in-table" + (kind == 3 ? " ttp\n" : "\n");
    }
  }
  const std::string specs[] = {
      "main Before{PAR}{CELL}one{PAR}two{CELL}{CELL}outer{PAR}in{PAR}{PAR}{CELL}{CELL}After{PAR}\n"
      "para 1 in-table\npara 2 in-table\npara 3 in-table\npara 4 in-table ttp\n"
      "para 5 in-table\npara 6 depth 2 inner-cell\npara 7 depth 2 inner-ttp\npara 8 in-table\n"
      "para 9 in-table ttp\npieces 3\nwide-pieces 1\nout-of-order\n",
      "main a{PAR}b{PAR}c{PAR}\npiece-lengths 2 2 2\nwide-pieces 1\nout-of-order\n"
      "prc-grpprl 2416:01 2640:00\npiece-prm 1 1\npiece-prm 2 0x0101\n",
      pages + "\nstyle 0 -\nstyle 1 0\n" + props,
  };
  for (const std::string &spec : specs) {
    SCOPED_TRACE(spec.substr(0, 40));
    opened doc(vellum_tools::build_word(vellum_tools::parse_word_spec(spec)).bytes);
    ASSERT_TRUE(doc.read);
    expect_ranges_hold(doc, 1000);
  }
}

// Word's own files share a property list between the runs of a page that
// have the same properties: there the ranges cover several paragraphs.
TEST(ParagraphProps, CorpusRangesHoldTheirMarksProperties) {
  if (!std::ifstream(CORPUS + "Lists.doc")) GTEST_SKIP() << "no corpus";
  for (const char *file : {"Lists.doc", "simple-table.doc", "innertable.doc", "Bug49933.doc",
                           "parentinvguid.doc", "Word6_sections2.doc"}) {
    SCOPED_TRACE(file);
    const std::string path = CORPUS + file;
    if (!std::ifstream(path)) continue;
    opened doc(file_bytes(path));
    if (!doc.read) continue;
    expect_ranges_hold(doc, 3000);
  }
}
