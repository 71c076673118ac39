// Cost of one headless frame step of the game in every scene at its busiest moment, and how many
// allocations that step makes; and the cost of the start-up to the first frame. Each scene is
// built in a fresh headless game (no renderer: nothing is drawn), driven to its busy moment by
// the same touches a child would make, and then stepped frame by frame, with the input of each
// frame queued just before it. A busy moment that ends (a door opening, a fly-over, a cobweb
// rubbed clean) is replayed in a new game, outside the timing, once its frames are used up.
//
//     game_bench --benchmark_filter=Laddu
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "AllocCounter.h"
#include "CleaningView.h"
#include "DecorationFrame.h"
#include "Dressup.h"
#include "GameDriver.h"
#include "GameGlobals.h"
#include "LadduView.h"
#include "LevelRoutes.h"
#include "MiniGame.h"
#include "TempleInside.h"
#include "TempleOutSide.h"
#include "ThaliView.h"
#include "engine/Audio.h"
#include "engine/Log.h"
#include "engine/TextureCache.h"

namespace {

using eng::TouchPhase;

// Plays nothing and records nothing: the headless recorder keeps a log of every call for the
// tests, which would show up here as allocations no device makes.
class SilentAudio : public eng::AudioDevice {
  public:
    void playMusic(const std::string&, const std::string&, bool) override { playing = true; }
    void stopMusic() override { playing = false; }
    void pauseMusic() override {}
    void resumeMusic() override {}
    void setMusicVolume(float) override {}
    bool isMusicPlaying() const override { return playing; }
    int playEffect(const std::string&, const std::string&, bool, float, float, float) override {
        return ++lastId;
    }
    void stopEffect(int) override {}
    void stopAllEffects() override {}
    void pauseAllEffects() override {}
    void resumeAllEffects() override {}

  private:
    bool playing = false;
    int lastId = 0;
};

// A fresh headless game, not launched (scenes are shown directly), with a silent audio device.
class Session {
  public:
    explicit Session(bool launch = false)
        : game_(DriverOptions{.seed = 1, .assets = {}, .store = {}, .launch = launch}) {
        eng::Audio::get().setDevice(&silent_);
    }
    ~Session() { eng::Audio::get().setDevice(&game_.audio()); }
    GameDriver& game() { return game_; }

  private:
    struct Quiet {
        Quiet() { eng::log::setEcho(false); }  // the game's log lines would fill the tables
    };
    Quiet quiet_;
    SilentAudio silent_;  // declared before the game: outlives its teardown
    GameDriver game_;
};

// The touch phase (if any) of frame `f` of the busy moment, queued just before that frame.
using Input = std::function<void(eng::headless::Platform&, int f)>;

struct SceneCase {
    int level = 0;  // the activity's level; 0 for the menus
    // Builds the scene in `game` and brings it to its busy moment; returns that moment's input
    // (an empty function: no input), or nothing when the scene cannot get there.
    std::function<std::optional<Input>(GameDriver& game)> prepare;
    int window = 0;  // frames the busy moment lasts before it is replayed; 0: without end
};

// Frames stepped and the allocations they made.
struct FrameMeter {
    uint64_t frames = 0;
    uint64_t allocations = 0;
    uint64_t allocatingFrames = 0;

