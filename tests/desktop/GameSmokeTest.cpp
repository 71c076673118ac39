// The game binary in a real window (its own Xvfb server, Mesa's software GL): it starts, plays
// the start screen into the main menu, and shows the level map and the activities; each
// screenshot (--screenshot at a fixed game time) is checked for content where known placeholder
// pictures stand (the game runs on the labelled placeholder pack), with the colours read from the
// art manifest. The desktop host's banner band
// holds nothing of the game, and the thali's hue sprites are recoloured by their GL program. A
// window run played in real time ends after its --seconds and reports its frame times. Every test
// runs twice, in a desktop GL context and in an OpenGL ES 2.0 one (VEL_GL=es2, names ending in
// ".gles"), against the same expected pictures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "XServer.h"
#include "engine/Image.h"
#include "engine/Types.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

fs::path tmpDir() {
    const char* root = std::getenv("VEL_TEST_TMP");
    fs::path dir = fs::path(root && *root ? root : "/tmp") / "game-smoke";
    fs::create_directories(dir);
    return dir;
}

const auto* const gServer =
    ::testing::AddGlobalTestEnvironment(new desktoptest::XServer(VEL_GAME_ENV));

// --- The art manifest ---------------------------------------------------------------------------

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// Picture name -> its placeholder's fill colour. Members of a "hue_step" family other than the
// first have turned colours, and are left out so that a test cannot lean on them by mistake.
std::map<std::string, Rgb> loadManifestColours() {
    std::map<std::string, Rgb> colours;
    for (const auto& entry : fs::directory_iterator(VEL_MANIFEST_DIR)) {
        if (entry.path().extension() != ".json") continue;
        std::ifstream in(entry.path());
        const nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
        if (!doc.is_object() || !doc.contains("pictures")) continue;
        for (const auto& p : doc["pictures"]) {
            if (!p.contains("color") || p.value("opacity", 255) != 255) continue;
            const std::string hex = p["color"].get<std::string>();
            const Rgb c{std::stoi(hex.substr(1, 2), nullptr, 16),
                        std::stoi(hex.substr(3, 2), nullptr, 16),
                        std::stoi(hex.substr(5, 2), nullptr, 16)};
            if (p.contains("name")) {
                colours[p["name"].get<std::string>()] = c;
                continue;
            }
            const std::string family = p["family"].get<std::string>();
            const int from = p["from"].get<int>();
            const int to = p.value("hue_step", 0.0) != 0 ? from : p["to"].get<int>();
            const size_t at = family.find("%d");
            if (at == std::string::npos) continue;
            for (int i = from; i <= to; ++i)
                colours[family.substr(0, at) + std::to_string(i) + family.substr(at + 2)] = c;
        }
    }
    return colours;
}

const std::map<std::string, Rgb>& manifest() {
    static const std::map<std::string, Rgb> colours = loadManifestColours();
    return colours;
}

// --- Running the game ---------------------------------------------------------------------------

struct Shot {
    int status = -1;  // the binary's exit status
    std::string log;  // what it wrote to stdout and stderr
    eng::DecodedImage image;

    // The pixel under a design point (design y is up, the picture's rows go down).
    Rgb at(eng::Vec2 design) const {
        const int x = std::clamp(int(design.x * float(image.width) / 1024), 0, image.width - 1);
        const int y =
            std::clamp(int((768 - design.y) * float(image.height) / 768), 0, image.height - 1);
        const uint8_t* p = image.pixels.data() + (size_t(y) * size_t(image.width) + size_t(x)) * 4;
        return {p[0], p[1], p[2]};
    }
};

bool near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

std::string text(Rgb c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) +
           ")";
}

