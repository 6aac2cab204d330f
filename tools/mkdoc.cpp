// vellum-mkdoc [--no-header | --word] [-o FILE] [DESCRIPTION-FILE]
// Writes the document that a description stands for (see docbuild.h). The
// description is read from the file, or from standard input; a single line
// end at its very end is not part of it. With --word the input is the text
// form of a Word document (see word_file.h) and the output that document.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "docbuild.h"
#include "word_file.h"

int main(int argc, char **argv) {
  bool header = true;
  bool word = false;
  const char *output = nullptr;
  const char *input = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-header") == 0) {
      header = false;
    } else if (std::strcmp(argv[i], "--word") == 0) {
      word = true;
    } else if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      output = argv[++i];
    } else if (!input && argv[i][0] != '-') {
      input = argv[i];
    } else {
      std::cerr << "usage: vellum-mkdoc [--no-header | --word] [-o FILE] [DESCRIPTION-FILE]\n";
      return 2;
    }
  }
  std::string description;
  if (input) {
    std::ifstream in(input, std::ios::binary);
    if (!in) {
      std::cerr << "vellum-mkdoc: cannot read " << input << "\n";
      return 1;
    }
    description.assign(std::istreambuf_iterator<char>(in), {});
  } else {
    description.assign(std::istreambuf_iterator<char>(std::cin), {});
  }
  if (!description.empty() && description.back() == '\n') description.pop_back();
  std::string doc = vellum_tools::document_header();
  if (!header) doc.clear();
  std::string error;
  if (word) {
    try {
      doc = vellum_tools::build_word(vellum_tools::parse_word_spec(description)).bytes;
    } catch (const std::invalid_argument &e) {
      std::cerr << "vellum-mkdoc: " << e.what() << "\n";
      return 1;
    }
  } else if (!vellum_tools::expand_description(description, doc, error)) {
    std::cerr << "vellum-mkdoc: " << error << "\n";
    return 1;
  }
  std::FILE *out = output ? std::fopen(output, "wb") : stdout;
  if (!out || std::fwrite(doc.data(), 1, doc.size(), out) != doc.size() || std::fflush(out) != 0) {
    std::cerr << "vellum-mkdoc: cannot write " << (output ? output : "standard output") << "\n";
    return 1;
  }
  if (output) std::fclose(out);
  return 0;
}
