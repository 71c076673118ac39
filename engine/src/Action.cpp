#include "engine/Action.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <mutex>
#include <new>

#include "engine/Context.h"
#include "engine/Misuse.h"

#if defined(__SANITIZE_ADDRESS__)
#define VEL_ACTION_ARENA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEL_ACTION_ARENA_ASAN 1
#endif
#endif
#ifdef VEL_ACTION_ARENA_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace eng {
namespace {

// Where actions live. They are made and dropped all the time (a hop, an item popping in) and
// stepped every frame, so they come from blocks of their own, carved in the order they are made:
// the parts of one action lie side by side, and what a step reads lies close together instead of
// between pictures and strings all over the heap. A dropped action's place goes to the next one
// of its size. Once no action is left, every block but the first goes back to the heap.
//
// Places of 64 bytes and more start on a cache line, so that an interval action (64 bytes) is
// read in one. Under AddressSanitizer every place not in use is poisoned.
class ActionArena {
  public:
    static ActionArena& get() {
        // Never destroyed: actions may be let go while static objects are destroyed at exit.
        static ActionArena* arena = new ActionArena();
        return *arena;
    }

    void* allocate(size_t size) {
        if (size > kLargest) return ::operator new(size);
        const size_t bytes = roundUp(size, kGrain);
        std::lock_guard lock(mutex_);
        ++live_;
        FreePlace*& head = free_[bytes / kGrain];
        if (FreePlace* place = head) {
            unpoison(place, bytes);
            head = place->next;
            return place;
        }
        return carve(bytes);
    }

    void deallocate(void* block, size_t size) {
        if (size > kLargest) return ::operator delete(block);
        const size_t bytes = roundUp(size, kGrain);
        std::lock_guard lock(mutex_);
        auto* place = static_cast<FreePlace*>(block);
        FreePlace*& head = free_[bytes / kGrain];
        place->next = head;
        head = place;
        poison(place, bytes);
        if (--live_ == 0) shrink();
    }

  private:
    struct FreePlace {
        FreePlace* next;
    };
    static constexpr size_t kGrain = 16;
    static constexpr size_t kLargest = 256;  // larger actions come from the heap
    static constexpr size_t kLine = 64;
    static constexpr size_t kBlockBytes = 64 << 10;

    static size_t roundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }
    static void poison(void* p, size_t n) {
#ifdef VEL_ACTION_ARENA_ASAN
        ASAN_POISON_MEMORY_REGION(p, n);
#else
        (void)p, (void)n;
#endif
    }
    static void unpoison(void* p, size_t n) {
#ifdef VEL_ACTION_ARENA_ASAN
        ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
        (void)p, (void)n;
#endif
    }

    void* carve(size_t bytes) {
        size_t at = roundUp(used_, bytes >= kLine ? kLine : kGrain);
        if (blocks_.empty() || at + bytes > kBlockBytes) {
            blocks_.push_back(
                static_cast<std::byte*>(::operator new(kBlockBytes, std::align_val_t(kLine))));
            poison(blocks_.back(), kBlockBytes);
            at = 0;
        }
        used_ = at + bytes;
        std::byte* place = blocks_.back() + at;
        unpoison(place, bytes);
        return place;
    }

    void shrink() {
        for (size_t i = 1; i < blocks_.size(); ++i) {
            unpoison(blocks_[i], kBlockBytes);
            ::operator delete(blocks_[i], std::align_val_t(kLine));
        }
        blocks_.resize(std::min<size_t>(blocks_.size(), 1));
        if (!blocks_.empty()) poison(blocks_[0], kBlockBytes);
        free_.fill(nullptr);
        used_ = 0;
    }

    std::mutex mutex_;  // actions are made on the main thread, but nothing here relies on it
    std::array<FreePlace*, kLargest / kGrain + 1> free_{};
    std::vector<std::byte*> blocks_;
    size_t used_ = 0;  // carved bytes of the last block
    size_t live_ = 0;
};

}  // namespace

