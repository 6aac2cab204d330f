// libFuzzer target: the whole pipeline (construction, every next_token, the
// dump's formatting of each token, release, destruction) over the fuzzer's
// bytes. Each input is read three times, and all three must give the same
// tags: from a positionable in-memory file, from one that cannot be
// positioned (read whole first), and from a positionable one behind neutral
// padding that puts the reader's first refill of its 64 KiB buffer in the
// middle of the input. The tokens must nest as vellum.h describes.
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
  return 0;
}
