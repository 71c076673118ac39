#include "engine/Actions.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <typeinfo>

#include "engine/Misuse.h"
#include "engine/ProgressTimer.h"
#include "engine/Sprite.h"

namespace eng {
namespace {

template <typename T>
T* autoreleased(T* action) {
    action->autorelease();
    return action;
}

float lerp(float a, float b, float t) {
    return std::lerp(a, b, t);
}

// std::lerp(a, b, t) to the bit, for t < 1 (every step of an interval action but its last; an
// ease may give any t): the same formulas, without the tests that cannot hold below 1.
float lerpBelowOne(float a, float b, float t) {
    if ((a <= 0 && b >= 0) || (a >= 0 && b <= 0)) return t * b + (1 - t) * a;
    const float x = a + t * (b - a);
    return b > a ? (b > x ? x : b) : (b < x ? x : b);
}

// The parts of a composite without the null ones, each reported as a misuse of `call`.
std::vector<RefPtr<Action>> partsOf(std::string_view call, std::span<Action* const> actions) {
    // Null entries are left out and the order of the rest is kept. Reported positions count from
    // 1.
    std::vector<RefPtr<Action>> parts;
    parts.reserve(actions.size());
    for (size_t i = 0; i < actions.size(); ++i) {
        if (actions[i])
            parts.emplace_back(actions[i]);
        else
            misuse::report(call, "action %zu of %zu is null", i + 1, actions.size());
    }
    return parts;
}

// The body of a repeat or an ease: a null one is reported and stands for nothing.
template <typename T>
T* bodyOf(std::string_view call, T* action) {
    // The zero-length DelayTime fits both as an Action and as an IntervalAction, so every caller
    // gets a body it can start and step.
    if (action) return action;
    misuse::report(call, "the action is null");
    return DelayTime::create(0);
}

}  // namespace

MoveTo* MoveTo::create(float s, Vec2 to) {
    return autoreleased(new MoveTo(s, to));
}
void MoveTo::startWithTarget(Node* target) {
    IntervalAction::startWithTarget(target);
    from_ = target->getPosition();
}
void MoveTo::update(float t) {
    if (t < 1)
        target_->setPosition(lerpBelowOne(from_.x, to_.x, t), lerpBelowOne(from_.y, to_.y, t));
    else
        target_->setPosition(lerp(from_.x, to_.x, t), lerp(from_.y, to_.y, t));
}

MoveBy* MoveBy::create(float s, Vec2 d) {
    return autoreleased(new MoveBy(s, d));
}
void MoveBy::startWithTarget(Node* target) {
    IntervalAction::startWithTarget(target);
    from_ = target->getPosition();
}
// Always counted from the starting position, so rounding does not add up over frames, and t = 1
// gives from_ + delta_.
void MoveBy::update(float t) {
    target_->setPosition(from_ + delta_ * t);
}

JumpTo* JumpTo::create(float s, Vec2 to, float h, int j) {
    return autoreleased(new JumpTo(s, to, h, std::max(1, j)));
}
void JumpTo::startWithTarget(Node* target) {
    IntervalAction::startWithTarget(target);
    from_ = target->getPosition();
}
// Each hop is the parabola 4 * height * f * (1 - f), where f is the progress within that hop. With
// 2 jumps, t = 0.25 gives f = 0.5 and the full height; t = 0.5 gives f = 0, back on the straight
// line. From t = 1 on the lift is 0, so an ease that overshoots adds no extra hop.
void JumpTo::update(float t) {
    const float f = t >= 1.0f ? 0.0f : std::fmod(t * float(jumps_), 1.0f);
    const float y = lerp(from_.y, to_.y, t) + height_ * 4.0f * f * (1.0f - f);
    target_->setPosition(lerp(from_.x, to_.x, t), y);
}

ScaleTo* ScaleTo::create(float s, float k) {
    return autoreleased(new ScaleTo(s, k, k));
}
ScaleTo* ScaleTo::create(float s, float x, float y) {
    return autoreleased(new ScaleTo(s, x, y));
}
void ScaleTo::startWithTarget(Node* target) {
    IntervalAction::startWithTarget(target);
    fromX_ = target->getScaleX();
    fromY_ = target->getScaleY();
}
void ScaleTo::update(float t) {
    if (t < 1)
        target_->setScale(lerpBelowOne(fromX_, toX_, t), lerpBelowOne(fromY_, toY_, t));
    else
        target_->setScale(lerp(fromX_, toX_, t), lerp(fromY_, toY_, t));
}

// Here rather than in Action.cpp, so that the two commonest updates can be called directly: one
// call site for every update, whose target changes from entry to entry (a node's move, then its
// scale, ...), is mispredicted time and again, and that costs more than the update itself.
void IntervalAction::advance(Micros dt) {
    elapsed_ += dt;
    const float t = float(std::max(double(elapsed_) / double(duration_), 0.0));
    const std::type_info* type = &typeid(*this);
    if (type == &typeid(MoveTo))
        static_cast<MoveTo*>(this)->MoveTo::update(t);
    else if (type == &typeid(ScaleTo))
        static_cast<ScaleTo*>(this)->ScaleTo::update(t);
    else
        update(t);
}

RotateTo* RotateTo::create(float s, float d) {
    return autoreleased(new RotateTo(s, d));
}
void RotateTo::startWithTarget(Node* target) {
    IntervalAction::startWithTarget(target);
    from_ = target->getRotation();
}
// Goes straight through the numbers, not the shorter way round: from 350 to 10 the halfway angle
// is 180.
void RotateTo::update(float t) {
    target_->setRotation(lerp(from_, to_, t));
}

RotateBy* RotateBy::create(float s, float d) {
    return autoreleased(new RotateBy(s, d));
}
void RotateBy::startWithTarget(Node* target) {
    IntervalAction::startWithTarget(target);
    from_ = target->getRotation();
}
void RotateBy::update(float t) {
    target_->setRotation(from_ + delta_ * t);
}

FadeTo* FadeTo::create(float s, uint8_t o) {
    return autoreleased(new FadeTo(s, o));
}
void FadeTo::startWithTarget(Node* target) {
    IntervalAction::startWithTarget(target);
    from_ = target->getOpacity();
}
void FadeTo::update(float t) {
    // Rounded, since the cast alone would cut off the fraction: 255 to 0 at t = 0.5 is 127.5 and
    // gives 128.
    target_->setOpacity(uint8_t(std::lround(lerp(float(from_), float(to_), t))));
}

DelayTime* DelayTime::create(float s) {
    return autoreleased(new DelayTime(s));
}

ProgressTo* ProgressTo::create(float s, float p) {
    return autoreleased(new ProgressTo(s, p));
}
void ProgressTo::startWithTarget(Node* target) {
    IntervalAction::startWithTarget(target);
    auto* bar = dynamic_cast<ProgressTimer*>(target);
    if (!bar)
        misuse::report("ProgressTo", "%s is not a progress timer: nothing moves",
                       misuse::describe(target).c_str());
    from_ = bar ? bar->getPercentage() : 0;
}
void ProgressTo::update(float t) {
    if (auto* bar = dynamic_cast<ProgressTimer*>(target_)) bar->setPercentage(lerp(from_, to_, t));
}

Animate* Animate::create(std::vector<std::string> pictures, float delay) {
    if (pictures.empty()) {
        // Kept as one empty frame, so that a sequence around it still waits its delay.
        misuse::report("Animate::create", "no pictures: the animation shows nothing");
        pictures.emplace_back();
    }
    return autoreleased(new Animate(std::move(pictures), delay));
}
void Animate::startWithTarget(Node* target) {
    IntervalAction::startWithTarget(target);
    if (!dynamic_cast<Sprite*>(target))
        misuse::report("Animate", "%s is not a sprite: no frame is shown",
                       misuse::describe(target).c_str());
    shown_ = -1;
}
void Animate::update(float t) {
    const int n = int(pictures_.size());
    // Frame i from i * delay on, with the same tolerance as every other time comparison. Taken
    // from t rather than elapsed time so that an ease around the animation works too.
    const double at = std::max(0.0, double(t) * double(duration_)) + double(kTimeTolerance);
    const int frame =
        t >= 1.0f ? n - 1
                  : int(std::min<double>(
                        n - 1, std::floor(at * n / double(std::max<Micros>(1, duration_)))));
    if (frame == shown_) return;
    shown_ = frame;
    auto* sprite = dynamic_cast<Sprite*>(target_);
    if (!sprite || pictures_[size_t(frame)].empty()) return;
    sprite->setTexture(pictures_[size_t(frame)]);
    played_.resize(pictures_.size());
    played_[size_t(frame)] = sprite->getTexture();
}

Place* Place::create(Vec2 at) {
    return autoreleased(new Place(at));
}
void Place::execute() {
    target_->setPosition(at_);
}

Show* Show::create() {
    return autoreleased(new Show());
}
void Show::execute() {
    target_->setVisible(true);
}

Hide* Hide::create() {
    return autoreleased(new Hide());
}
void Hide::execute() {
    target_->setVisible(false);
}

CallFunc* CallFunc::create(std::function<void()> fn) {
    return autoreleased(new CallFunc(std::move(fn)));
}
void CallFunc::execute() {
    if (fn_) fn_();
}

RemoveSelf* RemoveSelf::create() {
    return autoreleased(new RemoveSelf());
}
void RemoveSelf::execute() {
    target_->removeFromParent(true);
}

// --- Composites --------------------------------------------------------------------------------

Sequence* Sequence::create(std::initializer_list<Action*> actions) {
    return create(std::vector<Action*>(actions));
}
Sequence* Sequence::create(const std::vector<Action*>& actions) {
    auto* s = new Sequence();
    s->actions_ = partsOf("Sequence::create", actions);
    return autoreleased(s);
}
void Sequence::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    index_ = 0;
    if (!actions_.empty()) actions_[0]->startWithTarget(target);
}
// Time left by one part goes to the next in the same call, so frame boundaries add no delay
// between parts. With dt = 16667 and 10000 left in the current part, the next one starts at once
// and gets 6667. A part that is not done has used everything, hence the 0. An empty sequence is
// done on its first step and returns all of dt.
Micros Sequence::step(Micros dt) {
    while (index_ < actions_.size()) {
        Action& current = *actions_[index_];
        dt = current.step(dt);
        if (!current.isDone()) return 0;
        if (done_) return 0;  // stopped from inside a step (the node was cleaned up)
        if (++index_ < actions_.size()) actions_[index_]->startWithTarget(target_);
    }
    done_ = true;
    return dt;
}
void Sequence::forEachPart(const std::function<void(Action&)>& fn) {
    for (auto& a : actions_) fn(*a);
}
Micros Sequence::duration() const {
    Micros d = 0;
    for (const auto& a : actions_) d += a->duration();
    return d;
}

