// The structured text source: documents written by the project's builder are
// read back through text_source_open and text_source_fill, and their text is
// compared with what the builder put in; the character mapping is checked on
// its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "source/text_source.h"
#include "word_file.h"

namespace {

using vellum_tools::build_word;
using vellum_tools::parse_word_spec;
using vellum_tools::word_built;

// What reading a document by its structure gives.
struct reading {
  bool structure = false;  // a source was made
  vellum_status status{};
  std::string text;
};

// The text source of a document's bytes, which source reads from memory;
// null when the document is not read by its structure (status says why).
// options null: the defaults.
vellum::text_source *open_source(vellum::byte_source &source, const std::string &bytes,
                                 vellum_status &status, const vellum_options *options = nullptr) {
  vellum_options defaults;
  vellum::options_init(&defaults);
  vellum::byte_source_open_memory(source, reinterpret_cast<const unsigned char *>(bytes.data()),
                                  bytes.size());
  return vellum::text_source_open(source, options ? *options : defaults, status);
}

reading read_with(const std::string &bytes, const vellum_options &options, std::size_t cap = 4096) {
  reading r;
  vellum::byte_source source;
  vellum::text_source *s = open_source(source, bytes, r.status, &options);
  if (!s) return r;
  r.structure = true;
  std::vector<unsigned char> buffer(cap);
  // The event marks stand for what the token info tells, not for text.
  while (std::size_t n = vellum::text_source_fill(*s, buffer.data(), buffer.size())) {
    for (std::size_t i = 0; i < n; ++i) {
      if (buffer[i] != vellum::INFO_MARK) r.text += static_cast<char>(buffer[i]);
    }
  }
  vellum::text_source_destroy(s);
  return r;
}

reading read_spec(const std::string &spec, int stories = VELLUM_STORIES_ALL, int embedded = 0) {
  vellum_options options;
  vellum::options_init(&options);
  options.stories = stories;
  options.embedded = embedded;
  return read_with(build_word(parse_word_spec(spec)).bytes, options);
}

// The 8-bit form of a builder text that windows-1252 holds whole.
std::string narrow(const std::u16string &text) {
  std::string out;
  for (char16_t c : text) {
    EXPECT_LT(c, 0x80) << "the case's text should be ASCII";
    out += static_cast<char>(c);
  }
  return out;
}

struct layout_case {
  const char *name;
  const char *spec;
  int format;
};

// Every way of storing the same stories gives the same text.
const layout_case LAYOUTS[] = {
    {"word97_one_8bit_piece", "format word97", VELLUM_FORMAT_WORD97},
    {"word97_16bit", "format word97\nwide", VELLUM_FORMAT_WORD97},
    {"word97_mixed_pieces", "format word97\npieces 7\nwide-every 2", VELLUM_FORMAT_WORD97},
    {"word97_pieces_stored_last_to_first", "format word97\npieces 5\nwide-every 3\nout-of-order",
     VELLUM_FORMAT_WORD97},
    {"word97_prc_entries_before_the_pieces", "format word97\npieces 3\nprc 5 0 300",
     VELLUM_FORMAT_WORD97},
    {"word97_0table", "format word97\ntable-0", VELLUM_FORMAT_WORD97},
    {"word97_4096_byte_sectors", "format word97\ncfb-version 4\npieces 4\nwide-every 2",
     VELLUM_FORMAT_WORD97},
    {"word97_chained_difat_sectors", "format word97\nmin-fat-sectors 300\npieces 2",
     VELLUM_FORMAT_WORD97},
    {"word97_everything_in_regular_sectors", "format word97\nmini-cutoff 0", VELLUM_FORMAT_WORD97},
    {"word6_one_run", "format word6", VELLUM_FORMAT_WORD6},
    {"word6_fast_saved", "format word6\nfast-saved\npieces 4\nout-of-order", VELLUM_FORMAT_WORD6},
    {"word6_fast_saved_16bit", "format word6\nfast-saved\npieces 3\nwide", VELLUM_FORMAT_WORD6},
    {"word2", "format word2", VELLUM_FORMAT_WORD2},
};

const char STORIES[] =
    "\nmain First paragraph{PAR}A table{CELL}cell{ROW}{FIELD} PAGE {SEP}1{/FIELD} end{PAR}"
    "\nfootnotes {FN}A footnote{PAR}"
    "\nheaders The header{PAR}{PAR}"
    "\nannotations A comment{PAR}"
    "\nendnotes An endnote{PAR}"
    "\ntextboxes In a box{PAR}";

TEST(TextSource, EveryLayoutGivesTheStoriesInCpOrder) {
  for (const layout_case &c : LAYOUTS) {
    SCOPED_TRACE(c.name);
    std::string spec = std::string(c.spec) + STORIES;
    word_built built = build_word(parse_word_spec(spec));
    vellum_options options;
    vellum::options_init(&options);
    reading all = read_with(built.bytes, options);
    ASSERT_TRUE(all.structure) << "scan reason " << all.status.scan_reason;
    EXPECT_EQ(all.status.source, VELLUM_SOURCE_STRUCTURE);
    EXPECT_EQ(all.status.format, c.format);
    EXPECT_EQ(all.status.scan_reason, VELLUM_SCAN_NOT_USED);
    // The field's instruction ends at its separator; its result is text.
    EXPECT_EQ(all.text,
              "First paragraph\rA table\acell\a\a\x13 PAGE \x15"
              "1 end\r\x2"
              "A footnote\rThe header\r\rA comment\rAn endnote\rIn a box\r\r");
    // A one-byte-at-a-time reader sees the same bytes.
    EXPECT_EQ(read_with(built.bytes, options, vellum::MAX_CHAR_BYTES).text, all.text);

    options.stories = VELLUM_STORIES_MAIN;
    reading main = read_with(built.bytes, options);
    EXPECT_EQ(main.text,
              "First paragraph\rA table\acell\a\a\x13 PAGE \x15"
              "1 end\r");
  }
}

TEST(TextSource, ReadsAFileWithSeeksAsItReadsMemory) {
  word_built built = build_word(parse_word_spec(
      "format word97\nmain {REP 3000}Some text {/REP}{PAR}\npieces 9\nwide-every 2\nout-of-order"));
  std::FILE *f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::fwrite(built.bytes.data(), 1, built.bytes.size(), f);
  vellum_options options;
  vellum::options_init(&options);
  vellum_status status{};
  vellum::byte_source source;
  vellum::byte_source_open_file(source, f);
  vellum::text_source *s = vellum::text_source_open(source, options, status);
  ASSERT_NE(s, nullptr);
  std::string text;
  unsigned char buffer[1000];
  while (std::size_t n = vellum::text_source_fill(*s, buffer, sizeof buffer))
    text.append(reinterpret_cast<char *>(buffer), n);
  EXPECT_FALSE(vellum::text_source_failed(*s, nullptr));
  vellum::text_source_destroy(s);
  std::fclose(f);
  EXPECT_EQ(text, narrow(built.text));
}

TEST(TextSource, EncryptionStopsTheReadingObfuscationAloneDoesNot) {
  for (const char *format : {"word97", "word6", "word2"}) {
    SCOPED_TRACE(format);
    std::string spec = std::string("format ") + format + "\nmain Secret{PAR}";
    reading encrypted = read_spec(spec + "\nencrypted");
    EXPECT_FALSE(encrypted.structure);
    EXPECT_EQ(encrypted.status.outcome, VELLUM_OUTCOME_ENCRYPTED);
    reading xored = read_spec(spec + "\nencrypted\nobfuscated");
    EXPECT_EQ(xored.status.outcome, VELLUM_OUTCOME_ENCRYPTED);
    reading plain = read_spec(spec + "\nobfuscated");
    EXPECT_EQ(plain.text, "Secret\r");
  }
}

TEST(TextSource, EmbeddedDocumentsFollowBehindAParagraphMarkWhenAsked) {
  const std::string spec =
      "format word97\nmain Outer{PAR}\nfootnotes Note{PAR}\n"
      "embedded First inner{PAR}\nembedded Second inner{PAR}";
  EXPECT_EQ(read_spec(spec).text, "Outer\rNote\r\r");
  EXPECT_EQ(read_spec(spec, VELLUM_STORIES_ALL, 1).text,
            "Outer\rNote\r\r\rFirst inner\r\rSecond inner\r");
  EXPECT_EQ(read_spec(spec, VELLUM_STORIES_MAIN, 1).text, "Outer\r\rFirst inner\r\rSecond inner\r");
}

TEST(TextSource, SixteenBitCharactersThroughTheOneMapping) {
  // Surrogate pairs and lone halves, NULs, and characters windows-1252 has,
  // lacks or stands in for, in a 16-bit piece and split across every fill.
  word_built built = build_word(
      parse_word_spec("format word97\nwide\nmain a{u20AC}b{uD83D}{uDE00}c{uD83D}d{uDE00}e{u0000}f"
                      "{u2003}g{u2011}h{u200B}i{u0416}j{uFEFF}{u00E9}{PAR}"));
  vellum_options options;
  vellum::options_init(&options);
  const std::string expected =
      "a\x80"
      "b?c?d?ef g-hi?j\xE9\r";
  for (std::size_t cap : {std::size_t{4}, std::size_t{5}, std::size_t{4096}}) {
    EXPECT_EQ(read_with(built.bytes, options, cap).text, expected) << "cap " << cap;
  }
}

TEST(TextSource, NulBytesOfEightBitPiecesAreDropped) {
  // Read straight into the output and taken out there, at any fill size.
  word_built built = build_word(parse_word_spec(
      "format word97\npieces 3\nmain {u0000}a{u0000}b{u0000}{u0000}cd{u0000}{PAR}{u0000}"));
  vellum_options options;
  vellum::options_init(&options);
  for (std::size_t cap : {std::size_t{4}, std::size_t{5}, std::size_t{4096}}) {
    EXPECT_EQ(read_with(built.bytes, options, cap).text, "abcd\r") << "cap " << cap;
  }
}

TEST(CharOutput, EachCharacterBecomesItsByteASubstituteOrNothing) {
  struct mapping {
    char32_t c;
    bool eight_bit;
    const char *out;
  };
  const mapping cases[] = {
      {'A', true, "A"},        {0x93, true, "\x93"},    {0x81, true, "\x81"},
      {0, true, ""},           {0, false, ""},          {'A', false, "A"},
      {13, false, "\r"},       {0x20AC, false, "\x80"}, {0x2022, false, "\x95"},
      {0x0081, false, "\x81"}, {0x009D, false, "\x9D"}, {0x00A0, false, "\xA0"},
      {0x00FF, false, "\xFF"}, {0x0100, false, "?"},    {0x2000, false, " "},
      {0x200A, false, " "},    {0x202F, false, " "},    {0x205F, false, " "},
      {0x3000, false, " "},    {0x2010, false, "-"},    {0x2011, false, "-"},
      {0x2212, false, "-"},    {0x200B, false, ""},     {0x200D, false, ""},
      {0x2060, false, ""},     {0xFEFF, false, ""},     {0x1F600, false, "?"},
      {0xD800, false, "?"},    {0x0080, false, "?"},    {0x009F, false, "?"},
  };
  vellum::char_output output;
  for (const mapping &m : cases) {
    unsigned char out[vellum::MAX_CHAR_BYTES];
    std::size_t n = vellum::emit_char(output, m.c, m.eight_bit, out);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), n), m.out)
        << "U+" << std::hex << static_cast<unsigned>(m.c) << (m.eight_bit ? " (8-bit)" : "");
  }
}

}  // namespace

