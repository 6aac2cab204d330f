// The converter behind vellum_converter_open: the registry of formats, and a
// converter that writes one output of one or more documents in one format.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "blocks.h"
#include "core/diagnostics.h"
#include "formats.h"
#include "metadata_render.h"
#include "output.h"
#include "sequencer/token_stream.h"
#include "vellum/vellum.h"

namespace vellum::convert {
namespace {

constexpr format_entry FORMATS[] = {
    {"text", make_text_writer, banner_rule::LINE,
     "plain text: blocks apart by empty lines, tables as tab-separated rows, indented list "
     "items"},
    {"markdown", make_markdown_writer, banner_rule::LINE,
     "CommonMark with pipe tables; numbered lists keep their numbers"},
    {"html", make_html_writer, banner_rule::WRITER,
     "one HTML5 document; several documents as one section each"},
    {"jsonl", make_jsonl_writer, banner_rule::WRITER,
     "one JSON object per token, on a line of its own, naming the file"},
    {"json", make_json_writer, banner_rule::WRITER,
     "one JSON object per document, on a line of its own: status, metadata, warnings and "
     "content"},
};

}  // namespace

std::span<const format_entry> formats() { return FORMATS; }

const format_entry *find_format(std::string_view name) {
  for (const format_entry &f : FORMATS) {
    if (name == f.name) return &f;
  }
  return nullptr;
}

namespace {

// Whether a stream's texts are UTF-8.
bool utf8_texts(vellum_token_stream *stream) {
  return reinterpret_cast<const vellum::token_stream *>(stream)->options.utf8 != 0;
}

int append_to_string(void *context, const char *bytes, std::size_t n) {
  static_cast<std::string *>(context)->append(bytes, n);
  return 0;
}

// Hands the library's diagnostics about a document to its writer as well as
// to the sink the stream was opened with, while the document is converted.
class diagnostic_tap {
 public:
  diagnostic_tap(vellum_token_stream *stream, format_writer &writer)
      : sink_(reinterpret_cast<vellum::token_stream *>(stream)->diagnostics),
        saved_(sink_),
        writer_(writer) {
    sink_.callback = forward;
    sink_.context = this;
  }
  diagnostic_tap(const diagnostic_tap &) = delete;
  diagnostic_tap &operator=(const diagnostic_tap &) = delete;
  ~diagnostic_tap() { sink_ = saved_; }

 private:
  static void forward(void *context, vellum_diagnostic_kind kind, const char *message) {
    auto *tap = static_cast<diagnostic_tap *>(context);
    try {
      std::string_view text = message ? message : "";
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
      tap->writer_.diagnostic(text);
    } catch (...) {
      // A message that cannot be kept is still reported below.
    }
    // Where the stream would have reported it without the tap.
    vellum::report(&tap->saved_, kind, message);
  }

  vellum::diagnostic_sink &sink_;
  vellum::diagnostic_sink saved_;
  format_writer &writer_;
};

// The metadata of a stream, into a record the caller keeps.
void read_metadata(const vellum_token_stream &stream, vellum_metadata &m) {
  m = vellum_metadata{};
  m.size = sizeof m;
  vellum_token_stream_metadata(&stream, &m);
}

}  // namespace

// One output in one format: the documents added one after another, each
// marked as the format's banner rule says when there are several.
class converter {
 public:
  converter(const format_entry &format, vellum_write_fn write, void *context,
            const vellum_convert_options &options)
      : format_(format),
        options_(options),
        out_(write, context),
        writer_(make_writer(out_)),
        blocks_(*writer_),
        documents_(std::max<std::size_t>(options.documents, 1)) {}

  int add(vellum_token_stream *stream, const char *name) {
    if (failed_) return failed_;
    try {
      add_document(stream, name ? name : "");
    } catch (...) {
      return fail(VELLUM_CONVERT_OUT_OF_MEMORY);
    }
    return status();
  }

  int add_failed(const char *name, const char *why) {
    if (failed_) return failed_;
    try {
      std::string clean_name;
      append_clean_utf8(clean_name, name ? name : "");
      begin_output(clean_name);
      writer_->failed_document(clean_name, why ? why : "");
    } catch (...) {
      return fail(VELLUM_CONVERT_OUT_OF_MEMORY);
    }
    return status();
  }

  // One document rendered apart (see vellum_converter_render).
  struct rendered {
    std::string name;   // clean UTF-8
    std::string start;  // the output's start, had this been the first document
    std::string bytes;  // what the document adds after its banner
    bool converted = false;
  };

