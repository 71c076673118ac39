// velmorati_monkey: random input over the whole game with its invariants checked, frame times,
// and soaks in the endless scenes. Exit status 0 when everything held, 1 when something broke,
// 2 for a bad command line.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "Monkey.h"

namespace {

const char* const kUsage =
    "usage: velmorati_monkey [--seed N] [--events N] [--out FILE] [--shrink-seconds S]\n"
    "       velmorati_monkey --soak runner|bhajan|map|menu|all [--hours H | --minutes M] "
    "[--seed N]\n"
    "       velmorati_monkey --replay FILE\n"
    "       velmorati_monkey --shrink FILE [--out FILE] [--shrink-seconds S]\n"
    "       velmorati_monkey --frame-times FILE...   (scenario files)\n"
    "  every form also takes --assets DIR and --verbose; --frame-limit fails a run with a\n"
    "  frame over 700 ms\n";

// Frame times are wall-clock and depend on the machine's load: they fail the run only when
// asked (--frame-limit), never in the tests.
bool gFrameLimit = false;

// Accepts the text only when the whole of it is a number: "12x" stops at the x, "" and "+5" do not
// start one, and a value too large for T sets an error code. After "12x" `out` already holds 12,
// so a caller must not go on with it when this returns false.
template <typename T>
bool parse(const char* text, T& out) {
    auto [p, ec] = std::from_chars(text, text + std::strlen(text), out);
    return ec == std::errc() && *p == '\0';
}

// Returns the exit status for a bad command line, so that callers can write `return usage(...)` in
// one step.
int usage(const std::string& why) {
    std::fprintf(stderr, "velmorati_monkey: %s\n%s", why.c_str(), kUsage);
    return 2;
}

void printSlow(const monkey::FrameStats& s) {
    for (int i = 0; i < s.slowCount; ++i)
        std::printf("  over 16.7 ms: %.1f ms at event %lld in %s\n", s.slow[i].seconds * 1e3,
                    (long long)s.slow[i].event, s.slow[i].scene);
}

void printScenes(const monkey::RunReport& r) {
    std::printf("events per scene:");
    for (const auto& t : r.scenes) std::printf(" %s %lld", t.name, (long long)t.events);
    std::printf("\n");
}

int runStream(const monkey::RunOptions& options) {
    monkey::RunReport r = monkey::run(options);
    std::printf("monkey seed %llu: %lld events, %d games\n", (unsigned long long)options.seed,
                (long long)r.eventsRun, r.games);
    printScenes(r);
    std::printf("frame time: %s\n", monkey::describe(*r.frames).c_str());
    std::printf("  slowest frame at event %lld\n", (long long)r.frames->maxEvent);
    printSlow(*r.frames);
    // A frame over the limit is always reported here, but it changes the exit status only under
    // --frame-limit, and only when the checks themselves held; a failed check gives 1 either way.
    if (r.frames->max > monkey::FrameStats::kLimit)
        std::printf("FRAME OVER 700 ms at event %lld\n", (long long)r.frames->maxEvent);
    if (r.ok) {
        std::printf("every check held\n");
        return gFrameLimit && r.frames->overLimit ? 1 : 0;
    }
    std::printf("FAILED: seed %llu, event %lld: %s: %s\n", (unsigned long long)options.seed,
                (long long)r.failure.event, monkey::faultName(r.failure.fault),
                r.failure.message.c_str());
    std::printf(
        "the game of the failure (seed %llu) ran %zu events; delta debugging (%d runs) "
        "kept %zu\n",
        (unsigned long long)r.gameSeed, r.failingSegment.size(), r.replays, r.shortened.size());
    std::printf("scenario: %s (%s)\n", r.scenarioFile.string().c_str(), r.scenarioCheck.c_str());
    return 1;
}

// An unknown scene name ends with status 2 before any soak starts. With "all" the four scenes run
// in turn, and a failing one does not stop those after it, so the output covers each scene.
int runSoak(const std::string& which, int minutes, uint64_t seed,
            const std::filesystem::path& assets) {
    std::vector<monkey::SoakScene> scenes;
    if (which == "all") {
        scenes = {monkey::SoakScene::Runner, monkey::SoakScene::Bhajan, monkey::SoakScene::LevelMap,
                  monkey::SoakScene::MainMenu};
    } else if (auto s = monkey::soakFromName(which)) {
        scenes = {*s};
    } else {
        return usage("unknown soak scene '" + which + "'");
    }
    int failed = 0;
    for (monkey::SoakScene scene : scenes) {
        monkey::SoakReport r = monkey::soak(scene, minutes, seed, assets);
        std::printf("soak %s, %d simulated minutes:\n", monkey::soakName(scene), minutes);
        std::printf("  minute  rss kB  nodes  actions  timers  | peaks: nodes actions timers\n");
        for (const auto& s : r.samples)
            std::printf("  %6d %7lld %6lld %8lld %7lld  | %12lld %7lld %6lld\n", s.minute,
                        (long long)s.rssKb, (long long)s.nodes, (long long)s.actions,
                        (long long)s.timers, (long long)s.peakNodes, (long long)s.peakActions,
                        (long long)s.peakTimers);
        std::printf("  frame time: %s\n", monkey::describe(*r.frames).c_str());
        printSlow(*r.frames);
        std::printf("  %s\n", r.verdict.c_str());
        // Adds 0 or 1 per scene: memory and counts that were not judged flat, or a frame over the
        // limit when --frame-limit asked for that.
        failed += !r.flat || (gFrameLimit && r.frames->overLimit > 0);
    }
    return failed ? 1 : 0;
}

// The seed comes out of the scenario together with the events, and both go into the replay; a seed
// given on the command line plays no part. A scenario that cannot be turned into events gives
// status 2.
int runReplay(const std::filesystem::path& file, const std::filesystem::path& assets) {
    std::vector<monkey::Event> events;
    uint64_t seed = 0;
    std::string error;
    if (!monkey::fromScenario(file, events, seed, error)) return usage(error);
    monkey::Failure f = monkey::replay(events, seed, assets, /*quiet=*/false);
    if (f.fault == monkey::Fault::None) {
        std::printf("%s: %zu events, every check held\n", file.string().c_str(), events.size());
        return 0;
    }
    std::printf("%s: event %lld: %s: %s\n", file.string().c_str(), (long long)f.event,
                monkey::faultName(f.fault), f.message.c_str());
    return 1;
}

// Shortens a scenario file further (a faster build shrinks what the sanitizer build found).
int runShrink(const std::filesystem::path& file, const monkey::RunOptions& options) {
    std::vector<monkey::Event> events;
    uint64_t seed = 0;
    std::string error;
    if (!monkey::fromScenario(file, events, seed, error)) return usage(error);
    // This first replay finds which fault the file shows; shorten() is then given that fault to
    // look for.
    monkey::Failure f = monkey::replay(events, seed, options.assets);
    if (f.fault == monkey::Fault::None) {
        std::printf("%s: every check held, nothing to shorten\n", file.string().c_str());
        return 0;
    }
    int replays = 0;
    std::vector<monkey::Event> shorter =
        monkey::shorten(events, seed, f.fault, options.assets, options.shrinkSeconds, &replays);
    // Dropping events shifts the numbering, so the shorter list is replayed for a failure that
    // fits it. Should that replay show another fault, the first failure is written instead.
    monkey::Failure g = monkey::replay(shorter, seed, options.assets);
    // Keep the monkey seed the file names in its first line.
    uint64_t monkeySeed = options.seed;
    std::string first;
    // Read before the output is opened, because both may be the same file and opening it for
    // writing empties it. std::ws skips blank lines at the top.
    std::getline(std::ifstream(file) >> std::ws, first);
    // 7 is the length of "--seed ", and strtoull stops at the first character that is not a digit:
    // "--seed 42 --events 900" gives 42. Without the text, the command line's seed stays. This
    // number is only passed on to toScenario; the replays use `seed`.
    if (auto at = first.find("--seed "); at != std::string::npos)
        monkeySeed = std::strtoull(first.c_str() + at + 7, nullptr, 10);
    // Without --out the shortened scenario replaces the input file.
    const std::filesystem::path out = options.out.empty() ? file : options.out;
    std::ofstream(out) << monkey::toScenario(shorter, seed, g.fault == f.fault ? g : f, monkeySeed);
    std::printf("%s: %s: %zu events -> %zu (%d runs), written to %s\n", file.string().c_str(),
                monkey::faultName(f.fault), events.size(), shorter.size(), replays,
                out.string().c_str());
    // Still 1 after a successful write, since the file did show a fault.
    return 1;
}

}  // namespace

