// The game in a desktop window: the desktop backend of the engine does the window, drawing,
// sound and input; this file picks the store file and the assets, installs the desktop host
// and, with --level, starts straight on an activity.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "DesktopArgs.h"
#include "DesktopHost.h"
#include "GameApplication.h"
#include "GameGlobals.h"
#include "LevelRoutes.h"
#include "engine/Assets.h"
#include "engine/Context.h"
#include "engine/Director.h"
#include "engine/KeyValueStore.h"
#include "engine/Log.h"
#include "engine/Random.h"
#include "sdl/SdlPlatform.h"

namespace {

// Where a desktop player's store lives: $XDG_DATA_HOME/velmorati/store.json, or
// ~/.local/share/velmorati/store.json.
std::filesystem::path userStorePath() {
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::filesystem::path(home) / ".local" / "share";
    else
        base = std::filesystem::temp_directory_path();
    std::error_code ec;
    std::filesystem::create_directories(base / "velmorati", ec);
    return base / "velmorati" / "store.json";
}

// Where F12 puts its screenshots: the user's pictures folder ($XDG_PICTURES_DIR, else
// ~/Pictures), in a folder of the game's own; never the working folder (a checkout).
std::filesystem::path userPicturesPath() {
    if (const char* xdg = std::getenv("XDG_PICTURES_DIR"); xdg && *xdg)
        return std::filesystem::path(xdg) / "velmorati";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / "Pictures" / "velmorati";
    return std::filesystem::temp_directory_path() / "velmorati-pictures";
}

// SDL falls back to its invisible "offscreen" driver when no window system answers, and the game
// would then run unseen, silently, until killed. Unless SDL_VIDEODRIVER names a driver, only the
// drivers that show a window are tried; with none of them available SDL does not start.
constexpr const char* kShownDrivers = "x11,wayland,KMSDRM";
constexpr const char* kNoDisplay =
    "velmorati: no display to open a window on (is DISPLAY or WAYLAND_DISPLAY set?); run with "
    "--headless, under xvfb-run, or name a driver in SDL_VIDEODRIVER\n";

// The game's application, starting on an activity when asked to.
class DesktopGame : public GameApplication {
  public:
    explicit DesktopGame(int level) : level_(level) {}
    bool applicationDidFinishLaunching() override {
        bool ok = GameApplication::applicationDidFinishLaunching();
        if (level_ == 0) return ok;
        if (eng::Scene* scene = routes::firstSceneOf(level_))
            eng::Director::get().replaceScene(scene);
        else
            std::fprintf(stderr, "velmorati: level %d has no activity yet\n", level_);
        return ok;
    }

  private:
    int level_;
};

// Frame times of a window run, printed when it ends: the game's frame step and the whole frame
// (step, drawing, presenting), each as median, 99th percentile and maximum, with the frames over
// 1/60 s and those held while a new scene's pictures were decoded or uploaded.
class FrameReport {
  public:
    void add(double step, double whole, bool presented) {
        steps_.push_back(step);
        wholes_.push_back(whole);
        held_ += !presented;
    }
    void print() const {
        std::printf("frames: %zu, %zu of them held for pictures\n", steps_.size(), held_);
        line("frame step", steps_);
        line("whole frame", wholes_);
    }

  private:
    static void line(const char* what, const std::vector<double>& times) {
        if (times.empty()) return;
        const size_t slowest = size_t(std::max_element(times.begin(), times.end()) - times.begin());
        std::vector<double> seconds = times;
        std::sort(seconds.begin(), seconds.end());
        auto at = [&](double q) { return seconds[size_t(q * double(seconds.size() - 1))] * 1e3; };
        const auto over =
            seconds.end() - std::upper_bound(seconds.begin(), seconds.end(), 1.0 / 60);
        std::printf("%-12s P50 %.3f ms, P99 %.3f ms, max %.3f ms (frame %zu), %td over 16.7 ms\n",
                    what, at(0.5), at(0.99), seconds.back() * 1e3, slowest + 1, over);
    }
    std::vector<double> steps_, wholes_;
    size_t held_ = 0;
};

}  // namespace

int runWindowed(const DesktopArgs& args) {
    eng::Context::restart();  // a clean engine before anything is set up in it
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    const bool anyDriver = driver && *driver;
    if (!anyDriver) ::setenv("SDL_VIDEODRIVER", kShownDrivers, 1);
    eng::assets::setRoot(args.assets.empty() ? std::filesystem::path(VEL_DEFAULT_ASSETS)
                                             : args.assets);
    if (args.seed)
        eng::random::seed(*args.seed);
    else
        eng::random::seedFromClock();
    eng::KeyValueStore::get().open(args.store.empty() ? userStorePath() : args.store);

    DesktopHost host(args.banner);
    setHostBridge(&host);
    DesktopGame game(args.level);

    eng::sdl::Options options;
    options.title = "Velmorati";
    options.window = kDesignSize;
    options.screenshotPrefix = "velmorati";
    options.screenshotFolder = userPicturesPath();
    options.keys = {{"F2", DesktopHost::kBannerKey}};
    // VEL_GL=es2: an OpenGL ES 2.0 context, as on a phone (the ES smoke tests run so).
    if (const char* gl = std::getenv("VEL_GL"); gl && std::string_view(gl) == "es2")
        options.gl = eng::sdl::GlApi::Es2;
    options.screenshot = args.screenshot;
    options.screenshotAt = args.at;
    // A screenshot run steps a fixed 1/60 s and draws as fast as it can: the picture depends
    // only on game time.
    options.fixedStep = !args.screenshot.empty();
    options.paced = args.screenshot.empty();
    options.overlay = [&host](eng::Renderer& renderer) { host.draw(renderer); };
    options.onKey = [&host](eng::KeyCode code, bool pressed) { return host.onKey(code, pressed); };
    options.onTouch = [&host](eng::TouchPhase phase, eng::Vec2 at) {
        return host.onTouch(phase, at);
    };
    if (args.secondsGiven) options.seconds = args.seconds;
    FrameReport report;
    if (args.frameReport)
        options.frameTimed = [&report](double step, double whole, bool presented) {
            report.add(step, whole, presented);
        };
    int status = eng::sdl::run(game, options);
    if (status == eng::sdl::kNoVideo) {
        // No driver named: none of the real ones found a display. A driver named by the caller
        // failed on its own terms (logged above).
        if (!anyDriver) std::fputs(kNoDisplay, stderr);
        status = anyDriver ? 1 : 2;
    }
    if (args.frameReport) report.print();
    setHostBridge(nullptr);
    eng::KeyValueStore::get().close();
    return status;
}