// Runs the game binary with a fresh store and seed 7 and these arguments; its exit status and
// what it wrote go into the result.
Shot runGame(const std::string& name, const std::vector<std::string>& extra) {
    const fs::path dir = tmpDir();
    const fs::path log = dir / (name + ".log"), store = dir / (name + ".store.json");
    fs::remove(store);
    // The labelled placeholder pack: its pictures' colours are the manifest's.
    std::vector<std::string> args = {
        VEL_GAME_BINARY,       "--seed", "7", "--store", store.string(), "--assets",
        VEL_PLACEHOLDER_ASSETS};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    Shot shot;
    if (posix_spawn(&pid, VEL_GAME_BINARY, &actions, nullptr, argv.data(), environ) == 0) {
        int wstatus = 0;
        waitpid(pid, &wstatus, 0);
        shot.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    }
    posix_spawn_file_actions_destroy(&actions);

    std::ifstream logIn(log);
    shot.log.assign(std::istreambuf_iterator<char>(logIn), std::istreambuf_iterator<char>());
    // The run drew in the kind of context it is about (the renderer names it when it starts).
    const char* gl = std::getenv("VEL_GL");
    const bool es = gl && std::string(gl) == "es2";
    const size_t named = shot.log.find("I/renderer: ");
    EXPECT_NE(named, std::string::npos) << shot.log;
    if (named != std::string::npos) {
        EXPECT_EQ(shot.log.compare(named + 12, 9, "OpenGL ES") == 0, es) << shot.log;
    }
    return shot;
}

// The same, saving the frame at `seconds` of game time.
Shot play(const std::string& name, double seconds, const std::vector<std::string>& extra) {
    const fs::path png = tmpDir() / (name + ".png");
    fs::remove(png);
    std::ostringstream at;
    at << seconds;
    std::vector<std::string> args = {"--screenshot", png.string(), "--at", at.str()};
    args.insert(args.end(), extra.begin(), extra.end());
    Shot shot = runGame(name, args);
    std::ifstream in(png, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    if (auto decoded = eng::decodePng(bytes)) shot.image = std::move(*decoded);
    return shot;
}

// Most of the 7 x 7 pixels around a design point have the picture's manifest colour (a star,
// a flame or the edge of a label may cross a few of them).
::testing::AssertionResult shows(const Shot& shot, const std::string& picture, eng::Vec2 at) {
    const auto it = manifest().find(picture);
    if (it == manifest().end())
        return ::testing::AssertionFailure() << picture << " has no plain colour in the manifest";
    int matching = 0;
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx)
            if (near(shot.at({at.x + float(dx), at.y + float(dy)}), it->second, 8)) ++matching;
    if (matching * 10 >= 49 * 6) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << picture << " at (" << at.x << ", " << at.y << "): " << matching << "/49 pixels near "
           << text(it->second) << ", centre is " << text(shot.at(at));
}

// Not blank: the frame has many colours and is not one flat field.
::testing::AssertionResult hasContent(const Shot& shot) {
    std::set<int> colours;
    for (int y = 8; y < 768; y += 16)
        for (int x = 8; x < 1024; x += 16) {
            const Rgb c = shot.at({float(x), float(y)});
            colours.insert((c.r / 8) << 10 | (c.g / 8) << 5 | (c.b / 8));
        }
    if (colours.size() >= 6) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "only " << colours.size() << " colours: blank frame";
}

struct Expect {
    const char* picture;
    eng::Vec2 at;  // design units, away from the picture's label and outline
};

struct ShotCase {
    const char* name;
    double seconds;
    std::vector<std::string> args{};
    std::vector<Expect> shown{};
    std::vector<Expect> gone{};  // pictures that must not be there any more
    int level = 0;               // > 0: skipped while that level has no activity
};

