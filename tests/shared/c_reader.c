/* A converter in C: reads a document through the installed shared library and
 * prints every token as vellum-dump prints it, so that its output can be
 * compared with the dump's. Exit status 1 on any failure. Checks on the way
 * that the library it runs with is the one it was built for, and that a
 * callback receives nothing for a clean document. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vellum/vellum.h"

static const char *const LABELS[] = {
#define LABEL(name, code, label) label,
    VELLUM_TOKEN_TYPES(LABEL)
#undef LABEL
};

static int messages = 0;

static void count_message(void *context, vellum_diagnostic_kind kind, const char *message) {
  (void)context;
  (void)kind;
  fputs(message, stderr);
  ++messages;
}

static void print_token(const vellum_token *t) {
  const char *slash = t->end ? "/" : "";
  if (t->type == VELLUM_TOKEN_TABLE) {
    printf("<%sTABLE %d x %d>\n", slash, (int)t->aux, (int)t->data.number);
    return;
  }
  const char *text = t->data.text ? t->data.text : "";
  if (t->type == VELLUM_TOKEN_CODE) {
    if (text[0] == VELLUM_CODE_PAGE_BREAK) {
      printf("<%sCODE page break>\n", slash);
    } else if (text[0] == VELLUM_CODE_FOOTNOTE) {
      printf("<%sCODE footnote>\n", slash);
    } else {
      printf("<%sCODE unexpected value %d>\n", slash, (int)(signed char)text[0]);
    }
    return;
  }
  const char *label = t->type >= 0 && t->type < VELLUM_TOKEN_TYPE_COUNT ? LABELS[t->type] : "?";
  const char *line_end = "\n";
  if (t->type == VELLUM_TOKEN_DOCUMENT || t->type == VELLUM_TOKEN_FIELD ||
      t->type == VELLUM_TOKEN_SPEC) {
    line_end = "";
  } else if (t->type == VELLUM_TOKEN_PARAGRAPH) {
    line_end = "\n\n";
  }
  printf("<%s%s>%s%s", slash, label, text, line_end);
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fputs("usage: c_reader DOCUMENT\n", stderr);
    return 1;
  }
  if (vellum_version_number() != VELLUM_VERSION_NUMBER ||
      strcmp(vellum_version(), VELLUM_VERSION_STRING) != 0) {
    fprintf(stderr, "built for %s, runs with %s\n", VELLUM_VERSION_STRING, vellum_version());
    return 1;
  }
  FILE *f = fopen(argv[1], "r");
  if (!f) {
    fprintf(stderr, "%s not found\n", argv[1]);
    return 1;
  }
  vellum_options options;
  vellum_options_init(&options);
  options.diagnostic = count_message;
  const char *error = NULL;
  vellum_token_stream *s = vellum_token_stream_open(f, &options, &error);
  if (!s) {
    fputs(error, stderr);
    return 1;
  }
  vellum_token *t;
  while ((t = vellum_next_token(s)) != NULL) {
    print_token(t);
    vellum_token_release(t);
  }
  vellum_status status;
  vellum_token_stream_status(s, &status);
  vellum_token_stream_destroy(s);
  fclose(f);
  if (status.outcome != VELLUM_OUTCOME_COMPLETE || messages != 0) {
    fprintf(stderr, "outcome %d, %d messages\n", status.outcome, messages);
    return 1;
  }
  return fflush(stdout) == 0 ? 0 : 1;
}
