/*
 * Counts live objects and defers releases: autorelease hands an object to the context's pool, and
 * drain later gives back one count, deleting the object if that was the last.
 */
#include "engine/Ref.h"

#include <atomic>
#include <cassert>

#include "engine/Context.h"

namespace eng {
namespace {
std::atomic<int64_t> gLive{0};
}

Ref::Ref() {
    ++gLive;
}

Ref::~Ref() {
    --gLive;
}

void Ref::release() {
    assert(count_ > 0);
    if (--count_ == 0) delete this;
}

Ref* Ref::autorelease() {
    AutoreleasePool::get().add(this);
    return this;
}

int64_t Ref::liveObjects() {
    return gLive.load();
}

AutoreleasePool& AutoreleasePool::get() {
    return Context::get().pool();
}

void AutoreleasePool::drain() {
    while (!objects_.empty()) {
        // Destructors may autorelease more objects; they land in the emptied list, and the outer
        // loop takes them next.
        draining_.swap(objects_);
        for (Ref* object : draining_) object->release();
        draining_.clear();
    }
}

}  // namespace eng
