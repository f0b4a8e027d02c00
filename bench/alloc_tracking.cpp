// Replaces the C allocator's entry points with counting wrappers over glibc's own ones.
#include "bench/alloc_tracking.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>

extern "C" {
// Declared so the wrappers below reach glibc's allocator directly; calling malloc and the others
// from inside them would enter the wrappers again.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* __libc_memalign(size_t, size_t);
}

namespace {

// Both counters use malloc_usable_size of each live block rather than the size asked for, so the
// amount added on allocation equals the amount taken off on free or realloc.
std::atomic<std::size_t> g_inUse{0};
std::atomic<std::size_t> g_peak{0};

void Added(void* p) {
  if (p == nullptr) return;
  // fetch_add returns the total before the add, so the block's size is added once more to get the
  // total after it.
  const std::size_t now = g_inUse.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
  std::size_t peak = g_peak.load(std::memory_order_relaxed);
  // A failed exchange reloads peak with the stored value, so the loop stops once the stored peak
  // is at least now.
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

void Removed(void* p) {
  if (p != nullptr) g_inUse.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
}

}  // namespace

extern "C" {
void* malloc(size_t n) {
  void* p = __libc_malloc(n);
  Added(p);
  return p;
}
void* calloc(size_t count, size_t n) {
  void* p = __libc_calloc(count, n);
  Added(p);
  return p;
}
void* realloc(void* old, size_t n) {
  // Taken off before the call, while old is still a live block whose usable size can be read.
  Removed(old);
  void* p = __libc_realloc(old, n);
  if (p == nullptr && n != 0) {
    Added(old);  // the old block is still there
    return nullptr;
  }
  Added(p);
  return p;
}
void free(void* p) {
  Removed(p);
  __libc_free(p);
}
void* memalign(size_t alignment, size_t n) {
  void* p = __libc_memalign(alignment, n);
  Added(p);
  return p;
}
void* aligned_alloc(size_t alignment, size_t n) { return memalign(alignment, n); }
int posix_memalign(void** out, size_t alignment, size_t n) {
  void* p = memalign(alignment, n);
  if (p == nullptr) return 12;  // ENOMEM
  *out = p;
  return 0;
}
}

namespace tarvix::bench {

void ResetPeak() { g_peak.store(g_inUse.load()); }
std::size_t BytesInUse() { return g_inUse.load(); }
std::size_t PeakBytes() { return g_peak.load(); }

}  // namespace tarvix::bench