const ShotCase kShots[] = {
    {.name = "start_screen",
     .seconds = 3,
     .shown = {{"StartScreen_BG.png", {60, 700}},
               {"StartScreen_BG.png", {960, 60}},
               {"StartScreen_BG.png", {150, 400}},
               {"StartScreen_Icon.png", {420, 400}},
               {"StartScreen_Timer5.png", {519, 625}},
               // The bar fills in 5 s from the left: at 3 s it covers x 261..561.
               {"StartScreen_ProgressFront.png", {280, 62}},
               {"StartScreen_ProgressBack.png", {740, 62}}}},
    {.name = "main_menu_after_the_start_screen",
     .seconds = 12,
     .shown = {{"MS_Play.png", {519, 340}},
               {"Setting_4.png", {977, 630}},
               {"MS_Pooja.png", {400, 55}}},
     .gone = {{"StartScreen_BG.png", {60, 700}}, {"StartScreen_Icon.png", {420, 400}}}},
    {.name = "level_map",
     .seconds = 6,
     .args = {"--level", "map"},
     .shown = {{"Lvl1_1.png", {126, 491}},
               {"Lvl1_Title.png", {45, 199}},
               {"Lvl3.png", {800, 600}},
               {"LevelScreen_Bg1.png", {600, 60}}}},
    {.name = "level_1_temple_inside",
     .seconds = 4,
     .args = {"--level", "1"},
     .shown = {{"TIView_Bg0.png", {850, 700}},
               {"TIView_Bg0.png", {200, 700}},
               {"TIView_Floor.png", {950, 100}}},
     .level = 1},
    {.name = "level_6_laddu",
     .seconds = 4,
     .args = {"--level", "6"},
     .shown = {{"LadduView_Bg.png", {512, 600}},
               {"LadduView_Table.png", {900, 100}},
               {"LV_MilkBowl.png", {768, 292}}},
     .level = 6},
    {.name = "level_8_bhajan",
     .seconds = 4,
     .args = {"--level", "8"},
     .shown = {{"BhajanView_Cloud.png", {849, 304}}, {"BhajanView_Cloud.png", {174, 298}}},
     .level = 8},
    {.name = "level_9_thali",
     .seconds = 4,
     .args = {"--level", "9"},
     .shown = {{"ThaliView_Bg.png", {900, 700}}, {"ThaliView_Thali.png", {400, 337}}},
     .level = 9},
};

void PrintTo(const ShotCase& c, std::ostream* os) {
    *os << c.name;
}

class GameSmoke : public ::testing::TestWithParam<ShotCase> {};

TEST_P(GameSmoke, ScreenshotShowsTheExpectedPicturesWhereTheyStand) {
    const ShotCase& c = GetParam();
    const Shot shot = play(c.name, c.seconds, c.args);
    if (c.level > 0 && shot.log.find("has no activity yet") != std::string::npos)
        GTEST_SKIP() << "level " << c.level << " has no activity yet";
    ASSERT_EQ(shot.status, 0) << shot.log;
    ASSERT_EQ(shot.image.width, 1024) << shot.log;
    ASSERT_EQ(shot.image.height, 768);
    EXPECT_TRUE(hasContent(shot));
    for (const Expect& e : c.shown) EXPECT_TRUE(shows(shot, e.picture, e.at));
    for (const Expect& e : c.gone) EXPECT_FALSE(shows(shot, e.picture, e.at));
}

INSTANTIATE_TEST_SUITE_P(Scenes, GameSmoke, ::testing::ValuesIn(kShots),
                         [](const auto& param) { return std::string(param.param.name); });

// The desktop host's banner: its band (10 % of the height) is the host's grey from edge to edge,
// and the game is squeezed into the other 90 %.
struct BannerCase {
    const char* where;
    std::vector<float> bandRows;  // design y, clear of the band's caption
    float gameBottom;             // design y where the squeezed game begins
};

void PrintTo(const BannerCase& c, std::ostream* os) {
    *os << "banner " << c.where;
}

class BannerSmoke : public ::testing::TestWithParam<BannerCase> {};

TEST_P(BannerSmoke, BandHoldsNothingOfTheGameWhichIsSqueezedBeside) {
    const BannerCase& c = GetParam();
    const Shot shot = play(std::string("banner_") + c.where, 12, {"--banner", c.where});
    ASSERT_EQ(shot.status, 0) << shot.log;
    ASSERT_EQ(shot.image.width, 1024) << shot.log;
    const Rgb grey{90, 90, 90};
    for (float y : c.bandRows) {
        int off = 0;
        for (int x = 0; x < 1024; ++x)
            if (!near(shot.at({float(x), y}), grey, 2)) ++off;
        EXPECT_EQ(off, 0) << "pixels of the band's row at y " << y << " that are not its grey";
    }
    // The play button keeps its x; its y shrinks to 90 % above the band's edge.
    EXPECT_TRUE(shows(shot, "MS_Play.png", {519, c.gameBottom + 340 * 0.9f}));
    EXPECT_FALSE(near(shot.at({519, 340}), grey, 10));
}

