/*
 * Plays random input against the headless game, checks its state after each event and boils a
 * failure down to a short scenario file. Each stream or replay runs in a forked child, which
 * leaves its events, progress and fault in shared memory, so the parent can still read them after
 * a crash. run() cuts out the events of the failing game, shorten() replays ever smaller lists,
 * and toScenario() and fromScenario() carry the result through text and back. soak() and
 * scenarioFrameTimes() instead run in the calling process and measure growth and frame times.
 */
#include "Monkey.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>

#include "ExitPopoupView.h"
#include "GameDriver.h"
#include "GameGlobals.h"
#include "LadduView.h"
#include "LevelRoutes.h"
#include "ScenarioRunner.h"
#include "engine/Action.h"
#include "engine/Director.h"
#include "engine/EventDispatcher.h"
#include "engine/Layer.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/ProgressTimer.h"
#include "engine/Scheduler.h"
#include "engine/Texture.h"
#include "engine/TextureCache.h"

namespace monkey {

// --- Events ------------------------------------------------------------------------------------

namespace {

eng::Vec2 at(int16_t x, int16_t y) {
    return {float(x), float(y)};
}

std::string number(float v) {
    char buf[32];
    // Short forms such as 0.5 or -1 keep the store lines readable, and strtof in fromScenario
    // turns them back into the same float for the rates the generator draws.
    std::snprintf(buf, sizeof buf, "%g", double(v));
    return buf;
}

}  // namespace

// Plays one event and then its trailing frames. The number of frames per kind must match what the
// lines from scenarioLines take when played, or a fault that depends on timing is lost on the way
// to the file.
void apply(GameDriver& game, const Event& e) {
    const eng::Vec2 a = at(e.x1, e.y1), b = at(e.x2, e.y2);
    auto& director = eng::Director::get();
    switch (e.kind) {
        case Kind::Wait:
            break;
        case Kind::Tap:
            game.tap(a);
            break;
        case Kind::Drag:
            // At least one move, with the same clamp as in scenarioLines, so that event and text
            // describe the same drag.
            game.drag(a, b, std::max<int>(1, e.moves));
            break;
        case Kind::Back:
            game.back();
            break;
        case Kind::Pause:  // as the scenario lines do: each is an input line, then one frame
            game.background();
            game.frames(1);
            game.foreground();
            game.frames(1);
            break;
        case Kind::TwoTouches:
        case Kind::TwoTouchCancel:
            // The driver's touch calls carry a single point, so two fingers go straight into the
            // director's queue under ids 0 and 1. One frame passes between down and release, as in
            // a tap.
            director.queueTouches(eng::TouchPhase::Began, {{0, a}, {1, b}});
            game.frames(1);
            director.queueTouches(
                e.kind == Kind::TwoTouches ? eng::TouchPhase::Ended : eng::TouchPhase::Cancelled,
                {{0, a}, {1, b}});
            game.frames(1);
            break;
        case Kind::Cancel:
            game.down(a);
            game.cancel(a);
            break;
        case Kind::Store: {
            // The remainder keeps any key byte inside the table; scenarioLines applies the same
            // rule, so both name the same key.
            const HostKey& key = kHostKeys[e.key % kHostKeys.size()];
            if (key.boolean)
                game.hostWrites(key.name, e.value != 0);
            else
                game.hostWrites(key.name, e.value);
            break;
        }
        case Kind::Reward:
            game.hostGrantsReward();
            break;
    }
    if (e.wait > 0) game.frames(e.wait);
}

// Turns an event into lines that fromScenario can read back into the same event. A tap at 512, 384
// with a wait of 6 becomes "tap 512 384" and "frames 6"; a Wait event yields only its frames line,
// or nothing when the wait is 0.
std::string scenarioLines(const Event& e) {
    char buf[128];
    std::string out;
    switch (e.kind) {
        case Kind::Wait:
            break;
        case Kind::Tap:
            std::snprintf(buf, sizeof buf, "tap %d %d\n", e.x1, e.y1);
            out = buf;
            break;
        case Kind::Drag:
            std::snprintf(buf, sizeof buf, "drag %d %d %d %d %d\n", e.x1, e.y1, e.x2, e.y2,
                          std::max<int>(1, e.moves));
            out = buf;
            break;
        case Kind::Back:
            out = "back\n";
            break;
        case Kind::Pause:
            // Two lines for one event: on reading back, background makes the Pause and foreground
            // is skipped.
            out = "background\nforeground\n";
            break;
        case Kind::TwoTouches:
        case Kind::TwoTouchCancel:
            // Two fingers at once cannot be said in a scenario line; the monkey reads this back.
            std::snprintf(buf, sizeof buf, "#! touches2 %s %d %d %d %d\n",
                          e.kind == Kind::TwoTouches ? "up" : "cancel", e.x1, e.y1, e.x2, e.y2);
            out = buf;
            break;
        case Kind::Cancel:
            std::snprintf(buf, sizeof buf, "down %d %d\ncancel %d %d\n", e.x1, e.y1, e.x1, e.y1);
            out = buf;
            break;
        case Kind::Store: {
            const HostKey& key = kHostKeys[e.key % kHostKeys.size()];
            out = std::string("store ") + key.name + " " +
                  (key.boolean ? (e.value != 0 ? "true" : "false") : number(e.value)) + "\n";
            break;
        }
        case Kind::Reward:
            out = "host reward\n";
            break;
    }
    if (e.wait > 0) out += "frames " + std::to_string(e.wait) + "\n";
    return out;
}

// --- Faults ------------------------------------------------------------------------------------

const char* faultName(Fault fault) {
    // These names end up in reports and scenario headers. There is no default case, so a compiler
    // that checks switches can point out a Fault without a name; the question mark is left for
    // values outside the enumeration.
    switch (fault) {
        case Fault::None:
            return "none";
        case Fault::Scene:
            return "scene";
        case Fault::ExitPopup:
            return "exit-popup";
        case Fault::InputOff:
            return "input-off";
        case Fault::LadduStage:
            return "laddu-stage";
        case Fault::NodeLeak:
            return "node-leak";
        case Fault::ActionOrphan:
            return "action-orphan";
        case Fault::RefLeak:
            return "ref-leak";
        case Fault::Crash:
            return "crash";
    }
    return "?";
}

// --- Frame times -------------------------------------------------------------------------------

void FrameStats::clear() {
    // Zeroing the bytes is valid only while FrameStats stays plain data, which it must be anyway
    // to live in memory shared between processes. The -1 means that no frame has set a maximum
    // yet.
    std::memset(this, 0, sizeof *this);
    maxEvent = -1;
}

// Sorts a frame time into one of two histograms, by microsecond below kFine and by millisecond
// below kCoarse, and only counts what lies beyond. The result tells the caller that the frame was
// over budget and worth a noteSlow.
bool FrameStats::add(double seconds, int64_t event) {
    const double us = seconds * 1e6;
    if (us < kFine)
        ++fine[std::max(0, int(us))];
    else if (us < 1e3 * kCoarse)
        ++coarse[int(us / 1e3)];
    else
        ++beyond;
    ++count;
    sum += seconds;
    if (seconds > kBudget) ++overBudget;
    if (seconds > kLimit) ++overLimit;
    // Strictly greater, so of several equally slow frames the first one keeps its event.
    if (seconds > max) {
        max = seconds;
        maxEvent = event;
    }
    return seconds > kBudget;
}

void FrameStats::noteSlow(double seconds, int64_t event, const std::string& scene) {
    // The first kSlowKept slow frames are kept in detail; later ones show only in the counters and
    // the histogram.
    if (slowCount >= kSlowKept) return;
    Slow& s = slow[slowCount++];
    s.event = event;
    s.seconds = seconds;
    std::snprintf(s.scene, sizeof s.scene, "%s", scene.c_str());
}

// Adds another set of figures bucket by bucket, so percentiles of the sum come out as if its
// frames had been added here. Event numbers are taken over as they are and still refer to the
// other run's numbering.
void FrameStats::merge(const FrameStats& o) {
    for (int i = 0; i < kFine; ++i) fine[i] += o.fine[i];
    for (int i = 0; i < kCoarse; ++i) coarse[i] += o.coarse[i];
    beyond += o.beyond;
    count += o.count;
    overBudget += o.overBudget;
    overLimit += o.overLimit;
    sum += o.sum;
    if (o.max > max) {
        max = o.max;
        maxEvent = o.maxEvent;
    }
    for (int i = 0; i < o.slowCount && slowCount < kSlowKept; ++i) slow[slowCount++] = o.slow[i];
}

double FrameStats::percentile(double fraction) const {
    if (count == 0) return 0;
    // The rank of the wanted frame, counted from the fastest. With 10 frames and a fraction of 0.5
    // it is the 5th; if that one took 120.4 microseconds it sits in fine[120], and the bucket's
    // upper edge, 121, is the answer. Results are thus rounded up to the bucket width, and a rank
    // past both histograms gives the maximum.
    const auto want = uint64_t(std::ceil(fraction * double(count)));
    uint64_t seen = 0;
    for (int i = 0; i < kFine; ++i)
        if ((seen += fine[i]) >= want) return (i + 1) * 1e-6;
    for (int i = 0; i < kCoarse; ++i)
        if ((seen += coarse[i]) >= want) return (i + 1) * 1e-3;
    return max;
}

std::string describe(const FrameStats& s) {
    char buf[256];
    // The limits are spelled out in the text, so it has to follow any change to kBudget or kLimit.
    // The mean guards against dividing by a count of zero.
    std::snprintf(buf, sizeof buf,
                  "frames %llu, mean %.3f ms, P50 %.3f ms, P99 %.3f ms, max %.3f ms, %llu over "
                  "16.7 ms, %llu over 700 ms",
                  (unsigned long long)s.count, s.count ? s.sum / double(s.count) * 1e3 : 0.0,
                  s.percentile(0.5) * 1e3, s.percentile(0.99) * 1e3, s.max * 1e3,
                  (unsigned long long)s.overBudget, (unsigned long long)s.overLimit);
    return buf;
}

// --- Checking ----------------------------------------------------------------------------------

namespace {
// Nodes that a node owns without making them children: a progress bar draws its own sprite.
int64_t ownedOutsideTree(eng::Node* node) {
    // Without this allowance the sprite would count among the live nodes but not in the walked
    // tree, and each bar would look like a leaked node to Watch::check.
    auto* bar = dynamic_cast<eng::ProgressTimer*>(node);
    return bar && bar->getSprite() ? 1 : 0;
}
}  // namespace

// The observer holds this object's address, so a Watch must stay where it was built and go away
// before its game does. Callers declare it after the game or reset it first.
Watch::Watch(GameDriver& game, FrameStats* stats) : game_(game), stats_(stats) {
    eng::Director::get().setFrameObserver([this](double seconds) { onFrame(seconds); });
}

Watch::~Watch() {
    eng::Director::get().setFrameObserver({});
}

// Runs inside the frame loop, so it only gathers: times, scene changes and input that stays off. A
// fault found here waits in frameFailure_ until the event is over and check() picks it up.
void Watch::onFrame(double seconds) {
    auto& director = eng::Director::get();
    if (stats_ && stats_->add(seconds, event_))
        stats_->noteSlow(seconds, event_, game_.sceneName());
    const void* scene = director.getRunningScene();
    // Each change of running scene starts a new generation, which lets check() tell a laddu game
    // that went back a stage from a fresh one that starts over.
    if (scene != scene_) {
        scene_ = scene;
        ++generation_;
    }
    // Input off is only a fault outside a fade (a fade switches it off by design) and for
    // longer than any button's delay; a level that routes nowhere leaves it off on purpose.
    if (!eng::EventDispatcher::get().isEnabled() && !director.isInTransition()) {
        // Counts frames in a row; an enabled dispatcher or a transition sets it back to 0. Only
        // the first failure is kept, with the event that was current then.
        if (++inputOffFrames_ > kInputOffFrames && !frameFailure_) {
            const bool noRoute =
                game_.sceneName() == "LevelScreen" && !routes::hasActivity(whichLevel);
            if (!noRoute)
                frameFailure_ =
                    Failure{Fault::InputOff, event_,
                            "input off for " + std::to_string(inputOffFrames_) + " frames in " +
                                game_.sceneName() + " with no transition under way"};
        }
    } else {
        inputOffFrames_ = 0;
    }
    // Called last, once this frame's own bookkeeping is done; soak() hooks in here to sample its
    // peaks.
    if (everyFrame) everyFrame();
}

// Judges the state between events and returns the first fault found, from the broadest to the
// finest. The scene test has to come first, since the counts below walk that scene.
std::optional<Failure> Watch::check() {
    // Ahead of the test for an ended game, so that a fault seen during a frame is reported even if
    // the same event went on to end the game.
    if (frameFailure_) return frameFailure_;
    if (game_.ended()) return std::nullopt;
    auto fail = [this](Fault fault, std::string message) {
        return Failure{fault, event_, std::move(message)};
    };
    auto& director = eng::Director::get();
    eng::Scene* scene = director.getRunningScene();
    if (!scene || !scene->isRunning() || scene->getParent() || !game_.sceneLayer())
        return fail(Fault::Scene, "no running scene with a layer");

    int popups = 0;
    int64_t nodes = 0, actions = 0;
    // One walk gathers nodes, running actions and popups together, so the later comparisons speak
    // of the same moment.
    scene->walk([&](eng::Node* node) {
        ++nodes;
        actions += node->getNumberOfRunningActions();
        if (dynamic_cast<ExitPopoupView*>(node)) ++popups;
        nodes += ownedOutsideTree(node);
    });
    const std::string name = game_.sceneName();
    // A scene built for a replace-now that has not swapped yet has already reset the flag
    // (the main menu, home from the settings panel): judge on the next frame.
    const bool swapPending = director.isInTransition() && !director.getOutgoingScene();
    if (popups > 1)
        return fail(Fault::ExitPopup, std::to_string(popups) + " exit popups in " + name);
    // The flag and the tree must agree both ways: a set flag without a popup is as much a fault as
    // a popup without the flag.
    if (!swapPending && isExitShow != (popups == 1)) {
        Failure f = fail(Fault::ExitPopup, std::string("isExitShow is ") +
                                               (isExitShow ? "true" : "false") + " with " +
                                               (popups ? "an" : "no") + " exit popup in " + name);
        // Remembers what the flag should have been, for the expect line in the scenario. A popup
        // on screen with the flag false gives "expect global isExitShow true".
        f.expectTrue = popups == 1;
        return f;
    }

    if (auto* laddu = dynamic_cast<LadduView*>(game_.sceneLayer())) {
        // Stages are compared only within one generation; after a scene change the new stage is
        // simply stored as the starting point.
        if (ladduGeneration_ == generation_ && laddu->getStage() < ladduStage_)
            return fail(Fault::LadduStage, "laddu stage went back from " +
                                               std::to_string(ladduStage_) + " to " +
                                               std::to_string(laddu->getStage()));
        ladduGeneration_ = generation_;
        ladduStage_ = laddu->getStage();
    }

    // Once no transition is under way, every node alive is in the running scene and every
    // action belongs to one of its nodes: the scenes replaced before left nothing behind.
    // (Timers and actions keep their node alive, so a timer left by a replaced scene shows up
    // as a node outside the tree.)
    if (!director.isInTransition()) {
        // Nodes alive anywhere minus nodes counted in the tree. A surplus up to kNodeTolerance is
        // accepted and kept in lastExcess_.
        lastExcess_ = eng::Node::liveNodes() - nodes;
        if (lastExcess_ > kNodeTolerance)
            return fail(Fault::NodeLeak, std::to_string(lastExcess_) +
                                             " nodes alive outside the running scene " + name);
        // No tolerance here: the manager's total must equal the sum over the walked nodes exactly.
        const auto registered = int64_t(eng::ActionManager::get().size());
        if (registered != actions)
            return fail(Fault::ActionOrphan,
                        std::to_string(registered - actions) +
                            " actions registered for nodes outside the running scene " + name);
    }
    return std::nullopt;
}

// --- Running -----------------------------------------------------------------------------------

namespace {

// Scrambles two numbers into one in the manner of SplitMix64; the unsigned products wrap by
// design. It gives each game of a run its own seed from the run's seed and the game's index, so a
// failing game can be replayed alone without playing those before it.
uint64_t mix(uint64_t a, uint64_t b) {
    uint64_t z = a * 0x9E3779B97F4A7C15ull + b + 0x632BE59BD9B4E019ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Live objects (nodes, actions, views, programs) that may stay after a game is torn down:
// caches that last for the process.
constexpr int64_t kRefTolerance = 64;

// The random stream. Each event is drawn against the running game (which sprites a child sees)
// and recorded with plain coordinates, so that it replays without the game state it saw.
class Generator {
  public:
    explicit Generator(uint64_t seed) : rng_(seed) {}

    // Draws one event by a roll of a thousand: 58% taps, 24% drags, 5% each for back, pause and
    // the two-finger or cancelled touches, 2.5% store writes and 0.5% rewards. A seed stands for
    // the exact sequence of draws, so adding, removing or reordering a pick changes all events
    // after it.
    Event next(GameDriver& game) {
        Event e;
        const int roll = pick(0, 999);
        const std::string scene = game.sceneName();
        if (roll < 580) {
            e.kind = Kind::Tap;
            target(game, e.x1, e.y1);
        } else if (roll < 820) {
            e.kind = Kind::Drag;
            target(game, e.x1, e.y1);
            randomPoint(e.x2, e.y2);
            e.moves = int16_t(pick(1, 15));
        } else if (roll < 870) {
            // The back key on the main menu ends the game; it still comes, a tenth as often,
            // so that the stream gets past the main menu often enough to reach the activities.
            if (scene == "MainScreen" && pick(0, 9) != 0) {
                e.kind = Kind::Tap;
                target(game, e.x1, e.y1);
            } else {
                e.kind = Kind::Back;
            }
        } else if (roll < 920) {
            e.kind = Kind::Pause;
        } else if (roll < 970) {
            const int which = pick(0, 2);
            e.kind = which == 0   ? Kind::TwoTouches
                     : which == 1 ? Kind::TwoTouchCancel
                                  : Kind::Cancel;
            target(game, e.x1, e.y1);
            randomPoint(e.x2, e.y2);
        } else if (roll < 995) {
            e.kind = Kind::Store;
            e.key = uint8_t(pick(0, int(kHostKeys.size()) - 1));
            // Boolean keys get 0 or 1. The others get one of a few fixed rates, which include
            // zero, a negative value and one above 1.
            if (kHostKeys[e.key].boolean) {
                e.value = float(pick(0, 1));
            } else {
                static constexpr float kRates[] = {0, -1, 2, 0.5f, 0.9f, 1};
                e.value = kRates[pick(0, int(std::size(kRates)) - 1)];
            }
        } else {
            e.kind = Kind::Reward;
        }
        const int w = pick(0, 99);
        // Mostly short pauses: 85 in 100 last 0 to 6 frames, 12 last 7 to 40, and 3 last 41 to
        // 300, which is up to five seconds of game time.
        e.wait = int16_t(w < 85 ? pick(0, 6) : w < 97 ? pick(7, 40) : pick(41, 300));
        return e;
    }

  private:
    // Both ends are included. The C++ standard fixes the numbers mt19937_64 yields but not how
    // this distribution maps them, so a monkey seed may give another stream under another standard
    // library; the recorded events do not depend on it.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    void randomPoint(int16_t& x, int16_t& y) {
        x = int16_t(pick(0, 1023));
        y = int16_t(pick(0, 767));
    }
    // Half of the time the centre of a sprite a child sees on the screen, else anywhere.
    void target(GameDriver& game, int16_t& x, int16_t& y) {
        if (pick(0, 1) == 0) {
            shown_.clear();
            if (eng::Scene* scene = game.scene())
                scene->walk([&](eng::Node* node) {
                    auto* sprite = dynamic_cast<eng::Sprite*>(node);
                    if (!sprite || !GameDriver::shown(sprite)) return;
                    eng::Vec2 c = GameDriver::center(sprite);
                    if (c.x >= 0 && c.x < 1024 && c.y >= 0 && c.y < 768) shown_.push_back(c);
                });
            if (!shown_.empty()) {
                // The later of two draws: front-most sprites (buttons, popups) come up more.
                const int last = int(shown_.size()) - 1;
                // With two candidates the later one is taken three times in four, as only a double
                // 0 picks the first. If no sprite qualified, control falls through to a random
                // point.
                eng::Vec2 c = shown_[size_t(std::max(pick(0, last), pick(0, last)))];
                x = int16_t(std::lround(c.x));
                y = int16_t(std::lround(c.y));
                return;
            }
        }
        randomPoint(x, y);
    }

    std::mt19937_64 rng_;
    std::vector<eng::Vec2> shown_;
};

// What a game process hands back to the parent through shared memory.
struct Shared {
    // Set before the event is applied, so that after a crash it names the event that was under
    // way. The struct holds only plain values and arrays, because a pointer into the child's heap
    // would mean nothing to the parent.
    int64_t eventIndex;
    // The event with which the current game began; together with gameSeed it is what the parent
    // needs to play that game again.
    int64_t segmentStart;
    uint64_t gameSeed;
    int32_t games;
    Fault fault;
    bool expectTrue;
    int64_t faultEvent;
    char message[512];
    int32_t sceneCount;
    SceneTally scenes[32];
    FrameStats frames;
};

class SharedBlock {
  public:
    // Maps one block holding the header followed by room for the events. A shared anonymous
    // mapping is inherited across fork and outlives the child, so what the child wrote stays
    // readable even if it was killed. On failure base_ stays null, and callers must test the block
    // before using it.
    explicit SharedBlock(size_t events) {
        bytes_ = sizeof(Shared) + std::max<size_t>(events, 1) * sizeof(Event);
        void* p = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        base_ = p == MAP_FAILED ? nullptr : p;
        if (base_) {
            std::memset(base_, 0, sizeof(Shared));
            shared()->frames.clear();
            shared()->faultEvent = -1;
        }
    }
    ~SharedBlock() {
        if (base_) munmap(base_, bytes_);
    }
    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;
    explicit operator bool() const { return base_ != nullptr; }
    Shared* shared() const { return static_cast<Shared*>(base_); }
    Event* events() const {
        // The events start right behind the header, which works as long as Event needs no stricter
        // alignment than Shared.
        return reinterpret_cast<Event*>(static_cast<char*>(base_) + sizeof(Shared));
    }

