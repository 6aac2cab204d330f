// Word documents read by their structure, built with the document builder:
// every format and piece layout, then the damaged files and what a careful
// reader makes of each (the text, the text it can still reach, or the scan).
//
// The text's expected tokens come from the scan: a document that is only the
// builder's header and the text as 8-bit characters gives, read by the scan,
// exactly the tokens that the structure must give for that text.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "docbuild.h"
#include "document_reading.h"
#include "pathological/pool_document.h"
#include "vellum/vellum.h"
#include "word_file.h"

using namespace vellum_tools;

namespace {

struct read_result {
  std::string dump;
  vellum_status status{};
  std::uint64_t text_bytes = 0;  // the length of every token text together
  bool opened = false;
};

read_result read_doc(const std::string &bytes, int source = VELLUM_SOURCE_AUTO,
                     int stories = VELLUM_STORIES_ALL, int embedded = 0) {
  read_result r;
  vellum_options options;
  vellum::options_init(&options);
  options.source = source;
  options.stories = stories;
  options.embedded = embedded;
  vellum_test::document_reading d = vellum_test::read_document(
      bytes, &options, vellum_test::opened_as::temporary_file, [&](const vellum::token &t) {
        if (t.dtype == vellum::DTYPE_STRING && t.data.text)
          r.text_bytes += std::strlen(t.data.text);
      });
  r.dump = std::move(d.tags);
  r.status = d.status;
  r.opened = d.opened;
  return r;
}

// The 8-bit form of a text whose characters all have a windows-1252 byte.
std::string narrow(const std::u16string &text) {
  static const char16_t high[32] = {0x20AC, 0x81,   0x201A, 0x192,  0x201E, 0x2026, 0x2020, 0x2021,
                                    0x2C6,  0x2030, 0x160,  0x2039, 0x152,  0x8D,   0x17D,  0x8F,
                                    0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x2DC,  0x2122, 0x161,  0x203A, 0x153,  0x9D,   0x17E,  0x178};
  std::string out;
  for (char16_t c : text) {
    int b = c < 0x80 || (c >= 0xA0 && c <= 0xFF) ? c : -1;
    for (int k = 0; k < 32 && b < 0; ++k) {
      if (high[k] == c) b = 0x80 + k;
    }
    if (b < 0) throw std::invalid_argument("not a windows-1252 character");
    out += static_cast<char>(b);
  }
  return out;
}

// What the structure gives for this text: the scan's tokens of the text alone.
std::string dump_of_text(const std::string &text8) {
  return read_doc(document_header() + text8, VELLUM_SOURCE_SCAN).dump;
}

// A text cut short, as the structure gives it: characters behind its last
// paragraph or cell mark get a paragraph mark of their own.
std::string closed(std::string text8) {
  if (!text8.empty() && text8.back() != '\r' && text8.back() != '\a') text8 += '\r';
  return text8;
}

const char *const PROSE =
    "Opening paragraph of the document.{PAR}A second paragraph, caf{xE9} {x80}5 "
    "and {x93}quotes{x94}.{PAR}Cells follow{PAR}one{CELL}two{ROW}"
    "A field {FIELD}PAGE{/FIELD} and a break{BR}here.{PAGE}After{FN}the mark.{PAR}"
    "The last paragraph of the main text.{PAR}";

std::string spec_with(const std::string &lines) {
  return std::string("main ") + PROSE + "\n" + lines;
}

enum class expect { text, scan };

struct source_case {
  const char *name;
  std::string spec;
  expect what;
  int detail;  // text: the format; scan: the reason
};

void check_case(const source_case &c) {
  SCOPED_TRACE(c.name);
  word_built b = build_word(parse_word_spec(c.spec));
  read_result r = read_doc(b.bytes);
  ASSERT_TRUE(r.opened);
  EXPECT_EQ(r.status.outcome, VELLUM_OUTCOME_COMPLETE);
  if (c.what == expect::text) {
    EXPECT_EQ(r.status.source, VELLUM_SOURCE_STRUCTURE);
    EXPECT_EQ(r.status.format, c.detail);
    EXPECT_EQ(r.status.scan_reason, VELLUM_SCAN_NOT_USED);
    EXPECT_EQ(r.dump, dump_of_text(narrow(b.text)));
  } else {
    EXPECT_EQ(r.status.source, VELLUM_SOURCE_SCAN);
    EXPECT_EQ(r.status.format, VELLUM_FORMAT_NONE);
    EXPECT_EQ(r.status.scan_reason, c.detail);
    EXPECT_EQ(r.dump, read_doc(b.bytes, VELLUM_SOURCE_SCAN).dump);
  }
}

}  // namespace