// Parses the whole command line first and starts one mode after it, so the order of options
// matters only for --frame-times and its files.
int main(int argc, char** argv) {
    monkey::RunOptions options;
    std::string soakScene, replayFile, shrinkFile;
    std::vector<std::filesystem::path> frameFiles;
    // -1 stands for not given; a value from the command line must be above 0.
    double hours = -1, minutes = -1;
    bool frameTimes = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Steps `i` forward as it reads, so the loop does not take the value for an option. Null
        // when nothing follows.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--verbose") {
            options.verbose = true;
        } else if (a == "--frame-limit") {
            gFrameLimit = true;
        } else if (a == "--frame-times") {
            frameTimes = true;
        } else if (a.rfind("--", 0) != 0 && frameTimes) {
            // Bare words count as files only after --frame-times, and other options may stand
            // between them.
            frameFiles.emplace_back(a);
        } else if (!(v = value())) {
            // Options without a value are handled above, so whatever gets here consumes the next
            // argument before its name is compared. An unknown option at the very end is therefore
            // reported as needing a value, not as unknown.
            return usage(a + " needs a value");
        } else if (a == "--seed") {
            if (!parse(v, options.seed)) return usage("--seed: not a number: " + std::string(v));
        } else if (a == "--events") {
            // The sign is checked apart from the parse, which can accept "-5".
            if (!parse(v, options.events) || options.events < 0)
                return usage("--events: not a count: " + std::string(v));
        } else if (a == "--out") {
            options.out = v;
        } else if (a == "--assets") {
            options.assets = v;
        } else if (a == "--shrink-seconds") {
            if (!parse(v, options.shrinkSeconds)) return usage("--shrink-seconds: not a number");
        } else if (a == "--soak") {
            soakScene = v;
        } else if (a == "--hours") {
            if (!parse(v, hours) || hours <= 0) return usage("--hours: not a positive number");
        } else if (a == "--minutes") {
            if (!parse(v, minutes) || minutes <= 0)
                return usage("--minutes: not a positive number");
        } else if (a == "--replay") {
            replayFile = v;
        } else if (a == "--shrink") {
            shrinkFile = v;
        } else {
            return usage("unknown option " + a);
        }
    }
    // The first mode that was asked for wins, in this order: soak, replay, shrink, frame times;
    // with none of them the random stream runs.
    if (!soakScene.empty()) {
        // Minutes win over hours when both are given, and neither means 60. Adding 0.5 before the
        // cast rounds to the nearest minute: --hours 1.5 gives 90, --minutes 2.5 gives 3.
        const double m = minutes > 0 ? minutes : hours > 0 ? hours * 60 : 60;
        return runSoak(soakScene, int(m + 0.5), options.seed, options.assets);
    }
    if (!replayFile.empty()) return runReplay(replayFile, options.assets);
    if (!shrinkFile.empty()) return runShrink(shrinkFile, options);
    if (frameTimes) {
        if (frameFiles.empty()) return usage("--frame-times needs scenario files");
        auto stats = std::make_unique<monkey::FrameStats>();
        stats->clear();
        // One set of statistics is handed over for all the files together, so the line printed
        // next sums them up as a whole.
        int failed = monkey::scenarioFrameTimes(frameFiles, options.assets, *stats, std::cout);
        std::printf("all scenarios: %s\n", monkey::describe(*stats).c_str());
        printSlow(*stats);
        return failed || (gFrameLimit && stats->overLimit) ? 1 : 0;
    }
    return runStream(options);
}
