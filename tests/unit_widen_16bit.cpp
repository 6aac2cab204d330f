// The block conversions of the text sources: 16-bit text converted where no
// character needs handling of its own, and the search for control bytes.
// Both are checked against a character-by-character reference on buffers of
// exactly the given size, so that a read or write past them shows under ASan.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/charset.h"
#include "core/widen_16bit.h"

namespace {

using namespace vellum;

// What widen_16_plain must write: the characters up to the first that is not
// plain or whose form does not fit, by the library's own conversions.
std::string reference(const std::vector<char16_t> &units, bool utf8, std::size_t cap,
                      std::size_t &done) {
  std::string out;
  for (done = 0; done < units.size(); ++done) {
    char32_t c = units[done];
    bool plain = c >= 0x20 && c != 0x7F && !(c >= 0xD800 && c <= 0xDFFF) &&
                 (utf8 || (c < 0x80 || (c >= 0xA0 && c <= 0xFF)));
    if (!plain) break;
    char form[4];
    std::size_t length = 1;
    if (utf8) {
      length = utf8_encode(c, form);
    } else {
      EXPECT_EQ(unicode_to_cp1252(c), static_cast<int>(c));
      form[0] = static_cast<char>(c);
    }
    if (out.size() + length > cap) break;
    out.append(form, length);
  }
  return out;
}

std::string widen(const std::vector<char16_t> &units, bool utf8, std::size_t cap,
                  std::size_t &done) {
  auto in = std::make_unique<unsigned char[]>(2 * units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    in[2 * i] = static_cast<unsigned char>(units[i] & 0xFF);
    in[2 * i + 1] = static_cast<unsigned char>(units[i] >> 8);
  }
  auto out = std::make_unique<unsigned char[]>(cap);
  done = 12345;
  std::size_t n = widen_16_plain(in.get(), units.size(), utf8, out.get(), cap, &done);
  return std::string(reinterpret_cast<const char *>(out.get()), n);
}

// Runs of every length around the blocks of 8, 16 and 32, mostly ASCII or mostly
// one script, with characters at the edges of every range put in at every
// place, converted with the room they need, one byte less, and plenty.
TEST(Widen16Bit, MatchesTheCharacterByCharacterConversion) {
  const char16_t edges[] = {0x00,   0x09,   0x0D,   0x1F,   0x20,   0x7E,   0x7F,   0x80,   0x9F,
                            0xA0,   0xE9,   0xFF,   0x100,  0x43F,  0x7FF,  0x800,  0x2019, 0xD7FF,
                            0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFEFF, 0xFFFD, 0xFFFF};
  const char16_t bases[] = {u'a', 0xE9, 0x43F, 0x4E2D};
  std::mt19937 random(22);
  std::vector<std::vector<char16_t>> runs;
  for (std::size_t length = 0; length <= 72; ++length) {
    for (char16_t base : bases) {
      std::vector<char16_t> run(length);
      for (std::size_t i = 0; i < length; ++i) {
        run[i] = random() % 5 == 0 ? u' ' : static_cast<char16_t>(base + i % 20);
      }
      runs.push_back(run);
      for (std::size_t at = 0; at < length; ++at) {
        std::vector<char16_t> one = run;
        one[at] = edges[random() % std::size(edges)];
        runs.push_back(one);
      }
    }
  }
  for (int r = 0; r < 300; ++r) {
    std::vector<char16_t> run(random() % 200);
    for (char16_t &u : run) {
      u = random() % 4 ? static_cast<char16_t>(u'a' + random() % 26)
                       : edges[random() % std::size(edges)];
    }
    runs.push_back(run);
  }
  for (const std::vector<char16_t> &run : runs) {
    for (bool utf8 : {false, true}) {
      std::size_t want_done = 0;
      std::string all = reference(run, utf8, 4 * run.size(), want_done);
      for (std::size_t cap : {all.size(), all.size() ? all.size() - 1 : 0, 3 * run.size() + 16}) {
        std::size_t done = 0;
        std::string want = reference(run, utf8, cap, want_done);
        ASSERT_EQ(widen(run, utf8, cap, done), want) << "utf8 " << utf8 << " cap " << cap;
        ASSERT_EQ(done, want_done) << "utf8 " << utf8 << " cap " << cap;
      }
    }
  }
}

TEST(Widen16Bit, FindsTheFirstControlByte) {
  std::mt19937 random(7);
  for (std::size_t length = 0; length <= 100; ++length) {
    std::vector<unsigned char> text(length);
    for (unsigned char &b : text) b = static_cast<unsigned char>(0x20 + random() % 0xE0);
    std::vector<std::vector<unsigned char>> cases = {text};
    for (std::size_t at = 0; at < length; ++at) {
      for (unsigned char control : {0x00, 0x07, 0x1F}) {
        std::vector<unsigned char> one = text;
        one[at] = control;
        if (at + 1 < length) one[length - 1] = 0x0D;  // a later control changes nothing
        cases.push_back(one);
      }
    }
    for (const std::vector<unsigned char> &c : cases) {
      auto p = std::make_unique<unsigned char[]>(c.size());
      std::copy(c.begin(), c.end(), p.get());
      auto want = static_cast<std::size_t>(
          std::find_if(c.begin(), c.end(), [](unsigned char b) { return b < 0x20; }) - c.begin());
      ASSERT_EQ(find_control_8(p.get(), c.size()), want) << "length " << length;
    }
  }
}

}  // namespace