// Every layout of the text that the formats allow reads back as the text.
TEST(WordSource, ReadsEveryLayoutByItsStructure) {
  const int W97 = VELLUM_FORMAT_WORD97, W6 = VELLUM_FORMAT_WORD6, W2 = VELLUM_FORMAT_WORD2;
  const source_case cases[] = {
      {"one 8-bit piece", spec_with(""), expect::text, W97},
      {"one 16-bit piece", spec_with("wide"), expect::text, W97},
      {"mixed pieces", spec_with("pieces 5\nwide-every 2"), expect::text, W97},
      {"fast-saved, pieces stored last to first",
       spec_with("pieces 4\nwide-every 3\nout-of-order\nfast-saved"), expect::text, W97},
      {"pieces in any storage order behind Prc entries",
       spec_with("pieces 3\nwide-pieces 1\nstorage-order 1 2 0\nprc 5 0 300"), expect::text, W97},
      {"0Table", spec_with("table-0"), expect::text, W97},
      {"empty pieces", spec_with("piece-lengths 20 0 5 0\nwide-pieces 1 2"), expect::text, W97},
      {"version 3 size with a nonzero upper half (ignored)",
       spec_with("stream-size WordDocument 0x100001000"), expect::text, W97},
      {"version 4 container", spec_with("cfb-version 4\npieces 2\nwide-every 2"), expect::text,
       W97},
      {"DIFAT sectors", spec_with("min-fat-sectors 300"), expect::text, W97},
      {"tables in front of the streams", spec_with("tables-first"), expect::text, W97},
      {"scattered sectors, backward chains",
       spec_with("scatter\npieces 3\nwide-every 2\nprc 3000\nfootnotes {REP 300}Note. {/REP}"),
       expect::text, W97},
      {"WordDocument in the mini stream", spec_with("small-word-document\nscatter\nwide"),
       expect::text, W97},
      {"version 4 with DIFAT sectors", spec_with("cfb-version 4\nmin-fat-sectors 1100\nscatter"),
       expect::text, W97},
      {"every story, and the final paragraph mark",
       spec_with("footnotes Footnote one.{PAR}\nheaders Header text{PAR}\nmacros M{PAR}\n"
                 "annotations A comment{PAR}\nendnotes The endnote{PAR}\n"
                 "textboxes Box text{PAR}\nheader-textboxes Header box{PAR}\npieces 3\n"
                 "wide-every 2"),
       expect::text, W97},
      {"obfuscation flag alone", spec_with("obfuscated"), expect::text, W97},
      {"Word 6", spec_with("format word6"), expect::text, W6},
      {"Word 95, fast-saved, pieces out of order",
       spec_with("format word6\nnfib 104\npieces 3\nout-of-order\nfast-saved"), expect::text, W6},
      {"Word 95, fast-saved, 16-bit pieces",
       spec_with("format word6\nnfib 104\nwide\npieces 2\n"
                 "fast-saved\nfootnotes A note{PAR}"),
       expect::text, W6},
      {"Word 2", spec_with("format word2"), expect::text, W2},
      {"Word 1 (A59B)", spec_with("format word2\nwident 0xA59B\nnfib 33"), expect::text, W2},
      {"Word 1 (A59C)", spec_with("format word2\nwident 0xA59C\nnfib 35"), expect::text, W2},
  };
  for (const source_case &c : cases) check_case(c);
}

