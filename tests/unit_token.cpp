// Tokens and the token queue: the queue's links and tail after every kind of
// splice and reversal, release of what a queue still holds, and the token's
// copy and diagnostic form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/token.h"
#include "core/token_internal.h"

namespace {

using namespace vellum;

token *tok(const char *text) { return make_string_token(PARAGRAPH, text, 0); }

// Walks the queue and checks its invariants: count, the last node's null link
// and the tail link (the queue's own head when it is empty).
void expect_queue(const token_queue &q, const std::vector<std::string> &want) {
  std::vector<std::string> got;
  const queue_node *last = nullptr;
  for (const queue_node *n = q.head; n && got.size() <= want.size(); n = n->next) {
    got.emplace_back(n->item->data.text ? n->item->data.text : "(null)");
    last = n;
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(q.count, want.size());
  if (want.empty()) {
    EXPECT_EQ(q.head, nullptr);
    EXPECT_EQ(static_cast<const void *>(q.tail_link), static_cast<const void *>(&q.head));
  } else {
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->next, nullptr);
    EXPECT_EQ(static_cast<const void *>(q.tail_link), static_cast<const void *>(&last->next));
  }
}

void append(token_queue &q, std::initializer_list<const char *> texts) {
  for (const char *t : texts) queue_append(q, tok(t));
}

void pop_and_release(token_queue &q, const char *want) {
  token *t = queue_pop(q);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->data.text, want);
  token_release(t);
}