INSTANTIATE_TEST_SUITE_P(Positions, BannerSmoke,
                         ::testing::Values(BannerCase{"top", {694, 705, 755, 765}, 0},
                                           BannerCase{"bottom", {3, 14, 64, 74}, 76.8f}),
                         [](const auto& param) { return std::string(param.param.where); });

// The thali's incense sticks start turned by 3.42429 rad round the grey axis: their GL program
// must show a colour with the same grey level and the same distance from grey as the picture's,
// turned by that angle (seen either way round, since only the angle between is measured).
TEST(ThaliHueSmoke, HueSpritesAreRecolouredByTurningRoundTheGreyAxis) {
    const Shot shot = play("thali_hue", 4, {"--level", "9"});
    if (shot.log.find("has no activity yet") != std::string::npos)
        GTEST_SKIP() << "level 9 has no activity yet";
    ASSERT_EQ(shot.status, 0) << shot.log;
    ASSERT_EQ(shot.image.width, 1024) << shot.log;
    const Rgb picture = manifest().at("ThaliView_Sticks.png");
    const Rgb seen = shot.at({520, 205});
    for (eng::Vec2 d : {eng::Vec2{-3, 0}, eng::Vec2{3, 0}, eng::Vec2{0, 3}, eng::Vec2{0, -3}})
        ASSERT_TRUE(near(shot.at({520 + d.x, 205 + d.y}), seen, 3))
            << "a flat fill under (520, 205)";
    EXPECT_FALSE(near(seen, picture, 40)) << "the sticks show " << text(seen) << " as in the file";

    auto mean = [](Rgb c) { return (c.r + c.g + c.b) / 3.0; };
    auto offGrey = [&](Rgb c) {
        const double m = mean(c);
        return std::array<double, 3>{c.r - m, c.g - m, c.b - m};
    };
    const auto a = offGrey(picture), b = offGrey(seen);
    const double la = std::hypot(a[0], a[1], a[2]), lb = std::hypot(b[0], b[1], b[2]);
    EXPECT_NEAR(mean(seen), mean(picture), 4) << text(seen);
    EXPECT_NEAR(lb, la, 6) << text(seen);
    const double cosine = (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (la * lb);
    const double turned = std::acos(std::clamp(cosine, -1.0, 1.0));
    const double pi = std::acos(-1.0);
    EXPECT_NEAR(turned, 2 * pi - 3.42429, 0.06) << text(picture) << " -> " << text(seen);
}

TEST(WindowFrameReport, ARealTimeRunEndsAfterItsSecondsAndReportsItsFrames) {
    const Shot run =
        runGame("frame_report", {"--level", "map", "--seconds", "1.5", "--frame-report"});
    ASSERT_EQ(run.status, 0) << run.log;
    std::istringstream lines(run.log);
    long frames = -1, held = -1;
    std::vector<std::string> timed;
    for (std::string line; std::getline(lines, line);) {
        std::sscanf(line.c_str(), "frames: %ld, %ld of them held for pictures", &frames, &held);
        double p50 = -1, p99 = -1, max = -1;
        for (const char* what : {"frame step", "whole frame"})
            if (line.rfind(what, 0) == 0 &&
                std::sscanf(line.c_str() + 12, " P50 %lf ms, P99 %lf ms, max %lf ms", &p50, &p99,
                            &max) == 3) {
                EXPECT_LE(p50, p99) << line;
                EXPECT_LE(p99, max) << line;
                timed.push_back(what);
            }
    }
    // 1.5 s of game time: 90 frames at 60 per second, fewer when frames run long (each frame's
    // time step is capped, so a slow machine runs fewer, longer frames).
    EXPECT_GT(frames, 0) << run.log;
    EXPECT_LE(frames, 95) << run.log;
    EXPECT_GE(held, 0);
    EXPECT_LT(held, frames);
    EXPECT_EQ(timed, (std::vector<std::string>{"frame step", "whole frame"})) << run.log;
}

}  // namespace