Spawn* Spawn::create(std::initializer_list<Action*> actions) {
    auto* s = new Spawn();
    s->actions_ = partsOf("Spawn::create", {actions.begin(), actions.size()});
    return autoreleased(s);
}
// Every part is started before any is stepped, so all of them read the node's values as they were
// before the spawn changed anything.
void Spawn::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    for (auto& a : actions_) a->startWithTarget(target);
}
// Each unfinished part gets the full dt, and the spawn ends with its longest part. The time left
// over is therefore the smallest remainder among the parts ending in this step: remainders of 5000
// and 2000 return 2000. Parts that ended in earlier steps are skipped and do not count.
Micros Spawn::step(Micros dt) {
    Micros leftover = dt;
    bool all = true;
    for (auto& a : actions_) {
        if (a->isDone()) continue;
        const Micros left = a->step(dt);
        if (a->isDone())
            leftover = std::min(leftover, left);
        else
            all = false;
    }
    if (!all) return 0;
    done_ = true;
    return leftover;
}
void Spawn::forEachPart(const std::function<void(Action&)>& fn) {
    for (auto& a : actions_) fn(*a);
}
Micros Spawn::duration() const {
    Micros d = 0;
    for (const auto& a : actions_) d = std::max(d, a->duration());
    return d;
}