  private:
    void* base_ = nullptr;
    size_t bytes_ = 0;
};

void record(Shared* s, const Failure& f) {
    s->fault = f.fault;
    s->faultEvent = f.event;
    s->expectTrue = f.expectTrue;
    // Copied into the fixed array and cut to fit, since the Failure's own string goes away with
    // the child.
    std::snprintf(s->message, sizeof s->message, "%s", f.message.c_str());
}

void tally(Shared* s, const std::string& name) {
    // A linear search is enough for so small a table. A new name that finds the 32 slots taken is
    // left out of the tally.
    for (int i = 0; i < s->sceneCount; ++i)
        if (name == s->scenes[i].name) {
            ++s->scenes[i].events;
            return;
        }
    if (s->sceneCount < 32) {
        SceneTally& t = s->scenes[s->sceneCount++];
        std::snprintf(t.name, sizeof t.name, "%s", name.empty() ? "(none)" : name.c_str());
        t.events = 1;
    }
}

DriverOptions driverOptions(uint64_t gameSeed, const std::filesystem::path& assets) {
    // The store is left unset, so that each game starts with an empty temporary one and a replay
    // does not depend on keys written by an earlier game.
    DriverOptions o;
    o.seed = gameSeed;
    o.assets = assets;
    return o;
}

// Forks; the child runs `body` and leaves with its result (normal exit, so that LeakSanitizer
// still looks at the end). Returns the raw wait status.
template <typename F>
int inChild(F&& body, bool quiet) {
    // Text still buffered at the fork would be copied into the child and printed by both
    // processes.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (quiet) {
            if (FILE* devnull = std::freopen("/dev/null", "w", stderr)) (void)devnull;
        }
        eng::log::setEcho(false);
        int code = body();
        std::fflush(stdout);
        // The child must end here and never return into the parent's code, which would otherwise
        // run a second time.
        std::exit(code);
    }
    int status = 0;
    // A signal can interrupt the wait before the child is done; only that case is tried again.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Exit code of a game process that stopped at a failed check (the failure is in shared memory).
constexpr int kFailedCheck = 3;

// Describes an ending other than success or a failed check. The wording matters: sameFailure
// compares it to tell one way of dying from another.
Failure crashOf(int status, int64_t event) {
    Failure f{Fault::Crash, event, ""};
    if (WIFSIGNALED(status))
        f.message = "killed by signal " + std::to_string(WTERMSIG(status));
    else
        f.message = "exit status " + std::to_string(WEXITSTATUS(status)) +
                    " (a sanitizer report or an uncaught exception)";
    return f;
}

// Plays a list in one fresh game; the first failure, the teardown check included.
int playList(const std::vector<Event>& events, uint64_t gameSeed,
             const std::filesystem::path& assets, Shared* out) {
    // Taken before the driver exists, so the difference afterwards is what this one game left
    // behind. The inner block ends watch and then game before the objects are counted.
    const int64_t baseline = eng::Ref::liveObjects();
    {
        GameDriver game(driverOptions(gameSeed, assets));
        Watch watch(game);
        for (size_t i = 0; i < events.size(); ++i) {
            out->eventIndex = int64_t(i);
            watch.setEvent(int64_t(i));
            apply(game, events[i]);
            if (auto f = watch.check()) {
                record(out, *f);
                return kFailedCheck;
            }
            // Later events could not reach an ended game, so the teardown check follows at once.
            if (game.ended()) break;
        }
    }
    const int64_t left = eng::Ref::liveObjects() - baseline;
    if (left > kRefTolerance) {
        record(out, {Fault::RefLeak, out->eventIndex,
                     std::to_string(left) + " objects alive after the game was torn down"});
        return kFailedCheck;
    }
    return 0;
}

// The main stream: games one after another (a new one whenever the game ended itself).
int playStream(const RunOptions& options, Shared* s, Event* events) {
    Generator generator(options.seed);
    std::unique_ptr<GameDriver> game;
    std::unique_ptr<Watch> watch;
    // One baseline for the whole stream: small leftovers of single games add up from game to game
    // until they pass the tolerance.
    const int64_t baseline = eng::Ref::liveObjects();
    auto tearDown = [&](int64_t index) -> std::optional<Failure> {
        // The watch goes first, because it refers to the game and still has its observer in the
        // director.
        watch.reset();
        game.reset();
        const int64_t left = eng::Ref::liveObjects() - baseline;
        if (left > kRefTolerance)
            return Failure{Fault::RefLeak, index,
                           std::to_string(left) + " objects alive after the game was torn down"};
        return std::nullopt;
    };
    for (int64_t i = 0; i < options.events; ++i) {
        if (!game) {
            // Uses the count before it is raised, so the first game is number 0. Seed and start
            // are published before the game is built, in case building it already fails.
            s->gameSeed = mix(options.seed, uint64_t(s->games));
            s->segmentStart = i;
            ++s->games;
            game = std::make_unique<GameDriver>(driverOptions(s->gameSeed, options.assets));
            watch = std::make_unique<Watch>(*game, &s->frames);
        }
        const Event e = generator.next(*game);
        // Stored before it is applied, so that the event that brings the process down is part of
        // the list the parent shortens.
        events[i] = e;
        s->eventIndex = i;
        // Counts the scene the event was drawn in, which may no longer be the running one once the
        // event has been applied.
        tally(s, game->sceneName());
        watch->setEvent(i);
        apply(*game, e);
        if (auto f = watch->check()) {
            record(s, *f);
            return kFailedCheck;
        }
        // A game that ended by itself is checked for leftovers here, and the next turn of the loop
        // builds a new one.
        if (game->ended()) {
            if (auto f = tearDown(i)) {
                record(s, *f);
                return kFailedCheck;
            }
        }
        if (options.verbose && (i + 1) % 10000 == 0)
            std::fprintf(stderr, "monkey: %lld events, %d games\n", (long long)(i + 1), s->games);
    }
    // The game still running when the events are used up goes through the same teardown check.
    if (game)
        if (auto f = tearDown(options.events - 1)) {
            record(s, *f);
            return kFailedCheck;
        }
    return 0;
}

bool sameFailure(const Failure& a, const Failure& b) {
    // Messages of failed checks carry counts that vary from replay to replay, so there the kind of
    // fault is enough. For crashes the text holds the signal or exit status and must match too.
    return a.fault == b.fault && (a.fault != Fault::Crash || a.message == b.message);
}

}  // namespace

