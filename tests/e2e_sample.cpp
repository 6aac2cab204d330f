// The sample document of the README: it is what its description builds, and
// its dump is pinned byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "docbuild.h"
#include "e2e_support.h"

namespace {

const std::string sample_dir = VELLUM_SAMPLE_DIR;

TEST(Sample, DocumentIsBuiltFromItsDescription) {
  std::string description = e2e::read_file(sample_dir + "/sample.desc");
  if (!description.empty() && description.back() == '\n') description.pop_back();
  EXPECT_EQ(vellum_tools::build_document(description), e2e::read_file(sample_dir + "/sample.doc"));
}

TEST(Sample, DumpIsPinned) {
  e2e::scratch_dir dir;
  e2e::run_result r = e2e::run_dump({sample_dir + "/sample.doc"}, nullptr, dir.path());
  EXPECT_EQ(r.out, e2e::read_file(sample_dir + "/sample.dump"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
