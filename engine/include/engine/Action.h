// Actions change a node over time. Each action steps with the time it is given and returns what
// it did not use, so a sequence hands leftover time to its next step. An interval action's last
// step sets its end value exactly, and a finished action leaves its node in that same step.
//
//     node->runAction(eng::Sequence::create({eng::DelayTime::create(1.0f),
//                                            eng::MoveTo::create(0.5f, {300, 200})}));
#pragma once

#include <functional>
#include <vector>

#include "engine/Node.h"
#include "engine/Ref.h"
#include "engine/Time.h"

namespace eng {

class Action : public Ref {
  public:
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
    Node* target_ = nullptr;  // not owned: the action manager keeps the node alive
    bool done_ = false;

  private:
    // The run (the id runAction handed out) this action or a whole it is part of belongs to; 0
    // while no node runs it. One action steps for one node at a time.
    uint64_t runBy_ = 0;
};

// An action with a duration that maps elapsed time to a fraction 0..1 for update().
class IntervalAction : public Action {
  public:
    void startWithTarget(Node* target) override;
    Micros step(Micros dt) override;
    Micros duration() const override { return duration_; }
    // Sets the action's state at fraction `t` (1 = the end value, exactly).
    virtual void update(float t) = 0;

  protected:
    explicit IntervalAction(float seconds) : duration_(toMicros(seconds)) {}
    Micros duration_;
    Micros elapsed_ = 0;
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

  private:
    struct Entry {
        RefPtr<Node> target;
        RefPtr<Action> action;
        uint64_t id;
        int64_t addedFrame;
        bool alive;
    };
    void finish(Entry& e);
    // Marks `a` and its parts as belonging to run `id`; returns the run a part already belonged
    // to (`id` itself when the action holds one part twice), 0 when every part was free.
    static uint64_t mark(Action& a, uint64_t id);
    static void unmark(Action& a, uint64_t id);
    void reportTaken(const Node* target, uint64_t taken, uint64_t id) const;
    // Drops finished entries (and their references) unless a step is under way.
    void purge();
    std::vector<Entry> entries_;
    uint64_t nextId_ = 1;
    int64_t currentFrame_ = 0;
    bool stepping_ = false;
    size_t dead_ = 0;
};

}  // namespace eng
