// The story tables (notes, comments, headers and footers, text boxes) of
// documents made by the builder and of real ones, the numbers Word shows for
// note marks, and damaged tables, which leave their story whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/number_format.h"
#include "source/story_tables_internal.h"
#include "vellum/vellum.h"
#include "word_file.h"

using namespace vellum;

namespace {

const std::filesystem::path CORPUS = VELLUM_CORPUS_FOR_UNITS;

// Reads a whole corpus document as raw bytes. A file that cannot be opened gives an empty string
// rather than a failure here, so CorpusDocuments asserts that the bytes are not empty before it
// parses them.
std::string corpus_file(const char *name) {
  std::string bytes;
  std::FILE *f = std::fopen((CORPUS / name).c_str(), "rb");
  if (!f) return bytes;
  char buf[65536];
  // A short read still adds just the n bytes it got; the loop ends at the first read that returns
  // 0.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
  std::fclose(f);
  return bytes;
}

std::u16string formatted(std::uint32_t n, unsigned format) {
  std::u16string out;
  format_number(n, format, out);
  return out;
}

// Parses the bytes of a Word file into its story tables. The read has to succeed even for the
// documents with spoiled tables, since damage is told by each table's own flag and not by the
// return value. The check is an EXPECT because gtest's ASSERT macros cannot be used in a function
// that returns a value.
story_tables tables_of(const std::string &bytes) {
  story_tables t;
  EXPECT_TRUE(read_document_story_tables(reinterpret_cast<const unsigned char *>(bytes.data()),
                                         bytes.size(), t));
  return t;
}

// Builds a Word file from a textual spec and reads it back. Tests append directives to a shared
// spec to change one detail of the document.
story_tables tables_of_spec(const std::string &spec) {
  return tables_of(vellum_tools::build_word(vellum_tools::parse_word_spec(spec)).bytes);
}

// Joins the labels of a table in note order, each followed by a space, with "-" standing for a
// custom mark. Three notes whose second has its own mark give "1 - 2 ", and an empty table gives
// an empty string, so one comparison checks count, order and numbering together.
std::u16string labels(const note_table &t) {
  std::u16string out;
  for (const note_entry &n : t.notes) out += (n.automatic ? n.label : u"-") + u" ";
  return out;
}

TEST(NumberFormat, WordsFormats) {
  // Letters repeat once more for every 26 numbers: 28 is letter (28-1)%26 = 1, b, shown
  // (28-1)/26+1 = 2 times. 780 gives z 30 times, and 781 would need 31, so it falls back to
  // decimal. The Chicago marks cycle through four signs in the same way: 6 is the second sign,
  // shown twice.
  struct {
    std::uint32_t n;
    unsigned format;
    const char16_t *shown;
  } cases[] = {
      {7, NUMBER_DECIMAL, u"7"},
      {1990, NUMBER_UPPER_ROMAN, u"MCMXC"},
      {3999, NUMBER_LOWER_ROMAN, u"mmmcmxcix"},
      {4, NUMBER_LOWER_ROMAN, u"iv"},
      {4000, NUMBER_LOWER_ROMAN, u"4000"},  // beyond roman numerals
      {0, NUMBER_UPPER_ROMAN, u"0"},
      {1, NUMBER_UPPER_LETTER, u"A"},
      {26, NUMBER_LOWER_LETTER, u"z"},
      {28, NUMBER_LOWER_LETTER, u"bb"},  // the letter repeats, it does not carry
      {780, NUMBER_LOWER_LETTER, u"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"},  // 30 repetitions
      {781, NUMBER_LOWER_LETTER, u"781"},
      {0, NUMBER_LOWER_LETTER, u"0"},
      {1, NUMBER_CHICAGO, u"*"},
      {3, NUMBER_CHICAGO, u"\u2021"},
      {6, NUMBER_CHICAGO, u"\u2020\u2020"},
      {11, NUMBER_ORDINAL, u"11th"},
      {22, NUMBER_ORDINAL, u"22nd"},
      {103, NUMBER_ORDINAL, u"103rd"},
      {255, NUMBER_HEX, u"FF"},
      {7, NUMBER_DECIMAL_ZERO, u"07"},
      {123, NUMBER_DECIMAL_ZERO, u"123"},
      {4294967295u, NUMBER_DECIMAL, u"4294967295"},
      {12, 6, u"12"},  // spelled-out numbers show in decimal
      {5, NUMBER_NONE, u""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(formatted(c.n, c.format), std::u16string(c.shown)) << c.n << " in " << c.format;
  }
}

// Main text: "A{FN}b{FN}c{FN}d{FN}e{x05}." with marks at 1, 3, 5, 7 and a
// comment at 9.
constexpr const char *NOTES = R"(main A{FN}b{FN}c*d{FN}e{x05}.{PAR}
footnotes {FN} one{PAR}* custom{PAR}{FN} three{PAR}{PAR}
endnotes {FN} end{PAR}{PAR}
annotations {x05}Looks good.{PAR}{PAR}
footnote 1
footnote 5 custom
footnote 7
endnote 3
comment 9 1 JD
comment-author Ann Other
comment-author Jane Doe
)";

// The footnote story puts its first note at 0 to 6, the custom one at 6 to 15 ("* custom" is 8
// characters and its paragraph mark the ninth) and the third at 15 to 23. Ends are exclusive, and
// the last paragraph mark of the story, at 23, lies outside every note.
TEST(StoryTables, NotesWithAutomaticAndCustomMarks) {
  story_tables t = tables_of_spec(NOTES);
  ASSERT_EQ(t.footnotes.notes.size(), 3u);
  EXPECT_FALSE(t.footnotes.damaged);
  const note_entry &custom = t.footnotes.notes[1];
  EXPECT_EQ(custom.reference, 5u);
  EXPECT_FALSE(custom.automatic);
  EXPECT_EQ(custom.text.start, 6u);
  EXPECT_EQ(custom.text.end, 15u);
  // The custom mark takes no number: the third note is the second one numbered.
  EXPECT_EQ(labels(t.footnotes), u"1 - 2 ");
  EXPECT_EQ(t.footnotes.notes[2].text.end, 23u);  // the story's closing mark is no note's
  ASSERT_EQ(t.endnotes.notes.size(), 1u);
  EXPECT_EQ(t.endnotes.notes[0].reference, 3u);
  EXPECT_EQ(labels(t.endnotes), u"i ");

  // Lookup by reference takes a position in the main text and returns an index into the notes, or
  // -1. It needs the exact position of a mark in this table.
  EXPECT_EQ(note_at_reference(t.footnotes, 7), 2);
  EXPECT_EQ(note_at_reference(t.footnotes, 3), -1);  // an endnote's mark
  // Lookup by holding takes a position in the footnote story instead. Position 7 falls in the
  // range 6 to 15 and so gives index 1, while 22 is the last position of the third note.
  EXPECT_EQ(note_holding(t.footnotes, 0), 0);
  EXPECT_EQ(note_holding(t.footnotes, 7), 1);
  EXPECT_EQ(note_holding(t.footnotes, 22), 2);
  EXPECT_EQ(note_holding(t.footnotes, 23), -1);
}

// The comment's text covers the reference character, the 11 characters of "Looks good." and a
// paragraph mark, 13 in all.
TEST(StoryTables, CommentsWithAuthors) {
  story_tables t = tables_of_spec(NOTES);
  ASSERT_EQ(t.comments.comments.size(), 1u);
  const comment_entry &c = t.comments.comments[0];
  EXPECT_EQ(c.reference, 9u);
  EXPECT_EQ(c.text.start, 0u);
  EXPECT_EQ(c.text.end, 13u);
  ASSERT_NE(comment_author(t.comments, c), nullptr);
  // The author index in the spec is 1 and counts from 0, so it picks the second comment-author
  // line.
  EXPECT_EQ(*comment_author(t.comments, c), u"Jane Doe");
  EXPECT_EQ(c.initials, u"JD");
  EXPECT_EQ(comment_at_reference(t.comments, 9), 0);

  // An author index beyond the table names no one; the comment stays.
  story_tables beyond =
      tables_of_spec(std::string(NOTES) + "comment-text-cps 0 13 14\n" + "comment 10 7 XY\n");
  ASSERT_EQ(beyond.comments.comments.size(), 2u);
  // Index 7 points past a table of two authors. The lookup must answer with null instead of
  // reading beyond the table.
  EXPECT_EQ(comment_author(beyond.comments, beyond.comments.comments[1]), nullptr);
}

TEST(StoryTables, NoteNumbersFollowTheDocumentProperties) {
  // The directives give a number format, a start and, optionally, a restart rule. Format 4 with
  // start 3 labels the first footnote c; the custom mark uses up no number, so the next automatic
  // one is d. Format 9 with start 5 passes the fourth Chicago sign and shows the first one
  // doubled.
  struct {
    const char *directives;
    const char16_t *footnotes, *endnotes;
  } cases[] = {
      {"", u"1 - 2 ", u"i "},  // no DOP: Word's defaults
      {"note-format footnotes 4 3\nnote-format endnotes 9 5\n", u"c - d ", u"** "},
      {"note-format footnotes 1 1 1\n", u"I - II ", u"i "},  // a restart is not followed
      // A DOP without the full formats (Word 6/95's size) keeps the short ones.
      {"note-format footnotes 3 1\nnote-format endnotes 0 2\ndop-size 88\n", u"A - B ", u"2 "},
      {"note-format footnotes 0 0\n", u"1 - 2 ", u"i "},  // a start of 0 counts as 1
  };
  for (const auto &c : cases) {
    story_tables t = tables_of_spec(std::string(NOTES) + c.directives);
    EXPECT_EQ(labels(t.footnotes), std::u16string(c.footnotes)) << c.directives;
    EXPECT_EQ(labels(t.endnotes), std::u16string(c.endnotes)) << c.directives;
  }
  // The restart rule is still read and reported, though the labels above run on without it.
  EXPECT_EQ(tables_of_spec(std::string(NOTES) + "note-format footnotes 1 1 1\n")
                .footnote_numbering.restart,
            1u);
}

// The lengths come in groups of six. The first group holds the separators, and each later group is
// one section, in the order even header, odd header, even footer, odd footer, first header, first
// footer. A length of 0 makes no entry but keeps its slot, so the 6 in the last group is an odd
// header of section 1. Positions add up across groups: 2, then 2+7 = 9, then 9+6 = 15.
TEST(StoryTables, HeadersAndFootersOfTwoSections) {
  story_tables t = tables_of_spec(R"(main One{PAR}Two{PAR}
headers {x03}{PAR}Even 1{PAR}Odd 1{PAR}Foot 1{PAR}First 1{PAR}Odd 2{PAR}Last 2{PAR}{PAR}
header-lengths 2 0 0 0 0 0  7 6 0 7 8 0  0 6 0 0 0 7
)");
  ASSERT_FALSE(t.headers.damaged);
  struct {
    std::uint64_t start, end;
    std::uint32_t section;
    header_kind kind;
  } expected[] = {
      {0, 2, 0, FOOTNOTE_SEPARATOR}, {2, 9, 0, HEADER_EVEN},    {9, 15, 0, HEADER_ODD},
      {15, 22, 0, FOOTER_ODD},       {22, 30, 0, HEADER_FIRST}, {30, 36, 1, HEADER_ODD},
      {36, 43, 1, FOOTER_FIRST},
  };
  // The count is asserted first because the loop indexes the stories by the expected rows.
  ASSERT_EQ(t.headers.stories.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const header_entry &h = t.headers.stories[i];
    EXPECT_EQ(h.text.start, expected[i].start) << i;
    EXPECT_EQ(h.text.end, expected[i].end) << i;
    EXPECT_EQ(h.section, expected[i].section) << i;
    EXPECT_EQ(h.kind, expected[i].kind) << i;
  }
  EXPECT_TRUE(is_separator(t.headers.stories[0].kind));
  EXPECT_FALSE(is_separator(HEADER_EVEN));
  EXPECT_EQ(header_holding(t.headers, 31), 5);
  EXPECT_EQ(header_holding(t.headers, 43), -1);  // the story's closing mark
}

// Two boxes of 8 characters each, paragraph mark included, cover 0 to 8 and 8 to 16.
TEST(StoryTables, TextBoxes) {
  story_tables t = tables_of_spec(R"(main Body{PAR}
textboxes Box one{PAR}Box two{PAR}{PAR}
textbox-lengths 8 8
)");
  ASSERT_EQ(t.text_boxes.boxes.size(), 2u);
  EXPECT_EQ(t.text_boxes.boxes[1].start, 8u);
  EXPECT_EQ(t.text_boxes.boxes[1].end, 16u);  // the spare record's text is not a box
  EXPECT_EQ(text_box_holding(t.text_boxes, 16), -1);
  EXPECT_TRUE(t.header_text_boxes.boxes.empty());
}

// Each damage spoils its own table alone: the other stories keep theirs.
TEST(StoryTables, DamagedTablesLeaveTheirStoryWhole) {
  // Each row adds directives to a sound document. The main text is 12 characters long, so a mark
  // at 40 lies outside it; the endnote story has 6, so a text ending at 90 does too; and a
  // footnote at 2 listed after the one at 7 breaks the rising order.
  struct {
    const char *what;
    const char *directives;
    bool footnotes_damaged, endnotes_damaged, comments_damaged;
  } cases[] = {
      {"fewer texts than marks", "footnote-text-cps 0 7\n", true, false, false},
      {"texts that go backwards", "footnote-text-cps 0 7 3 25 26\n", true, false, false},
      {"a text beyond its story", "endnote-text-cps 0 90 91\n", false, true, false},
      {"marks out of order", "footnote 2\n", true, false, false},
      {"a mark beyond the main text", "endnote 40\nendnote-text-cps 0 6 7 8\n", false, true, false},
      {"a table beyond its stream", "pair-lcb 2 100000\n", true, false, false},
      {"a size that is no such table", "pair-lcb 4 33\n", false, false, true},
      {"a text table without marks", "pair-lcb 46 0\n", false, true, false},
  };
  for (const auto &c : cases) {
    story_tables t = tables_of_spec(std::string(NOTES) + c.directives);
    EXPECT_EQ(t.footnotes.damaged, c.footnotes_damaged) << c.what;
    // The sound spec has entries in all three tables, so a table is empty exactly when it is
    // damaged. One bad entry drops the whole table, not just itself.
    EXPECT_EQ(t.footnotes.notes.empty(), c.footnotes_damaged) << c.what;
    EXPECT_EQ(t.endnotes.damaged, c.endnotes_damaged) << c.what;
    EXPECT_EQ(t.endnotes.notes.empty(), c.endnotes_damaged) << c.what;
    EXPECT_EQ(t.comments.damaged, c.comments_damaged) << c.what;
    EXPECT_EQ(t.comments.comments.empty(), c.comments_damaged) << c.what;
  }
  // The headers story is 6 characters long, but the lengths reach 5+9 = 14. The first header, 0 to
  // 5, would fit on its own and is dropped all the same.
  story_tables headers = tables_of_spec(R"(main One{PAR}
headers Head{PAR}{PAR}
header-lengths 0 0 0 0 0 0  0 5 0 0 0 9
)");
  EXPECT_TRUE(headers.headers.damaged);  // a story beyond the headers story
  EXPECT_TRUE(headers.headers.stories.empty());
}

// Real documents, whose marks LibreOffice labels 1 and i.
// Every token of a note tells the note's story, the LIST and ITEM tokens that
// list recognition makes around the note's paragraphs too; the main text's
// tokens tell the main text.
TEST(StoryTables, EveryTokenOfANoteTellsItsStory) {
  // The note's second and third paragraphs are numbered so that list recognition wraps them in
  // LIST and ITEM tokens, which have no text of their own in the document to take a story from.
  const std::string bytes = vellum_tools::build_word(vellum_tools::parse_word_spec(
                                                         "main Text{FN} more{PAR}\n"
                                                         "footnotes {FN} Note{PAR}1. one{PAR}2. "
                                                         "two{PAR}After{PAR}\n"
                                                         "footnote 4"))
                                .bytes;
  const char *error = nullptr;
  vellum_token_stream *s =
      vellum_token_stream_open_memory(bytes.data(), bytes.size(), nullptr, &error);
  ASSERT_NE(s, nullptr) << error;
  std::string seen;  // each token's type and story
  int lists = 0;
  while (vellum_token *t = vellum_next_token(s)) {
    vellum_info info{};
    // The caller states the size of its struct before asking for the token's info.
    info.size = sizeof info;
    ASSERT_TRUE(vellum_token_info(s, t, &info));
    if (t->type == VELLUM_TOKEN_LIST || t->type == VELLUM_TOKEN_ITEM) {
      ++lists;
      EXPECT_EQ(info.story, VELLUM_STORY_FOOTNOTES) << "token " << t->type << " end " << t->end;
    }
    // Only opening tokens that carry text are compared; the pointer is checked before a string is
    // made from it.
    if (t->type == VELLUM_TOKEN_PARAGRAPH && t->end == 0 && t->data.text) {
      const std::string text = t->data.text;
      // The note mark splits the main paragraph into "Text" and " more". Any other paragraph text
      // has to come from the footnote.
      const int want =
          text.find("Text") == 0 || text == " more" ? VELLUM_STORY_MAIN : VELLUM_STORY_FOOTNOTES;
      EXPECT_EQ(info.story, want) << text;
    }
    vellum_token_release(t);
  }
  vellum_token_stream_destroy(s);
  // Guards against a pass without lists, in which the story check on LIST and ITEM tokens would
  // never run.
  EXPECT_EQ(lists, 6);  // the list's start and end, two items' starts and ends
}

TEST(StoryTables, CorpusDocuments) {
  // Without the corpus the test is skipped, not failed.
  if (!std::filesystem::exists(CORPUS / "README.md")) GTEST_SKIP() << "no corpus at " << CORPUS;
  struct {
    const char *file;
    const char16_t *footnotes, *endnotes;
    std::size_t comments, headers;
  } cases[] = {
      {"footnote.doc", u"1 ", u"i ", 1, 0},
      {"endingnote.doc", u"", u"i ", 0, 0},
      {"test-fields.doc", u"1 ", u"i ", 1, 6},
      {"parentinvguid.doc", u"1 2 3 4 5 ", u"", 0, 5},
  };
  for (const auto &c : cases) {
    std::string bytes = corpus_file(c.file);
    ASSERT_FALSE(bytes.empty()) << c.file;
    story_tables t = tables_of(bytes);
    EXPECT_EQ(labels(t.footnotes), std::u16string(c.footnotes)) << c.file;
    EXPECT_EQ(labels(t.endnotes), std::u16string(c.endnotes)) << c.file;
    EXPECT_EQ(t.comments.comments.size(), c.comments) << c.file;
    EXPECT_EQ(t.headers.stories.size(), c.headers) << c.file;
  }
}

TEST(StoryTables, CorpusCommentAuthorAndHeaderKinds) {
  if (!std::filesystem::exists(CORPUS / "README.md")) GTEST_SKIP() << "no corpus at " << CORPUS;
  story_tables t = tables_of(corpus_file("test-fields.doc"));
  ASSERT_EQ(t.comments.comments.size(), 1u);
  ASSERT_NE(comment_author(t.comments, t.comments.comments[0]), nullptr);
  EXPECT_EQ(*comment_author(t.comments, t.comments.comments[0]), u"Fridrich Strba");
  EXPECT_EQ(t.comments.comments[0].initials, u"FS");
  // Asserting six stories makes the indexes 4 and 5 below valid; the kinds of the first four are
  // not checked.
  ASSERT_EQ(t.headers.stories.size(), 6u);
  EXPECT_EQ(t.headers.stories[4].kind, HEADER_ODD);
  EXPECT_EQ(t.headers.stories[5].kind, FOOTER_ODD);
  EXPECT_EQ(t.text_boxes.boxes.size(), 1u);
  EXPECT_EQ(t.header_text_boxes.boxes.size(), 1u);
}

}  // namespace
