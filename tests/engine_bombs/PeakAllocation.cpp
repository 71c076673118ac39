/*
 * Keeps a running count of live heap bytes and its high-water mark for the whole process, and
 * measures one callback against them. Every counted allocation goes through added(), which also
 * raises the peak, and every counted release through removed(). Either sanitizer hooks or
 * replacement C allocator functions feed the two, chosen at compile time. The counters are shared
 * by all threads, so what other threads allocate during a measurement counts too, and measurements
 * must not nest or overlap.
 */
#include "PeakAllocation.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define BOMBS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BOMBS_ASAN 1
#endif
#endif

namespace {

// Constant-initialised, so allocations made before other static constructors run already find
// valid counters.
std::atomic<int64_t> gCurrent{0};
std::atomic<int64_t> gPeak{0};

void added(size_t bytes) {
    const int64_t now =
        gCurrent.fetch_add(int64_t(bytes), std::memory_order_relaxed) + int64_t(bytes);
    int64_t peak = gPeak.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop ends once this total is stored or another thread
    // has recorded one at least as high.
    while (now > peak && !gPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void removed(size_t bytes) {
    gCurrent.fetch_sub(int64_t(bytes), std::memory_order_relaxed);
}

}  // namespace

#ifdef BOMBS_ASAN
// From AddressSanitizer's public interface (sanitizer/allocator_interface.h, which g++ does not
// ship).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void* p);
int __sanitizer_get_ownership(const volatile void* p);
}

namespace {

void onMalloc(const volatile void* p, size_t size) {
    if (p) added(size);
}
void onFree(const volatile void* p) {
    // Called before the block is released, so its size is still known.
    if (p && __sanitizer_get_ownership(p)) removed(__sanitizer_get_allocated_size(p));
}

[[maybe_unused]] const int kInstalled = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);

}  // namespace

#else
// glibc's own allocator under its internal names; the definitions below take the public ones
// for the whole process. Sizes are the usable sizes, which is what the blocks really hold.
extern "C" {
void* __libc_malloc(size_t);
void __libc_free(void*);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);

void* malloc(size_t size) {
    void* p = __libc_malloc(size);
    if (p) added(malloc_usable_size(p));
    return p;
}
void free(void* p) {
    if (p) removed(malloc_usable_size(p));
    __libc_free(p);
}
void* calloc(size_t n, size_t size) {
    void* p = __libc_calloc(n, size);
    if (p) added(malloc_usable_size(p));
    return p;
}
void* realloc(void* old, size_t size) {
    // Read before the call, because the old block may be gone afterwards.
    const size_t before = old ? malloc_usable_size(old) : 0;
    void* p = __libc_realloc(old, size);
    if (p) {
        // Taking the old size off first keeps the two blocks from being summed: growing from 104
        // to 200 usable bytes adds 96.
        removed(before);
        added(malloc_usable_size(p));
    } else if (size == 0 && old) {
        // With size 0, glibc frees the block and returns null; after any other null result the old
        // block is still live and stays counted.
        removed(before);
    }
    return p;
}
void* memalign(size_t alignment, size_t size) {
    void* p = __libc_memalign(alignment, size);
    if (p) added(malloc_usable_size(p));
    return p;
}
void* aligned_alloc(size_t alignment, size_t size) {
    // Counted inside memalign; adding here would count the block twice.
    return memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
    void* p = memalign(alignment, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
}
#endif

namespace bombs {

size_t peakBytesDuring(const std::function<void()>& run) {
    const int64_t base = gCurrent.load();
    // Restarting the peak at the current level discards earlier highs. From base 1000, +300, -200,
    // +150 peaks at 1300, so the result is 300.
    gPeak.store(base);
    run();
    const int64_t peak = gPeak.load() - base;
    return peak > 0 ? size_t(peak) : 0;
}

}  // namespace bombs
