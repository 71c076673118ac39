#include "engine/Action.h"

#include <algorithm>
#include <iterator>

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
    static ActionManager manager;
    return manager;
}

uint64_t ActionManager::add(Node* target, Action* action) {
    const uint64_t id = nextId_++;
    entries_.push_back({target, action, id, currentFrame_, true});
    ++target->runningActions_;
    action->startWithTarget(target);
    return id;
}

void ActionManager::finish(Entry& e) {
    if (!e.alive) return;
    e.alive = false;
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
