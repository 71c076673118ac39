// The game binary: a window when the desktop backend is built, or headless with --headless (the
// real start-up for some seconds of game time, or a scenario file with --script).
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "DesktopArgs.h"
#include "GameDriver.h"
#include "LevelRoutes.h"
#include "ScenarioRunner.h"
#include "engine/Director.h"

// DesktopArgs.h declares this extern; without that declaration in sight, a const at namespace
// scope would be private to this source.
const char* const kUsage =
    "usage: velmorati [--headless] [--seconds N] [--script FILE] [--seed N] [--assets DIR]\n"
    "                 [--store FILE] [--level N|map] [--screenshot FILE [--at SECONDS]]\n"
    "                 [--banner top|bottom] [--frame-report]\n";

namespace {

// A finite number, written whole ("nan" and "inf" are not numbers of seconds).
bool toNumber(const char* text, double& out) {
    // Parsing stops at the first character that does not fit, so "10s" ends at the s and is
    // refused by the end check. By then `out` may already hold 10: callers must not use it after
    // false.
    auto [p, ec] = std::from_chars(text, text + std::strlen(text), out);
    return ec == std::errc() && *p == '\0' && std::isfinite(out);
}

// A whole number written in digits only ("1e1" and "10.0" are not level numbers).
bool toWhole(const char* text, int& out) {
    // A leading minus is accepted, so "-3" yields -3 and the range is left to the caller. A number
    // too large for an int is refused through ec.
    auto [p, ec] = std::from_chars(text, text + std::strlen(text), out);
    return ec == std::errc() && *p == '\0' && *text != '\0';
}

// The real start-up with no window: one line per scene change, for `seconds` of game time.
int runHeadless(const DesktopArgs& args) {
    DriverOptions options;
    options.seed = args.seed;
    options.assets = args.assets;
    options.store = args.store;
    GameDriver game(options);
    // Level 0 means none was asked for, and the normal start-up runs.
    if (args.level != 0 && !game.startLevel(args.level)) {
        std::fprintf(stderr, "velmorati: level %d has no activity\n", args.level);
        return 2;
    }
    const int total = GameDriver::framesFor(args.seconds);
    const eng::Scene* last = nullptr;
    // Pass 0 steps nothing and reports the scene the start-up left. With a total of 120 there are
    // 121 passes and 120 steps, the last at 2.00 s.
    for (int frame = 0; frame <= total && !game.ended(); ++frame) {
        if (frame > 0) game.frames(1);
        const eng::Scene* now = game.scene();
        // `last` moves on only when a line is printed, so a scene without a name is looked at
        // again on the next frame. The pointer is only compared, never followed, so the old scene
        // may be gone.
        if (now != last && !game.sceneName().empty()) {
            std::printf("%7.2f s  %s\n", double(frame) / 60.0, game.sceneName().c_str());
            last = now;
        }
    }
    if (game.ended()) std::printf("the game ended itself\n");
    std::printf("%7.2f s  done (%d frames)\n", double(total) / 60.0, total);
    return 0;
}

}  // namespace