  // Renders a document with a writer of its own, leaving the converter as
  // it is. Throws bad_alloc.
  std::unique_ptr<rendered> render(vellum_token_stream *stream, const char *name) const {
    auto r = std::make_unique<rendered>();
    append_clean_utf8(r->name, name ? name : "");
    output out(append_to_string, &r->bytes);
    std::unique_ptr<format_writer> writer = make_writer(out);
    // The tokens' records and texts go back here once their block is out; it
    // outlives the blocks that hold them, and stays on this thread.
    auto recycler = std::make_unique<token_pool>();
    block_builder blocks(*writer);
    // The writer learns about the whole output as the converter's did; what
    // it writes for the output's start belongs to the converter's output.
    if (stream) writer->begin_stream(*stream);
    writer->begin_output(documents_, r->name);
    out.flush();
    r->start.swap(r->bytes);
    if (stream) {
      r->converted = convert_document(*writer, blocks, *recycler, out, stream, r->name, [] {});
    }
    out.flush();
    return r;
  }

  int add_rendered(const rendered &r) {
    if (failed_) return failed_;
    try {
      if (!begun_) {
        // The start as the document's own writer made it (from its stream):
        // what this writer wrote for it is not handed over yet.
        begin_output(r.name);
        out_.drop_pending();
        out_.put(r.start);
      }
      if (r.converted) {
        banner(r.name);
        ++converted_;
      }
      out_.put(r.bytes);
    } catch (...) {
      return fail(VELLUM_CONVERT_OUT_OF_MEMORY);
    }
    return status();
  }

  int flush() {
    if (!failed_) out_.flush();
    return status();
  }

  int close() {
    if (failed_) return failed_;
    try {
      begin_output("");
      writer_->end_output();
    } catch (...) {
      return fail(VELLUM_CONVERT_OUT_OF_MEMORY);
    }
    out_.flush();
    return status();
  }

 private:
  std::unique_ptr<format_writer> make_writer(output &out) const {
    std::unique_ptr<format_writer> w = format_.make(out);
    w->set_options(options_);
    return w;
  }

  int status() {
    if (!failed_ && out_.failed()) failed_ = VELLUM_CONVERT_WRITE_FAILED;
    return failed_;
  }
  int fail(int why) {
    if (!failed_) failed_ = why;
    return failed_;
  }

  // The start of the output, before the first document.
  void begin_output(std::string_view first_name) {
    if (begun_) return;
    begun_ = true;
    writer_->begin_output(documents_, first_name);
  }

  // The line that names a document in an output of several.
  void banner(std::string_view clean_name) {
    if (format_.banner != banner_rule::LINE || documents_ <= 1) return;
    if (converted_ > 0) out_.put('\n');
    out_.put("==> ");
    out_.put(clean_name);
    out_.put(" <==\n\n");
  }

  void add_document(vellum_token_stream *stream, const char *name) {
    std::string clean_name;
    append_clean_utf8(clean_name, name);
    // The first document's stream comes before the output's start, which
    // may show what the stream tells (its title).
    if (stream) writer_->begin_stream(*stream);
    begin_output(clean_name);
    if (!stream) return;
    if (convert_document(*writer_, blocks_, *recycler_, out_, stream, clean_name,
                         [&] { banner(clean_name); })) {
      ++converted_;
    }
  }

  // Converts a document's tokens through writer into out; before_first
  // writes what stands in front of a document that gives tokens. Returns
  // whether it gave any. The tokens are read from the stream without being
  // handed out: their release gives their records and texts back to
  // recycler, which the stream makes the next ones from.
  template <typename Before>
  bool convert_document(format_writer &writer, block_builder &blocks, token_pool &recycler,
                        output &out, vellum_token_stream *stream, const std::string &clean_name,
                        Before before_first) const {
    diagnostic_tap tap(stream, writer);
    vellum::token_stream &source = *reinterpret_cast<vellum::token_stream *>(stream);
    if (!writer.shows_field_results()) stream_omit_field_results(source);
    // The first token tells whether there is anything to convert: an
    // encrypted document gives none.
    vellum_token *t = stream_next_recycled(source, recycler);
    if (!t) {
      writer.end_stream(clean_name, *stream, false);
      return false;
    }
    before_first();
    if (format_.name == std::string_view("markdown") && options_.front_matter) {
      vellum_metadata m;
      read_metadata(*stream, m);
      std::string block;
      append_front_matter(block, m);
      out.put(block);
    }
    // A document read by the byte pattern keeps its field codes' spaces as
    // they are: its field codes hold their results too.
    vellum_status status{};
    vellum_token_stream_status(stream, &status);
    blocks.join_spaces(status.source == VELLUM_SOURCE_STRUCTURE);
    writer.begin_document(clean_name, utf8_texts(stream));
    const bool tokens = writer.takes_tokens();
    for (; t && !out.failed(); t = stream_next_recycled(source, recycler)) {
      if (tokens) {
        struct release {
          vellum_token *t;
          ~release() { vellum_token_release(t); }
        } owned{t};
        writer.take_token(*t);
      } else {
        blocks.take(t);
      }
    }
    vellum_token_release(t);
    blocks.finish();
    writer.end_document();
    writer.end_stream(clean_name, *stream, true);
    return true;
  }

