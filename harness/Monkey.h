// A monkey for the whole game: a seeded stream of random input (taps biased towards the sprites
// a child sees, drags, back keys, trips to the background, two-finger and cancelled touches,
// the host's banner and reward keys) played from launch through GameDriver, with the game's
// invariants checked after every event. A failure is shrunk by delta debugging to a short event
// list, written as a scenario file. The same machinery measures frame times and runs soaks.
//
//     monkey::RunOptions options{.seed = 7, .events = 100000, .out = "monkey-7.txt"};
//     monkey::RunReport report = monkey::run(options);   // report.failure says what broke
//
// Every game run happens in a forked child process, so that a crash or a sanitizer report is
// caught like any failed check: the parent keeps the events in shared memory and shrinks them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class GameDriver;

namespace monkey {

// --- Events ------------------------------------------------------------------------------------

enum class Kind : uint8_t {
    Wait,            // nothing but the frames after it
    Tap,             // tap X1 Y1
    Drag,            // drag X1 Y1 X2 Y2 moves
    Back,            // back
    Pause,           // background, foreground
    TwoTouches,      // touches 0 and 1 go down together and are lifted together
    TwoTouchCancel,  // touches 0 and 1 go down together and are cancelled together
    Cancel,          // down X1 Y1, cancel X1 Y1
    Store,           // the host writes key `key` (kHostKeys) with `value`
    Reward,          // the host grants the rewarded video
};

// One event and the frames that pass after it. Coordinates are whole design units, so that a
// scenario file written from the event replays it exactly.
struct Event {
    Kind kind = Kind::Tap;
    uint8_t key = 0;
    int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int16_t moves = 0;
    int16_t wait = 0;  // frames after the event
    float value = 0;
};

// The host keys the monkey writes: name and whether the value is a boolean.
struct HostKey {
    const char* name;
    bool boolean;
};
inline constexpr std::array<HostKey, 3> kHostKeys = {{
    {"viewScale", true},       // banner room on / off
    {"banner_pos_top", true},  // banner at the top / the bottom
    {"scaleRate", false},      // how much of the height the scene keeps
}};

// Runs one event on the game exactly as the scenario runner runs the lines of toScenario.
void apply(GameDriver& game, const Event& event);
// The scenario lines of one event (several lines for some kinds).
std::string scenarioLines(const Event& event);

// --- Faults ------------------------------------------------------------------------------------

enum class Fault : uint8_t {
    None,
    Scene,         // no running scene, or a running scene that is not running / has no layer
    ExitPopup,     // isExitShow disagrees with an ExitPopoupView in the running scene
    InputOff,      // input off for more than 2 s of game time with no transition under way
    LadduStage,    // the laddu stage went back
    NodeLeak,      // nodes alive outside the running scene once no transition is under way
    ActionOrphan,  // actions registered for nodes that are not in the running scene
    RefLeak,       // objects still alive after a game was torn down
    Crash,         // the game process died (signal, sanitizer report, uncaught exception)
};
const char* faultName(Fault fault);

struct Failure {
    Fault fault = Fault::None;
    int64_t event = -1;  // index in the whole stream
    std::string message;
    bool expectTrue = false;  // ExitPopup: the value isExitShow should have had
};

// --- Frame times -------------------------------------------------------------------------------

// A histogram of frame durations: 1 us bins up to 20 ms, 1 ms bins up to 1 s, then one bin.
// Plain data, so that a child process can fill it in shared memory.
struct FrameStats {
    static constexpr int kFine = 20000, kCoarse = 1000;
    static constexpr double kBudget = 1.0 / 60;  // 16.7 ms
    static constexpr double kLimit = 0.7;        // no frame may take longer
    uint64_t fine[kFine];
    uint64_t coarse[kCoarse];
    uint64_t beyond;
    uint64_t count;
    uint64_t overBudget;
    uint64_t overLimit;
    double max;
    double sum;
    int64_t maxEvent;  // event index of the slowest frame (-1: none)
    // The first frames over budget: when, how long, in which scene.
    struct Slow {
        int64_t event;
        double seconds;
        char scene[24];
    };
    static constexpr int kSlowKept = 12;
    Slow slow[kSlowKept];
    int slowCount;

