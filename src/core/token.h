// Tokens and the token queue that joins every stage of the sequencer.
// A token has one owner at a time: a queue, a slot, or the code that received
// it. token_release is the one way a token is discarded.
#ifndef VELLUM_CORE_TOKEN_H
#define VELLUM_CORE_TOKEN_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/diagnostics.h"
#include "vellum/vellum.h"

namespace vellum {

// What a token tells beyond its five fields (vellum_token_info): kept beside
// the record, allocated only for tokens that have something to tell.
//
// A span's texts (a field's kind when it is not a fixed one, a link's target,
// a note's label) are kept together in its extra record's span_text, each
// ending in a NUL, so that a span costs no allocation of its own: the span
// holds their offsets there (NO_TEXT: none).
struct token_span {
  static constexpr std::size_t NO_TEXT = static_cast<std::size_t>(-1);
  std::int32_t kind;
  std::int32_t field_type = 0;
  std::size_t start = 0;
  std::size_t length = 0;
  const char *fixed_name = "";  // the kind's name while name_at is NO_TEXT
  std::size_t name_at = NO_TEXT;
  std::size_t target_at = NO_TEXT;
  std::size_t label_at = NO_TEXT;
  std::int32_t story = -1;
  std::int32_t note = -1;
};

struct token_extra {
  std::int32_t story = 0;
  std::int32_t heading = 0;
  std::int32_t note = -1;
  std::string note_label;
  bool has_note_label = false;
  std::int32_t list_level = -1;
  std::int32_t list_number = -1;
  std::int32_t list_format = -1;
  // A paragraph of a Word list: its list, the list's kind and the item's
  // label, for the stage that makes the list's tokens.
  bool word_list = false;
  std::uint32_t list_id = 0;
  std::int32_t list_kind = 0;
  std::string list_label;
  std::string author, initials;
  bool has_author = false;
  std::int32_t header_section = -1;
  std::int32_t header_kind = -1;
  std::vector<token_span> spans;
  std::string span_text;  // the spans' texts, each followed by a NUL
  // The public form of spans, made when a caller first asks.
  std::vector<vellum_span> view;
};

struct token_pool;

// Every token the library makes is one of these: the public record first,
// so that a token pointer is a record pointer, then its extra record.
struct token_record {
  token base;
  token_extra *extra;
  // The size of the block that base.data.text lies in, when the library
  // allocated it for a pooled text (0: not known; the text may be shorter).
  std::size_t capacity;
  // The pool that releasing the token gives its record and text back to
  // (stream_next_recycled's tokens); null: the release frees them.
  token_pool *home;
};

// The extra record of a token, or null when it has none.
token_extra *token_extra_of(const token *t) noexcept;
// The extra record of a token, made when it has none (fatal when memory runs
// out); the second form takes a record that pool keeps when it has one.
token_extra &token_extra_make(token *t);
token_extra &token_extra_make(token_pool &pool, token *t);
// Replaces t's extra record by a copy of from's (null: none).
void token_extra_copy(token *t, const token *from);
// Keeps text (without NULs) among e's span texts and returns its offset
// there, for a span's name_at, target_at or label_at.
std::size_t span_text_add(token_extra &e, std::string_view text);
// Drops the first n bytes of t's text from its spans: spans before them go,
// the others move to the front.
void token_extra_cut_front(token *t, std::size_t n);

// token_release: frees a token's text, its extra record and the record, or
// gives the record and text back to the token's home pool.
void token_discard(token *t) noexcept;
// Marks a token as one whose release goes back to pool (null: freed).
void token_set_home(token *t, token_pool *pool) noexcept;
// Gives a string token a new malloc'd text in a block of capacity bytes (0:
// not known). A stage that replaces a token's text does it through here, so
// that the pool that may keep the block knows its size.
void token_set_text(token *t, char *text, std::size_t capacity) noexcept;

// Fills info for t (vellum_token_info); false for a null token or info.
bool token_info(const token *t, vellum_info *info);

// A string token whose text is a fresh duplicate of text (null stays null; a
// failed duplication leaves the token without text).
token *make_string_token(std::int32_t type, const char *text, std::int32_t end);
// A string token that takes over a malloc'd text.
token *make_owned_token(std::int32_t type, char *text, std::int32_t end);
// An integer token carrying two integers.
token *make_integer_token(std::int32_t type, std::int32_t data, std::int32_t aux, std::int32_t end);

// Records and texts of discarded tokens, kept for the tokens made next, so
// that a token that never leaves the library costs no trip to the
// allocator. The stages discard tokens into their stream's pool (an equation
// merge releases the fields it absorbs); the library's own readers (the
// converter, the dump) give back every token they read (stream_next_recycled),
// and the stream draws on their pool while it makes the tokens of their call.
// A kept text is a malloc'd block of at least its capacity bytes, so that a
// token made from it and handed out to a caller still owns a text that the
// caller may free. What the pool holds is freed when it is destroyed; past
// its size, discarding is plain release.
inline constexpr std::size_t TOKEN_POOL_SIZE = 2048;
// The most extra records a pool keeps: few tokens have one.
inline constexpr std::size_t TOKEN_POOL_EXTRAS = 256;
// The largest block a pool keeps for texts: a rare long text does not stay.
inline constexpr std::size_t TOKEN_POOL_TEXT_LIMIT = std::size_t{64} * 1024;
struct token_pool {
  struct kept_text {
    char *text;
    std::size_t capacity;  // bytes of the block, terminator included
  };
  token *records[TOKEN_POOL_SIZE];
  std::size_t count = 0;
  kept_text texts[TOKEN_POOL_SIZE];
  std::size_t text_count = 0;
  // Extra records, emptied, with the room their spans had.
  token_extra *extras[TOKEN_POOL_EXTRAS];
  std::size_t extra_count = 0;
  // The pool that records and texts are drawn from when this one has none
  // left (set by stream_next_recycled for the length of its call).
  token_pool *supplier = nullptr;

