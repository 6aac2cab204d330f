// The inputs that fuzz runs found, each run through the whole pipeline as the
// fuzz target runs it: from a positionable in-memory file, from one that
// cannot be positioned, and behind padding that moves the reader's buffer
// boundary into the input. Under the sanitizers this also proves each of them
// free of memory errors and leaks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pipeline_run.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> regression_inputs() {
  std::vector<fs::path> inputs;
  for (const auto &entry : fs::directory_iterator(VELLUM_REGRESSIONS_DIR)) {
    if (entry.is_regular_file() && entry.path().extension() != ".md")
      inputs.push_back(entry.path());
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

TEST(FuzzRegressions, EveryInputRunsToTheEndAlike) {
  std::vector<fs::path> inputs = regression_inputs();
  ASSERT_FALSE(inputs.empty()) << "no inputs in " << VELLUM_REGRESSIONS_DIR;
  const std::string opening = "<DOCUMENT>Converted by vellum";
  const std::string closing = "</DOCUMENT>End of vellum output";
  for (const fs::path &path : inputs) {
    SCOPED_TRACE(path.filename().string());
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    using vellum_fuzz::stream_kind;
    vellum_fuzz::pipeline_result direct =
        vellum_fuzz::run_pipeline(data, bytes.size(), stream_kind::seekable);
    vellum_fuzz::pipeline_result buffered =
        vellum_fuzz::run_pipeline(data, bytes.size(), stream_kind::unseekable);
    vellum_fuzz::pipeline_result shifted = vellum_fuzz::run_pipeline(
        data, bytes.size(), stream_kind::seekable, vellum_fuzz::refill_padding(bytes.size()));
    EXPECT_EQ(direct.tags.compare(0, opening.size(), opening), 0);
    ASSERT_GE(direct.tags.size(), closing.size());
    EXPECT_EQ(direct.tags.compare(direct.tags.size() - closing.size(), closing.size(), closing), 0);
    EXPECT_EQ(direct.tags, buffered.tags);
    EXPECT_EQ(direct.tags, shifted.tags);
    EXPECT_FALSE(direct.read_failed || buffered.read_failed || shifted.read_failed);
    EXPECT_EQ(direct.nesting_error, "");
    // The scan reads windows-1252 alone: the UTF-8 mode maps the same tags.
    vellum_fuzz::pipeline_result utf8 = vellum_fuzz::run_pipeline(
        data, bytes.size(), stream_kind::seekable, 0, VELLUM_SOURCE_SCAN, true);
    EXPECT_EQ(utf8.tags, vellum_fuzz::cp1252_tags_as_utf8(direct.tags));
  }
}

}  // namespace