Repeat* Repeat::create(Action* action, int times) {
    auto* r = new Repeat();
    r->inner_ = bodyOf<Action>("Repeat::create", action);
    // The body runs at least once, also for a count of zero or less.
    r->times_ = std::max(1, times);
    return autoreleased(r);
}
void Repeat::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    count_ = 0;
    inner_->startWithTarget(target);
}
// The remainder of one round goes into the next, so rounds do not drift against the clock. A
// zero-length body runs all its remaining rounds in a single step, bounded by times_.
Micros Repeat::step(Micros dt) {
    for (;;) {
        dt = inner_->step(dt);
        if (!inner_->isDone() || done_) return 0;
        if (++count_ >= times_) {
            done_ = true;
            return dt;
        }
        inner_->startWithTarget(target_);
        // The next round starts at once, even with no time left: it takes a zero-length first
        // step, so a frame animation shows its first picture on the frame its round begins.
    }
}

void Repeat::forEachPart(const std::function<void(Action&)>& fn) {
    fn(*inner_);
}

RepeatForever* RepeatForever::create(Action* action) {
    auto* r = new RepeatForever();
    r->inner_ = bodyOf<Action>("RepeatForever::create", action);
    return autoreleased(r);
}
void RepeatForever::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    inner_->startWithTarget(target);
}
// It does not end by itself, only when it is stopped from outside. A long step can cover several
// laps: with a body of 10000 and dt = 25000, two laps end and the third begins with 5000.
Micros RepeatForever::step(Micros dt) {
    // A zero-length body runs once per step, so it can never spin.
    for (;;) {
        dt = inner_->step(dt);
        if (!inner_->isDone() || done_) return 0;
        inner_->startWithTarget(target_);
        // Checked after the restart, so the body is ready for the next step. What is left of dt is
        // dropped.
        if (inner_->duration() == 0) return 0;
        // The next lap starts at once, even with no time left: it takes a zero-length first
        // step, so a frame animation shows its first picture on the frame its lap begins.
    }
}

