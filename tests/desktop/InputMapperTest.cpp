// The desktop input mapping without a window: pointer and finger events become touch 0 in design
// units, the back keys and the application's own keys map through the key table, and window
// visibility drives the app's background and foreground hooks once per change.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/Application.h"
#include "engine/Director.h"
#include "engine/EventDispatcher.h"
#include "engine/GLView.h"
#include "engine/Layer.h"
#include "engine/Log.h"
#include "sdl/SdlInput.h"
#include "sdl/SdlPlatform.h"

namespace {

// Counts the two visibility hooks instead of setting flags, so that a test can tell one call from
// two. The counters start at 0 for each test, because the fixture makes a new app each time.
class CountingApp : public eng::Application {
  public:
    bool applicationDidFinishLaunching() override { return true; }
    void applicationDidEnterBackground() override { ++backgrounds; }
    void applicationWillEnterForeground() override { ++foregrounds; }
    int backgrounds = 0, foregrounds = 0;
};

// One touch as the listener or the filter received it. The defaulted equality lets whole vectors
// be compared and compares the floats exactly; the points in these tests are chosen so that
// scaling to design units leaves no rounding.
struct Seen {
    eng::TouchPhase phase;
    eng::Vec2 at;
    bool operator==(const Seen&) const = default;
};

// A running scene that records every touch; the window is half the design size on each axis.
class InputMapperTest : public ::testing::Test {
  protected:
    // The director is a singleton, so it is reset before anything is set up and no scene or view
    // of an earlier test stays in use. The listener is attached before the scene runs, so the
    // first frame already records.
    void SetUp() override {
        auto& director = eng::Director::get();
        director.reset();
        auto* view = eng::GLView::create("input-test", {512, 384});
        // ExactFit scales each axis on its own, here by 2 on both, and window y counts downwards
        // while design y counts upwards. Window (128, 96) therefore becomes x = 256 and y = 768 -
        // 192 = 576.
        view->setDesignResolutionSize(1024, 768, eng::ResolutionPolicy::ExactFit);
        director.setOpenGLView(view);
        auto* scene = eng::Scene::create();
        auto listener = eng::TouchListener::create();
        // Makes one handler for each phase. The inner lambda copies the phase, because the
        // parameter of the outer one is gone by the time a touch arrives, and it keeps a pointer
        // to the fixture to reach the recorded list.
        auto record = [this](eng::TouchPhase phase) {
            return [this, phase](const eng::Touches& t) {
                for (const eng::Touch& touch : t) seen.push_back({phase, touch.location});
            };
        };
        listener->onBegan = record(eng::TouchPhase::Began);
        listener->onMoved = record(eng::TouchPhase::Moved);
        listener->onEnded = record(eng::TouchPhase::Ended);
        listener->onCancelled = record(eng::TouchPhase::Cancelled);
        scene->addEventListener(listener);
        director.runWithScene(scene);
    }
    // The handlers point into this fixture, so the director is reset while the fixture is still
    // alive.
    void TearDown() override { eng::Director::get().reset(); }

    // Runs one frame and returns the touches delivered in it. The list is cleared after the test
    // has sent its input, so the expected values can only match if the mapper's touches wait for
    // the main loop instead of reaching the listener at once.
    std::vector<Seen> frame() {
        seen.clear();
        eng::Director::get().mainLoop(16667);
        return seen;
    }