// The damage table: each broken structure, and the rows of what it leads to.
TEST(WordSource, DamagedStructures) {
  const int W97 = VELLUM_FORMAT_WORD97, W6 = VELLUM_FORMAT_WORD6;
  const source_case cases[] = {
      // Containers.
      {"sector shift 30", spec_with("sector-shift 30"), expect::scan, VELLUM_SCAN_BAD_CONTAINER},
      {"big-endian byte order", spec_with("byte-order 0xFEFF"), expect::scan,
       VELLUM_SCAN_BAD_CONTAINER},
      {"mini sector shift 9", spec_with("mini-sector-shift 9"), expect::scan,
       VELLUM_SCAN_BAD_CONTAINER},
      {"version 3 with 4096-byte sectors", spec_with("sector-shift 12"), expect::scan,
       VELLUM_SCAN_BAD_CONTAINER},
      {"version 4 with 512-byte sectors", spec_with("cfb-version 4\nsector-shift 9"), expect::scan,
       VELLUM_SCAN_BAD_CONTAINER},
      {"no FAT sectors", spec_with("fat-sectors 0"), expect::scan, VELLUM_SCAN_BAD_CONTAINER},
      {"no directory", spec_with("first-directory-sector 0xFFFFFFFE"), expect::scan,
       VELLUM_SCAN_BAD_CONTAINER},
      {"not a compound file's signature", spec_with("bad-signature"), expect::scan,
       VELLUM_SCAN_NOT_WORD},
      {"no WordDocument stream", spec_with("no-word-document"), expect::scan,
       VELLUM_SCAN_NO_WORD_DOCUMENT},
      {"FIB shorter than its fixed part", spec_with("word-document-size 100"), expect::scan,
       VELLUM_SCAN_BAD_FIB},
      {"nFib before Word 6", spec_with("nfib 100"), expect::scan, VELLUM_SCAN_BAD_FIB},
      {"another wIdent: the piece table decides",
       spec_with("wident 0x1234\npieces 2\nwide-every 2"), expect::text, W97},
      {"FAT chain of WordDocument loops", spec_with("fat-loop WordDocument"), expect::text, W97},
      {"mini FAT chain of the table loops", spec_with("fat-loop 1Table"), expect::text, W97},
      {"FAT chain loops in a scattered file", spec_with("scatter\nfat-loop WordDocument"),
       expect::text, W97},
      {"DIFAT chain loops", spec_with("min-fat-sectors 300\ndifat-loop"), expect::text, W97},
      {"directory tree cycles", spec_with("directory-cycle"), expect::text, W97},
      {"directory sector chain loops", spec_with("directory-chain-loop"), expect::text, W97},
      {"stream size beyond its chain", spec_with("stream-size WordDocument 0x7FFFFFFF"),
       expect::text, W97},
      // Table streams and CLX, not fast-saved: fcMin..fcMac when it fits the counts.
      {"named table stream missing", spec_with("table-stream other-name"), expect::text, W97},
      {"no table stream", spec_with("table-stream missing"), expect::text, W97},
      {"missing mini stream (the table lived there)", spec_with("missing-mini-stream"),
       expect::text, W97},
      {"CLX past its stream", spec_with("clx beyond-stream"), expect::text, W97},
      {"CLX of no bytes", spec_with("clx empty"), expect::text, W97},
      {"CLX of an unknown entry", spec_with("clx bad-type"), expect::text, W97},
      {"Prc entry past the CLX", spec_with("clx prc-overrun"), expect::text, W97},
      {"Pcdt past the CLX", spec_with("clx pcdt-overrun"), expect::text, W97},
      {"16-bit text, CLX of no bytes", spec_with("wide\nclx empty"), expect::text, W97},
      {"every story, CLX of no bytes",
       spec_with("footnotes A note.{PAR}\nendnotes An endnote.{PAR}\nclx empty"), expect::text,
       W97},
      {"mixed pieces, CLX of no bytes", spec_with("pieces 3\nwide-every 2\nclx empty"),
       expect::scan, VELLUM_SCAN_NO_PIECE_TABLE},
      {"fcMac that fits no count, CLX of no bytes", spec_with("clx empty\nfc-mac 0x401"),
       expect::scan, VELLUM_SCAN_NO_PIECE_TABLE},
      // Fast-saved: no text without the piece table.
      {"fast-saved, CLX of no bytes", spec_with("fast-saved\nclx empty"), expect::scan,
       VELLUM_SCAN_NO_PIECE_TABLE},
      {"fast-saved, no table stream", spec_with("fast-saved\ntable-stream missing"), expect::scan,
       VELLUM_SCAN_NO_PIECE_TABLE},
      {"fast-saved Word 95, CLX past its stream",
       spec_with("format word6\nfast-saved\nclx beyond-stream"), expect::scan,
       VELLUM_SCAN_NO_PIECE_TABLE},
      {"fast-saved Word 2", spec_with("format word2\nfast-saved"), expect::scan,
       VELLUM_SCAN_NO_PIECE_TABLE},
      {"Word 6 not fast-saved, CLX ignored",
       spec_with("format word6\npiece-table on\nclx bad-type"), expect::text, W6},
      // Pieces outside the stream.
      {"more than half of the text outside the stream",
       spec_with("piece-lengths 30\ncut-piece 1 0"), expect::scan, VELLUM_SCAN_TEXT_MISSING},
  };
  for (const source_case &c : cases) check_case(c);
}

