/*
 * Implements a scene tree in which a parent holds a counted reference to each child and a child
 * keeps a plain pointer back. Linking and unlinking happen in addChild and removeChild, which also
 * pass on the running state and the colour. Transforms and opacity are combined along the parent
 * chain, climbing it when asked for one node and carried downwards while drawing. Child order is
 * settled lazily: changes only clear a flag, and visit and walk sort before they rely on it.
 * Actions and timers live in ActionManager and Scheduler, which are given the node they belong to.
 */
#include "engine/Node.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/Action.h"
#include "engine/EventDispatcher.h"
#include "engine/Misuse.h"
#include "engine/Renderer.h"
#include "engine/Scheduler.h"

namespace eng {
namespace {
// Last arrival number given out, shared by all parents; it breaks ties between siblings with equal
// local z.
uint64_t gArrival = 0;
int64_t gLiveNodes = 0;  // main thread only, like the whole tree

// Whether `child` may join `parent`'s children; reports why not.
bool mayAdopt(const Node* parent, const Node* child) {
    using misuse::describe;
    constexpr std::string_view call = "Node::addChild";
    if (!child) return misuse::report(call, "the child is null"), false;
    // Starts at the parent itself, so adding a node to itself is caught too. Either case would
    // close a ring, and the loops that climb to the root would never end.
    for (const Node* n = parent; n; n = n->getParent()) {
        if (n != child) continue;
        misuse::report(call, "%s cannot be a child of itself or of its own subtree (%s)",
                       describe(child).c_str(), describe(parent).c_str());
        return false;
    }
    // A node sits in one children list at a time, because parent_ can name only one owner; it has
    // to be removed before it is added elsewhere.
    if (const Node* has = child->getParent()) {
        misuse::report(call, "%s already has a parent (%s)", describe(child).c_str(),
                       describe(has).c_str());
        return false;
    }
    return true;
}
}  // namespace

Node::Node() {
    ++gLiveNodes;
}

int64_t Node::liveNodes() {
    return gLiveNodes;
}

Node* Node::create() {
    return makeAutoreleased<Node>();
}

Node::~Node() {
    --gLiveNodes;
    // A child may outlive this node when someone else holds a reference, so its back pointer is
    // cleared before the reference taken in addChild is given up.
    for (Node* child : children_) {
        child->parent_ = nullptr;
        child->release();
    }
}

// --- Geometry ----------------------------------------------------------------------------------

Affine Node::nodeToParentTransform() const {
    // The anchor is a fraction of the content size: 0.5 of a width of 100 is 50.
    const Vec2 anchorPx{anchor_.x * contentSize_.width, anchor_.y * contentSize_.height};
    const double rad = double(rotation_) * std::numbers::pi / 180.0;
    // Clockwise positive: a rotation of +90 turns +x onto -y.
    const float cr = float(std::cos(rad)), sr = float(std::sin(rad));
    Affine t;
    t.a = cr * scaleX_;
    t.b = -sr * scaleX_;
    t.c = sr * scaleY_;
    t.d = cr * scaleY_;
    // Place the anchor (sprites) or the lower-left corner (layers) at the position.
    const Vec2 at = placedByCorner_ ? position_ + anchorPx : position_;
    // Picks the translation that lands the anchor point on `at`. Size 100x50, anchor (0.5, 0.5),
    // position (200, 100), scale 2, no rotation: tx = 200 - 2 * 50 = 100 and ty = 100 - 2 * 25 =
    // 50, so the node covers x 100 to 300 and y 50 to 150, centred on its position. Rotation and
    // scale pivot on the anchor in both placement modes.
    t.tx = at.x - (t.a * anchorPx.x + t.c * anchorPx.y);
    t.ty = at.y - (t.b * anchorPx.x + t.d * anchorPx.y);
    return t;
}

Affine Node::nodeToWorldTransform() const {
    Affine t = nodeToParentTransform();
    // The node's own transform comes first, then each ancestor's, nearest first; the order matters
    // because rotation and translation do not commute. Nothing is cached, so the cost grows with
    // depth.
    for (const Node* p = parent_; p; p = p->parent_) t = t.then(p->nodeToParentTransform());
    return t;
}

Vec2 Node::convertToNodeSpace(Vec2 worldPoint) const {
    return nodeToWorldTransform().inverse().apply(worldPoint);
}

Vec2 Node::convertToWorldSpace(Vec2 nodePoint) const {
    return nodeToWorldTransform().apply(nodePoint);
}

Rect Node::getBoundingBox() const {
    // In the parent's space and from this node's own content size; children do not widen it.
    return nodeToParentTransform().applyToRect({{0, 0}, contentSize_});
}

// --- Look --------------------------------------------------------------------------------------

void Node::setOpacity(uint8_t o) {
    if (opacity_ == o) return;
    opacity_ = o;
    propagateColor();
}

uint8_t Node::getDisplayedOpacity() const {
    // Top-down, rounding down at each level exactly as drawing does.
    if (!parent_) return opacity_;
    // An opacity of 128 under a parent displayed at 128 gives 128 * 128 / 255 = 64.
    return uint8_t(int(opacity_) * parent_->getDisplayedOpacity() / 255);
}

void Node::setColor(Color3B c) {
    if (color_ == c) return;
    color_ = c;
    propagateColor();
}

void Node::propagateColor() {
    // Goes from parent to child, since a child's displayed look depends on its ancestors'.
    updateColor();
    for (Node* child : children_) child->propagateColor();
}

// --- Tree --------------------------------------------------------------------------------------

void Node::addChild(Node* child) {
    // A null child is passed on, so the three-argument overload reports it; the 0 is never used.
    addChild(child, child ? child->localZ_ : 0);
}

void Node::addChild(Node* child, int localZ) {
    addChild(child, localZ, child ? child->tag_ : -1);
}

void Node::addChild(Node* child, int localZ, int tag) {
    if (!mayAdopt(this, child)) return;
    child->retain();
    child->parent_ = this;
    child->localZ_ = localZ;
    child->tag_ = tag;
    child->arrival_ = ++gArrival;
    children_.push_back(child);
    childrenSorted_ = false;
    // Runs once the links are set, so the handler can reach its parent. Under a parent that is not
    // running, the child waits for that parent's onEnter.
    if (running_) child->onEnter();
    child->propagateColor();
}

void Node::removeFromParent(bool doCleanup) {
    if (parent_)
        parent_->removeChild(this, doCleanup);
    else
        misuse::report("Node::removeFromParent", "%s has no parent (removed twice?)",
                       misuse::describe(this).c_str());
}

void Node::removeChild(Node* child, bool doCleanup) {
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it == children_.end()) {
        misuse::report("Node::removeChild", "%s is not a child of %s (removed twice?)",
                       misuse::describe(child).c_str(), misuse::describe(this).c_str());
        return;
    }
    RefPtr<Node> keep = child;  // alive until this call is over, and until the pool drains
    // Exit and cleanup come before the unlinking, so their handlers still see the parent.
    if (child->running_) child->onExit();
    // Without cleanup the node keeps its actions, timers and listeners, ready to be added again.
    if (doCleanup) child->cleanup();
    children_.erase(it);
    child->parent_ = nullptr;
    // Released at the end of the frame, so a node removing itself inside its own handler,
    // timer or action finishes that call safely.
    child->autorelease();
}

