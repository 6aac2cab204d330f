#include "core/token.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vellum {

namespace {

token_record *record_of(const token *t) {
  return reinterpret_cast<token_record *>(const_cast<token *>(t));
}

// A new record from the allocator. When none can be allocated, the text that
// was to go into it is freed and the stream stops. Out of line, so that
// taking a kept record needs no frame of its own.
[[gnu::noinline]] token *allocate_token_record(char *text) {
  auto *r = static_cast<token_record *>(std::malloc(sizeof(token_record)));
  if (!r) {
    std::free(text);
    fatal_out_of_memory("token");
  }
  r->extra = nullptr;
  r->home = nullptr;
  return &r->base;
}

// A record from the pool or its supplier, else a new one.
[[gnu::always_inline]] inline token *new_token_record(token_pool *pool, char *text) {
  if (pool) {
    token_pool *from = pool->count > 0 ? pool : pool->supplier;
    if (from && from->count > 0) return from->records[--from->count];
  }
  return allocate_token_record(text);
}

// The allocator's part of new_text, out of line: too small a kept text (or
// null: none) is freed and a new block made.
[[gnu::noinline]] char *allocate_text(char *too_small, std::size_t need, std::size_t &capacity) {
  std::free(too_small);
  capacity = need;
  return static_cast<char *>(std::malloc(need));
}

// A block of at least need bytes for a text, its size in capacity: the last
// text kept by the pool (or its supplier) when it is large enough, else a new
// block of exactly need bytes (a kept text too small for it is freed, so that
// the kept blocks grow to the texts they serve). Null when memory ran out.
[[gnu::always_inline]] inline char *new_text(token_pool &pool, std::size_t need,
                                             std::size_t &capacity) {
  token_pool *from = pool.text_count > 0 ? &pool : pool.supplier;
  char *too_small = nullptr;
  if (from && from->text_count > 0) {
    token_pool::kept_text &k = from->texts[--from->text_count];
    if (k.capacity >= need) {
      capacity = k.capacity;
      return k.text;
    }
    too_small = k.text;
  }
  return allocate_text(too_small, need, capacity);
}

[[gnu::noinline]] void delete_extra(token_record *r) noexcept {
  delete r->extra;
  r->extra = nullptr;
}

// Gives an extra record its first values again, keeping the room of its
// strings and vectors for the next token's. Member by member, as a fresh
// record has them: building a fresh record and moving it in costs more than
// the token it serves. Every member of token_extra is named here.
void empty_extra(token_extra &e) noexcept {
  e.story = 0;
  e.heading = 0;
  e.note = -1;
  e.note_label.clear();
  e.has_note_label = false;
  e.list_level = -1;
  e.list_number = -1;
  e.list_format = -1;
  e.word_list = false;
  e.list_id = 0;
  e.list_kind = 0;
  e.list_label.clear();
  e.author.clear();
  e.initials.clear();
  e.has_author = false;
  e.header_section = -1;
  e.header_kind = -1;
  e.spans.clear();
  e.span_text.clear();
  e.view.clear();
}

// Most tokens have no extra record: the check stays inline.
inline void drop_extra(token *t) noexcept {
  token_record *r = record_of(t);
  if (r->extra) delete_extra(r);
}

token *fill_string_token(token *t, std::int32_t type, char *text, std::int32_t end,
                         std::size_t capacity = 0) {
  record_of(t)->capacity = text ? capacity : 0;
  t->dtype = DTYPE_STRING;
  t->type = type;
  t->data.text = text;
  t->aux = 0;
  t->end = end;
  return t;
}

token *fill_integer_token(token *t, std::int32_t type, std::int32_t data, std::int32_t aux,
                          std::int32_t end) {
  record_of(t)->capacity = 0;
  t->dtype = DTYPE_INTEGER;
  t->type = type;
  t->data.number = data;
  t->aux = aux;
  t->end = end;
  return t;
}

// A malloc'd copy of the length characters of text (no NUL among them), in
// a block from the pool when it has one, or null when memory ran out.
[[gnu::always_inline]] inline char *duplicate(token_pool &pool, const char *text,
                                              std::size_t length, std::size_t &capacity) {
  assert(!std::memchr(text, '\0', length));
  char *copy = new_text(pool, length + 1, capacity);
  if (copy) {
    std::memcpy(copy, text, length);
    copy[length] = '\0';
  }
  return copy;
}

// A node for q: one of its spare nodes when it has any, else a new one.
queue_node *new_node(token_queue &q, token *item, queue_node *next) {
  token_queue &keeper = q.spares_from ? *q.spares_from : q;
  queue_node *n = keeper.spare;
  if (n) {
    keeper.spare = n->next;
    --keeper.spare_count;
  } else {
    n = static_cast<queue_node *>(std::malloc(sizeof(queue_node)));
    if (!n) {
      token_release(item);  // the queue was to own it
      fatal_out_of_memory("queue node");
    }
  }
  n->item = item;
  n->next = next;
  return n;
}

void make_empty(token_queue &q) {
  q.head = nullptr;
  q.tail_link = &q.head;
  q.count = 0;
}

}  // namespace

