// The concrete actions: moves, jumps, scales, rotations, fades, visibility, delays, calls,
// sequences, spawns, repeats, frame animations, progress and removal, and the eases. Every
// factory returns an autoreleased action that a node's runAction takes over. A composite or an
// ease is made of other actions: a null one is reported as a misuse and left out (a repeat or an
// ease of nothing does nothing), and while a node runs the whole, no part of it runs elsewhere.
//
//     sprite->runAction(eng::RepeatForever::create(eng::Sequence::create({
//         eng::ScaleTo::create(0.3f, 0.8f), eng::ScaleTo::create(0.3f, 1.0f)})));
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/Action.h"
#include "engine/Texture.h"

namespace eng {

class MoveTo : public IntervalAction {
  public:
    static MoveTo* create(float seconds, Vec2 to);
    void startWithTarget(Node* target) override;
    void update(float t) override;

  private:
    MoveTo(float s, Vec2 to) : IntervalAction(s), to_(to) {}
    Vec2 from_, to_;
};

class MoveBy : public IntervalAction {
  public:
    static MoveBy* create(float seconds, Vec2 delta);
    void startWithTarget(Node* target) override;
    void update(float t) override;

  private:
    MoveBy(float s, Vec2 d) : IntervalAction(s), delta_(d) {}
    Vec2 from_, delta_;
};

// x moves linearly; y linearly plus height * 4f(1 - f), f the fraction within the current jump.
class JumpTo : public IntervalAction {
  public:
    static JumpTo* create(float seconds, Vec2 to, float height, int jumps);
    void startWithTarget(Node* target) override;
    void update(float t) override;

  private:
    JumpTo(float s, Vec2 to, float h, int j) : IntervalAction(s), to_(to), height_(h), jumps_(j) {}
    Vec2 from_, to_;
    float height_;
    int jumps_;
};

class ScaleTo : public IntervalAction {
  public:
    static ScaleTo* create(float seconds, float scale);
    static ScaleTo* create(float seconds, float scaleX, float scaleY);
    void startWithTarget(Node* target) override;
    void update(float t) override;

  private:
    ScaleTo(float s, float x, float y) : IntervalAction(s), toX_(x), toY_(y) {}
    float fromX_ = 1, fromY_ = 1, toX_, toY_;
};

// Linear from the current angle to the target, no wrap-around (0 to 720 turns twice).
class RotateTo : public IntervalAction {
  public:
    static RotateTo* create(float seconds, float degrees);
    void startWithTarget(Node* target) override;
    void update(float t) override;

  private:
    RotateTo(float s, float d) : IntervalAction(s), to_(d) {}
    float from_ = 0, to_;
};

class RotateBy : public IntervalAction {
  public:
    static RotateBy* create(float seconds, float degrees);
    void startWithTarget(Node* target) override;
    void update(float t) override;

  private:
    RotateBy(float s, float d) : IntervalAction(s), delta_(d) {}
    float from_ = 0, delta_;
};

class FadeTo : public IntervalAction {
  public:
    static FadeTo* create(float seconds, uint8_t opacity);
    void startWithTarget(Node* target) override;
    void update(float t) override;

  protected:
    FadeTo(float s, uint8_t o) : IntervalAction(s), to_(o) {}
    uint8_t from_ = 255, to_;
};

struct FadeIn {
    static FadeTo* create(float seconds) { return FadeTo::create(seconds, 255); }
};
struct FadeOut {
    static FadeTo* create(float seconds) { return FadeTo::create(seconds, 0); }
};

class DelayTime : public IntervalAction {
  public:
    static DelayTime* create(float seconds);
    void update(float) override {}

  private:
    explicit DelayTime(float s) : IntervalAction(s) {}
};

// Moves a ProgressTimer's percentage from its current value to `percent`.
class ProgressTo : public IntervalAction {
  public:
    static ProgressTo* create(float seconds, float percent);
    void startWithTarget(Node* target) override;
    void update(float t) override;

  private:
    ProgressTo(float s, float p) : IntervalAction(s), to_(p) {}
    float from_ = 0, to_;
};

// Shows frame i at i * delay and ends on the last frame.
class Animate : public IntervalAction {
  public:
    static Animate* create(std::vector<std::string> pictures, float delayPerFrame);
    void update(float t) override;

