// Command-line errors in the GNU form, shared by the programs' entry points:
// getopt_long finds them (with opterr set to 0) and these print them under the
// program's own name.
#ifndef VELLUM_CLI_OPTION_ERRORS_H
#define VELLUM_CLI_OPTION_ERRORS_H

#include <getopt.h>

#include <cstdio>
#include <cstring>

#include "vellum/vellum.h"

namespace vellum_cli {

// Long options without a letter take values from here on, so that an error
// about one of them can be told from an error about a letter.
inline constexpr int FIRST_LONG_OPTION = 256;

// The name of the long option whose value is value, or "".
inline const char *long_option_name(const option *options, int value) {
  for (const option *o = options; o->name; ++o) {
    if (o->val == value) return o->name;
  }
  return "";
}

// Points to the help; returns the status of a command-line error.
inline int help_hint(const char *program) {
  std::fprintf(stderr, "Try '%s --help' for more information.\n", program);
  return 1;
}

// The command-line word that getopt_long stopped at: optind has moved past a
// whole bad word, but not past a bad letter inside a group of short options.
inline const char *offending_word(int argc, char **argv, int optind_before) {
  int at = optind > optind_before ? optind - 1 : optind_before;
  return at < argc ? argv[at] : "";
}

// Reports the error that getopt_long returned (':' for a missing argument,
// '?' otherwise) about word, and returns the status for it. An option named in
// full is named as the program knows it, since it may have been abbreviated.
inline int option_error(const char *program, const option *options, int result, const char *word,
                        int optopt_value) {
  if (result == ':') {
    if (std::strncmp(word, "--", 2) == 0) {
      std::fprintf(stderr, "%s: option '--%s' requires an argument\n", program,
                   long_option_name(options, optopt_value));
    } else {
      std::fprintf(stderr, "%s: option requires an argument -- '%c'\n", program, optopt_value);
    }
  } else if (optopt_value >= FIRST_LONG_OPTION) {
    std::fprintf(stderr, "%s: option '--%s' doesn't allow an argument\n", program,
                 long_option_name(options, optopt_value));
  } else if (optopt_value != 0) {
    std::fprintf(stderr, "%s: invalid option -- '%c'\n", program, optopt_value);
  } else {
    std::fprintf(stderr, "%s: unrecognized option '%s'\n", program, word);
  }
  return help_hint(program);
}

// Sets the reading options that --scan, --main-text and --embedded ask for.
// --scan reads no structure, so with either of the others it is refused:
// false, after the message.
inline bool apply_reading_flags(const char *program, bool scan, bool main_text, bool embedded,
                                vellum_options &options) {
  if (scan && (main_text || embedded)) {
    std::fprintf(stderr,
                 "%s: --scan reads no structure; --main-text and --embedded need the default "
                 "source\n",
                 program);
    return false;
  }
  if (scan) options.source = VELLUM_SOURCE_SCAN;
  if (main_text) options.stories = VELLUM_STORIES_MAIN;
  if (embedded) options.embedded = 1;
  return true;
}

}  // namespace vellum_cli

#endif