  const format_entry &format_;
  vellum_convert_options options_;
  output out_;
  std::unique_ptr<format_writer> writer_;
  // Where the tokens that blocks_ holds go back to: destroyed after it.
  std::unique_ptr<token_pool> recycler_ = std::make_unique<token_pool>();
  block_builder blocks_;
  std::size_t documents_;
  std::size_t converted_ = 0;  // documents that gave tokens
  bool begun_ = false;
  int failed_ = VELLUM_CONVERT_OK;
};

}  // namespace vellum::convert

namespace {

vellum::convert::converter *cpp(vellum_converter *c) {
  return reinterpret_cast<vellum::convert::converter *>(c);
}

int write_to_file(void *context, const char *bytes, size_t n) {
  return std::fwrite(bytes, 1, n, static_cast<std::FILE *>(context)) == n ? 0 : 1;
}

}  // namespace

extern "C" {

void vellum_convert_options_init(vellum_convert_options *options) {
  *options = vellum_convert_options{};
  options->size = sizeof *options;
}

vellum_converter *vellum_converter_open(const char *format, vellum_write_fn write, void *context,
                                        const vellum_convert_options *options, const char **error) {
  if (error) *error = nullptr;
  // Only the members the caller's record has are read.
  vellum_convert_options o;
  vellum_convert_options_init(&o);
  if (options) {
    std::memcpy(&o, options, std::min(options->size, sizeof o));
    o.size = sizeof o;
  }
  const vellum::convert::format_entry *f =
      format && write ? vellum::convert::find_format(format) : nullptr;
  if (!f) {
    if (error) *error = write ? "unknown format" : "no write function";
    return nullptr;
  }
  try {
    return reinterpret_cast<vellum_converter *>(
        new vellum::convert::converter(*f, write, context, o));
  } catch (...) {
    if (error) *error = "out of memory";
    return nullptr;
  }
}

// A null converter is one that could not be opened.
int vellum_converter_add(vellum_converter *converter, vellum_token_stream *stream,
                         const char *name) {
  return converter ? cpp(converter)->add(stream, name) : VELLUM_CONVERT_OUT_OF_MEMORY;
}

int vellum_converter_add_failed(vellum_converter *converter, const char *name, const char *status) {
  return converter ? cpp(converter)->add_failed(name, status) : VELLUM_CONVERT_OUT_OF_MEMORY;
}

struct vellum_rendered {
  std::unique_ptr<vellum::convert::converter::rendered> document;
};

vellum_rendered *vellum_converter_render(const vellum_converter *converter,
                                         vellum_token_stream *stream, const char *name,
                                         int *result) {
  if (result) *result = VELLUM_CONVERT_OUT_OF_MEMORY;
  if (!converter) return nullptr;
  try {
    auto *r = new vellum_rendered{
        reinterpret_cast<const vellum::convert::converter *>(converter)->render(stream, name)};
    if (result) *result = VELLUM_CONVERT_OK;
    return r;
  } catch (...) {
    return nullptr;
  }
}

int vellum_converter_add_rendered(vellum_converter *converter, vellum_rendered *rendered) {
  if (!rendered) return VELLUM_CONVERT_OUT_OF_MEMORY;
  int status =
      converter ? cpp(converter)->add_rendered(*rendered->document) : VELLUM_CONVERT_OUT_OF_MEMORY;
  delete rendered;
  return status;
}

void vellum_rendered_free(vellum_rendered *rendered) { delete rendered; }

int vellum_converter_flush(vellum_converter *converter) {
  return converter ? cpp(converter)->flush() : VELLUM_CONVERT_OUT_OF_MEMORY;
}

int vellum_converter_close(vellum_converter *converter) {
  if (!converter) return VELLUM_CONVERT_OK;
  int status = cpp(converter)->close();
  delete cpp(converter);
  return status;
}

int vellum_convert(vellum_token_stream *stream, const char *format, const char *name, FILE *out) {
  if (!format || !vellum::convert::find_format(format)) return VELLUM_CONVERT_UNKNOWN_FORMAT;
  if (!out) return VELLUM_CONVERT_WRITE_FAILED;
  vellum_converter *c = vellum_converter_open(format, write_to_file, out, nullptr, nullptr);
  if (!c) return VELLUM_CONVERT_OUT_OF_MEMORY;
  vellum_converter_add(c, stream, name);
  int status = vellum_converter_close(c);
  if (std::fflush(out) != 0 && status == VELLUM_CONVERT_OK) status = VELLUM_CONVERT_WRITE_FAILED;
  return status;
}

const char *vellum_convert_format_name(size_t index) {
  auto all = vellum::convert::formats();
  return index < all.size() ? all[index].name : nullptr;
}

const char *vellum_convert_format_help(size_t index) {
  auto all = vellum::convert::formats();
  return index < all.size() ? all[index].help : nullptr;
}

}  // extern "C"