    void clear();
    // Returns true when the frame is over budget (the caller may name its scene with noteSlow).
    bool add(double seconds, int64_t event);
    void noteSlow(double seconds, int64_t event, const std::string& scene);
    void merge(const FrameStats& other);
    // The frame time at or below which `fraction` of the frames lie (bin upper edge).
    double percentile(double fraction) const;
};
// "frames N, P50 x ms, P99 y ms, max z ms, n over 16.7 ms, m over 700 ms".
std::string describe(const FrameStats& stats);

// --- Checking ----------------------------------------------------------------------------------

// Watches one game: installs itself as the director's frame observer (frame times, scene
// changes, how long input stays off) and checks the invariants after each event.
class Watch {
  public:
    explicit Watch(GameDriver& game, FrameStats* stats = nullptr);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    void setEvent(int64_t index) { event_ = index; }
    // Every invariant after the event; the first that fails.
    std::optional<Failure> check();
    // Nodes alive minus nodes in the running scene, at the last check without a transition.
    int64_t lastExcess() const { return lastExcess_; }
    // Runs at the end of every frame, after the watch's own bookkeeping (soak sampling).
    std::function<void()> everyFrame;

    // Input may stay off this long without a transition (game time).
    static constexpr int kInputOffFrames = 120;
    // Nodes that may live outside the running scene once no transition is under way.
    static constexpr int64_t kNodeTolerance = 0;

  private:
    void onFrame(double seconds);

    GameDriver& game_;
    FrameStats* stats_;
    int64_t event_ = -1;
    const void* scene_ = nullptr;
    int64_t generation_ = 0;
    int inputOffFrames_ = 0;
    std::optional<Failure> frameFailure_;
    int64_t ladduGeneration_ = -1;
    int ladduStage_ = 0;
    int64_t lastExcess_ = 0;
};

// --- Running -----------------------------------------------------------------------------------

struct RunOptions {
    uint64_t seed = 1;
    int64_t events = 10000;
    std::filesystem::path out;     // the shortened scenario on failure ("" : monkey-SEED.txt)
    std::filesystem::path assets;  // "" : the built-in asset folder
    double shrinkSeconds = 240;    // wall-clock budget of the delta debugging
    bool verbose = false;
};

struct SceneTally {
    char name[24];
    int64_t events;
};

struct RunReport {
    bool ok = true;
    int64_t eventsRun = 0;
    int games = 0;  // GameDriver instances (restarts after the game ended itself + 1)
    std::unique_ptr<FrameStats> frames;
    std::vector<SceneTally> scenes;
    Failure failure;
    uint64_t gameSeed = 0;              // the seed of the game in which it failed
    std::vector<Event> failingSegment;  // the events of that game, up to the failure
    std::vector<Event> shortened;       // after delta debugging
    std::filesystem::path scenarioFile;
    std::string scenarioCheck;  // what running the written scenario showed
    int replays = 0;            // game runs the delta debugging took
};

// The whole stream, in a child process; on failure shrinks it and writes the scenario.
RunReport run(const RunOptions& options);

// Plays `events` in a fresh game seeded `gameSeed` with every check (in a child process).
Failure replay(const std::vector<Event>& events, uint64_t gameSeed,
               const std::filesystem::path& assets, bool quiet = true);

// Delta debugging: drops chunks of events while `fault` still reproduces.
std::vector<Event> shorten(std::vector<Event> events, uint64_t gameSeed, Fault fault,
                           const std::filesystem::path& assets, double seconds,
                           int* replays = nullptr);

// The scenario file of a failure: seed line, the events, and a closing check where the
// scenario format can state it.
std::string toScenario(const std::vector<Event>& events, uint64_t gameSeed, const Failure& failure,
                       uint64_t monkeySeed);
// Reads a file written by toScenario (and any scenario made of the same lines) back.
bool fromScenario(const std::filesystem::path& file, std::vector<Event>& events, uint64_t& gameSeed,
                  std::string& error);

// --- Soak --------------------------------------------------------------------------------------

enum class SoakScene { Runner, Bhajan, LevelMap, MainMenu };
const char* soakName(SoakScene scene);
std::optional<SoakScene> soakFromName(const std::string& name);

struct SoakSample {
    int minute;
    int64_t rssKb;
    int64_t nodes;                               // in the running scene
    int64_t actions;                             // eng::ActionManager size
    int64_t timers;                              // eng::Scheduler timer count
    int64_t peakActions, peakTimers, peakNodes;  // highest seen during that minute
};

struct SoakReport {
    SoakScene scene;
    std::vector<SoakSample> samples;
    std::unique_ptr<FrameStats> frames;
    bool flat = true;
    std::string verdict;             // what grew, or "flat"
    std::optional<Failure> failure;  // an invariant that broke during the soak
};

// `minutes` of game time (3600 frames each) in one endless scene, sampled every minute. Runs
// in this process.
SoakReport soak(SoakScene scene, int minutes, uint64_t seed, const std::filesystem::path& assets);

// Frame times over scenario files, run by the scenario runner in this process.
int scenarioFrameTimes(const std::vector<std::filesystem::path>& files,
                       const std::filesystem::path& assets, FrameStats& stats, std::ostream& out);

}  // namespace monkey