    void step(eng::headless::Platform& platform, const Input& input, int f) {
        const uint64_t before = allocs::count();
        allocs::arm(true);
        if (input) input(platform, f);
        platform.frame();
        allocs::arm(false);
        const uint64_t made = allocs::count() - before;
        allocations += made;
        allocatingFrames += made > 0;
        ++frames;
    }
    void report(benchmark::State& state) const {
        if (frames == 0) return;
        state.counters["allocs/frame"] = double(allocations) / double(frames);
        // The share of frames that allocate at all: 1 means every frame does.
        state.counters["alloc-frames"] = double(allocatingFrames) / double(frames);
    }
};

void runScene(benchmark::State& state, const SceneCase& c) {
    if (c.level != 0 && !routes::hasActivity(c.level)) {
        state.SkipWithError("this level routes nowhere yet");
        return;
    }
    auto session = std::make_unique<Session>();
    std::optional<Input> input = c.prepare(session->game());
    if (!input) {
        state.SkipWithError("the scene never reached its busy moment");
        return;
    }
    FrameMeter meter;
    int f = 0;
    for (auto _ : state) {
        if (c.window != 0 && f == c.window) {
            state.PauseTiming();
            session.reset();
            session = std::make_unique<Session>();
            input = c.prepare(session->game());
            state.ResumeTiming();
            if (!input) {
                state.SkipWithError("the scene never reached its busy moment again");
                break;
            }
            f = 0;
        }
        meter.step(session->game().platform(), *input, f++);
    }
    meter.report(state);
}

// Lets frames pass until `done` (at most `limit` frames); false if it never was.
bool until(GameDriver& game, const std::function<bool()>& done, int limit = 600) {
    for (int i = 0; i < limit; ++i) {
        if (done()) return true;
        game.frames(1);
    }
    return done();
}

// Past the settings panel's first 1.5 s, when every activity takes taps.
constexpr double kPanelReady = 1.6;

// --- The menus ------------------------------------------------------------------------------

// The main menu from its first frame: the doors open at 0.5 s, the interior zooms forward and
// the five title pieces drop, jump and swing into place by about 5 s.
const SceneCase kDoorOpening{
    .prepare = [](GameDriver& game) -> std::optional<Input> {
        game.show(routes::mainMenuScene());
        game.frames(GameDriver::framesFor(0.5) - 1);  // the next frame opens the doors
        return Input{};
    },
    .window = GameDriver::framesFor(5.0),
};

// The level map reached from the main menu (the menu sets the flag when it is built): it glides
// for 5 s from its far end back to its start.
const SceneCase kFlyOver{
    .prepare = [](GameDriver& game) -> std::optional<Input> {
        isFromMainScreen = true;
        game.show(routes::levelMapScene());
        return Input{};
    },
    .window = GameDriver::framesFor(5.0),
};

// --- Level 6: eating ----------------------------------------------------------------------------

constexpr eng::Vec2 kPourZone{325, 349};
constexpr eng::Vec2 kAwayFromTheDish{100, 700};

// The recipe played through as a child would (each item brought to the pour zone or tapped once
// it is home), 35 s of shaping, then a finger down: from there every frame moves it onto the
// next laddu in turn, and every move bites.
std::optional<Input> prepareEating(GameDriver& game) {
    if (!game.startLevel(6)) return std::nullopt;
    auto* view = game.layer<LadduView>();
    if (!view) return std::nullopt;
    while (view->getStage() < laddu::kLastStage) {
        const laddu::StageRow& st = laddu::stage(view->getStage());
        eng::Sprite* item = view->piece(st.item);
        const eng::Vec2 home = laddu::homeOf(st.item);
        if (!until(game, [&] {
                return item->getOpacity() == 255 && item->getPosition().distance(home) < 0.01f;
            }))
            return std::nullopt;
        game.down(GameDriver::center(item));
        if (st.gesture == laddu::Gesture::Drag) game.move(kPourZone);
        game.up(kPourZone);
        game.wait(st.after);
        if (view->getStage() != st.next) return std::nullopt;
    }
    if (!until(
            game, [&] { return view->isEatingOn(); }, GameDriver::framesFor(40))) {
        return std::nullopt;
    }
    game.down(kAwayFromTheDish);
    return Input{[view](eng::headless::Platform& platform, int f) {
        platform.touch(TouchPhase::Moved, view->laddu(1 + f % laddu::kLaddus)->getPosition());
    }};
}
const SceneCase kEating{.level = 6, .prepare = prepareEating};

// --- Level 8: star fields -----------------------------------------------------------------------

// The night sky once its three star fields have filled up, the planets circling, the comet
// crossing and the first song playing.
const SceneCase kStarFields{
    .level = 8,
    .prepare = [](GameDriver& game) -> std::optional<Input> {
        if (!game.startLevel(8)) return std::nullopt;
        game.wait(10);
        return Input{};
    },
};

// --- Level 10: catching -------------------------------------------------------------------------

// A lap of the world with the runner hopping about five times a second, catching laddus on both
// rows as they come by.
const SceneCase kCatching{
    .level = 10,
    .prepare = [](GameDriver& game) -> std::optional<Input> {
        if (!game.startLevel(10)) return std::nullopt;
        auto* view = game.layer<MiniGame>();
        if (!view) return std::nullopt;
        game.wait(kPanelReady);
        const eng::Vec2 up = GameDriver::center(view->upButton());
        return Input{[up](eng::headless::Platform& platform, int f) {
            if (f % 12 == 0) platform.touch(TouchPhase::Began, up);
            if (f % 12 == 1) platform.touch(TouchPhase::Ended, up);
        }};
    },
};

// --- Level 5: rubbing ---------------------------------------------------------------------------

// The broom held over the cobweb, rubbing on every frame (one pixel to and fro) until just
// before the 254th move that cleans it.
const SceneCase kRubbing{
    .level = 5,
    .prepare = [](GameDriver& game) -> std::optional<Input> {
        if (!game.startLevel(5)) return std::nullopt;
        auto* view = game.layer<CleaningView>();
        if (!view) return std::nullopt;
        game.wait(kPanelReady);
        eng::Sprite* broom = view->toolSprite(1);
        if (!until(game, [&] {
                return broom->getOpacity() == 255 && !broom->getNumberOfRunningActions() &&
                       view->backgroundSprite()->getNumberOfRunningActions() == 0;
            }))
            return std::nullopt;
        game.down(GameDriver::center(broom));
        if (!view->isToolHeld()) return std::nullopt;
        // The finger point that puts the probe (80, 130 from the finger) on the cobweb.
        const eng::Vec2 finger = view->cobwebSprite()->getPosition() - eng::Vec2{80, 130};
        return Input{[finger](eng::headless::Platform& platform, int f) {
            platform.touch(TouchPhase::Moved, finger + eng::Vec2{f % 2 ? 1.0f : -1.0f, 0});
        }};
    },
    .window = 250,
};

// --- Levels 1, 3, 4, 9: decoration --------------------------------------------------------------

// One round of decorating: category 1's thumb, the two strips trading places for 2 s, the first
// item picked (its burst at the target), the close button, the strips trading back. Replayed in
// a new scene after 50 rounds (about four minutes of play): every pick leaves its finished burst
// in the scene, and each one adds to the cost of every later frame.
constexpr int kStripSwitch = 126;  // frames, a little over the 2 s switch
constexpr int kPickPause = 18;     // frames, the 0.3 s input pause after a pick
constexpr int kRound = 2 * kStripSwitch + kPickPause + 6;

template <typename Scene>
std::optional<Input> prepareDecoration(GameDriver& game, int level) {
    if (!game.startLevel(level)) return std::nullopt;
    auto* scene = game.layer<Scene>();
    if (!scene || !scene->mainThumb(1) || !scene->subThumb(1) || !scene->subClose())
        return std::nullopt;
    game.wait(kPanelReady);
    return Input{[scene](eng::headless::Platform& platform, int f) {
        const int at = f % kRound;
        auto tapOn = [&](int start, eng::Sprite* sprite) {
            if (at == start) platform.touch(TouchPhase::Began, GameDriver::center(sprite));
            if (at == start + 1) platform.touch(TouchPhase::Ended, GameDriver::center(sprite));
        };
        tapOn(0, scene->mainThumb(1));
        tapOn(kStripSwitch, scene->subThumb(1));
        tapOn(kStripSwitch + kPickPause, scene->subClose());
    }};
}
template <typename Scene>
SceneCase decoration(int level) {
    return {.level = level,
            .prepare = [level](GameDriver& game) { return prepareDecoration<Scene>(game, level); },
            .window = 50 * kRound};
}

// --- Benchmarks -----------------------------------------------------------------------------

void BM_MainMenuDoorOpening(benchmark::State& state) {
    runScene(state, kDoorOpening);
}
void BM_LevelMapFlyOver(benchmark::State& state) {
    runScene(state, kFlyOver);
}
void BM_LadduEatingBites(benchmark::State& state) {
    runScene(state, kEating);
}
void BM_BhajanStarFields(benchmark::State& state) {
    runScene(state, kStarFields);
}
void BM_RunnerCatching(benchmark::State& state) {
    runScene(state, kCatching);
}
void BM_CleaningRubbing(benchmark::State& state) {
    runScene(state, kRubbing);
}
void BM_DecorationTempleInside(benchmark::State& state) {
    runScene(state, decoration<TempleInside>(1));
}
void BM_DecorationTempleOutSide(benchmark::State& state) {
    runScene(state, decoration<TempleOutSide>(3));
}
void BM_DecorationDressup(benchmark::State& state) {
    runScene(state, decoration<Dressup>(4));
}
void BM_DecorationThali(benchmark::State& state) {
    runScene(state, decoration<ThaliView>(9));
}
BENCHMARK(BM_MainMenuDoorOpening)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LevelMapFlyOver)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LadduEatingBites)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BhajanStarFields)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunnerCatching)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CleaningRubbing)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecorationTempleInside)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecorationTempleOutSide)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecorationDressup)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecorationThali)->Unit(benchmark::kMicrosecond);