void* Action::operator new(size_t size) {
    return ActionArena::get().allocate(size);
}

void Action::operator delete(void* block, size_t size) {
    ActionArena::get().deallocate(block, size);
}

void Action::startWithTarget(Node* target) {
    target_ = target;
    done_ = false;
}

void IntervalAction::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    elapsed_ = 0;
}

Micros IntervalAction::step(Micros dt) {
    if (!endsWithin(dt)) {
        advance(dt);
        return 0;
    }
    elapsed_ += dt;
    update(1.0f);
    done_ = true;
    // Slightly negative when it ended within the tolerance: the next step owes that time.
    return elapsed_ - duration_;
}

// Takes no time: all of dt goes back, so the next part of a sequence starts within the same frame.
Micros InstantAction::step(Micros dt) {
    execute();
    done_ = true;
    return dt;
}

// ---------------------------------------------------------------------------------------------

ActionManager& ActionManager::get() {
    return Context::get().actions();
}

uint64_t ActionManager::mark(Action& a, uint64_t id) {
    if (a.runBy_) return a.runBy_;
    a.runBy_ = id;
    uint64_t taken = 0;
    a.forEachPart([&](Action& part) {
        if (!taken) taken = mark(part, id);
    });
    return taken;
}

void ActionManager::unmark(Action& a, uint64_t id) {
    if (a.runBy_ != id) return;
    a.runBy_ = 0;
    a.forEachPart([&](Action& part) { unmark(part, id); });
}

void ActionManager::reportTaken(const Node* target, uint64_t taken, uint64_t id) const {
    constexpr std::string_view call = "Node::runAction";
    if (taken == id) {
        misuse::report(call, "the action for %s holds one of its parts twice",
                       misuse::describe(target).c_str());
        return;
    }
    const Node* runner = nullptr;
    for (const Entry& e : entries_)
        if (e.alive && e.id == taken) runner = e.target.get();
    misuse::report(call,
                   "the action for %s (or a part of it) already runs on %s; make one per node",
                   misuse::describe(target).c_str(), misuse::describe(runner).c_str());
}

uint64_t ActionManager::add(Node* target, Action* action) {
    const uint64_t id = nextId_++;
    if (const uint64_t taken = mark(*action, id)) {
        unmark(*action, id);
        reportTaken(target, taken, id);
        return 0;
    }
    ++target->runningActions_;
    action->startWithTarget(target);
    entries_.push_back(
        {action, target, action->steppingLeaf(), id, currentFrame_, true, target->isRunning()});
    return id;
}

// Does nothing for an entry already dead, so dead_ and the node's count change once per entry even
// when an action is stopped inside its own step.
void ActionManager::finish(Entry& e) {
    if (!e.alive) return;
    e.alive = false;
    unmark(*e.action, e.id);
    e.action->done_ = true;  // a composite stops at once when its node is cleaned up mid-step
    ++dead_;
    --e.target->runningActions_;
}

void ActionManager::targetRunningChanged(const Node* target) {
    refreshPending_ = true;
    if (refreshAll_) return;
    if (changed_.size() < kFewChanged) {
        changed_.push_back(target);
    } else {
        refreshAll_ = true;
        changed_.clear();
    }
}

void ActionManager::refreshRunning() {
    // Only entries' own targets are read: a changed node may be gone by now.
    if (refreshAll_) {
        for (Entry& e : entries_)
            if (e.alive) e.running = e.target->isRunning();
    } else {
        for (Entry& e : entries_)
            if (e.alive &&
                std::find(changed_.begin(), changed_.end(), e.target.get()) != changed_.end())
                e.running = e.target->isRunning();
    }
    changed_.clear();
    refreshPending_ = refreshAll_ = false;
}

inline void ActionManager::prefetch(const Entry& e) {
    // What a step that ends nothing writes: the leaf action (null is fine: a prefetch never
    // faults) and its node's geometry, which spans at most two cache lines.
    __builtin_prefetch(e.leaf, 1);
    if (const Node* node = e.target.get()) {  // null in the hole a stop leaves
        __builtin_prefetch(&node->position_, 1);
        __builtin_prefetch(&node->rotation_, 1);
    }
}