Failure replay(const std::vector<Event>& events, uint64_t gameSeed,
               const std::filesystem::path& assets, bool quiet) {
    // No room for events is needed, as the child gets its own copy of the list through the fork;
    // only the header is used, to bring the failure back.
    SharedBlock block(0);
    if (!block) return {Fault::Crash, -1, "no shared memory"};
    Shared* s = block.shared();
    // Stays at -1 if the child dies before its first event, and shorten() then cuts nothing off.
    s->eventIndex = -1;
    const int status = inChild([&] { return playList(events, gameSeed, assets, s); }, quiet);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    if (WIFEXITED(status) && WEXITSTATUS(status) == kFailedCheck)
        return {s->fault, s->faultEvent, s->message, s->expectTrue};
    return crashOf(status, s->eventIndex);
}

// Cuts a failing list down by replaying parts of it in fresh games. The result fails in the same
// way as the first replay did; if that replay shows another fault, the list comes back unchanged.
// The time limit is tested between replays, so one already under way may run past it.
std::vector<Event> shorten(std::vector<Event> events, uint64_t gameSeed, Fault fault,
                           const std::filesystem::path& assets, double seconds, int* replays) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    int runs = 0;
    Failure want;
    want.fault = fault;
    // What the first replay gives is the failure to keep (for a crash: the same way of dying).
    {
        ++runs;
        Failure first = replay(events, gameSeed, assets);
        if (first.fault != fault) {
            if (replays) *replays = runs;
            return events;  // does not reproduce on its own: nothing to shorten
        }
        want = first;
        // Nothing after the failing event is needed: a failure at event 41 of 100 keeps the first
        // 42.
        if (first.event >= 0 && size_t(first.event) + 1 < events.size())
            events.resize(size_t(first.event) + 1);
    }
    // Takes the candidate by reference because it also trims it, so a success may leave a shorter
    // list than the one passed in.
    auto reproduces = [&](std::vector<Event>& candidate) {
        ++runs;
        Failure f = replay(candidate, gameSeed, assets);
        if (!sameFailure(f, want)) return false;
        // The events after the failing one are not needed.
        if (f.event >= 0 && size_t(f.event) + 1 < candidate.size())
            candidate.resize(size_t(f.event) + 1);
        return true;
    };
    // ddmin: remove one of n chunks while the failure stays; refine when none can go.
    size_t n = 2;
    while (events.size() >= 2 && Clock::now() < deadline) {
        // Rounded up so that n chunks cover the list. Ten events in four parts give chunks of 3
        // starting at 0, 3, 6 and 9, the last with a single event; the min below keeps that one
        // from reaching past the end.
        const size_t chunk = (events.size() + n - 1) / n;
        bool reduced = false;
        for (size_t start = 0; start < events.size() && Clock::now() < deadline; start += chunk) {
            std::vector<Event> candidate(events.begin(), events.begin() + long(start));
            candidate.insert(candidate.end(),
                             events.begin() + long(std::min(events.size(), start + chunk)),
                             events.end());
            if (!candidate.empty() && reproduces(candidate)) {
                events = std::move(candidate);
                // One chunk is gone, so one part fewer keeps the chunk size about the same. The
                // scan then starts again from the front of the shorter list.
                n = std::max<size_t>(n - 1, 2);
                reduced = true;
                break;
            }
        }
        if (!reduced) {
            // The chunks were down to single events and none could be left out, so the list is as
            // short as this method gets it.
            if (n >= events.size()) break;
            n = std::min(events.size(), n * 2);
        }
    }
    // Two-finger events cannot be written as plain scenario lines: try their one-finger form.
    for (size_t i = 0; i < events.size() && Clock::now() < deadline; ++i) {
        if (events[i].kind != Kind::TwoTouches && events[i].kind != Kind::TwoTouchCancel) continue;
        // A tap is tried before a cancelled touch; both use the first finger's point and ignore
        // the second. A success may also trim the list, which is why the outer loop reads its size
        // afresh.
        for (Kind simpler : {Kind::Tap, Kind::Cancel}) {
            std::vector<Event> candidate = events;
            candidate[i].kind = simpler;
            if (reproduces(candidate)) {
                events = std::move(candidate);
                break;
            }
        }
    }
    if (replays) *replays = runs;
    return events;
}

