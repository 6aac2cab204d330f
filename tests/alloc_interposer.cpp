// A test-only allocator, loaded with LD_PRELOAD by the allocation failure
// tests: it makes exactly one allocation fail and hands every other one to the
// C library. malloc, calloc and realloc are replaced (operator new and strdup
// allocate through malloc). The failing allocation is chosen by environment:
//
//   VELLUM_FAIL_SIZE=S   watch the allocations of exactly S bytes
//   VELLUM_FAIL_NTH=N    the Nth of them fails (default 1)
//   VELLUM_FAIL_THEN=T   instead, the Nth succeeds and the first allocation of
//                        exactly T bytes after it fails
//   VELLUM_ALLOC_TRACE=1 write the size of every allocation to stderr
//
// Without VELLUM_FAIL_SIZE nothing fails.
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *old, std::size_t size);
}

namespace {

struct failure_plan {
  bool loaded = false;
  bool trace = false;
  std::size_t size = 0;  // 0: nothing fails
  unsigned long nth = 1;
  std::size_t then = 0;  // 0: the watched allocation itself fails
  unsigned long seen = 0;
  bool waiting_for_then = false;
  bool spent = false;
};

// Allocation happens before any constructor of this library runs, so the plan
// is plain zero-initialised data, read from the environment on first use.
failure_plan plan;

std::size_t env_number(const char *name, std::size_t fallback) {
  const char *text = std::getenv(name);  // getenv does not allocate
  if (!text || !*text) return fallback;
  return static_cast<std::size_t>(std::strtoull(text, nullptr, 10));
}

void load_plan() {
  plan.loaded = true;
  plan.size = env_number("VELLUM_FAIL_SIZE", 0);
  plan.nth = env_number("VELLUM_FAIL_NTH", 1);
  plan.then = env_number("VELLUM_FAIL_THEN", 0);
  plan.trace = env_number("VELLUM_ALLOC_TRACE", 0) != 0;
}

void trace(const char *what, std::size_t size) {
  char line[48];
  int len = std::snprintf(line, sizeof line, "%s %zu\n", what, size);  // no allocation
  if (len > 0) {
    ssize_t ignored = write(2, line, static_cast<std::size_t>(len));
    (void)ignored;
  }
}

// True when this allocation is the one to fail.
bool should_fail(const char *what, std::size_t size) {
  if (!plan.loaded) load_plan();
  if (plan.trace) trace(what, size);
  if (plan.spent || plan.size == 0) return false;
  if (plan.waiting_for_then) {
    if (size != plan.then) return false;
    plan.spent = true;
    return true;
  }
  if (size != plan.size || ++plan.seen != plan.nth) return false;
  if (plan.then != 0) {
    plan.waiting_for_then = true;
    return false;
  }
  plan.spent = true;
  return true;
}

}  // namespace

extern "C" {

void *malloc(std::size_t size) {
  if (should_fail("malloc", size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}

void *calloc(std::size_t count, std::size_t size) {
  if (should_fail("calloc", count * size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_calloc(count, size);
}

void *realloc(void *old, std::size_t size) {
  if (should_fail("realloc", size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_realloc(old, size);
}

}  // extern "C"
