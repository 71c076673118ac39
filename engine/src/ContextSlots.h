// The engine's own parts of the context (see engine/Context.h): each module that keeps state for
// the whole session keeps it in a slot of the running context, made on first use (from any
// thread) and destroyed with the context, the last slot first.
//
//     State& state() { return detail::part<State>(detail::Slot::Fonts); }
#pragma once

#include <atomic>
#include <mutex>

#include "engine/Context.h"

namespace eng::detail {

// In the order they are made; destroyed the other way round, after the session parts (the
// picture cache's workers read through the asset source until they stop).
enum class Slot : int { Assets, Random, ViewAttributes, Fonts, ParticleFiles, Count };

struct ContextSlots {
    struct Entry {
        std::atomic<void*> part{nullptr};
        void (*destroy)(void*) = nullptr;
    };
    std::mutex making;
    Entry entries[int(Slot::Count)];

    ContextSlots() = default;
    ContextSlots(const ContextSlots&) = delete;
    ContextSlots& operator=(const ContextSlots&) = delete;
    ~ContextSlots() {
        for (int i = int(Slot::Count) - 1; i >= 0; --i)
            if (void* p = entries[i].part.exchange(nullptr)) entries[i].destroy(p);
    }
};

// The running context's part in `slot`, made by T's default constructor on first use.
template <class T>
T& part(Slot slot) {
    ContextSlots& slots = Context::get().slots();
    ContextSlots::Entry& e = slots.entries[int(slot)];
    if (void* p = e.part.load(std::memory_order_acquire)) return *static_cast<T*>(p);
    std::lock_guard lock(slots.making);
    if (void* p = e.part.load(std::memory_order_relaxed)) return *static_cast<T*>(p);
    T* made = new T();
    e.destroy = [](void* p) { delete static_cast<T*>(p); };
    e.part.store(made, std::memory_order_release);
    return *made;
}

}  // namespace eng::detail