std::string toScenario(const std::vector<Event>& events, uint64_t gameSeed, const Failure& failure,
                       uint64_t monkeySeed) {
    // Comment lines for a human reader, which fromScenario skips. The event number is the one in
    // the failure passed in; run() passes its position in the long stream, not in the shortened
    // list.
    std::string out = "# Found by velmorati_monkey --seed " + std::to_string(monkeySeed) + ": " +
                      faultName(failure.fault) + " at event " + std::to_string(failure.event) +
                      ": " + failure.message + "\n";
    out += "# " + std::to_string(events.size()) +
           " events after delta debugging. Replay with every check: velmorati_monkey --replay "
           "FILE\n";
    bool twoFingers = false;
    for (const Event& e : events)
        twoFingers |= e.kind == Kind::TwoTouches || e.kind == Kind::TwoTouchCancel;
    if (twoFingers)
        out += "# Lines starting with #! are two-finger touches: only the monkey replays them.\n";
    out += "seed " + std::to_string(gameSeed) + "\n";
    for (const Event& e : events) out += scenarioLines(e);
    // The expect line states the correct condition, so the scenario fails while the fault is
    // there. Only these two faults have such a line.
    switch (failure.fault) {
        case Fault::ExitPopup:
            out += std::string("expect global isExitShow ") +
                   (failure.expectTrue ? "true" : "false") + "\n";
            break;
        case Fault::InputOff:
            out += "expect input on\n";
            break;
        default:
            out += "# The fault (" + std::string(faultName(failure.fault)) +
                   ") has no expect line: the monkey's replay checks it.\n";
            break;
    }
    return out;
}

