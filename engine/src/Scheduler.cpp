/*
 * Runs per-frame updates and keyed timers for nodes, from two lists kept in the order of
 * scheduling. Unscheduling only marks an entry dead; purge removes the dead ones, at once when no
 * pass is running, otherwise when runUpdates or runTimers ends. That lets callbacks schedule and
 * unschedule freely while a pass walks the list by index. An entry is passed over while it is
 * held, while its node is inactive, or until frame_ has moved past the frame it was added in.
 */
#include "engine/Scheduler.h"

#include <algorithm>
#include <iterator>

#include "engine/Context.h"
#include "engine/Node.h"

namespace eng {

Scheduler& Scheduler::get() {
    return Context::get().scheduler();
}

bool Scheduler::active(const Node* target) {
    return target->isRunning() && !target->areTimersPaused();
}

void Scheduler::scheduleUpdate(Node* target) {
    if (isUpdateScheduled(target)) return;
    // An entry unscheduled earlier in the same pass may still be listed as dead; it is not
    // revived, so the node moves to the end of the order.
    updates_.push_back({target, frame_, true});
}

void Scheduler::unscheduleUpdate(Node* target) {
    for (Update& u : updates_)
        if (u.alive && u.target.get() == target) u.alive = false, deadUpdates_ = true;
    purge();
}

bool Scheduler::isUpdateScheduled(const Node* target) const {
    return std::any_of(updates_.begin(), updates_.end(),
                       [&](const Update& u) { return u.alive && u.target.get() == target; });
}

void Scheduler::schedule(Node* target, std::function<void()> fn, Micros firstDelay, Micros interval,
                         int times, std::string key) {
    // A pending timer with the same target and key wins: the new callback and delays are dropped.
    // A negative count never reaches zero, so such a timer repeats until unscheduled.
    if (times == 0 || isScheduled(target, key)) return;
    timers_.push_back(
        {target, std::move(key), std::move(fn), firstDelay, interval, times, 0, frame_, true});
}

void Scheduler::unschedule(Node* target, std::string_view key) {
    for (Timer& t : timers_)
        if (t.alive && t.target.get() == target && t.key == key)
            t.alive = false, deadTimers_ = true;
    purge();
}

bool Scheduler::isScheduled(const Node* target, std::string_view key) const {
    return std::any_of(timers_.begin(), timers_.end(), [&](const Timer& t) {
        return t.alive && t.target.get() == target && t.key == key;
    });
}

void Scheduler::unscheduleAll(Node* target) {
    for (Timer& t : timers_)
        if (t.alive && t.target.get() == target) t.alive = false, deadTimers_ = true;
    unscheduleUpdate(target);  // purges both
}

// Marks only the entries present now; what the node schedules afterwards is not held by this call.
void Scheduler::hold(Node* target) {
    for (Update& u : updates_)
        if (u.alive && u.target.get() == target) u.held = true;
    for (Timer& t : timers_)
        if (t.alive && t.target.get() == target) t.held = true;
}

void Scheduler::release(Node* target) {
    for (Update& u : updates_)
        if (u.target.get() == target) u.held = false;
    for (Timer& t : timers_)
        if (t.target.get() == target) t.held = false;
}

bool Scheduler::isHolding(const Node* target) const {
    return std::any_of(
               updates_.begin(), updates_.end(),
               [&](const Update& u) { return u.alive && u.held && u.target.get() == target; }) ||
           std::any_of(timers_.begin(), timers_.end(), [&](const Timer& t) {
               return t.alive && t.held && t.target.get() == target;
           });
}

void Scheduler::runUpdates(Micros dt) {
    const float seconds = float(toSeconds(dt));
    iterating_ = true;
    // Entries added during the pass lie beyond this count. Indexing is needed because an append
    // may reallocate the vector and leave references dangling.
    const size_t count = updates_.size();
    for (size_t i = 0; i < count; ++i) {
        if (!updates_[i].alive || updates_[i].held || updates_[i].addedFrame >= frame_) continue;
        if (!active(updates_[i].target.get())) continue;
        // Keeps the node alive until its update returns, even if the update drops the other
        // references to it.
        RefPtr<Node> target = updates_[i].target;
        target->update(seconds);
    }
    iterating_ = false;
    purge();
}

void Scheduler::runTimers(Micros dt) {
    iterating_ = true;
    const size_t count = timers_.size();
    for (size_t i = 0; i < count; ++i) {
        if (!timers_[i].alive || timers_[i].held || timers_[i].addedFrame >= frame_) continue;
        // Skipping before the time is added means a held or inactive timer stands still and later
        // resumes with the delay it had left.
        if (!active(timers_[i].target.get())) continue;
        timers_[i].elapsed += dt;
        // Catches up after a long frame: with a first delay of 100000, an interval of 50000 and
        // 210000 elapsed, the callback runs for 100000, 150000 and 200000. Checking alive again
        // stops this once the callback unschedules its own timer.
        while (timers_[i].alive && timeReached(timers_[i].elapsed, timers_[i].nextAt)) {
            if (timers_[i].remaining > 0 && --timers_[i].remaining == 0) {
                timers_[i].alive = false;  // no longer pending: the callback may arm it again
                deadTimers_ = true;
            }
            // Stepping from the due time, not from the elapsed time, keeps lateness from adding up
            // over repeats.
            timers_[i].nextAt += std::max<Micros>(timers_[i].interval, 1);
            RefPtr<Node> target = timers_[i].target;
            std::function<void()> fn = timers_[i].fn;  // the vector may grow inside the call
            fn();
            if (timers_[i].interval == 0) break;  // at most once per frame
        }
    }
    iterating_ = false;
    purge();
}

void Scheduler::purge() {
    if (iterating_) return;
    // Moved out first: releasing a node may run destructors that call back in here.
    std::vector<Update> deadUpdates;
    std::vector<Timer> deadTimers;
    if (deadUpdates_) {
        // The stable partition leaves the surviving entries in their order, so nodes keep being
        // called in the order they were scheduled.
        const auto first = std::stable_partition(updates_.begin(), updates_.end(),
                                                 [](const Update& u) { return u.alive; });
        deadUpdates.assign(std::make_move_iterator(first), std::make_move_iterator(updates_.end()));
        updates_.erase(first, updates_.end());
        deadUpdates_ = false;
    }
    if (deadTimers_) {
        const auto first = std::stable_partition(timers_.begin(), timers_.end(),
                                                 [](const Timer& t) { return t.alive; });
        deadTimers.assign(std::make_move_iterator(first), std::make_move_iterator(timers_.end()));
        timers_.erase(first, timers_.end());
        deadTimers_ = false;
    }
}

void Scheduler::clear() {
    // The entries die with these locals, after both lists are already empty, so a node's
    // destructor that calls back in here finds nothing to walk.
    std::vector<Update> u;
    std::vector<Timer> t;
    u.swap(updates_);
    t.swap(timers_);
}

// Counts live entries only, since dead ones stay listed until a running pass ends.
size_t Scheduler::timerCount() const {
    return size_t(
        std::count_if(timers_.begin(), timers_.end(), [](const Timer& t) { return t.alive; }));
}

size_t Scheduler::updateCount() const {
    return size_t(
        std::count_if(updates_.begin(), updates_.end(), [](const Update& u) { return u.alive; }));
}

}  // namespace eng