// Removing from the back spares shifting the remaining children.
void Node::removeAllChildren() {
    while (!children_.empty()) removeChild(children_.back(), true);
}

Node* Node::getChildByTag(int tag) const {
    // Looks at direct children only; with duplicate tags the first in the current list order wins,
    // and sorting can change which that is.
    for (Node* child : children_)
        if (child->tag_ == tag) return child;
    return nullptr;
}

void Node::setLocalZOrder(int z) {
    if (localZ_ == z) return;
    localZ_ = z;
    if (parent_) parent_->childrenSorted_ = false;
}

void Node::sortChildren() {
    if (childrenSorted_) return;
    // Arrival numbers are unique, so the order is total: a plain sort gives the stable result
    // without the temporary buffer a stable sort allocates on every re-sort.
    std::sort(children_.begin(), children_.end(), [](const Node* a, const Node* b) {
        // Local z and arrival (0, 5), (0, 9), (-1, 12) sort as 12, 5, 9. A node removed and added
        // again gets a new number and so lands after its equals.
        return a->localZ_ != b->localZ_ ? a->localZ_ < b->localZ_ : a->arrival_ < b->arrival_;
    });
    childrenSorted_ = true;
}

void Node::onEnter() {
    // Set before the children are entered, so a child's handler finds its parent already running.
    running_ = true;
    if (runningActions_ > 0) ActionManager::get().targetRunningChanged(this);
    for (size_t i = 0; i < children_.size(); ++i) children_[i]->onEnter();
}