// Reads back the subset of scenario lines the monkey writes, plus check lines, which it skips. It
// stops at the first line it cannot use and puts file, line number and reason into error; events
// read up to then stay in the list, so the caller must heed the result.
bool fromScenario(const std::filesystem::path& file, std::vector<Event>& events, uint64_t& gameSeed,
                  std::string& error) {
    std::ifstream in(file);
    if (!in) {
        error = "cannot read " + file.string();
        return false;
    }
    events.clear();
    // The seed that applies when the file has no seed line.
    gameSeed = 1;
    std::string text;
    int number = 0;
    // The whole word has to be a number: "12" passes, while "12x" and an empty word do not.
    auto toInt = [](const std::string& w, int& v) {
        auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
        return ec == std::errc() && p == w.data() + w.size();
    };
    while (std::getline(in, text)) {
        ++number;
        std::istringstream line(text);
        std::vector<std::string> w;
        for (std::string word; line >> word;) w.push_back(word);
        if (w.empty()) continue;
        auto bad = [&](const std::string& why) {
            error = file.string() + ":" + std::to_string(number) + ": " + why;
            return false;
        };
        std::vector<int> v;
        // Reads n whole numbers starting at word number from into v, and fails if the line is too
        // short or a word is not a number.
        auto ints = [&](size_t from, size_t n) {
            v.assign(n, 0);
            if (w.size() < from + n) return false;
            for (size_t i = 0; i < n; ++i)
                if (!toInt(w[from + i], v[i])) return false;
            return true;
        };
        Event e;
        const std::string& verb = w[0];
        // Tested ahead of the comment branch, which would otherwise swallow it as a line starting
        // with #.
        if (verb == "#!" && w.size() >= 2 && w[1] == "touches2") {
            if (w.size() < 3 || !ints(3, 4))
                return bad("expected #! touches2 up|cancel X1 Y1 X2 Y2");
            e.kind = w[2] == "up" ? Kind::TwoTouches : Kind::TwoTouchCancel;
            e.x1 = int16_t(v[0]), e.y1 = int16_t(v[1]), e.x2 = int16_t(v[2]), e.y2 = int16_t(v[3]);
        } else if (verb[0] == '#' || verb == "expect" || verb == "dump" || verb == "screenshot" ||
                   verb == "foreground") {
            continue;  // the checks are the monkey's own; foreground ends a Pause
        } else if (verb == "seed") {
            int seed = 0;
            // Small seeds take the short way. Those made by mix() use all 64 bits, fail toInt and
            // go through strtoull, which must consume the whole word.
            if (w.size() != 2 || !toInt(w[1], seed)) {
                // Seeds may not fit an int.
                char* end = nullptr;
                gameSeed = std::strtoull(w.size() > 1 ? w[1].c_str() : "", &end, 10);
                if (!end || *end) return bad("expected seed N");
            } else {
                gameSeed = uint64_t(seed);
            }
            continue;
        } else if (verb == "frames" || verb == "wait") {
            int frames = 0;
            if (verb == "frames") {
                if (!ints(1, 1)) return bad("expected frames N");
                frames = v[0];
            } else {
                frames = GameDriver::framesFor(w.size() > 1 ? std::atof(w[1].c_str()) : 0);
            }
            // Waiting time belongs to the event before it: "tap 5 5", "frames 6" and "frames 10"
            // become one tap with a wait of 16. A pause ahead of the first event needs a Wait
            // event to hold it. The sum is capped at the largest value the 16-bit field takes.
            if (events.empty()) events.push_back({.kind = Kind::Wait});
            events.back().wait = int16_t(std::min(32767, events.back().wait + frames));
            continue;
        } else if (verb == "tap") {
            if (!ints(1, 2)) return bad("expected tap X Y");
            e.kind = Kind::Tap, e.x1 = int16_t(v[0]), e.y1 = int16_t(v[1]);
        } else if (verb == "drag") {
            if (!ints(1, 4)) return bad("expected drag X1 Y1 X2 Y2 [N]");
            e.kind = Kind::Drag;
            e.x1 = int16_t(v[0]), e.y1 = int16_t(v[1]), e.x2 = int16_t(v[2]), e.y2 = int16_t(v[3]);
            int moves = 10;
            if (w.size() > 5 && !toInt(w[5], moves)) return bad("expected a move count");
            e.moves = int16_t(moves);
        } else if (verb == "back") {
            e.kind = Kind::Back;
        } else if (verb == "background") {
            e.kind = Kind::Pause;
        } else if (verb == "down") {
            // Only the monkey's own pair: down X Y, cancel X Y.
            if (!ints(1, 2)) return bad("expected down X Y");
            e.kind = Kind::Cancel, e.x1 = int16_t(v[0]), e.y1 = int16_t(v[1]);
            std::string next;
            // The next line is consumed here as the other half of the pair, and counted so that
            // later messages still name the right line. The cancel's own coordinates are not read;
            // the event ends where it began.
            ++number;
            if (!std::getline(in, next) || next.rfind("cancel", 0) != 0)
                return bad("expected cancel after down (the monkey writes them in pairs)");
        } else if (verb == "store") {
            if (w.size() != 3) return bad("expected store KEY VALUE");
            e.kind = Kind::Store;
            size_t k = 0;
            while (k < kHostKeys.size() && w[1] != kHostKeys[k].name) ++k;
            // An event stores the key's place in the table and not its name, so a key outside the
            // table cannot be represented.
            if (k == kHostKeys.size()) return bad("not a host key the monkey writes: " + w[1]);
            e.key = uint8_t(k);
            e.value = w[2] == "true"    ? 1.0f
                      : w[2] == "false" ? 0.0f
                                        : std::strtof(w[2].c_str(), nullptr);
        } else if (verb == "host") {
            e.kind = Kind::Reward;
        } else {
            return bad("not a line the monkey replays: " + verb);
        }
        events.push_back(e);
    }
    return true;
}