TEST(TokenQueue, OperationsKeepHeadTailAndCount) {
  const struct {
    const char *name;
    void (*ops)(token_queue &q, token_queue &other);
    std::vector<std::string> q, other;
  } cases[] = {
      {"pop an empty queue, then append",
       [](token_queue &q, token_queue &) {
         EXPECT_EQ(queue_pop(q), nullptr);
         expect_queue(q, {});
         append(q, {"a"});
       },
       {"a"},
       {}},
      {"pop to empty, then append",
       [](token_queue &q, token_queue &) {
         append(q, {"a", "b"});
         pop_and_release(q, "a");
         pop_and_release(q, "b");
         append(q, {"c"});
       },
       {"c"},
       {}},
      {"push_front into empty, then append",
       [](token_queue &q, token_queue &) {
         queue_push_front(q, tok("a"));
         append(q, {"b"});
       },
       {"a", "b"},
       {}},
      {"push_front onto a queue keeps its tail",
       [](token_queue &q, token_queue &) {
         append(q, {"b"});
         queue_push_front(q, tok("a"));
         append(q, {"c"});
       },
       {"a", "b", "c"},
       {}},
      {"append_all into empty; both queues go on",
       [](token_queue &q, token_queue &o) {
         append(o, {"a", "b"});
         queue_append_all(q, &o);
         expect_queue(o, {});
         append(q, {"c"});
         append(o, {"d"});
       },
       {"a", "b", "c"},
       {"d"}},
      {"append_all into a queue",
       [](token_queue &q, token_queue &o) {
         append(q, {"a"});
         append(o, {"b", "c"});
         queue_append_all(q, &o);
         append(q, {"d"});
       },
       {"a", "b", "c", "d"},
       {}},
      {"prepend_all into empty; tail is the last moved token",
       [](token_queue &q, token_queue &o) {
         append(o, {"a", "b"});
         queue_prepend_all(q, &o);
         expect_queue(o, {});
         append(q, {"c"});
         append(o, {"e"});
       },
       {"a", "b", "c"},
       {"e"}},
      {"prepend_all into a queue keeps its tail",
       [](token_queue &q, token_queue &o) {
         append(q, {"c"});
         append(o, {"a", "b"});
         queue_prepend_all(q, &o);
         append(q, {"d"});
       },
       {"a", "b", "c", "d"},
       {}},
      {"splicing an empty or absent queue changes nothing",
       [](token_queue &q, token_queue &o) {
         append(q, {"a"});
         queue_append_all(q, &o);
         queue_prepend_all(q, &o);
         queue_append_all(q, nullptr);
         queue_prepend_all(q, nullptr);
         append(q, {"b"});
       },
       {"a", "b"},
       {}},
      {"splicing empty into empty",
       [](token_queue &q, token_queue &o) {
         queue_append_all(q, &o);
         queue_prepend_all(q, &o);
         queue_append_all(q, nullptr);
         queue_prepend_all(q, nullptr);
       },
       {},
       {}},
      {"reverse an empty queue", [](token_queue &q, token_queue &) { queue_reverse(q); }, {}, {}},
      {"reverse one token, then append",
       [](token_queue &q, token_queue &) {
         append(q, {"a"});
         queue_reverse(q);
         append(q, {"b"});
       },
       {"a", "b"},
       {}},
      {"reverse, then append behind the former first",
       [](token_queue &q, token_queue &) {
         append(q, {"a", "b", "c"});
         queue_reverse(q);
         append(q, {"d"});
       },
       {"c", "b", "a", "d"},
       {}},
      {"reverse twice, then pop and append",
       [](token_queue &q, token_queue &) {
         append(q, {"a", "b", "c"});
         queue_reverse(q);
         queue_reverse(q);
         pop_and_release(q, "a");
         append(q, {"d"});
       },
       {"b", "c", "d"},
       {}},
      {"reversed queue prepended, then append",
       [](token_queue &q, token_queue &o) {
         append(q, {"z"});
         append(o, {"b", "a"});
         queue_reverse(o);
         queue_prepend_all(q, &o);
         append(q, {"y"});
       },
       {"a", "b", "z", "y"},
       {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    token_queue q;
    token_queue other;
    c.ops(q, other);
    expect_queue(q, c.q);
    expect_queue(other, c.other);
  }
}

TEST(TokenQueue, PopHandsOutTokensInOrder) {
  token_queue q;
  append(q, {"a", "b"});
  queue_push_front(q, tok("front"));
  pop_and_release(q, "front");
  pop_and_release(q, "a");
  pop_and_release(q, "b");
  EXPECT_EQ(queue_pop(q), nullptr);
  expect_queue(q, {});
}

TEST(TokenQueue, DestroyReleasesTokensWithAndWithoutStrings) {
  // Run under the leak checker: every record and every string must be freed,
  // and an integer token's payload must not be taken for a string.
  token_queue q;
  queue_append(q, make_string_token(PARAGRAPH, "text", 0));
  queue_append(q, make_string_token(PARAGRAPH, nullptr, 1));
  queue_append(q, make_integer_token(TABLE, 3, 4, 0));
  queue_append(q, make_string_token(SPEC, "", 0));
  queue_destroy(q);

  token_queue *heap = new_queue();
  queue_append(*heap, make_string_token(ROW, nullptr, 0));
  queue_append(*heap, make_string_token(FIELD, "cell", 0));
  delete heap;
}

// Pops give nodes up as spare nodes, which later appends and pushes take
// again; a queue that shares another's spare nodes leaves them there, also
// when it is destroyed before that queue.
TEST(TokenQueue, SpareNodesAreReusedAndCanBeShared) {
  token_queue keeper;
  append(keeper, {"a", "b", "c"});
  for (const char *t : {"a", "b", "c"}) pop_and_release(keeper, t);
  EXPECT_EQ(keeper.spare_count, 3u);
  {
    token_queue borrower(&keeper);
    append(borrower, {"x", "y"});
    EXPECT_EQ(keeper.spare_count, 1u);
    EXPECT_EQ(borrower.spare_count, 0u);
    pop_and_release(borrower, "x");
    EXPECT_EQ(keeper.spare_count, 2u);
    queue_push_front(borrower, tok("front"));
    EXPECT_EQ(keeper.spare_count, 1u);
    expect_queue(borrower, {"front", "y"});
  }  // destroyed with two tokens: their nodes are freed, not kept
  EXPECT_EQ(keeper.spare_count, 1u);
  append(keeper, {"d", "e"});
  EXPECT_EQ(keeper.spare_count, 0u);
  expect_queue(keeper, {"d", "e"});

  token_queue full;
  std::vector<std::string> many(QUEUE_SPARE_LIMIT + 5, "t");
  for (const std::string &t : many) queue_append(full, tok(t.c_str()));
  while (token *t = queue_pop(full)) token_release(t);
  EXPECT_EQ(full.spare_count, QUEUE_SPARE_LIMIT);  // the rest went back to the allocator
}

// A discarded token's record and text serve the next tokens made from the
// pool: a text goes into a kept block that is large enough, a longer one
// into a new block. Past the pool's size discarding is plain release, and
// the pool frees what it holds (checked by the leak checker).
TEST(TokenPool, ReusesRecordsAndTextsOfDiscardedTokens) {
  token_pool pool;
  token *first = make_string_token(pool, PARAGRAPH, "a longer text", 0);
  char *block = first->data.text;
  pool_release(pool, first);
  EXPECT_EQ(pool.count, 1u);
  EXPECT_EQ(pool.text_count, 1u);
  token *again = make_string_token(pool, FIELD, "cell", 4, 1);
  EXPECT_EQ(again, first);  // the same record
  EXPECT_EQ(again->data.text, block);
  EXPECT_EQ(again->dtype, DTYPE_STRING);
  EXPECT_EQ(again->type, FIELD);
  EXPECT_STREQ(again->data.text, "cell");
  EXPECT_EQ(again->end, 1);
  EXPECT_EQ(pool.count, 0u);
  EXPECT_EQ(pool.text_count, 0u);
  pool_release(pool, again);
  // The block keeps its size, not the length of its last text: it still
  // takes a text as long as the first.
  token *same = make_string_token(pool, PARAGRAPH, "a longer text", 0);
  EXPECT_EQ(same->data.text, block);
  pool_release(pool, same);
  token *longer = make_string_token(pool, PARAGRAPH, "a text longer than the block", 0);
  EXPECT_NE(longer->data.text, nullptr);
  EXPECT_STREQ(longer->data.text, "a text longer than the block");
  token_release(longer);  // a token from the pool is an ordinary token

  token *number = make_integer_token(pool, TABLE, 3, 4, 0);
  pool_release(pool, number);  // an integer payload is not taken for a text
  EXPECT_EQ(pool.text_count, 0u);
  token *empty = make_string_token(pool, ROW, nullptr, 0);
  EXPECT_EQ(empty, number);
  EXPECT_EQ(empty->data.text, nullptr);
  pool_release(pool, empty);

  for (std::size_t i = 0; i < TOKEN_POOL_SIZE + 3; ++i) {
    pool_release(pool, make_string_token(SPEC, "eq x", 0));
  }
  EXPECT_EQ(pool.count, TOKEN_POOL_SIZE);
  EXPECT_EQ(pool.text_count, TOKEN_POOL_SIZE);
  pool_release(pool, nullptr);
  EXPECT_EQ(pool.count, TOKEN_POOL_SIZE);
}

// A token whose home is a pool goes back there when it is released; a pool
// with a supplier draws on it once its own records and texts are used up.
TEST(TokenPool, HomeTakesReleasedTokensAndSuppliesAnother) {
  token_pool home;
  token *t = make_string_token(PARAGRAPH, "read by the converter", 0);
  token_set_home(t, &home);
  token_release(t);
  ASSERT_EQ(home.count, 1u);
  ASSERT_EQ(home.text_count, 1u);

  token_pool stage;
  stage.supplier = &home;
  token *own = make_string_token(ROW, nullptr, 0);
  pool_release(stage, own);  // the stage's own record is taken first
  token *a = make_string_token(stage, FIELD, "x", 1, 0);
  EXPECT_EQ(a, own);
  EXPECT_EQ(home.count, 1u);
  EXPECT_EQ(home.text_count, 0u);  // the stage had no text: the text came from home
  token *b = make_integer_token(stage, TABLE, 1, 1, 0);
  EXPECT_EQ(b, t);  // the record that went home
  EXPECT_EQ(home.count, 0u);
  // Taken from a pool, a token has no home: its release frees it.
  token_release(a);
  token_release(b);
  EXPECT_EQ(home.count, 0u);
}

// A discarded token's extra record serves the next token that needs one,
// emptied: nothing of the first token's story, list or spans shows.
TEST(TokenPool, AKeptExtraRecordComesBackEmpty) {
  token_pool pool;
  token *first = make_string_token(pool, PARAGRAPH, "linked text", 0);
  token_extra &e = token_extra_make(pool, first);
  e.story = 3;
  e.note = 2;
  e.note_label = "*";
  e.has_note_label = true;
  e.list_level = 1;
  e.word_list = true;
  token_span link;
  link.kind = VELLUM_SPAN_LINK;
  link.length = 6;
  link.target_at = span_text_add(e, "http://example.org/");
  e.spans.push_back(link);
  vellum_info info{};
  info.size = sizeof info;
  ASSERT_TRUE(token_info(first, &info));
  ASSERT_EQ(info.span_count, 1u);
  pool_release(pool, first);
  EXPECT_EQ(pool.extra_count, 1u);

  token *next = make_string_token(pool, PARAGRAPH, "plain", 0);
  EXPECT_EQ(token_extra_of(next), nullptr);  // a token has none until it needs one
  token_extra &again = token_extra_make(pool, next);
  EXPECT_EQ(&again, &e);
  EXPECT_EQ(pool.extra_count, 0u);
  EXPECT_FALSE(again.word_list);
  EXPECT_TRUE(again.spans.empty());
  info = vellum_info{};
  info.size = sizeof info;
  ASSERT_TRUE(token_info(next, &info));
  EXPECT_EQ(info.story, 0);
  EXPECT_EQ(info.note, -1);
  EXPECT_EQ(info.note_label, nullptr);
  EXPECT_EQ(info.list_level, -1);
  EXPECT_EQ(info.span_count, 0u);
  EXPECT_EQ(info.spans, nullptr);
  token_release(next);
}

// A copied extra record answers with its own span texts: the first token's
// answer, already given, does not carry over, and the copy outlives the
// token it was made from.
TEST(TokenExtra, ACopyAnswersWithItsOwnSpanTexts) {
  token *first = make_string_token(PARAGRAPH, "see the site", 0);
  token_extra &e = token_extra_make(first);
  token_span link;
  link.kind = VELLUM_SPAN_LINK;
  link.start = 8;
  link.length = 4;
  link.fixed_name = "HYPERLINK";
  link.target_at = span_text_add(e, "http://example.org/a/long/address");
  e.spans.push_back(link);
  token_span custom;
  custom.kind = VELLUM_SPAN_FIELD_RESULT;
  custom.name_at = span_text_add(e, "LIENHYPERTEXTE");
  e.spans.push_back(custom);
  vellum_info info{};
  info.size = sizeof info;
  ASSERT_TRUE(token_info(first, &info));  // the first token's answer is made
  token *copy = make_string_token(PARAGRAPH, "see the site", 0);
  token_extra_copy(copy, first);
  token_release(first);
  info = vellum_info{};
  info.size = sizeof info;
  ASSERT_TRUE(token_info(copy, &info));
  ASSERT_EQ(info.span_count, 2u);
  EXPECT_STREQ(info.spans[0].field_name, "HYPERLINK");
  EXPECT_STREQ(info.spans[0].target, "http://example.org/a/long/address");
  EXPECT_EQ(info.spans[0].label, nullptr);
  EXPECT_STREQ(info.spans[1].field_name, "LIENHYPERTEXTE");
  EXPECT_EQ(info.spans[1].target, nullptr);
  token_release(copy);
}

// A text in a kept block, larger than the text, still belongs to the token
// as any text does: the caller may take it over and free it.
TEST(TokenPool, AKeptBlockHandedOutIsTheCallersToFree) {
  token_pool pool;
  pool_release(pool, make_string_token(PARAGRAPH, "a block with room to spare", 0));
  token *t = make_string_token(pool, PARAGRAPH, "short", 0);
  char *text = t->data.text;
  t->data.text = nullptr;
  token_release(t);
  EXPECT_STREQ(text, "short");
  std::free(text);
}

std::string printed(const token &t) {
  std::ostringstream out;
  token_print(out, &t);
  return out.str();
}

TEST(TokenPrint, Forms) {
  char ten[] = "0123456789";
  char eleven[] = "0123456789A";
  char empty[] = "";
  char x[] = "x";
  const struct {
    std::int32_t dtype, type;
    char *text;
    std::int32_t number, aux, end;
    const char *want;
  } cases[] = {
      {DTYPE_INTEGER, TABLE, nullptr, 3, 4, 0, "(2,3x4,start)"},
      {DTYPE_INTEGER, TABLE, nullptr, -1, 12, 1, "(2,-1x12,end)"},
      {DTYPE_STRING, PARAGRAPH, ten, 0, 0, 1, "(1,0123456789,end)"},
      {DTYPE_STRING, PARAGRAPH, eleven, 0, 0, 1, "(1,0123456...,end)"},
      {DTYPE_STRING, SPEC, nullptr, 0, 0, 0, "(5,(null),start)"},
      {DTYPE_STRING, FIELD, empty, 0, 0, 0, "(3,,start)"},
      {DTYPE_STRING, CODE, x, 0, 0, 7, "(8,x,end)"},  // any non-zero end is an end
      {2, OTHER, nullptr, 5, 6, 0, "(9,,start)"},     // no payload for another dtype
  };
  for (const auto &c : cases) {
    token t{};
    t.dtype = c.dtype;
    t.type = c.type;
    if (c.dtype == DTYPE_STRING) {
      t.data.text = c.text;
    } else {
      t.data.number = c.number;
    }
    t.aux = c.aux;
    t.end = c.end;
    EXPECT_EQ(printed(t), c.want);
  }
}

TEST(TokenPrint, ReturnsTheStreamForFurtherOutput) {
  token *t = make_string_token(ROW, "r", 0);
  std::ostringstream out;
  std::ostream &same = token_print(out, t);
  EXPECT_EQ(&same, &out);
  same << '|';
  EXPECT_EQ(out.str(), "(4,r,start)|");
  token_release(t);
}

// A record of the library's own (copies go only into those), its public
// fields filled with junk.
token *new_record() {
  token *t = make_integer_token(OTHER, 0, 0, 0);
  std::memset(t, 0xA5, sizeof(token));
  return t;
}

TEST(TokenCopy, CopyOwnsItsOwnString) {
  token *source = make_string_token(PARAGRAPH, "hello", 1);
  token *copy = new_record();
  EXPECT_EQ(token_copy(copy, source), copy);
  EXPECT_EQ(copy->dtype, DTYPE_STRING);
  EXPECT_EQ(copy->type, PARAGRAPH);
  EXPECT_EQ(copy->end, 1);
  ASSERT_NE(copy->data.text, nullptr);
  EXPECT_NE(copy->data.text, source->data.text);
  EXPECT_STREQ(copy->data.text, "hello");
  token_release(copy);
  EXPECT_STREQ(source->data.text, "hello");
  token_release(source);
}

TEST(TokenCopy, NullStringsAndIntegers) {
  token *no_text = make_string_token(ROW, nullptr, 0);
  token *copy = new_record();
  token_copy(copy, no_text);
  EXPECT_EQ(copy->dtype, DTYPE_STRING);
  EXPECT_EQ(copy->type, ROW);
  EXPECT_EQ(copy->end, 0);
  EXPECT_EQ(copy->data.text, nullptr);
  token_release(copy);
  token_release(no_text);

  token *table = make_integer_token(TABLE, 7, 9, 1);
  copy = new_record();
  token_copy(copy, table);
  EXPECT_EQ(copy->dtype, DTYPE_INTEGER);
  EXPECT_EQ(copy->type, TABLE);
  EXPECT_EQ(copy->data.number, 7);
  EXPECT_EQ(copy->aux, 9);
  EXPECT_EQ(copy->end, 1);
  token_release(copy);
  token_release(table);
}

}  // namespace