token_extra *token_extra_of(const token *t) noexcept { return t ? record_of(t)->extra : nullptr; }

token_extra &token_extra_make(token_pool &pool, token *t) {
  token_record *r = record_of(t);
  if (!r->extra) {
    token_pool *from = pool.extra_count > 0 ? &pool : pool.supplier;
    if (from && from->extra_count > 0) {
      r->extra = from->extras[--from->extra_count];
      return *r->extra;
    }
  }
  return token_extra_make(t);
}

token_extra &token_extra_make(token *t) {
  token_record *r = record_of(t);
  if (!r->extra) {
    r->extra = new (std::nothrow) token_extra;
    if (!r->extra) fatal_out_of_memory("token");
  }
  return *r->extra;
}

void token_extra_copy(token *t, const token *from) {
  drop_extra(t);
  if (const token_extra *e = token_extra_of(from)) {
    record_of(t)->extra = new (std::nothrow) token_extra(*e);
    if (!record_of(t)->extra) fatal_out_of_memory("token");
    record_of(t)->extra->view.clear();  // its pointers are into from's texts
  }
}

std::size_t span_text_add(token_extra &e, std::string_view text) {
  const std::size_t at = e.span_text.size();
  e.span_text.append(text);
  e.span_text.push_back('\0');
  return at;
}

void token_extra_cut_front(token *t, std::size_t n) {
  token_extra *e = token_extra_of(t);
  if (!e || n == 0) return;
  std::erase_if(e->spans, [n](const token_span &s) { return s.start + s.length <= n && s.length; });
  for (token_span &s : e->spans) {
    std::size_t end = s.start + s.length;
    s.start = s.start > n ? s.start - n : 0;
    s.length = end > n ? end - n - s.start : 0;
  }
  e->view.clear();
}

void token_discard(token *t) noexcept {
  if (!t) return;
  if (token_pool *home = record_of(t)->home) {
    pool_release(*home, t);
    return;
  }
  if (t->dtype == DTYPE_STRING && t->data.text) std::free(t->data.text);
  drop_extra(t);
  std::free(t);
}

void token_set_home(token *t, token_pool *pool) noexcept { record_of(t)->home = pool; }

void token_set_text(token *t, char *text, std::size_t capacity) noexcept {
  t->data.text = text;
  record_of(t)->capacity = text ? capacity : 0;
}

token *make_owned_token(std::int32_t type, char *text, std::int32_t end) {
  return fill_string_token(new_token_record(nullptr, text), type, text, end);
}

token *make_string_token(std::int32_t type, const char *text, std::int32_t end) {
  return make_owned_token(type, text ? strdup(text) : nullptr, end);
}

token *make_integer_token(std::int32_t type, std::int32_t data, std::int32_t aux,
                          std::int32_t end) {
  return fill_integer_token(new_token_record(nullptr, nullptr), type, data, aux, end);
}

token_pool::~token_pool() {
  while (count > 0) std::free(records[--count]);
  while (text_count > 0) std::free(texts[--text_count].text);
  while (extra_count > 0) delete extras[--extra_count];
}

