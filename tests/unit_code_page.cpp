// The code page of a document's 8-bit text, as the stream reports it and as
// the UTF-8 mode decodes it: windows-1252 except in Word 6/95 documents that
// say otherwise, in their FIB (Macintosh) or their font table, or, without a
// font table, in their language id. On builder documents and on the corpus
// files it concerns.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "document_reading.h"
#include "vellum/vellum.h"
#include "word_file.h"

namespace {

// The stream's status and its text (every PARAGRAPH start's text, joined)
// for a document in memory.
struct read_result {
  vellum_status status{};
  std::string text;
};

read_result read_document(const std::string &bytes, bool utf8) {
  vellum_options options;
  vellum::options_init(&options);
  options.utf8 = utf8 ? 1 : 0;
  read_result r;
  r.status =
      vellum_test::read_document(bytes, &options, vellum_test::opened_as::temporary_file,
                                 [&](const vellum::token &t) {
                                   if (t.type == vellum::PARAGRAPH && t.end == 0 && t.data.text)
                                     r.text += t.data.text;
                                 })
          .status;
  return r;
}

TEST(CodePage, Word6DocumentsNameTheirsInTheFibOrTheFontTableElseByLanguage) {
  struct page_case {
    const char *spec;
    int code_page;
    const char *utf8_text;
  } cases[] = {
      {"format word6\ncode-page 1251\nfont-charsets 0 2 204\nmain Жизнь{PAR}", 1251, "Жизнь"},
      {"format word6\ncode-page 1250\nfont-charsets 0 238\nmain před{PAR}", 1250, "před"},
      {"format word6\ncode-page 1253\nfont-charsets 161\nmain Αβγ{PAR}", 1253, "Αβγ"},
      // The first single-byte character set decides; double-byte ones are
      // passed over, ANSI, symbol and Macintosh fonts say nothing.
      {"format word6\ncode-page 1251\nfont-charsets 0 2 77 128 204 238\nmain Да{PAR}", 1251, "Да"},
      {"format word6\nfont-charsets 136 129\nmain caf{xE9}{PAR}", 1252, "café"},
      // A font table of ANSI fonts outweighs a Russian language id: the id is
      // often the installation's.
      {"format word6\nfont-charsets 0 2 0\nlid 0x0419\nmain caf{xE9}{PAR}", 1252, "café"},
      // Without a font table the language id decides.
      {"format word6\ncode-page 1251\nlid 0x0419\nmain Жизнь{PAR}", 1251, "Жизнь"},
      {"format word6\ncode-page 1250\nlid 0x0405\nmain před{PAR}", 1250, "před"},
      {"format word6\nlid 0x0409\nmain caf{xE9}{PAR}", 1252, "café"},
      {"format word6\ncode-page 10000\nfib-chs 256\nfont-charsets 204\nmain l’été{PAR}", 10000,
       "l’été"},
      // A fast-saved Word 6 document reads its pieces in the same code page.
      {"format word6\ncode-page 1251\nfont-charsets 204\nfast-saved\npieces 2\nout-of-order\n"
       "main Жизнь{PAR}",
       1251, "Жизнь"},
      // Word 97-2003 and Word 1/2 text is windows-1252.
      {"format word97\nmain caf{xE9} {x81}{PAR}", 1252, "café \xC2\x81"},
      {"format word2\nmain caf{xE9}{PAR}", 1252, "café"},
  };
  for (const page_case &c : cases) {
    std::string bytes = vellum_tools::build_word(vellum_tools::parse_word_spec(c.spec)).bytes;
    read_result utf8 = read_document(bytes, true);
    EXPECT_EQ(utf8.status.source, VELLUM_SOURCE_STRUCTURE) << c.spec;
    EXPECT_EQ(utf8.status.code_page, c.code_page) << c.spec;
    EXPECT_EQ(utf8.text, c.utf8_text) << c.spec;
    // The 8-bit mode reports the same code page and hands out the bytes.
    EXPECT_EQ(read_document(bytes, false).status.code_page, c.code_page) << c.spec;
  }
}

TEST(CodePage, CorpusWord6Files) {
  const std::filesystem::path corpus = VELLUM_CORPUS_FOR_UNITS;
  if (!std::filesystem::exists(corpus / "README.md")) GTEST_SKIP() << "no corpus at " << corpus;
  struct corpus_case {
    const char *file;
    int code_page;
    const char *excerpt;  // in the UTF-8 text
  } cases[] = {
      {"Bug49933.doc", 1251, "Компания Аскат М"},
      {"word95err.doc", 1251, "предлагает со склада в Москве"},
      {"Bug50955.doc", 1251, "ОПЕРАЦИЯ \"ХАОС\""},
      {"Bug60942b.doc", 1251, "Четыре балла и семь лет"},
      {"52117.doc", 1251, "Установка Microsoft Word 6.0"},
      {"Bug60936.doc", 1250, "4 skóre a před 7 lety"},
      {"TestInvertedClassID.doc", 10000, "BIOGRAPHIE de l’auteur"},
      {"Bug60942.doc", 1252, nullptr},  // French, ANSI fonts only
      {"Bug51944.doc", 1252, nullptr},  // Big5 fonts: a double-byte set is not taken
      {"Word6.doc", 1252, nullptr},     // Shift-JIS fonts, ASCII text
      {"TestMickey.doc", 1252, "\xE2\x80\x9C"},
  };
  for (const corpus_case &c : cases) {
    std::FILE *f = std::fopen((corpus / c.file).c_str(), "rb");
    ASSERT_NE(f, nullptr) << c.file;
    std::string bytes;
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    std::fclose(f);
    read_result r = read_document(bytes, true);
    EXPECT_EQ(r.status.format, VELLUM_FORMAT_WORD6) << c.file;
    EXPECT_EQ(r.status.code_page, c.code_page) << c.file;
    if (c.excerpt) {
      EXPECT_NE(r.text.find(c.excerpt), std::string::npos) << c.file;
    }
  }
}

}  // namespace