  private:
    Animate(std::vector<std::string> p, float d)
        : IntervalAction(d * float(p.size())), pictures_(std::move(p)) {}
    std::vector<std::string> pictures_;
    // The frames shown so far, held while the animation lives, so that the pictures of a lap
    // already played are not released at a scene change and decoded again for the next lap.
    std::vector<TextureUse> played_;
    int shown_ = -1;
    void startWithTarget(Node* target) override;
};

class Place : public InstantAction {
  public:
    static Place* create(Vec2 at);

  private:
    explicit Place(Vec2 at) : at_(at) {}
    void execute() override;
    Vec2 at_;
};

class Show : public InstantAction {
  public:
    static Show* create();

  private:
    void execute() override;
};

class Hide : public InstantAction {
  public:
    static Hide* create();

  private:
    void execute() override;
};

class CallFunc : public InstantAction {
  public:
    static CallFunc* create(std::function<void()> fn);

  private:
    explicit CallFunc(std::function<void()> fn) : fn_(std::move(fn)) {}
    void execute() override;
    std::function<void()> fn_;
};

class RemoveSelf : public InstantAction {
  public:
    static RemoveSelf* create();

  private:
    void execute() override;
};

// Runs its actions one after another, handing leftover time on.
class Sequence : public Action {
  public:
    static Sequence* create(std::initializer_list<Action*> actions);
    static Sequence* create(const std::vector<Action*>& actions);
    void startWithTarget(Node* target) override;
    Micros step(Micros dt) override;
    void forEachPart(const std::function<void(Action&)>& fn) override;
    Micros duration() const override;

  protected:
    IntervalAction* steppingLeaf() override {
        return index_ < actions_.size() ? steppingLeafOf(*actions_[index_]) : nullptr;
    }

  private:
    std::vector<RefPtr<Action>> actions_;
    size_t index_ = 0;
};

// Runs its actions together; done when the longest is.
class Spawn : public Action {
  public:
    static Spawn* create(std::initializer_list<Action*> actions);
    void startWithTarget(Node* target) override;
    Micros step(Micros dt) override;
    void forEachPart(const std::function<void(Action&)>& fn) override;
    Micros duration() const override;

  private:
    std::vector<RefPtr<Action>> actions_;
};

class Repeat : public Action {
  public:
    static Repeat* create(Action* action, int times);
    void startWithTarget(Node* target) override;
    Micros step(Micros dt) override;
    void forEachPart(const std::function<void(Action&)>& fn) override;
    Micros duration() const override { return inner_->duration() * times_; }

  protected:
    IntervalAction* steppingLeaf() override { return steppingLeafOf(*inner_); }

  private:
    RefPtr<Action> inner_;
    int times_ = 1;
    int count_ = 0;
};

class RepeatForever : public Action {
  public:
    static RepeatForever* create(Action* action);
    void startWithTarget(Node* target) override;
    Micros step(Micros dt) override;
    void forEachPart(const std::function<void(Action&)>& fn) override;

  protected:
    IntervalAction* steppingLeaf() override { return steppingLeafOf(*inner_); }

  private:
    RefPtr<Action> inner_;
};

// Eases: one table of float(float) functions, applied to an interval action's fraction.
namespace ease {
float backIn(float t);   // overshoot 1.70158
float backOut(float t);  // overshoot 1.70158
float elasticOut(float t, float period = 0.3f);
}  // namespace ease

class EaseAction : public IntervalAction {
  public:
    static EaseAction* create(IntervalAction* inner, std::function<float(float)> curve);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    void forEachPart(const std::function<void(Action&)>& fn) override;

  private:
    EaseAction(IntervalAction* inner, std::function<float(float)> curve);
    RefPtr<IntervalAction> inner_;
    std::function<float(float)> curve_;
};

struct EaseBackIn {
    static EaseAction* create(IntervalAction* a) { return EaseAction::create(a, ease::backIn); }
};
struct EaseBackOut {
    static EaseAction* create(IntervalAction* a) { return EaseAction::create(a, ease::backOut); }
};
struct EaseElasticOut {
    static EaseAction* create(IntervalAction* a, float period = 0.3f) {
        return EaseAction::create(a, [period](float t) { return ease::elasticOut(t, period); });
    }
};

}  // namespace eng