namespace {

// pool_release for a token with an extra record or a text of unknown size,
// one that the pool does not keep, or a full pool.
[[gnu::noinline]] void pool_release_slowly(token_pool &pool, token *t) noexcept {
  if (t->dtype == DTYPE_STRING && t->data.text) {
    // A text of unknown size is only ever shortened in place, so its block
    // holds at least the text as it is now.
    char *text = t->data.text;
    std::size_t capacity = record_of(t)->capacity;
    if (capacity == 0) capacity = std::strlen(text) + 1;
    if (pool.text_count < TOKEN_POOL_SIZE && capacity <= TOKEN_POOL_TEXT_LIMIT) {
      pool.texts[pool.text_count++] = {text, capacity};
    } else {
      std::free(text);
    }
  }
  token_record *r = record_of(t);
  if (r->extra && pool.extra_count < TOKEN_POOL_EXTRAS) {
    empty_extra(*r->extra);
    pool.extras[pool.extra_count++] = r->extra;
    r->extra = nullptr;
  } else {
    drop_extra(t);
  }
  r->home = nullptr;
  if (pool.count < TOKEN_POOL_SIZE) {
    pool.records[pool.count++] = t;
  } else {
    std::free(t);
  }
}

}  // namespace

void pool_release(token_pool &pool, token *t) noexcept {
  if (!t) return;
  // Most tokens have no extra record, and a text the pool made (its size
  // known) or none: kept here without a frame.
  token_record *r = record_of(t);
  char *text = t->dtype == DTYPE_STRING ? t->data.text : nullptr;
  if (r->extra || pool.count >= TOKEN_POOL_SIZE ||
      (text && (r->capacity == 0 || r->capacity > TOKEN_POOL_TEXT_LIMIT ||
                pool.text_count >= TOKEN_POOL_SIZE))) {
    pool_release_slowly(pool, t);
    return;
  }
  if (text) pool.texts[pool.text_count++] = {text, r->capacity};
  r->home = nullptr;
  pool.records[pool.count++] = t;
}

token *pool_hand_out(token_pool &pool, token *t) noexcept {
  if (!t || pool.count >= TOKEN_POOL_SIZE) return t;
  token_record *kept = record_of(t);
  auto *r = static_cast<token_record *>(std::malloc(sizeof(token_record)));
  if (!r) return t;
  *r = *kept;
  r->home = nullptr;
  kept->extra = nullptr;
  kept->home = nullptr;
  pool.records[pool.count++] = t;
  return &r->base;
}

// As for make_owned_token, the text is copied before the record is taken.
token *make_string_token(token_pool &pool, std::int32_t type, const char *text, std::int32_t end) {
  std::size_t capacity = 0;
  char *copy = text ? duplicate(pool, text, std::strlen(text), capacity) : nullptr;
  return fill_string_token(new_token_record(&pool, copy), type, copy, end, capacity);
}

token *make_string_token(token_pool &pool, std::int32_t type, const char *text, std::size_t length,
                         std::int32_t end) {
  std::size_t capacity = 0;
  char *copy = duplicate(pool, text, length, capacity);
  return fill_string_token(new_token_record(&pool, copy), type, copy, end, capacity);
}

token *make_integer_token(token_pool &pool, std::int32_t type, std::int32_t data, std::int32_t aux,
                          std::int32_t end) {
  return fill_integer_token(new_token_record(&pool, nullptr), type, data, aux, end);
}

token_queue::~token_queue() { queue_destroy(*this); }

token_queue *new_queue(token_queue *spares_from) {
  auto *q = new (std::nothrow) token_queue(spares_from);
  if (!q) fatal_out_of_memory("token queue");
  return q;
}

void queue_append_new_node(token_queue &q, token *t) {
  queue_node *n = new_node(q, t, nullptr);
  *q.tail_link = n;
  q.tail_link = &n->next;
  ++q.count;
}

void queue_push_front(token_queue &q, token *t) {
  queue_node *n = new_node(q, t, q.head);
  q.head = n;
  if (!n->next) q.tail_link = &n->next;
  ++q.count;
}

void queue_free_node(queue_node *n) noexcept { std::free(n); }

void queue_append_all(token_queue &q, token_queue *other) {
  if (!other || other->count == 0) return;
  *q.tail_link = other->head;
  q.tail_link = other->tail_link;
  q.count += other->count;
  make_empty(*other);
}

void queue_prepend_all(token_queue &q, token_queue *other) {
  if (!other || other->count == 0) return;
  *other->tail_link = q.head;
  q.head = other->head;
  if (!*other->tail_link) q.tail_link = other->tail_link;
  q.count += other->count;
  make_empty(*other);
}

void queue_reverse(token_queue &q) {
  if (q.count == 0) return;
  queue_node *first = q.head;
  queue_node *prev = nullptr;
  for (queue_node *n = q.head; n;) {
    queue_node *next = n->next;
    n->next = prev;
    prev = n;
    n = next;
  }
  q.head = prev;
  q.tail_link = &first->next;
}