std::optional<DesktopArgs> parseArgs(int argc, char** argv, std::string& error) {
    DesktopArgs args;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Advances the loop's own index, so the value is not read again as an option. It takes the
        // next argument whatever it looks like; "-5" reaches the range check this way.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                error = a + " needs a value";
                return nullptr;
            }
            return argv[++i];
        };
        // `lo` itself is allowed, so 0 passes for both options that use this. When the value is
        // absent, value() has already written the error.
        auto numberArg = [&](double& out, double lo) {
            const char* v = value();
            if (!v) return false;
            if (!toNumber(v, out) || out < lo) {
                error = a + ": not a usable number: " + v;
                return false;
            }
            return true;
        };
        if (a == "--headless") {
            args.headless = true;
        } else if (a == "--seconds") {
            if (!numberArg(args.seconds, 0)) return std::nullopt;
            args.secondsGiven = true;
            // Keeps the frame count within an int at 60 frames a second: 35791394 seconds still
            // pass, 35791395 do not.
            if (args.seconds * 60 > double(INT_MAX)) {
                error = a + ": too long a run";
                return std::nullopt;
            }
        } else if (a == "--script") {
            const char* v = value();
            if (!v) return std::nullopt;
            args.script = v;
        } else if (a == "--seed") {
            const char* v = value();
            if (!v) return std::nullopt;
            uint64_t seed = 0;
            // An unsigned target refuses a minus sign, and a value beyond 64 bits fails through
            // ec. Seed 0 is a real seed, distinct from none given, because the field is optional.
            auto [p, ec] = std::from_chars(v, v + std::strlen(v), seed);
            if (ec != std::errc() || *p != '\0' || *v == '\0') {
                error = a + ": not a whole number: " + v;
                return std::nullopt;
            }
            args.seed = seed;
        } else if (a == "--assets") {
            const char* v = value();
            if (!v) return std::nullopt;
            args.assets = v;
        } else if (a == "--store") {
            const char* v = value();
            if (!v) return std::nullopt;
            // Must stand before the numeric branch, which would refuse "map" as a number. It only
            // peeks at the next argument, so a closing "--level" falls through to value() and its
            // error.
            args.store = v;
        } else if (a == "--level" && i + 1 < argc && std::string(argv[i + 1]) == "map") {
            ++i;
            args.level = kLevelMap;
        } else if (a == "--level") {
            const char* v = value();
            if (!v) return std::nullopt;
            if (!toWhole(v, args.level) || args.level < 1 || args.level > 10) {
                error = std::string("--level takes 1..10 or map, not ") + v;
                return std::nullopt;
            }
        } else if (a == "--screenshot") {
            const char* v = value();
            if (!v) return std::nullopt;
            args.screenshot = v;
        } else if (a == "--at") {
            if (!numberArg(args.at, 0)) return std::nullopt;
        } else if (a == "--banner") {
            const char* v = value();
            if (!v) return std::nullopt;
            args.banner = v;
            // An empty value is refused too, so an empty banner field means the option was not
            // given; the window check below relies on that.
            if (args.banner != "top" && args.banner != "bottom") {
                error = "--banner takes top or bottom";
                return std::nullopt;
            }
        } else if (a == "--frame-report") {
            args.frameReport = true;
        } else if (a == "--help" || a == "-h") {
            // Parsing goes on after this, so a bad argument later on the line still ends in an
            // error instead of the help text.
            args.help = true;
        } else {
            error = "unknown argument: " + a;
            return std::nullopt;
        }
    }
    // What only a window can do, asked of a run without one.
    if (args.headless || !args.script.empty()) {
        const char* windowOnly = !args.screenshot.empty() ? "--screenshot"
                                 : !args.banner.empty()   ? "--banner"
                                 : args.frameReport       ? "--frame-report"
                                                          : nullptr;
        if (windowOnly) {
            error = std::string(windowOnly) +
                    " needs a window: it cannot go with --headless or --script (with no display, "
                    "run the window under xvfb-run)";
            return std::nullopt;
        }
    }
    if (!args.assets.empty()) {
        std::error_code ec;
        // Two tests give a missing path and a plain file their own messages. With `ec` passed, a
        // failing lookup counts as not found instead of throwing.
        if (!std::filesystem::exists(args.assets, ec)) {
            error = "--assets: no folder at " + args.assets.string();
            return std::nullopt;
        }
        if (!std::filesystem::is_directory(args.assets, ec)) {
            error = "--assets: " + args.assets.string() + " is not a folder";
            return std::nullopt;
        }
    }
    return args;
}

int main(int argc, char** argv) {
    std::string error;
    auto args = parseArgs(argc, argv, error);
    if (!args) {
        // Errors and usage go to stderr with status 2; help that was asked for goes to stdout with
        // status 0.
        std::fprintf(stderr, "velmorati: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    if (args->help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // The script comes first, so it wins when --headless is given as well. Its result becomes the
    // exit status.
    if (!args->script.empty()) {
        ScenarioOptions options{
            .seed = args->seed, .assets = args->assets, .store = args->store, .folder = {}};
        return runScenario(args->script, options, std::cout, std::cerr);
    }
    if (args->headless) return runHeadless(*args);
    return runWindowed(*args);
}