// The real start-up as a device runs it: the application object, the launch (the splash scene
// built) and the first frame. The game's teardown is not timed.
void BM_StartUpToFirstFrame(benchmark::State& state) {
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = allocs::count();
        auto session = std::make_unique<Session>(true);
        session->game().frames(1);
        allocations += allocs::count() - before;
        state.PauseTiming();
        session.reset();
        state.ResumeTiming();
    }
    state.counters["allocs/start"] = double(allocations) / double(state.iterations());
}
BENCHMARK(BM_StartUpToFirstFrame)->Unit(benchmark::kMillisecond);

// One launch to the main menu as a phone makes it, and the game's end: the splash, the pictures
// it decodes ahead (the menu's, the map's, the shared ones), the menu after 6 s, every picture
// asked for decoded, then the teardown. Process CPU, the decoding threads' included: the price of
// each game the monkey's stream starts (scripts/one-core).
void BM_LaunchToMainMenuAndEnd(benchmark::State& state) {
    uint64_t decodes = 0;
    for (auto _ : state) {
        auto session = std::make_unique<Session>(true);
        session->game().wait(6.0);
        eng::TextureCache::get().finishPictures();
        eng::TextureCache::get().finishPreloads();
        decodes += eng::TextureCache::get().decodes();
        session.reset();
    }
    state.counters["pictures_decoded"] = double(decodes) / double(state.iterations());
}
BENCHMARK(BM_LaunchToMainMenuAndEnd)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