void queue_destroy(token_queue &q) {
  for (queue_node *n = q.head; n;) {
    queue_node *next = n->next;
    token_release(n->item);
    std::free(n);
    n = next;
  }
  for (queue_node *n = q.spare; n;) {
    queue_node *next = n->next;
    std::free(n);
    n = next;
  }
  q.spare = nullptr;
  q.spare_count = 0;
  make_empty(q);
}

bool queue_holds(const token_queue &q, const token *t, std::size_t limit) noexcept {
  for (const queue_node *n = q.head; n && limit > 0; n = n->next, --limit) {
    if (n->item == t) return true;
  }
  return false;
}

namespace {

// The members of vellum_info that a record of size bytes holds.
template <typename T>
void put(vellum_info *info, T vellum_info::*member, T value) {
  const auto *base = reinterpret_cast<const char *>(info);
  const auto *end = reinterpret_cast<const char *>(&(info->*member) + 1);
  if (static_cast<std::size_t>(end - base) <= info->size) info->*member = value;
}

std::int32_t list_kind_of(const token *t) {
  if (t->type != LIST || t->dtype != DTYPE_STRING || !t->data.text) return -1;
  for (std::int32_t kind : {VELLUM_LIST_ITEMIZE, VELLUM_LIST_ENUMERATE, VELLUM_LIST_ALPHA}) {
    if (std::strcmp(t->data.text, vellum_list_kind_name(kind)) == 0) return kind;
  }
  return -1;
}

const char *c_str_or_null(const std::string &s, bool present) {
  return present ? s.c_str() : nullptr;
}

const char *span_text_at(const token_extra &e, std::size_t at) {
  return at == token_span::NO_TEXT ? nullptr : e.span_text.c_str() + at;
}

}  // namespace

bool token_info(const token *t, vellum_info *info) {
  if (!info) return false;
  put(info, &vellum_info::story, std::int32_t{0});
  put(info, &vellum_info::list_kind, std::int32_t{-1});
  put(info, &vellum_info::span_count, std::size_t{0});
  put(info, &vellum_info::spans, static_cast<const vellum_span *>(nullptr));
  put(info, &vellum_info::heading, std::int32_t{0});
  put(info, &vellum_info::note, std::int32_t{-1});
  put(info, &vellum_info::note_label, static_cast<const char *>(nullptr));
  put(info, &vellum_info::list_level, std::int32_t{-1});
  put(info, &vellum_info::list_number, std::int32_t{-1});
  put(info, &vellum_info::list_format, std::int32_t{-1});
  put(info, &vellum_info::author, static_cast<const char *>(nullptr));
  put(info, &vellum_info::initials, static_cast<const char *>(nullptr));
  put(info, &vellum_info::header_section, std::int32_t{-1});
  put(info, &vellum_info::header_kind, std::int32_t{-1});
  if (!t) return false;
  put(info, &vellum_info::list_kind, list_kind_of(t));
  token_extra *e = token_extra_of(t);
  if (!e) return true;
  put(info, &vellum_info::story, e->story);
  if (!e->spans.empty()) {
    if (e->view.size() != e->spans.size()) {
      e->view.clear();
      e->view.reserve(e->spans.size());
      for (const token_span &s : e->spans) {
        const char *name =
            s.name_at == token_span::NO_TEXT ? s.fixed_name : span_text_at(*e, s.name_at);
        e->view.push_back({s.kind, s.field_type, s.start, s.length, name,
                           span_text_at(*e, s.target_at), s.story, s.note,
                           span_text_at(*e, s.label_at)});
      }
    }
    put(info, &vellum_info::span_count, e->view.size());
    put(info, &vellum_info::spans, static_cast<const vellum_span *>(e->view.data()));
  }
  put(info, &vellum_info::heading, e->heading);
  put(info, &vellum_info::note, e->note);
  put(info, &vellum_info::note_label, c_str_or_null(e->note_label, e->has_note_label));
  put(info, &vellum_info::list_level, e->list_level);
  put(info, &vellum_info::list_number, e->list_number);
  put(info, &vellum_info::list_format, e->list_format);
  put(info, &vellum_info::author, c_str_or_null(e->author, e->has_author));
  put(info, &vellum_info::initials, c_str_or_null(e->initials, e->has_author));
  put(info, &vellum_info::header_section, e->header_section);
  put(info, &vellum_info::header_kind, e->header_kind);
  return true;
}

}  // namespace vellum
