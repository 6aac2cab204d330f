// libFuzzer target: the whole pipeline (construction, every next_token, the
// dump's formatting of each token, release, destruction) over the fuzzer's
// bytes. Each input is read three times, and all three must give the same
// tags: from a positionable in-memory file, from one that cannot be
// positioned (read whole first), and from a positionable one behind neutral
// padding that puts the reader's first refill of its 64 KiB buffer in the
// middle of the input. The tokens must nest as vellum.h describes. In the
// UTF-8 mode the tags must be those of the 8-bit mode with every byte mapped
// from windows-1252: the scan reads nothing else.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "pipeline_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using vellum_fuzz::stream_kind;
  vellum_fuzz::pipeline_result direct =
      vellum_fuzz::run_pipeline(data, size, stream_kind::seekable);
  vellum_fuzz::pipeline_result buffered =
      vellum_fuzz::run_pipeline(data, size, stream_kind::unseekable);
  vellum_fuzz::pipeline_result shifted = vellum_fuzz::run_pipeline(
      data, size, stream_kind::seekable, vellum_fuzz::refill_padding(size));
  if (direct.tags != buffered.tags || direct.tags != shifted.tags || direct.read_failed ||
      buffered.read_failed || shifted.read_failed) {
    std::fprintf(stderr, "reads differ: %zu tokens direct, %zu read whole, %zu behind padding\n",
                 direct.tokens, buffered.tokens, shifted.tokens);
    std::abort();
  }
  if (!direct.nesting_error.empty()) {
    std::fprintf(stderr, "tokens do not nest: %s\n", direct.nesting_error.c_str());
    std::abort();
  }
  vellum_fuzz::pipeline_result utf8 =
      vellum_fuzz::run_pipeline(data, size, stream_kind::seekable, 0, VELLUM_SOURCE_SCAN, true);
  if (utf8.tags != vellum_fuzz::cp1252_tags_as_utf8(direct.tags)) {
    std::fprintf(stderr, "the UTF-8 tags are not the 8-bit tags mapped from windows-1252\n");
    std::abort();
  }
  return 0;
}