void Node::onExit() {
    // Drops no actions, timers or listeners; that is left to cleanup.
    running_ = false;
    if (runningActions_ > 0) ActionManager::get().targetRunningChanged(this);
    for (size_t i = 0; i < children_.size(); ++i) children_[i]->onExit();
}

void Node::cleanup() {
    stopAllActions();
    unscheduleAllCallbacks();
    listeners_.clear();
    for (size_t i = 0; i < children_.size(); ++i) children_[i]->cleanup();
}

// --- Actions and timers ------------------------------------------------------------------------

ActionHandle Node::runAction(Action* action) {
    if (!action) return misuse::report("Node::runAction", "the action is null"), ActionHandle{};
    return {ActionManager::get().add(this, action)};
}

void Node::stopAllActions() {
    ActionManager::get().stopAll(this);
}

void Node::stopAction(ActionHandle handle) {
    // An empty handle, such as runAction returns for a null action, is ignored.
    if (handle) ActionManager::get().stop(this, handle.id);
}

int Node::getNumberOfRunningActions() const {
    return runningActions_;
}

void Node::scheduleUpdate() {
    Scheduler::get().scheduleUpdate(this);
}
void Node::unscheduleUpdate() {
    Scheduler::get().unscheduleUpdate(this);
}
bool Node::isUpdateScheduled() const {
    return Scheduler::get().isUpdateScheduled(this);
}

void Node::scheduleOnce(std::function<void()> fn, float delay, std::string key) {
    if (!fn)
        return misuse::report("Node::scheduleOnce", "the callback for \"%s\" is empty",
                              key.c_str());
    // A single run is a timer with interval 0 and a count of 1.
    Scheduler::get().schedule(this, std::move(fn), toMicros(delay), 0, 1, std::move(key));
}

void Node::schedule(std::function<void()> fn, float interval, int times, float delay,
                    std::string key) {
    if (!fn)
        return misuse::report("Node::schedule", "the callback for \"%s\" is empty", key.c_str());
    Scheduler::get().schedule(this, std::move(fn), toMicros(delay), toMicros(interval), times,
                              std::move(key));
}

void Node::unschedule(std::string_view key) {
    Scheduler::get().unschedule(this, key);
}
bool Node::isScheduled(std::string_view key) const {
    return Scheduler::get().isScheduled(this, key);
}
void Node::unscheduleAllCallbacks() {
    Scheduler::get().unscheduleAll(this);
}
void Node::pauseTimers() {
    // Marks this node alone; children keep their own flag.
    timersPaused_ = true;
}
void Node::resumeTimers() {
    timersPaused_ = false;
}

// --- Input -------------------------------------------------------------------------------------

void Node::addEventListener(std::shared_ptr<EventListener> listener) {
    if (!listener) return misuse::report("Node::addEventListener", "the listener is null");
    listeners_.push_back(std::move(listener));
}

void Node::removeEventListener(const EventListener* listener) {
    // Matches by address and erases each match, so a listener added twice goes in one call.
    std::erase_if(listeners_, [&](const auto& l) { return l.get() == listener; });
}

// --- Drawing -----------------------------------------------------------------------------------

void Node::visit(Renderer& renderer, const Affine& parentToWorld, uint8_t parentOpacity) {
    // Hides the whole subtree, not just this node.
    if (!visible_) return;
    sortChildren();
    const Affine toWorld = nodeToParentTransform().then(parentToWorld);
    const uint8_t displayed = uint8_t(int(opacity_) * parentOpacity / 255);
    size_t i = 0;
    // Children with negative z are drawn first and so end up behind this node; `i` then carries on
    // with the rest. With z values -1, 0 and 3 the order is -1, the node itself, 0, 3.
    for (; i < children_.size() && children_[i]->localZ_ < 0; ++i)
        children_[i]->visit(renderer, toWorld, displayed);
    draw(renderer, toWorld, displayed);
    for (; i < children_.size(); ++i) children_[i]->visit(renderer, toWorld, displayed);
}

void Node::walk(const std::function<void(Node*)>& fn) {
    // Follows the same order as visit, but does not skip invisible nodes.
    sortChildren();
    size_t i = 0;
    for (; i < children_.size() && children_[i]->localZ_ < 0; ++i) children_[i]->walk(fn);
    fn(this);
    for (; i < children_.size(); ++i) children_[i]->walk(fn);
}

}  // namespace eng