// Damage that leaves part of the text: exactly the part that is still there.
TEST(WordSource, DamageKeepsWhatIsLeft) {
  const std::u16string prose = word_text(PROSE);
  const std::size_t n = prose.size(), half = n / 2;
  const struct {
    const char *name;
    std::string spec;
    std::u16string text;
  } cases[] = {
      {"the last piece's tail outside the stream", spec_with("pieces 2\ncut-piece 1 10"),
       prose.substr(0, half + 10)},
      {"the last piece wholly outside: half the text or less",
       spec_with("piece-lengths " + std::to_string(n - half) + "\ncut-piece 1 0"),
       prose.substr(0, n - half)},
      {"a middle piece cut short (16-bit)",
       spec_with("piece-lengths 20 30\nwide-pieces 1\ncut-piece 1 12"),
       prose.substr(0, 32) + prose.substr(50)},
      {"CPs go backwards at the last piece: the table ends there",
       spec_with("piece-lengths 20 20 20\ncp-backwards 4"), prose.substr(0, 60)},
      {"CPs go backwards at the second piece", spec_with("piece-lengths 20 20 20\ncp-backwards 2"),
       prose.substr(0, 20)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    word_built b = build_word(parse_word_spec(c.spec));
    read_result r = read_doc(b.bytes);
    EXPECT_EQ(r.status.source, VELLUM_SOURCE_STRUCTURE);
    EXPECT_EQ(r.dump, dump_of_text(closed(narrow(c.text))));
  }
}

// Pieces that all point at the same text claim more characters than the
// stream has bytes: the text stops at the stream's size.
TEST(WordSource, OverlappingPiecesStopAtTheStreamsSize) {
  word_built b = build_word(parse_word_spec(spec_with("overlap-copies 60")));
  ASSERT_GT(b.text.size() * 61, b.word_document_size);
  std::u16string claimed;
  for (int k = 0; k < 61; ++k) claimed += b.text;
  read_result r = read_doc(b.bytes);
  EXPECT_EQ(r.status.source, VELLUM_SOURCE_STRUCTURE);
  EXPECT_EQ(r.dump, dump_of_text(closed(narrow(claimed.substr(0, b.word_document_size)))));
}

// Header counts far beyond the file: no allocation of that size, no hang; the
// text or the scan.
TEST(WordSource, HugeCountsInTheHeader) {
  for (const char *line :
       {"fat-sectors 0xFFFFFFFF", "fat-sectors 0x7FFFFFFF", "difat-sectors 0xFFFFFFFF",
        "mini-fat-sectors 0xFFFFFFFF", "cfb-version 4\ndirectory-sectors 0xFFFFFFFF",
        "first-directory-sector 0xFFFFFFF0", "stream-size 1Table 0xFFFFFFFFFFFF",
        "ccp main 0xFFFFFFFF\nclx empty", "ccp footnotes 0x7FFFFFFF\nclx empty",
        "fc-min 0xFFFFFFF0\nclx empty", "fc-mac 0xFFFFFFFF\nclx empty", "fc-lcb-count 0xFFFF",
        "fc-lcb-count 20"}) {
    SCOPED_TRACE(line);
    word_built b = build_word(parse_word_spec(spec_with(line)));
    read_result r = read_doc(b.bytes);
    EXPECT_EQ(r.status.outcome, VELLUM_OUTCOME_COMPLETE);
    if (r.status.source == VELLUM_SOURCE_STRUCTURE) {
      EXPECT_EQ(r.dump, dump_of_text(narrow(b.text)));
    } else {
      EXPECT_EQ(r.dump, read_doc(b.bytes, VELLUM_SOURCE_SCAN).dump);
    }
  }
}

// 16-bit characters become windows-1252 bytes, the Unicode spaces and
// hyphens their ASCII forms; zero-width characters and NULs vanish; any other
// character, a surrogate pair included, is one '?'.
TEST(WordSource, SixteenBitCharactersBecomeWindows1252) {
  word_built b = build_word(parse_word_spec(
      "main Characters: {u20AC}{u2022}{u0081}{u009D}{u00FF}|{u2000}{u200A}{u202F}{u205F}{u3000}|"
      "{u2010}{u2011}{u2212}|{u200B}{u200C}{u200D}{u2060}{uFEFF}{u0000}|{u4E2D}{uD83D}{uDE00}|"
      "{uDC00}{uD800}x|{u0080}{u0095}{PAR}\nwide"));
  read_result r = read_doc(b.bytes);
  EXPECT_EQ(r.dump, dump_of_text("Characters: \x80\x95\x81\x9D\xFF|     |---||??|??x|??\r"));
}

TEST(WordSource, MainTextAloneAndEmbeddedDocuments) {
  word_document d =
      parse_word_spec(spec_with("footnotes A footnote of the document.{PAR}\n"
                                "embedded First embedded document's text.{PAR}\n"
                                "embedded Second embedded document, 16-bit {u20AC}.{PAR}"));
  d.embedded[1].wide = true;
  d.embedded[1].stories[STORY_FOOTNOTES] = word_text("Its footnote{PAR}");
  word_built b = build_word(d);
  const std::string main = narrow(word_text(PROSE));
  const std::string all = narrow(b.text);
  const std::string first = "First embedded document's text.\r";
  const std::string second = "Second embedded document, 16-bit \x80.\rIts footnote\r\r";

  EXPECT_EQ(read_doc(b.bytes).dump, dump_of_text(all));
  EXPECT_EQ(read_doc(b.bytes, VELLUM_SOURCE_AUTO, VELLUM_STORIES_MAIN).dump, dump_of_text(main));
  EXPECT_EQ(read_doc(b.bytes, VELLUM_SOURCE_AUTO, VELLUM_STORIES_ALL, 1).dump,
            dump_of_text(all + "\r" + first + "\r" + second));
  EXPECT_EQ(read_doc(b.bytes, VELLUM_SOURCE_AUTO, VELLUM_STORIES_MAIN, 1).dump,
            dump_of_text(main + "\r" + first + "\r" + "Second embedded document, 16-bit \x80.\r"));
}

// Embedded documents read with a callback that collects the warnings.
struct embedded_reading {
  std::string dump, warnings;
};

embedded_reading read_embedded(const std::string &bytes) {
  embedded_reading r;
  vellum_options options;
  vellum::options_init(&options);
  options.embedded = 1;
  options.diagnostic = [](void *context, vellum_diagnostic_kind, const char *message) {
    static_cast<embedded_reading *>(context)->warnings += message;
  };
  options.diagnostic_context = &r;
  r.dump = vellum_test::read_document(bytes, &options, vellum_test::opened_as::temporary_file).tags;
  return r;
}

std::size_t occurrences(const std::string &text, const std::string &what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(WordSource, EmbeddedDocumentsAreBounded) {
  // Storages whose links lead to one subtree: it belongs to the first alone.
  embedded_reading shared = read_embedded(vellum_shapes::shared_subtree_document(50, 0));
  EXPECT_EQ(occurrences(shared.dump, "Embedded text"), 2u);  // the document's, _0's
  EXPECT_EQ(shared.warnings, "");

  // Storages naming the same streams: each is a document, up to 10,000.
  embedded_reading many = read_embedded(vellum_shapes::named_pool_document(10002, 0));
  EXPECT_EQ(occurrences(many.dump, "Embedded text"), 10001u);
  EXPECT_EQ(many.warnings, "Embedded documents cut at 10000\n");
  embedded_reading all = read_embedded(vellum_shapes::named_pool_document(10000, 0));
  EXPECT_EQ(occurrences(all.dump, "Embedded text"), 10001u);
  EXPECT_EQ(all.warnings, "");

  // Their text together stops at the file's size.
  const std::string line(3000, 'x');
  std::string file = vellum_shapes::named_pool_document(200, 0, std::u16string(3000, u'x') + u"\r");
  embedded_reading cut = read_embedded(file);
  std::size_t n = occurrences(cut.dump, line);
  EXPECT_GT(n, 0u);
  EXPECT_LT(n, 200u);
  EXPECT_LE(n * line.size(), file.size());
  EXPECT_GT((n + 1) * (line.size() + 2), file.size());
  EXPECT_EQ(cut.warnings, "Embedded documents cut at " + std::to_string(n) + "\n");
}

TEST(WordSource, EncryptedDocumentsGiveNoTokens) {
  for (const char *spec : {"encrypted", "encrypted\nobfuscated", "encrypted\nformat word6",
                           "encrypted\nformat word2", "encrypted\nclx empty\nfast-saved"}) {
    SCOPED_TRACE(spec);
    word_built b = build_word(parse_word_spec(spec_with(spec)));
    read_result r = read_doc(b.bytes);
    EXPECT_EQ(r.status.outcome, VELLUM_OUTCOME_ENCRYPTED);
    EXPECT_EQ(r.dump, "");
    // The scan, asked for, reads the file as it always has.
    read_result scan = read_doc(b.bytes, VELLUM_SOURCE_SCAN);
    EXPECT_EQ(scan.status.outcome, VELLUM_OUTCOME_COMPLETE);
    EXPECT_EQ(scan.status.scan_reason, VELLUM_SCAN_REQUESTED);
    EXPECT_NE(scan.dump.find("Opening paragraph"), std::string::npos);
  }
}

TEST(WordSource, SourceChoices) {
  word_built b = build_word(parse_word_spec(spec_with("pieces 3\nwide-every 2")));
  read_result structure = read_doc(b.bytes, VELLUM_SOURCE_STRUCTURE);
  EXPECT_EQ(structure.status.source, VELLUM_SOURCE_STRUCTURE);
  EXPECT_EQ(structure.dump, dump_of_text(narrow(b.text)));
  read_result scan = read_doc(b.bytes, VELLUM_SOURCE_SCAN);
  EXPECT_EQ(scan.status.source, VELLUM_SOURCE_SCAN);
  EXPECT_EQ(scan.status.scan_reason, VELLUM_SCAN_REQUESTED);
  EXPECT_NE(scan.dump, structure.dump);  // the 16-bit piece reads as other bytes
  // Without a structure, the structure source gives no text at all.
  read_result none = read_doc(build_document("Plain text document{PAR}"), VELLUM_SOURCE_STRUCTURE);
  EXPECT_EQ(none.text_bytes, read_doc("").text_bytes);
  EXPECT_EQ(none.status.format, VELLUM_FORMAT_NONE);
}

// A document cut short at every few bytes: never a crash, never more text
// than the bytes that are left, and either a prefix of the whole text (the
// pieces are clipped) or exactly the scan's tokens.
TEST(WordSource, TruncatedAtEveryFewBytes) {
  std::string prose;
  for (int k = 0; k < 40; ++k) {
    prose += "Paragraph number " + std::to_string(k) + " of the cut document.{PAR}";
  }
  for (const char *layout : {"tables-first\npieces 3\nwide-every 2\nfootnotes The note here.{PAR}",
                             "pieces 4\nout-of-order\nwide-every 2", "format word6", "format word2",
                             "cfb-version 4\ntables-first\nwide"}) {
    SCOPED_TRACE(layout);
    word_built b = build_word(parse_word_spec("main " + prose + "\n" + layout));
    std::string full = dump_of_text(narrow(b.text));
    const std::string closing = "</DOCUMENT>";
    std::string full_body = full.substr(0, full.rfind(closing));
    std::size_t structure_reads = 0;
    const std::uint64_t banners = read_doc("").text_bytes;
    std::size_t step = b.bytes.size() > 20000 ? 61 : 7;
    for (std::size_t cut = 0; cut < b.bytes.size(); cut += step) {
      SCOPED_TRACE(cut);
      std::string part = b.bytes.substr(0, cut);
      read_result r = read_doc(part);
      ASSERT_EQ(r.status.outcome, VELLUM_OUTCOME_COMPLETE);
      EXPECT_LE(r.text_bytes, cut + banners);
      if (r.status.source == VELLUM_SOURCE_STRUCTURE) {
        ++structure_reads;
        // Up to its last paragraph, which the cut may have shortened (and
        // which then ends where the text does).
        std::string body = r.dump.substr(0, r.dump.rfind(closing));
        body = body.substr(0, body.rfind("<PARAGRAPH>"));
        EXPECT_EQ(full_body.compare(0, body.size(), body), 0) << r.dump;
      } else {
        EXPECT_EQ(r.dump, read_doc(part, VELLUM_SOURCE_SCAN).dump);
      }
    }
    if (std::string(layout).find("tables-first") != std::string::npos) {
      EXPECT_GT(structure_reads, 10u) << "the cuts should clip the text, not only the tables";
    }
  }
}
