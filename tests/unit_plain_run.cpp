// The bulk path of the character reader: a run of plain bytes ends exactly at
// the first byte below 32, wherever it falls relative to the scan's blocks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "reader/char_reader.h"
#include "vellum/vellum.h"

namespace {

using namespace vellum;

TEST(PlainRun, EndsAtTheFirstControlByteAtEveryOffset) {
  reset_pushback_slot();
  for (unsigned char control : {0, 1, 7, 13, 19, 31}) {
    for (std::size_t offset = 0; offset < 200; ++offset) {
      // Plain bytes of every kind (32..255) in front of the control byte.
      std::string bytes;
      for (std::size_t i = 0; i < offset; ++i) bytes += static_cast<char>(32 + (i * 37) % 224);
      bytes += static_cast<char>(control);
      bytes += "tail";
      std::FILE *f = fmemopen(bytes.data(), bytes.size(), "r");
      ASSERT_NE(f, nullptr);
      doc_input in;
      doc_input_open(in, f);
      const char *run = nullptr;
      std::size_t n = read_plain_run(in, run);
      EXPECT_EQ(n, offset) << "control " << int(control) << " at " << offset;
      if (n > 0) {
        EXPECT_EQ(std::string(run, n), bytes.substr(0, offset));
      }
      EXPECT_EQ(read_plain_run(in, run), 0u);  // the control byte is not plain
      EXPECT_EQ(input_getc(in), control);
      std::fclose(f);
    }
  }
}

TEST(PlainRun, StopsAtTheEndOfTheInputAndWhileTheSlotIsFull) {
  reset_pushback_slot();
  std::string bytes(100, 'x');
  std::FILE *f = fmemopen(bytes.data(), bytes.size(), "r");
  ASSERT_NE(f, nullptr);
  doc_input in;
  doc_input_open(in, f);
  const char *run = nullptr;
  pushback_slot = 'y';
  EXPECT_EQ(read_plain_run(in, run), 0u);  // the slot's character comes first
  reset_pushback_slot();
  EXPECT_EQ(read_plain_run(in, run), 100u);
  EXPECT_EQ(read_plain_run(in, run), 0u);
  EXPECT_EQ(input_getc(in), EOF);
  std::fclose(f);
}

}  // namespace
