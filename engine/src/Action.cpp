#include "engine/Action.h"

#include <algorithm>
#include <iterator>

#include "engine/Context.h"
#include "engine/Misuse.h"

namespace eng {

void Action::startWithTarget(Node* target) {
    target_ = target;
    done_ = false;
}

void IntervalAction::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    elapsed_ = 0;
}

Micros IntervalAction::step(Micros dt) {
    elapsed_ += dt;
    if (timeReached(elapsed_, duration_)) {
        update(1.0f);
        done_ = true;
        // Slightly negative when it ended within the tolerance: the next step owes that time.
        return elapsed_ - duration_;
    }
    update(float(std::clamp(double(elapsed_) / double(duration_), 0.0, 1.0)));
    return 0;
}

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
    entries_.push_back({target, action, id, currentFrame_, true});
    ++target->runningActions_;
    action->startWithTarget(target);
    return id;
}

void ActionManager::finish(Entry& e) {
    if (!e.alive) return;
    e.alive = false;
    unmark(*e.action, e.id);
    e.action->done_ = true;  // a composite stops at once when its node is cleaned up mid-step
    ++dead_;
    --e.target->runningActions_;
}

void ActionManager::step(int64_t frame, Micros dt) {
    currentFrame_ = frame;  // anything added during this frame first steps in the next one
    stepping_ = true;
    const size_t count = entries_.size();
    for (size_t i = 0; i < count; ++i) {
        if (!entries_[i].alive || entries_[i].addedFrame >= frame) continue;
        if (!entries_[i].target->isRunning()) continue;
        // Keep both alive through the step: the action may remove its own node.
        RefPtr<Node> target = entries_[i].target;
        RefPtr<Action> action = entries_[i].action;
        action->step(dt);
        if (action->isDone()) finish(entries_[i]);
    }
    stepping_ = false;
    purge();
}

void ActionManager::purge() {
    if (stepping_ || dead_ == 0) return;
    // Moved out first: releasing a node may run destructors that call back in here.
    const auto firstDead = std::stable_partition(entries_.begin(), entries_.end(),
                                                 [](const Entry& e) { return e.alive; });
    std::vector<Entry> dead(std::make_move_iterator(firstDead),
                            std::make_move_iterator(entries_.end()));
    entries_.erase(firstDead, entries_.end());
    dead_ = 0;
}

void ActionManager::stopAll(Node* target) {
    if (target->runningActions_ == 0) return;
    for (Entry& e : entries_)
        if (e.alive && e.target.get() == target) finish(e);
    purge();  // a stopped node is not kept alive by its old actions
}

void ActionManager::stop(Node* target, uint64_t id) {
    for (Entry& e : entries_)
        if (e.alive && e.id == id && e.target.get() == target) finish(e);
    purge();
}

void ActionManager::clear() {
    std::vector<Entry> old;
    old.swap(entries_);
    for (Entry& e : old) finish(e);
    dead_ = 0;
}

size_t ActionManager::size() const {
    return entries_.size() - dead_;
}

}  // namespace eng
