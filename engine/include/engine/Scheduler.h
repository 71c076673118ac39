// Per-frame updates and timers of nodes. Timers belong to a node and are keyed by the operation:
// arming a key that is still pending does nothing. Time only comes in from the director; the
// scheduler never reads a clock. Anything armed during frame N starts counting in frame N + 1,
// so a delay of 0 fires on the next frame, never inside the call. Holding a node keeps what it
// has pending at that moment, with the time left, until it is released; what it arms while held
// runs as usual.
//
//     node->scheduleOnce([] { ... }, 0.4f, "redirToLvls");   // Node forwards here
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Ref.h"
#include "engine/Time.h"

namespace eng {

class Node;

class Scheduler {
  public:
    static Scheduler& get();

    // The frame being run (counted from 1); what is armed now first counts in the next one.
    int64_t frame() const { return frame_; }
    void beginFrame(int64_t frame) { frame_ = frame; }

    void scheduleUpdate(Node* target);
    void unscheduleUpdate(Node* target);
    bool isUpdateScheduled(const Node* target) const;
    void schedule(Node* target, std::function<void()> fn, Micros firstDelay, Micros interval,
                  int times, std::string key);
    void unschedule(Node* target, std::string_view key);
    bool isScheduled(const Node* target, std::string_view key) const;
    void unscheduleAll(Node* target);
    // Holds the timers and the per-frame update `target` has now, each with the time it has left,
    // until release; timers armed after this run as usual. A held key is still pending.
    void hold(Node* target);
    void release(Node* target);
    // True while something of `target` is held.
    bool isHolding(const Node* target) const;

    // Runs the per-frame updates of running, unpaused nodes.
    void runUpdates(Micros dt);
    // Advances and fires the timers of running, unpaused nodes, in the order they were armed.
    void runTimers(Micros dt);
    void clear();
    size_t timerCount() const;
    size_t updateCount() const;

  private:
    struct Update {
        RefPtr<Node> target;
        int64_t addedFrame;
        bool alive;
        bool held = false;
    };
    struct Timer {
        RefPtr<Node> target;
        std::string key;
        std::function<void()> fn;
        Micros nextAt;  // elapsed time at which it fires next
        Micros interval;
        int remaining;  // firings left; negative = forever
        Micros elapsed;
        int64_t addedFrame;
        bool alive;
        bool held = false;
    };
    static bool active(const Node* target);
    // Drops cancelled and finished entries (and their references) unless a run is under way.
    void purge();
    std::vector<Update> updates_;
    std::vector<Timer> timers_;
    int64_t frame_ = 0;
    bool deadUpdates_ = false, deadTimers_ = false;
    bool iterating_ = false;  // inside runUpdates or runTimers: entries keep their places
};

}  // namespace eng
