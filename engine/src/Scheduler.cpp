#include "engine/Scheduler.h"

#include <algorithm>

#include "engine/Node.h"

namespace eng {

Scheduler& Scheduler::get() {
    static Scheduler scheduler;
    return scheduler;
}

bool Scheduler::active(const Node* target) {
    return target->isRunning() && !target->areTimersPaused();
}

void Scheduler::scheduleUpdate(Node* target) {
    if (isUpdateScheduled(target)) return;
    updates_.push_back({target, frame_, true});
}

void Scheduler::unscheduleUpdate(Node* target) {
    for (Update& u : updates_)
        if (u.alive && u.target.get() == target) u.alive = false, deadUpdates_ = true;
}

bool Scheduler::isUpdateScheduled(const Node* target) const {
    return std::any_of(updates_.begin(), updates_.end(),
                       [&](const Update& u) { return u.alive && u.target.get() == target; });
}

void Scheduler::schedule(Node* target, std::function<void()> fn, Micros firstDelay,
                         Micros interval, int times, std::string key) {
    if (times == 0 || isScheduled(target, key)) return;
    timers_.push_back({target, std::move(key), std::move(fn), firstDelay, interval, times, 0,
                       frame_, true});
}

void Scheduler::unschedule(Node* target, std::string_view key) {
    for (Timer& t : timers_)
        if (t.alive && t.target.get() == target && t.key == key) t.alive = false, deadTimers_ = true;
}

bool Scheduler::isScheduled(const Node* target, std::string_view key) const {
    return std::any_of(timers_.begin(), timers_.end(), [&](const Timer& t) {
        return t.alive && t.target.get() == target && t.key == key;
    });
}

void Scheduler::unscheduleAll(Node* target) {
    unscheduleUpdate(target);
    for (Timer& t : timers_)
        if (t.alive && t.target.get() == target) t.alive = false, deadTimers_ = true;
}

void Scheduler::runUpdates(Micros dt) {
    const float seconds = float(toSeconds(dt));
    const size_t count = updates_.size();
    for (size_t i = 0; i < count; ++i) {
        if (!updates_[i].alive || updates_[i].addedFrame >= frame_) continue;
        if (!active(updates_[i].target.get())) continue;
        RefPtr<Node> target = updates_[i].target;
        target->update(seconds);
    }
    if (deadUpdates_) {
        std::erase_if(updates_, [](const Update& u) { return !u.alive; });
        deadUpdates_ = false;
    }
}

void Scheduler::runTimers(Micros dt) {
    const size_t count = timers_.size();
    for (size_t i = 0; i < count; ++i) {
        if (!timers_[i].alive || timers_[i].addedFrame >= frame_) continue;
        if (!active(timers_[i].target.get())) continue;
        timers_[i].elapsed += dt;
        while (timers_[i].alive && timers_[i].elapsed >= timers_[i].nextAt) {
            if (timers_[i].remaining > 0 && --timers_[i].remaining == 0) {
                timers_[i].alive = false;  // no longer pending: the callback may arm it again
                deadTimers_ = true;
            }
            timers_[i].nextAt += std::max<Micros>(timers_[i].interval, 1);
            RefPtr<Node> target = timers_[i].target;
            std::function<void()> fn = timers_[i].fn;  // the vector may grow inside the call
            fn();
            if (timers_[i].interval == 0) break;  // at most once per frame
        }
    }
    if (deadTimers_) {
        std::erase_if(timers_, [](const Timer& t) { return !t.alive; });
        deadTimers_ = false;
    }
}

void Scheduler::clear() {
    std::vector<Update> u;
    std::vector<Timer> t;
    u.swap(updates_);
    t.swap(timers_);
}

size_t Scheduler::timerCount() const {
    return size_t(std::count_if(timers_.begin(), timers_.end(), [](const Timer& t) { return t.alive; }));
}

size_t Scheduler::updateCount() const {
    return size_t(std::count_if(updates_.begin(), updates_.end(), [](const Update& u) { return u.alive; }));
}

}  // namespace eng
