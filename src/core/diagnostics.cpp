#include "core/diagnostics.h"

#include <cstdio>

namespace vellum {

void report(const diagnostic_sink *sink, vellum_diagnostic_kind kind,
            const char *message) noexcept {
  if (sink && sink->callback) {
    sink->callback(sink->context, kind, message);
  } else {
    std::fputs(message, stderr);
  }
}

void report_number(const diagnostic_sink *sink, vellum_diagnostic_kind kind, const char *format,
                   long first, long second) noexcept {
  char message[128];
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
  std::snprintf(message, sizeof message, format, first, second);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
  report(sink, kind, message);
}

}  // namespace vellum
