/*
 * Counts every call of the global operator new, throwing or nothrow, in a process-wide atomic and
 * a per-thread counter, then allocates with malloc; the replaced delete forms release with free to
 * match.
 */
#include "allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<long> g_allocations{0};
thread_local long t_allocations = 0;

void count() {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  ++t_allocations;
}
}  // namespace

void* operator new(std::size_t n) {
  count();
  // A zero-size request asks malloc for one byte, so the result is never a null pointer for a
  // success.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  count();
  return std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace durori::testing {

long allocations_so_far() { return g_allocations.load(std::memory_order_relaxed); }
long allocations_on_this_thread() { return t_allocations; }

}  // namespace durori::testing
