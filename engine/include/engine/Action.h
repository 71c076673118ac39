// Actions change a node over time. Each action steps with the time it is given and returns what
// it did not use, so a sequence hands leftover time to its next step. An interval action's last
// step sets its end value exactly, and a finished action leaves its node in that same step.
//
//     node->runAction(eng::Sequence::create({eng::DelayTime::create(1.0f),
//                                            eng::MoveTo::create(0.5f, {300, 200})}));
#pragma once

#include <functional>
#include <new>
#include <vector>

#include "engine/Node.h"
#include "engine/Ref.h"
#include "engine/Time.h"

namespace eng {

class IntervalAction;

class Action : public Ref {
  public:
    // Actions live in blocks of their own (see Action.cpp): made in order, the parts of one
    // action lie side by side, away from the rest of the heap.
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);
    // An over-aligned action (none is) comes from the heap, aligned as it asks.
    static void* operator new(size_t size, std::align_val_t alignment) {
        return ::operator new(size, alignment);
    }
    static void operator delete(void* block, std::align_val_t alignment) {
        ::operator delete(block, alignment);
    }

    // Binds the action to its node and resets it (called again on every repeat).
    virtual void startWithTarget(Node* target);
    // Advances by `dt`; returns the part of `dt` that was not used (non-zero only once done;
    // slightly negative when it ended within kTimeTolerance before its end).
    virtual Micros step(Micros dt) = 0;
    bool isDone() const { return done_; }
    virtual Micros duration() const { return 0; }
    Node* getTarget() const { return target_; }
    // The actions this one is made of (a sequence's steps, a repeat's body), each once.
    virtual void forEachPart(const std::function<void(Action&)>& fn) { (void)fn; }

  protected:
    friend class ActionManager;
    Action() = default;
    // The interval action that the next step of this one comes down to when that step ends
    // nothing: itself for an interval action, the current part's for a sequence or a repeat;
    // null when a step does more than step one part (a spawn, an instant action). Only this
    // action's own steps and starts change it.
    virtual IntervalAction* steppingLeaf() { return nullptr; }
    static IntervalAction* steppingLeafOf(Action& action) { return action.steppingLeaf(); }
    bool done_ = false;       // first, so that it shares a word with the reference count
    Node* target_ = nullptr;  // not owned: the action manager keeps the node alive

  private:
    // The run (the id runAction handed out) this action or a whole it is part of belongs to; 0
    // while no node runs it. One action steps for one node at a time.
    uint64_t runBy_ = 0;
};

// An action with a duration that maps elapsed time to a fraction 0..1 for update().
class IntervalAction : public Action {
  public:
    void startWithTarget(Node* target) override;
    Micros step(Micros dt) final;
    Micros duration() const override { return duration_; }
    // Sets the action's state at fraction `t` (1 = the end value, exactly).
    virtual void update(float t) = 0;

  protected:
    explicit IntervalAction(float seconds) : duration_(toMicros(seconds)) {}
    IntervalAction* steppingLeaf() final { return this; }
    Micros duration_;
    Micros elapsed_ = 0;

  private:
    friend class ActionManager;
    // Whether a step of `dt` reaches the end; one that does not only advances and updates.
    bool endsWithin(Micros dt) const { return timeReached(elapsed_ + dt, duration_); }
    // A step that does not reach the end: the fraction is below 1, and below 0 only after a step
    // that ended a little early (within kTimeTolerance) handed on slightly negative time.
    void advance(Micros dt);
};

// An action that happens at once and hands on all of its time.
class InstantAction : public Action {
  public:
    Micros step(Micros dt) override;

  protected:
    virtual void execute() = 0;
};

// Runs every node's actions; one per process, stepped by the director each frame.
class ActionManager {
  public:
    static ActionManager& get();
    // Starts `action` on `target`; 0 (and nothing started) when the action or a part of it already
    // runs, which is reported as a misuse of Node::runAction.
    uint64_t add(Node* target, Action* action);
    // Steps the actions of running nodes; an action added during frame N first steps in N + 1.
    // Marks the start of frame `frame`: actions added from now on first step in frame + 1.
    void beginFrame(int64_t frame) { currentFrame_ = frame; }
    void step(int64_t frame, Micros dt);
    void stopAll(Node* target);
    void stop(Node* target, uint64_t id);
    void clear();
    size_t size() const;

    // Called by a node with running actions whenever it enters or leaves the running scene.
    void targetRunningChanged(const Node* target);

  private:
    // Everything the step reads per entry is here, so that it looks at no node: the entry holds
    // both references for as long as it is in the list (finished entries are dropped after the
    // step), and `running` follows the target's isRunning().
    struct Entry {
        RefPtr<Action> action;
        RefPtr<Node> target;
        // What the action's next step comes down to (see Action::steppingLeaf): while a step
        // ends nothing, the step is that part's, and nothing above it is looked at.
        IntervalAction* leaf;
        uint64_t id;
        int64_t addedFrame;
        bool alive;
        bool running;
    };
    void finish(Entry& e);
    // Asks for the memory a step of `e` touches, some entries before it comes.
    static void prefetch(const Entry& e);
    static constexpr size_t kPrefetchAhead = 8;
    // Brings `running` up to date for the targets that entered or left since the last call.
    void refreshRunning();
    // Marks `a` and its parts as belonging to run `id`; returns the run a part already belonged
    // to (`id` itself when the action holds one part twice), 0 when every part was free.
    static uint64_t mark(Action& a, uint64_t id);
    static void unmark(Action& a, uint64_t id);
    void reportTaken(const Node* target, uint64_t taken, uint64_t id) const;
    // Drops finished entries (and their references) unless a step is under way.
    void purge();
    // After a stop between steps: lets go of the stopped entries' references (moved out into
    // `released`, the entries left behind as holes) and drops the holes once they are many.
    void release(std::vector<Entry>& released);
    static void moveOut(Entry& e, std::vector<Entry>& released);
    std::vector<Entry> entries_;
    uint64_t nextId_ = 1;
    int64_t currentFrame_ = 0;
    bool stepping_ = false;
    size_t dead_ = 0;      // finished entries still in the list
    size_t scanFrom_ = 0;  // where stopAll starts looking
    // Targets whose running state changed since the last refresh; past kFewChanged of them
    // every entry is refreshed from its target instead.
    static constexpr size_t kFewChanged = 8;
    std::vector<const Node*> changed_;
    bool refreshPending_ = false;
    bool refreshAll_ = false;
};

}  // namespace eng