// Plays the stream in a child and returns its figures at once if that succeeds. Otherwise it cuts
// out the last game, shortens it, writes the scenario file and tries that file out both ways,
// noting the results in scenarioCheck.
RunReport run(const RunOptions& options) {
    RunReport report;
    report.frames = std::make_unique<FrameStats>();
    report.frames->clear();
    SharedBlock block(size_t(std::max<int64_t>(options.events, 1)));
    if (!block) {
        report.ok = false;
        report.failure = {Fault::Crash, -1, "no shared memory for the events"};
        return report;
    }
    Shared* s = block.shared();
    Event* events = block.events();
    const int status = inChild([&] { return playStream(options, s, events); }, /*quiet=*/false);

    report.eventsRun = s->eventIndex + 1;
    report.games = s->games;
    report.frames->merge(s->frames);
    report.scenes.assign(s->scenes, s->scenes + s->sceneCount);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return report;

    report.ok = false;
    if (WIFEXITED(status) && WEXITSTATUS(status) == kFailedCheck)
        report.failure = {s->fault, s->faultEvent, s->message, s->expectTrue};
    else
        report.failure = crashOf(status, s->eventIndex);
    report.gameSeed = s->gameSeed;
    const int64_t first = s->segmentStart;
    // The range is held between the start of the game and the last event of the run. A game begun
    // at event 1200 that failed at 1234 gives the 35 events from 1200 to 1234.
    const int64_t last = std::max(first, std::min(s->eventIndex, options.events - 1));
    report.failingSegment.assign(events + first, events + last + 1);

    // The segment's own indices from here on.
    Fault fault = report.failure.fault;
    report.shortened = shorten(report.failingSegment, report.gameSeed, fault, options.assets,
                               options.shrinkSeconds, &report.replays);
    // The short list may show the same fault with other details, such as another count or flag
    // value. The file must describe what it really does, so message and expected value come from
    // this replay when the kind agrees.
    Failure last_ = replay(report.shortened, report.gameSeed, options.assets);
    Failure shown = report.failure;
    if (last_.fault == fault) {
        shown.message = last_.message;
        shown.expectTrue = last_.expectTrue;
    }
    report.scenarioFile =
        options.out.empty()
            ? std::filesystem::path("monkey-" + std::to_string(options.seed) + ".txt")
            : options.out;
    {
        // The block closes the stream, so the text is on file before the runner and fromScenario
        // open it.
        std::ofstream f(report.scenarioFile);
        f << toScenario(report.shortened, report.gameSeed, shown, options.seed);
    }
    // What the written file does: through the scenario runner, and through the monkey's replay.
    ScenarioOptions so;
    so.assets = options.assets;
    const std::filesystem::path file = report.scenarioFile;
    // Run in a child as well, since a file that reproduces a crash would otherwise take the monkey
    // down before it could report.
    const int scenario = inChild(
        [&] {
            std::ostringstream out, err;
            return runScenario(file, so, out, err);
        },
        /*quiet=*/true);
    std::string runner;
    if (WIFEXITED(scenario))
        runner = "the scenario runner exits with " + std::to_string(WEXITSTATUS(scenario));
    else
        runner = "the scenario runner dies of signal " + std::to_string(WTERMSIG(scenario));
    std::vector<Event> back;
    uint64_t seedBack = 0;
    std::string error;
    std::string again = "the file cannot be read back: ";
    if (fromScenario(file, back, seedBack, error)) {
        Failure f = replay(back, seedBack, options.assets);
        again = std::string("the monkey's replay of the file gives ") + faultName(f.fault);
    } else {
        again += error;
    }
    report.scenarioCheck = runner + "; " + again;
    report.failure.message = shown.message;
    return report;
}

