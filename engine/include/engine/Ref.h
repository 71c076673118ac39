// Intrusive reference counting for everything that lives in the scene graph. A static factory
// hands a new object to the autorelease pool (count 1, released at the end of the frame);
// whoever keeps it (a parent node, the action list) retains it. Plain pointers held by game code
// are non-owning: they stay valid while the tree holds the object.
//
//     auto* sprite = eng::Sprite::create("MS_Play.png");  // autoreleased
//     layer->addChild(sprite);                            // the layer now owns it
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace eng {

class Ref {
  public:
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    virtual ~Ref();

    void retain() { ++count_; }
    void release();
    // Releases once at the end of the current frame (when the pool drains).
    Ref* autorelease();
    uint32_t referenceCount() const { return count_; }

    // Objects alive right now (tests use it to prove nothing leaks or dangles).
    static int64_t liveObjects();

  protected:
    Ref();

  private:
    uint32_t count_ = 1;
};

// Owns one reference for as long as it lives.
template <typename T>
class RefPtr {
  public:
    RefPtr() = default;
    RefPtr(T* p) : p_(p) {  // NOLINT: implicit on purpose
        if (p_) p_->retain();
    }
    RefPtr(const RefPtr& o) : RefPtr(o.p_) {}
    RefPtr(RefPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    RefPtr& operator=(RefPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~RefPtr() {
        if (p_) p_->release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    bool operator==(const RefPtr& o) const { return p_ == o.p_; }

  private:
    T* p_ = nullptr;
};

// The pool of objects waiting for their end-of-frame release.
class AutoreleasePool {
  public:
    static AutoreleasePool& get();
    void add(Ref* object) { objects_.push_back(object); }
    // Releases everything added so far (also what is added while draining).
    void drain();
    size_t size() const { return objects_.size(); }

  private:
    std::vector<Ref*> objects_;
    std::vector<Ref*> draining_;
};

// Creates a T, runs its init() with the given arguments and autoreleases it; null on failure.
template <typename T, typename... Args>
T* makeAutoreleased(Args&&... args) {
    T* object = new T();
    if (!object->init(std::forward<Args>(args)...)) {
        delete object;
        return nullptr;
    }
    object->autorelease();
    return object;
}

}  // namespace eng