  token_pool() noexcept = default;
  token_pool(const token_pool &) = delete;
  token_pool &operator=(const token_pool &) = delete;
  ~token_pool();
};

// token_release for a token that a stage discards: the record and the text
// are kept in the pool while there is room, else freed.
void pool_release(token_pool &pool, token *t) noexcept;
// t as a token of its own for a caller to keep: a fresh record takes over
// what t holds (its text and extra record among it), and t's record stays in
// the pool for the tokens made next. A caller that releases each token
// before it asks for the next so frees the block the allocator hands out
// again at once. Where the pool is full or memory runs out, t itself.
token *pool_hand_out(token_pool &pool, token *t) noexcept;
// make_string_token and make_integer_token, taking the record from the pool
// when it has one. The second form is for a text of known length (no NUL among
// its length characters): the duplicate is made without measuring it again.
token *make_string_token(token_pool &pool, std::int32_t type, const char *text, std::int32_t end);
token *make_string_token(token_pool &pool, std::int32_t type, const char *text, std::size_t length,
                         std::int32_t end);
token *make_integer_token(token_pool &pool, std::int32_t type, std::int32_t data, std::int32_t aux,
                          std::int32_t end);

inline bool is_start(const token *t, std::int32_t type) { return t->type == type && t->end == 0; }

struct queue_node {
  token *item;
  queue_node *next;
};

// The most nodes that a queue keeps for reuse.
inline constexpr std::size_t QUEUE_SPARE_LIMIT = 1024;

// A FIFO of tokens. It owns the tokens of its nodes. Its tail_link points into
// the record itself while it is empty, so a queue lives where it was built.
struct token_queue {
  queue_node *head;
  queue_node **tail_link;  // the link that the next appended node is stored into
  std::size_t count;
  // Nodes that pops gave up, kept (up to QUEUE_SPARE_LIMIT) for the next
  // appends and pushes, so that the long-lived queues through which every
  // token passes rarely go back to the allocator. Not part of the contents:
  // splices leave them where they are; destruction frees them.
  queue_node *spare;
  std::size_t spare_count;
  // When set, the queue takes its nodes from this queue's spare nodes and
  // gives them back there instead of keeping spare nodes of its own: the
  // short-lived queues of a stream (a table's, the look-ahead's, a list's)
  // then reuse the nodes of its long-lived ones. Must outlive every pop and
  // append on this queue.
  token_queue *spares_from;

  token_queue() noexcept
      : head(nullptr),
        tail_link(&head),
        count(0),
        spare(nullptr),
        spare_count(0),
        spares_from(nullptr) {}
  explicit token_queue(token_queue *share_spares_of) noexcept : token_queue() {
    spares_from = share_spares_of;
  }
  token_queue(const token_queue &) = delete;
  token_queue &operator=(const token_queue &) = delete;
  ~token_queue();
};

// A new empty queue on the heap; the owner deletes it (which releases its
// tokens). It takes its nodes from spares_from's spare nodes when given.
token_queue *new_queue(token_queue *spares_from = nullptr);

// queue_append for a queue whose keeper has no spare node: a new node.
void queue_append_new_node(token_queue &q, token *t);
// Puts t behind q's tokens. Inline, as queue_pop: a node comes from the
// spares of q's keeper while it has any.
inline void queue_append(token_queue &q, token *t) {
  token_queue &keeper = q.spares_from ? *q.spares_from : q;
  queue_node *n = keeper.spare;
  if (!n) {
    queue_append_new_node(q, t);
    return;
  }
  keeper.spare = n->next;
  --keeper.spare_count;
  n->item = t;
  n->next = nullptr;
  *q.tail_link = n;
  q.tail_link = &n->next;
  ++q.count;
}
void queue_push_front(token_queue &q, token *t);
// Frees a node that no queue keeps.
void queue_free_node(queue_node *n) noexcept;
// The head token, handed to the caller; null when the queue is empty. Inline:
// every token passes through several queues. The node is kept as a spare
// while there is room.
inline token *queue_pop(token_queue &q) {
  if (q.count == 0) return nullptr;
  queue_node *n = q.head;
  q.head = n->next;
  if (q.count-- == 1) q.tail_link = &q.head;
  token *t = n->item;
  token_queue &keeper = q.spares_from ? *q.spares_from : q;
  if (keeper.spare_count < QUEUE_SPARE_LIMIT) {
    n->next = keeper.spare;
    keeper.spare = n;
    ++keeper.spare_count;
  } else {
    queue_free_node(n);
  }
  return t;
}
// Moves every token of other (may be null), in order, behind q's tokens.
void queue_append_all(token_queue &q, token_queue *other);
// Moves every token of other (may be null), in order, in front of q's tokens.
void queue_prepend_all(token_queue &q, token_queue *other);
void queue_reverse(token_queue &q);
// Releases every token and frees every node, spare ones included; q is left
// empty.
void queue_destroy(token_queue &q);

// Whether t is among the first limit tokens of q. For assertions of the
// push-back contracts: a token pushed back goes to the head of a queue, so a
// token that is still queued there sits near the head.
bool queue_holds(const token_queue &q, const token *t, std::size_t limit) noexcept;

}  // namespace vellum

#endif