    // Declared before the mapper, which is built from it: members are initialised in the order of
    // their declaration.
    CountingApp app;
    eng::sdl::InputMapper input{app};
    std::vector<Seen> seen;
};

using P = eng::TouchPhase;

TEST_F(InputMapperTest, LeftMouseIsTouchZeroInDesignUnitsWhilePressed) {
    input.mouseMotion({10, 10});  // no button: no touch
    input.mouseButton(true, {256, 192});
    input.mouseMotion({128, 96});
    // The end carries the release point and not the last moved one: the bottom left corner of the
    // window, (0, 384), is design (0, 0).
    input.mouseButton(false, {0, 384});
    input.mouseMotion({300, 300});
    EXPECT_EQ(frame(), (std::vector<Seen>{
                           {P::Began, {512, 384}}, {P::Moved, {256, 576}}, {P::Ended, {0, 0}}}));
    EXPECT_FALSE(input.isTouching());
}

TEST_F(InputMapperTest, OnlyTheFirstFingerCountsAndItsCoordinatesAreNormalised) {
    // Finger positions are fractions of the window, so its size goes along with each call. For
    // finger 7, (0.25, 0) is window point (128, 0), which is (256, 768) in design units.
    const eng::Size window{512, 384};
    input.finger(P::Began, 7, {0.5f, 0.5f}, window);
    input.finger(P::Began, 8, {0.1f, 0.1f}, window);  // second finger: ignored
    input.mouseButton(true, {1, 1});                  // the mouse while a finger touches: ignored
    input.finger(P::Moved, 8, {0.2f, 0.2f}, window);
    input.finger(P::Moved, 7, {0.25f, 0.0f}, window);
    // Lifting the ignored finger must leave the touch of finger 7 open; the end expected below has
    // finger 7's own point.
    input.finger(P::Ended, 8, {0.2f, 0.2f}, window);
    input.finger(P::Ended, 7, {1.0f, 1.0f}, window);
    EXPECT_EQ(frame(), (std::vector<Seen>{
                           {P::Began, {512, 384}}, {P::Moved, {256, 768}}, {P::Ended, {1024, 0}}}));
    // Once the first finger is up, the next one down is touch 0 again.
    input.finger(P::Began, 8, {0.0f, 1.0f}, window);
    // Finger 8 was ignored before and is accepted now under the same id, so being ignored does not
    // stick to an id.
    EXPECT_EQ(frame(), (std::vector<Seen>{{P::Began, {0, 0}}}));
}

TEST_F(InputMapperTest, FocusLostMidTouchCancelsItAtItsLastPoint) {
    input.mouseButton(true, {256, 192});
    input.mouseMotion({128, 192});
    // Losing the focus brings no position, so the cancel repeats the last moved point: window
    // (128, 192) is design (256, 384).
    input.focusLost();
    input.mouseButton(false, {0, 0});  // the release after the cancel is not a touch end
    input.focusLost();                 // nothing in progress: nothing sent
    EXPECT_EQ(frame(),
              (std::vector<Seen>{
                  {P::Began, {512, 384}}, {P::Moved, {256, 384}}, {P::Cancelled, {256, 384}}}));
}

TEST_F(InputMapperTest, HidingAndShowingTheWindowCallsTheAppOncePerChange) {
    input.windowVisible(true);  // already visible: no call
    input.windowVisible(false);
    input.windowVisible(false);  // minimised, then hidden: still one background
    EXPECT_TRUE(input.isInBackground());
    EXPECT_EQ(app.backgrounds, 1);
    EXPECT_EQ(app.foregrounds, 0);
    input.windowVisible(true);
    input.windowVisible(true);
    EXPECT_EQ(app.backgrounds, 1);
    EXPECT_EQ(app.foregrounds, 1);
    EXPECT_FALSE(input.isInBackground());
}

TEST_F(InputMapperTest, GoingToTheBackgroundMidTouchCancelsTheTouch) {
    input.mouseButton(true, {256, 192});
    input.windowVisible(false);
    // The mapper's own state changes at once, while the cancelled touch reaches the listener only
    // in the frame below.
    EXPECT_FALSE(input.isTouching());
    EXPECT_EQ(frame(), (std::vector<Seen>{{P::Began, {512, 384}}, {P::Cancelled, {512, 384}}}));
}

TEST_F(InputMapperTest, TouchFilterSeesDesignPointsAndWhatItSwallowsNeverReachesTheGame) {
    std::vector<Seen> filtered;
    bool swallow = true;
    // The filter returns true to keep a touch from the game. It captures locals by reference, so
    // one filter serves both halves of the test: the flag is flipped between the move and the
    // release.
    input.setTouchFilter([&](P phase, eng::Vec2 at) {
        filtered.push_back({phase, at});
        return swallow;
    });
    input.mouseButton(true, {256, 192});
    input.mouseMotion({128, 96});
    swallow = false;
    input.mouseButton(false, {0, 384});
    // The swallowed press still counts as the touch in progress: the release pairs with it.
    EXPECT_FALSE(input.isTouching());
    EXPECT_EQ(filtered, (std::vector<Seen>{
                            {P::Began, {512, 384}}, {P::Moved, {256, 576}}, {P::Ended, {0, 0}}}));
    // Only the release came after the flag was cleared, so the game receives an end without the
    // press that belongs to it.
    EXPECT_EQ(frame(), (std::vector<Seen>{{P::Ended, {0, 0}}}));
}

TEST(DesktopKeys, BackKeysF12AndTheApplicationsKeysMapThroughTheTableAndTheRestIsOther) {
    const struct {
        const char* sdlName;
        eng::KeyCode code;
    } cases[] = {
        {"Escape", eng::KeyCode::Back},
        {"AC Back", eng::KeyCode::Back},
        {"F12", eng::KeyCode::F12},
        {"Return", eng::KeyCode::Other},
        {"F3", eng::KeyCode::Other},
        {"A", eng::KeyCode::Other},
        {"F2", eng::KeyCode::App1},
        {"Backspace", eng::KeyCode::App2},  // the application's row comes before the backend's
    };
    // Capturing starts before the map is built: no lookup below asks for NoSuchKey, so the report
    // has to come from its row in the table.
    eng::log::Capture capture;
    const eng::sdl::KeyMap keys({{"F2", eng::KeyCode::App1},
                                 {"Backspace", eng::KeyCode::App2},
                                 {"NoSuchKey", eng::KeyCode::App3}});
    for (const auto& c : cases) EXPECT_EQ(keys.forName(c.sdlName), c.code) << c.sdlName;
    EXPECT_TRUE(capture.contains("NoSuchKey")) << "an unknown key name is reported";
    EXPECT_EQ(eng::sdl::KeyMap().forName("F2"), eng::KeyCode::Other) << "no application keys";
    // Without an application row the same key means Back, which shows that App2 above was an
    // override and not the only mapping of Backspace.
    EXPECT_EQ(eng::sdl::KeyMap().forName("Backspace"), eng::KeyCode::Back);
}

TEST(DesktopScreenshots, F12NeverOverwritesAnEarlierScreenshot) {
    // An unset variable and an empty one both lead to /tmp.
    const char* root = std::getenv("VEL_TEST_TMP");
    const auto folder = std::filesystem::path(root && *root ? root : "/tmp") / "desktop-shots";
    // Files left by an earlier run would shift the numbering, so the folder starts empty.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    EXPECT_EQ(eng::sdl::nextScreenshotPath(folder, "shot"), folder / "shot-1.png");
    // Each temporary stream closes at the end of its statement, so both files are on disk before
    // the next path is asked for.
    for (const char* name : {"shot-1.png", "shot-2.png"}) std::ofstream(folder / name) << "x";
    EXPECT_EQ(eng::sdl::nextScreenshotPath(folder, "shot"), folder / "shot-3.png");
    std::filesystem::remove_all(folder);
}

}  // namespace