void RepeatForever::forEachPart(const std::function<void(Action&)>& fn) {
    fn(*inner_);
}

// --- Eases -------------------------------------------------------------------------------------

namespace ease {
constexpr float kOvershoot = 1.70158f;
// Dips to about -0.1 near t = 0.42 before it climbs to 1, so the body first moves a little
// backwards.
float backIn(float t) {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    return t * t * ((kOvershoot + 1) * t - kOvershoot);
}
// The mirror image of backIn, 1 - backIn(1 - t): it rises to about 1.1 and then settles at 1.
float backOut(float t) {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    t -= 1;
    return t * t * ((kOvershoot + 1) * t + kOvershoot) + 1;
}
float elasticOut(float t, float period) {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    // A quarter period of shift puts the sine at -1 for t = 0, so the curve starts from 0. At t =
    // 1 the fading swing may not be quite gone, which is why the ends are returned exactly above.
    // The period must not be zero.
    const float s = period / 4;
    return std::pow(2.0f, -10 * t) * std::sin((t - s) * 2 * std::numbers::pi_v<float> / period) + 1;
}
}  // namespace ease

EaseAction::EaseAction(IntervalAction* inner, std::function<float(float)> curve)
    : IntervalAction(0), inner_(inner), curve_(std::move(curve)) {
    // The ease lasts as long as its body. The length is read once, here, and inner must not be
    // null, which create ensures through bodyOf.
    duration_ = inner->duration();
}
EaseAction* EaseAction::create(IntervalAction* inner, std::function<float(float)> curve) {
    return autoreleased(
        new EaseAction(bodyOf<IntervalAction>("EaseAction::create", inner), std::move(curve)));
}
void EaseAction::startWithTarget(Node* target) {
    IntervalAction::startWithTarget(target);
    inner_->startWithTarget(target);
}
void EaseAction::forEachPart(const std::function<void(Action&)>& fn) {
    fn(*inner_);
}
// The body is never stepped, so its own elapsed time plays no part. The curve may leave 0..1 on
// the way, but it has to give 1 at t = 1 for the body to land on its end value. curve_ must hold a
// function, as calling an empty one throws.
void EaseAction::update(float t) {
    inner_->update(curve_(t));
}

}  // namespace eng