// --- Soak --------------------------------------------------------------------------------------

const char* soakName(SoakScene scene) {
    // The one place for the spellings of the scenes; soakFromName compares against these.
    switch (scene) {
        case SoakScene::Runner:
            return "runner";
        case SoakScene::Bhajan:
            return "bhajan";
        case SoakScene::LevelMap:
            return "map";
        case SoakScene::MainMenu:
            return "menu";
    }
    return "?";
}

std::optional<SoakScene> soakFromName(const std::string& name) {
    // A new scene has to be added to this list as well, or its name is not recognised. An unknown
    // name gives nullopt.
    for (SoakScene s :
         {SoakScene::Runner, SoakScene::Bhajan, SoakScene::LevelMap, SoakScene::MainMenu})
        if (name == soakName(s)) return s;
    return std::nullopt;
}

namespace {

int64_t residentKb() {
    std::ifstream statm("/proc/self/statm");
    long long size = 0, resident = 0;
    // The second number in statm is the resident size in pages: 1000 pages of 4096 bytes make 4000
    // kB. If the file cannot be read the result is 0.
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int64_t treeNodes(GameDriver& game) {
    int64_t n = 0;
    if (eng::Scene* s = game.scene())
        s->walk([&](eng::Node* node) { n += 1 + ownedOutsideTree(node); });
    return n;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // the allocator's quarantine makes resident memory climb
#else
constexpr bool kSanitized = false;
#endif

}  // namespace

// Stays in one scene for the given number of simulated minutes, takes a sample for each and judges
// at the end whether the later ones peak higher. It runs in the calling process, so a crash is not
// caught here. A failed check ends it early with that fault as the verdict.
SoakReport soak(SoakScene scene, int minutes, uint64_t seed, const std::filesystem::path& assets) {
    SoakReport report;
    report.scene = scene;
    report.frames = std::make_unique<FrameStats>();
    report.frames->clear();
    eng::log::setEcho(false);
    std::mt19937_64 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

    GameDriver game(driverOptions(seed, assets));
    Watch watch(game, report.frames.get());
    switch (scene) {
        case SoakScene::Runner:
            game.startLevel(10);
            break;
        case SoakScene::Bhajan:
            game.startLevel(8);
            break;
        case SoakScene::LevelMap:
            game.show(routes::levelMapScene());
            break;
        case SoakScene::MainMenu:
            game.show(routes::mainMenuScene());
            break;
    }
    SoakSample peak{};
    int64_t framesSeen = 0;
    // Peaks are taken per frame, because short bursts between two samples would otherwise go
    // unseen. The node count needs a walk through the whole tree and is taken only every 30th
    // frame.
    watch.everyFrame = [&] {
        ++framesSeen;
        peak.peakActions = std::max(peak.peakActions, int64_t(eng::ActionManager::get().size()));
        peak.peakTimers = std::max(peak.peakTimers, int64_t(eng::Scheduler::get().timerCount()));
        if (framesSeen % 30 == 0) peak.peakNodes = std::max(peak.peakNodes, treeNodes(game));
    };
    // Sixty seconds at 60 frames each.
    constexpr int64_t kMinute = 3600;
    const int64_t total = int64_t(minutes) * kMinute;
    int64_t nextSample = kMinute;
    int64_t event = 0;
    while (framesSeen < total && !game.ended()) {
        watch.setEvent(event++);
        if (scene == SoakScene::Runner) {
            // Hops up and drops down at random, so that laddus keep being caught.
            const char* button = pick(0, 4) < 3 ? "MiniGame_Up.png" : "MiniGame_Down.png";
            if (eng::Sprite* s = game.sprite(button)) game.tap(s);
            game.frames(pick(10, 45));
        } else {
            game.frames(60);
        }
        if (auto f = watch.check()) {
            report.failure = f;
            report.flat = false;
            report.verdict = std::string(faultName(f->fault)) + ": " + f->message;
            return report;
        }
        // Each turn plays a varying number of frames, so a sample falls on the first turn past the
        // minute mark and not exactly on it.
        if (framesSeen >= nextSample) {
            // Simulated minutes pass in a fraction of a wall second: pictures the scene loaded
            // or preloaded may still be on worker threads, landing in memory after this sample
            // and looking like growth in the next. Memory is judged with every one decoded.
            eng::TextureCache::get().finishPictures();
            eng::TextureCache::get().finishPreloads();
            // Starts from the peaks of the past minute and adds the values of this moment; the
            // peaks then begin again from zero.
            SoakSample s = peak;
            s.minute = int(nextSample / kMinute);
            s.rssKb = residentKb();
            s.nodes = treeNodes(game);
            s.actions = int64_t(eng::ActionManager::get().size());
            s.timers = int64_t(eng::Scheduler::get().timerCount());
            report.samples.push_back(s);
            peak = {};
            nextSample += kMinute;
        }
    }
    // Flat: after the warm-up, the later half of the minutes peaks no higher than the earlier
    // half (a tenth and a few objects of slack for what happens to peak late by chance).
    const size_t n = report.samples.size();
    // The first tenth of the minutes, but at least one, counts as warm-up and is not judged. Two
    // more are needed so that each half has one.
    const size_t warm = std::max<size_t>(1, n / 10);
    if (n < warm + 2) {
        report.verdict = "too short to judge";
        return report;
    }
    // With 20 samples the warm-up is 2 and the middle 11, so samples 2 to 10 are set against 11 to
    // 19.
    const size_t mid = warm + (n - warm) / 2;
    auto peakOf = [&](size_t from, size_t to, auto field) {
        int64_t m = 0;
        for (size_t i = from; i < to; ++i) m = std::max(m, report.samples[i].*field);
        return m;
    };
    std::string grew;
    auto judge = [&](const char* what, auto field, double slack, int64_t extra) {
        const int64_t early = peakOf(warm, mid, field), late = peakOf(mid, n, field);
        // Growth means exceeding the early peak by both the share and the fixed extra. For an
        // early peak of 100 nodes the bound is about 114, so 110 passes and 115 is reported.
        if (double(late) > double(early) * (1 + slack) + double(extra))
            grew += std::string(grew.empty() ? "" : ", ") + what + " " + std::to_string(early) +
                    " -> " + std::to_string(late);
    };
    judge("nodes", &SoakSample::peakNodes, 0.1, 4);
    judge("actions", &SoakSample::peakActions, 0.1, 4);
    judge("timers", &SoakSample::peakTimers, 0.1, 4);
    // Memory gets no share, only a fixed 2048 kB, and is compared from the once-a-minute samples.
    if (!kSanitized) judge("resident kB", &SoakSample::rssKb, 0.0, 2048);
    report.flat = grew.empty();
    report.verdict = grew.empty() ? "flat" : "grew: " + grew;
    return report;
}

namespace {

// A new empty folder under the system's temporary folder; empty when none could be made.
std::filesystem::path scratchFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velmorati-frames-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return {};
    return pattern;
}

}  // namespace

// Runs the scenarios one after another in this process and returns how many ended with a status
// other than 0. Each file gets its own line of figures in out, and its frames are also merged into
// stats.
int scenarioFrameTimes(const std::vector<std::filesystem::path>& files,
                       const std::filesystem::path& assets, FrameStats& stats, std::ostream& out) {
    eng::log::setEcho(false);
    int failed = 0;
    for (const auto& file : files) {
        auto one = std::make_unique<FrameStats>();
        one->clear();
        // There are no monkey events here, so -1 is passed, and the file's name takes the place of
        // the scene in the list of slow frames.
        eng::Director::get().setFrameObserver([&](double seconds) {
            if (one->add(seconds, -1)) one->noteSlow(seconds, -1, file.filename().string());
        });
        ScenarioOptions so;
        so.assets = assets;
        // What a scenario writes (its dumps) goes to a scratch folder, never beside the caller.
        const std::filesystem::path scratch = scratchFolder();
        so.folder = scratch;
        std::ostringstream o, e;
        const int status = runScenario(file, so, o, e);
        std::error_code ec;
        if (!scratch.empty()) std::filesystem::remove_all(scratch, ec);
        // The observer refers to this turn's figures and must be gone before they are.
        eng::Director::get().setFrameObserver({});
        failed += status != 0;
        out << file.filename().string() << ": status " << status << ", " << describe(*one) << "\n";
        stats.merge(*one);
    }
    return failed;
}

}  // namespace monkey
