/*
 * Counts heap requests by sending every replaceable form of operator new through two helpers, one
 * on malloc and one on aligned_alloc, which share a counter and an armed flag. The throwing forms
 * turn a helper's null into std::bad_alloc; the nothrow forms hand it back. The total is never
 * reset, so a caller compares two readings.
 */
#include "AllocCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Constant-initialised, so allocations made by other files' static constructors already count.
std::atomic<uint64_t> allocations{0};
std::atomic<bool> armed{false};

void* counted(std::size_t size) {
    // Relaxed order still loses no increment between threads; a request that then fails is counted
    // too.
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (armed.load(std::memory_order_relaxed)) allocs::armedAllocation();
    // malloc(0) may return null, which the throwing forms would report as out of memory.
    return std::malloc(size ? size : 1);
}

void* countedAligned(std::size_t size, std::align_val_t align) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (armed.load(std::memory_order_relaxed)) allocs::armedAllocation();
    // Size 20 at alignment 16 gives 35 / 16 * 16 = 32; size 0 gives 16.
    const auto a = static_cast<std::size_t>(align);
    // aligned_alloc wants a size that is a multiple of the alignment.
    return std::aligned_alloc(a, ((size ? size : 1) + a - 1) / a * a);
}

}  // namespace

namespace allocs {

uint64_t count() {
    return allocations.load(std::memory_order_relaxed);
}

void arm(bool on) {
    // One flag for the whole process: other threads' allocations are caught as well.
    armed.store(on, std::memory_order_relaxed);
}

// Must not allocate: while armed, that would call it again without end.
__attribute__((noinline)) void armedAllocation() {
    asm volatile("");  // keeps the call (and so the breakpoint) in optimised builds
}

}  // namespace allocs

void* operator new(std::size_t size) {
    if (void* p = counted(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = counted(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return counted(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return counted(size);
}
void* operator new(std::size_t size, std::align_val_t align) {
    if (void* p = countedAligned(size, align)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) {
    if (void* p = countedAligned(size, align)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return countedAligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return countedAligned(size, align);
}

// free takes blocks from both malloc and aligned_alloc, and ignores null, so all forms of delete
// can share it.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
// The nothrow forms run when a constructor throws inside a new (std::nothrow) expression.
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