void ActionManager::step(int64_t frame, Micros dt) {
    currentFrame_ = frame;  // anything added during this frame first steps in the next one
    stepping_ = true;
    const size_t count = entries_.size();
    for (size_t i = 0; i < count; ++i) {
        if (i + kPrefetchAhead < count) prefetch(entries_[i + kPrefetchAhead]);
        // A step may move or remove nodes: the entries after it see the new running states.
        if (refreshPending_) refreshRunning();
        const Entry& e = entries_[i];
        if (!e.alive || !e.running || e.addedFrame >= frame) continue;
        // A step that ends nothing is its leaf's alone: the composites above it would only pass
        // the time down and return. An update that stops the action finishes the entry itself.
        if (e.leaf && !e.leaf->endsWithin(dt)) {
            e.leaf->advance(dt);
            continue;
        }
        // The entry keeps both the action and its node alive through the step (even when the
        // action removes its own node), and stays in the list until the step is over, though
        // the list may grow and move.
        Action* action = e.action.get();
        action->step(dt);
        if (action->isDone())
            finish(entries_[i]);
        else
            entries_[i].leaf = action->steppingLeaf();
    }
    stepping_ = false;
    purge();
}

void ActionManager::purge() {
    if (stepping_ || dead_ == 0) return;
    // Moved out first: releasing a node may run destructors that call back in here.
    std::vector<Entry> dead;
    size_t kept = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (!entries_[i].alive) {
            if (entries_[i].action || entries_[i].target) dead.push_back(std::move(entries_[i]));
        } else {
            if (kept != i) entries_[kept] = std::move(entries_[i]);
            ++kept;
        }
    }
    entries_.resize(kept);
    dead_ = 0;
    scanFrom_ = 0;
}

void ActionManager::moveOut(Entry& e, std::vector<Entry>& released) {
    released.push_back(std::move(e));
    e.leaf = nullptr;  // a hole: no action, no node
}

void ActionManager::release(std::vector<Entry>& released) {
    // Between steps: once stopped entries are half the list, the list is compacted.
    if (dead_ * 2 > entries_.size()) purge();
    released.clear();  // last: destructors may call back in here
}

void ActionManager::stopAll(Node* target) {
    int left = target->runningActions_;
    if (left == 0) return;
    // Nodes usually go in the order their actions came (a scene's teardown): the search starts
    // after the last stop's entries and ends with the node's last one.
    std::vector<Entry> released;
    const size_t count = entries_.size(), start = scanFrom_;
    for (size_t n = 0; n < count && left > 0; ++n) {
        const size_t i = (start + n) % count;
        Entry& e = entries_[i];
        if (!e.alive || e.target.get() != target) continue;
        finish(e);
        --left;
        scanFrom_ = i + 1 < count ? i + 1 : 0;
        // A stopped node is not kept alive by its old actions (inside a step, until its end).
        if (!stepping_) moveOut(e, released);
    }
    release(released);
}

void ActionManager::stop(Node* target, uint64_t id) {
    std::vector<Entry> released;
    for (Entry& e : entries_) {
        if (!e.alive || e.id != id || e.target.get() != target) continue;
        finish(e);
        if (!stepping_) moveOut(e, released);
        break;
    }
    release(released);
}

void ActionManager::clear() {
    if (stepping_) {
        // Called from inside a step: the entries stay (finished) until the step is over.
        for (Entry& e : entries_) finish(e);
        return;
    }
    std::vector<Entry> old;
    old.swap(entries_);
    for (Entry& e : old) finish(e);
    dead_ = 0;
    scanFrom_ = 0;
    changed_.clear();
    refreshPending_ = refreshAll_ = false;
}

size_t ActionManager::size() const {
    return entries_.size() - dead_;
}

}  // namespace eng