namespace {

// The field results a document's text source announces: "TYPE NAME TARGET"
// each (TARGET "-" without one).
std::vector<std::string> field_results(const std::string &spec) {
  const std::string bytes = build_word(parse_word_spec(spec)).bytes;
  vellum_status status{};
  vellum::byte_source source;
  std::vector<std::string> out;
  vellum::text_source *s = open_source(source, bytes, status);
  if (!s) return out;
  unsigned char buffer[64];
  vellum::source_event e;
  while (vellum::text_source_fill(*s, buffer, sizeof buffer) > 0) {
    while (vellum::text_source_take_event(*s, e)) {
      if (e.kind != vellum::EVENT_FIELD_RESULT) continue;
      out.push_back(std::to_string(e.value) + " " + e.name + " " +
                    (e.has_target ? e.target : std::string("-")));
    }
  }
  vellum::text_source_destroy(s);
  return out;
}

}  // namespace

// A field's kind comes from the field table's type code where the table has
// the field's begin mark, so a field named in another language is known by
// its kind; without a usable table the instruction's first word tells.
TEST(TextSource, FieldKindsFromTheFieldTables) {
  const std::string text =
      "main Opening{PAR}{FIELD} LIENHYPERTEXTE \"http://example.fr/\" {SEP}site{/FIELD} and "
      "{FIELD} TDM \\o {SEP}{FIELD} LIENHYPERTEXTE \\l \"_Toc1\" {SEP}Intro "
      "{FIELD} RENVOIPAGE _Toc1 {SEP}1{/FIELD}{/FIELD}{/FIELD}{PAR}"
      "{FIELD} SI {FIELD} CHAMPFUSION Nom {SEP}x{/FIELD} {SEP}Oui{/FIELD}{PAR}\n"
      "footnotes Note {FIELD} LIENHYPERTEXTE http://n.example/ {SEP}there{/FIELD}{PAR}\n";
  const std::vector<std::string> named = {"88 HYPERLINK http://example.fr/",
                                          "13 TOC -",
                                          "88 HYPERLINK #_Toc1",
                                          "37 PAGEREF -",
                                          "7 IF -",
                                          "88 HYPERLINK http://n.example/"};
  struct table_case {
    const char *name;
    std::string spec;
    std::vector<std::string> want;
  };
  const std::vector<std::string> unnamed = {"0 LIENHYPERTEXTE -", "0 TDM -", "0 LIENHYPERTEXTE -",
                                            "0 RENVOIPAGE -",     "0 SI -",  "0 LIENHYPERTEXTE -"};
  // The merge field inside the IF's instruction is a begin of the table as
  // well (59), the footnote's field the first of its story's table.
  const table_case cases[] = {
      {"the tables' type codes", text + "field-types 88 13 88 37 7 59 88\n", named},
      {"no field tables", text, unnamed},
      {"a table whose size is no whole count of marks",
       text + "field-types 88 13 88 37 7 59 88\npair-lcb 16 11\npair-lcb 18 7\n", unnamed},
      {"a table beyond its stream",
       text + "field-types 88 13 88 37 7 59 88\npair-fc 16 999999\npair-fc 18 999999\n", unnamed},
      {"a code without a known name keeps the first word",
       text + "field-types 35 35 35 35 35 35 35\n",
       {"35 LIENHYPERTEXTE -", "35 TDM -", "35 LIENHYPERTEXTE -", "35 RENVOIPAGE -", "35 SI -",
        "35 LIENHYPERTEXTE -"}},
      {"codes 1 and 0 leave the first word",
       text + "field-types 1 0\n",
       {"0 LIENHYPERTEXTE -", "0 TDM -", "0 LIENHYPERTEXTE -", "0 RENVOIPAGE -", "0 SI -",
        "0 LIENHYPERTEXTE -"}},
  };
  for (const table_case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(field_results(c.spec), c.want);
  }
  // A type code the names do not cover keeps the first word as its name.
  EXPECT_EQ(field_results("main {FIELD} ZITAT x {SEP}y{/FIELD}{PAR}\nfield-types 200\n"),
            std::vector<std::string>{"200 ZITAT -"});
}

// A reader that asks for no field results gets the same text, the other
// events in their places, and no event of a field.
TEST(TextSource, FieldResultsLeftOutKeepTheTextAndTheOtherEvents) {
  const std::string bytes =
      build_word(
          parse_word_spec(
              "main A{FN}{FIELD} HYPERLINK \"http://a.example/\" {SEP}link{/FIELD} "
              "{FIELD} TOC {SEP}{FIELD} PAGEREF x {SEP}1{/FIELD}{PAR}{FIELD} broken{PAR}"
              "{FIELD} PAGE {SEP}2{/FIELD}{CELL}{FIELD} HYPERLINK x {SEP}c{/FIELD}{CELL}{ROW}\n"
              "footnotes {FN}Note {FIELD} PAGE {SEP}3{/FIELD}{PAR}\nfield-types 88 13 37 1 33 "
              "88 33\n"))
          .bytes;
  auto read = [&](bool omit) {
    std::string text;
    vellum_status status{};
    vellum::byte_source source;
    vellum::text_source *s = open_source(source, bytes, status);
    if (!s) return text;
    if (omit) vellum::text_source_omit_field_results(*s);
    unsigned char buffer[64];
    while (std::size_t n = vellum::text_source_fill(*s, buffer, sizeof buffer)) {
      for (std::size_t i = 0; i < n; ++i) {
        if (buffer[i] != vellum::INFO_MARK) {
          text += static_cast<char>(buffer[i]);
          continue;
        }
        vellum::source_event *e = vellum::text_source_next_event(*s);
        const bool field =
            e->kind == vellum::EVENT_FIELD_RESULT || e->kind == vellum::EVENT_FIELD_END;
        text += field ? "<field " + std::to_string(e->kind) + ">"
                      : "<event " + std::to_string(e->kind) + ">";
      }
    }
    vellum::text_source_destroy(s);
    return text;
  };
  const std::string all = read(false), omitted = read(true);
  ASSERT_NE(all.find("<field"), std::string::npos);
  EXPECT_EQ(omitted.find("<field"), std::string::npos) << omitted;
  std::string without = all;
  for (std::size_t at; (at = without.find("<field")) != std::string::npos;)
    without.erase(at, without.find('>', at) - at + 1);
  EXPECT_EQ(omitted, without);
  EXPECT_NE(omitted.find("<event"), std::string::npos);
}
