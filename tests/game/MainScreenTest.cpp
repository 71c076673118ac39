// The main menu: what it sets up while built, the door-opening timeline, the idle pulses, the
// play and more-apps buttons, the tune and the back key.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "GameGlobals.h"
#include "GameTest.h"
#include "MainScreen.h"
#include "ViewScale.h"
#include "engine/Audio.h"
#include "engine/Director.h"
#include "engine/KeyValueStore.h"
#include "engine/ParticleSystem.h"

namespace {

// Used both as background music, to dirty the state before a build, and as the effect name the
// tune tests count.
constexpr const char* kTune = "My Velmorati.mp3";
constexpr const char* kPlaySound = "success_particle_1.mp3";
// The play button's place as a plain point, for tapping while the button is at scale zero and has
// no area to aim at.
constexpr eng::Vec2 kPlayAt{519, 283};

// Fixture that puts every check on one clock: open() notes the frame at which a menu is built, and
// until() runs the game forward to a time measured from there. Tests can therefore use the
// timeline's own seconds, whatever ran before.
class MainScreenTest : public GameTest {
  protected:
    // Shows a new main menu in place of whatever runs; times below count from its building.
    MainScreen* open() {
        // With launch left on, the splash runs first; the last test here depends on that.
        options.launch = false;
        // Read before show(), which already runs a frame, so the menu's first frame counts as
        // frame 1 and not as frame 0.
        builtFrame = int(eng::Director::get().frames());
        game().show(MainScreen::createScene());
        return menu();
    }
    MainScreen* menu() { return game().layer<MainScreen>(); }
    // Turns a frame number on the menu's clock into the frames still to run. Frames spent by taps
    // in between are absorbed: at 60 frames a second, until(0.5) straight after open() runs 29,
    // because show() used one. Times must rise within a test, or the count turns negative.
    void untilFrame(int frame) {
        game().frames(builtFrame + frame - int(eng::Director::get().frames()));
    }
    void until(double seconds) { untilFrame(GameDriver::framesFor(seconds)); }
    // Counts starts over the whole game, so building another menu does not set it back to zero.
    int effects(const char* name) { return game().audio().effectStarts(name); }
    // Particle systems the play button added (the candle flames sit at z-order 0).
    int playBursts() {
        // Both conditions are needed: the more-apps button also sits at z-order 1 but is no
        // particle system, while the flames are particle systems at z-order 0.
        int n = 0;
        for (eng::Node* child : menu()->getChildren())
            if (dynamic_cast<eng::ParticleSystem*>(child) && child->getLocalZOrder() == 1) ++n;
        return n;
    }
    // Position of `node` in the draw order of the running scene.
    int drawIndex(const eng::Node* node) {
        // A node that the walk never meets yields -1, which compares as drawn before everything
        // else.
        int i = 0, found = -1;
        game().scene()->walk([&](eng::Node* n) {
            if (n == node) found = i;
            ++i;
        });
        return found;
    }

    // Zero point of until(); open() moves it, and it stays 0 in a test that never calls open().
    int builtFrame = 0;
};

// Half a unit of tolerance for positions sampled while something moves. As a macro it reports a
// failure at the caller's line, and the do-while makes it one statement, so it can follow an if
// without braces. It evaluates the node expression twice.
#define EXPECT_AT(node, X, Y)                        \
    do {                                             \
        EXPECT_NEAR((node)->getPositionX(), X, 0.5); \
        EXPECT_NEAR((node)->getPositionY(), Y, 0.5); \
    } while (0)

TEST_F(MainScreenTest, BuildingResetsTheSharedStateAndAsksForAnInterstitial) {
    options.launch = false;
    game();
    // Each value from here to the disabled dispatcher is the opposite of what the menu must leave
    // behind, so a check cannot pass merely because the value was never touched.
    isExitShow = true;
    isFromMainScreen = false;
    writeKey(keys::kRectAds, true);
    eng::Audio::get().playBackgroundMusic(kTune, true);
    eng::EventDispatcher::get().setEnabled(false);

    MainScreen* m = open();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(game().scene()->getTag(), 999);
    EXPECT_FALSE(isExitShow);
    EXPECT_TRUE(isFromMainScreen);
    EXPECT_FALSE(game().audio().isMusicPlaying());
    EXPECT_FALSE(eng::KeyValueStore::get().getBoolForKey(keys::kRectAds));
    EXPECT_EQ(game().host().count("cacheInterstitial"), 1);
    EXPECT_TRUE(game().inputOn());
    EXPECT_FALSE(m->isUpdateScheduled());

    // Its ViewScale child squeezes the menu when the host asks for banner room.
    int viewScales = 0;
    // Counted rather than just looked for, so that a second ViewScale would fail the test as well.
    for (eng::Node* child : m->getChildren())
        if (dynamic_cast<ViewScale*>(child) && child->getLocalZOrder() == 100) ++viewScales;
    EXPECT_EQ(viewScales, 1);
    game().hostWrites(keys::kViewScale, true);
    game().hostWrites(keys::kScaleRate, 0.9f);
    // The menu gets one frame to react to the two values the host wrote.
    game().frames(1);
    EXPECT_FLOAT_EQ(m->getScaleY(), 0.9f);
}

TEST_F(MainScreenTest, EveryPieceStartsWhereTheLayoutPutsIt) {
    MainScreen* m = open();
    // The pieces inside this layer are listed in its own coordinates. The layer itself starts 50
    // lower and at 0.6 scale, so those numbers are not screen positions.
    eng::Node* inside = m->interiorLayer();
    struct Case {
        const char* picture;
        eng::Node* parent;
        eng::Vec2 at;
        int z;
        float scale;
        bool visible;
    };
    // Pieces with scale 0 still count as visible; they just cover no area until an action makes
    // them grow. The more-apps picture waits 500 units to the right of its resting place at x 977,
    // and titles 4 and 5 share one starting point.
    const Case cases[] = {
        {"MS_BGBack.png", m, {512, 384}, 0, 1, true},
        {"MS_Light.png", inside, {526, 512}, 0, 1, false},
        {"MS_Char.png", inside, {511, 376}, 0, 1, true},
        {"MS_Hand.png", inside, {596, 320}, 0, 1, true},
        {"MS_EB1.png", inside, {577, 489}, 0, 1, false},
        {"MS_EB2.png", inside, {442, 501}, 0, 1, false},
        {"MS_BG.png", m, {512, 384}, 0, 1, true},
        {"MS_DoorClose.png", m, {492, 426}, 0, 1, true},
        {"MS_Bell1.png", m, {514, 584}, 0, 1, true},
        {"MS_Pooja.png", m, {517, 55}, 0, 1, true},
        {"Setting_4.png", m, {977 + 500, 600}, 1, 1, true},
        {"MS_PlayBack.png", m, {505, 277}, 4, 0, true},
        {"MS_Play.png", m, {519, 283}, 4, 0, true},
        {"MS_Title1.png", m, {815, 490}, 2, 0, true},
        {"MS_Title2.png", m, {832, 408}, 2, 0, true},
        {"MS_Title3.png", m, {818, 1100}, 3, 1, true},
        {"MS_Title4.png", m, {1200, 340}, 2, 1, true},
        {"MS_Title5.png", m, {1200, 340}, 2, 1, true},
    };
    // show() ran one frame: of all the actions only the bell's animation shows yet (its first
    // picture is "MS_Bell2.png"), so the bell is found through the menu.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        // The string_view makes this compare the text; two const char pointers would compare
        // addresses.
        eng::Sprite* sprite = std::string_view(c.picture) == "MS_Bell1.png"
                                  ? m->bellSprite()
                                  : game().sprite(c.picture);
        ASSERT_NE(sprite, nullptr);
        EXPECT_EQ(sprite->getParent(), c.parent);
        // Exact equality works here because no piece has begun to move after a single frame.
        EXPECT_EQ(sprite->getPosition(), c.at);
        EXPECT_EQ(sprite->getLocalZOrder(), c.z);
        EXPECT_FLOAT_EQ(sprite->getScaleX(), c.scale);
        EXPECT_FLOAT_EQ(sprite->getScaleY(), c.scale);
        EXPECT_EQ(sprite->isVisible(), c.visible);
    }
    EXPECT_EQ(m->lightSprite()->getOpacity(), 150);
    EXPECT_EQ(inside->getPosition(), (eng::Vec2{0, -50}));
    EXPECT_FLOAT_EQ(inside->getScaleX(), 0.6f);
    EXPECT_EQ(inside->getLocalZOrder(), 0);

    // Draw order: the z-order 0 pieces as added (back wall, interior, front, door, bell, plate,
    // flames), then more apps (1), titles 1, 2, 4, 5 (2), title 3 (3), the play button (4).
    std::vector<const eng::Node*> flameNodes;
    // Collected in child order, so the first and last flame can stand for the whole group in the
    // list below.
    for (eng::Node* child : m->getChildren())
        if (dynamic_cast<eng::ParticleSystem*>(child)) flameNodes.push_back(child);
    ASSERT_FALSE(flameNodes.empty());
    const std::vector<const eng::Node*> drawn = {game().sprite("MS_BGBack.png"),
                                                 game().sprite("MS_Char.png"),
                                                 m->templeFrontSprite(),
                                                 m->doorSprite(),
                                                 m->bellSprite(),
                                                 game().sprite("MS_Pooja.png"),
                                                 flameNodes.front(),
                                                 flameNodes.back(),
                                                 m->moreAppsButton(),
                                                 m->titleSprite(1),
                                                 m->titleSprite(2),
                                                 m->titleSprite(4),
                                                 m->titleSprite(5),
                                                 m->titleSprite(3),
                                                 m->playBackSprite(),
                                                 m->playButton()};
    // Comparing neighbours is enough: if each piece comes before the next, the whole order holds.
    for (size_t i = 1; i < drawn.size(); ++i)
        EXPECT_LT(drawIndex(drawn[i - 1]), drawIndex(drawn[i])) << "piece " << i;

    // Listed in the order in which the flames appear among the menu's children. A flame inserted
    // in the middle shifts every comparison after it.
    const eng::Vec2 candles[] = {{113, 255}, {69, 254},  {37, 246},  {144, 247}, {61, 236},
                                 {126, 236}, {908, 253}, {952, 253}, {878, 241}, {983, 243},
                                 {896, 230}, {961, 231}, {505, 77},  {517, 71},  {554, 68},
                                 {562, 60},  {523, 54},  {473, 71},  {447, 62},  {463, 56}};
    std::vector<eng::ParticleSystem*> flames;
    for (eng::Node* child : m->getChildren())
        if (auto* p = dynamic_cast<eng::ParticleSystem*>(child)) flames.push_back(p);
    // Must stop the test on a mismatch, because the loop below indexes both lists with the same
    // counter.
    ASSERT_EQ(flames.size(), std::size(candles));
    for (size_t i = 0; i < flames.size(); ++i) {
        EXPECT_EQ(flames[i]->getPosition(), candles[i]) << "flame " << i + 1;
        EXPECT_TRUE(flames[i]->isLoaded());
        EXPECT_EQ(flames[i]->getLocalZOrder(), 0);
    }
}

TEST_F(MainScreenTest, DoorsOpenAtHalfASecondAndTheInteriorComesToTheFront) {
    MainScreen* m = open();
    eng::Node* inside = m->interiorLayer();
    eng::Sprite* figure = game().sprite("MS_Char.png");

    // Events on the timeline are caught between two samples, here 0.05 s (three frames) either
    // side of 0.5 s, so the checks do not hang on the exact frame.
    until(0.45);
    EXPECT_EQ(m->doorSprite()->getPictureName(), "MS_DoorClose.png");
    until(0.55);
    EXPECT_EQ(m->doorSprite()->getPictureName(), "MS_DoorOpen.png");

    until(0.75);  // behind the temple front and the door
    EXPECT_EQ(inside->getLocalZOrder(), 0);
    EXPECT_AT(inside, 0, -50);
    EXPECT_LT(drawIndex(figure), drawIndex(m->templeFrontSprite()));
    until(0.85);  // raised in front of both, now moving and growing
    EXPECT_EQ(inside->getLocalZOrder(), 2);
    EXPECT_GT(drawIndex(figure), drawIndex(m->doorSprite()));
    // The interior and title 1 now share z-order 2, so this settles the tie: the raised interior
    // must still be drawn beneath the title.
    EXPECT_LT(drawIndex(figure), drawIndex(m->titleSprite(1)));
    EXPECT_GT(inside->getScaleX(), 0.6f);
    until(1.25);
    EXPECT_FALSE(m->lightSprite()->isVisible());
    // The interior takes half a second, from 0.8 to 1.3, to rise by 50 and grow from 0.6 to full
    // size. The light stays hidden until it has arrived.
    until(1.3);
    EXPECT_AT(inside, 0, 0);
    EXPECT_FLOAT_EQ(inside->getScaleX(), 1.0f);
    EXPECT_FLOAT_EQ(inside->getScaleY(), 1.0f);
    until(1.35);
    EXPECT_TRUE(m->lightSprite()->isVisible());
    // The turn starts when the light appears at 1.3 s: (3.8 - 1.3) / 10 of 360 degrees is 90.
    until(3.8);  // a quarter turn 2.5 s into its 10 s turn
    EXPECT_NEAR(m->lightSprite()->getRotation(), 90, 0.5);
    // 12.5 s into the turning gives 360 + 90. The angle keeps adding up instead of wrapping, which
    // shows that a second turn follows the first.
    until(13.8);
    EXPECT_NEAR(m->lightSprite()->getRotation(), 450, 0.5);
}

TEST_F(MainScreenTest, TitlePiecesDropJumpAndSwingOntoTheirTargets) {
    MainScreen* m = open();
    // One sample of one title piece. A position of {0, 0} means it is not checked, which works
    // because no piece is expected at the origin.
    struct Pose {
        double at;  // seconds since the menu was built (the doors open at 0.5)
        int title;
        eng::Vec2 pos;
        float scale;  // negative: not checked
        float rotation;
    };
    // The last rows show how a move was sampled: title 1 hangs at -30 degrees until 5.8 s and is
    // back by 6.0 s, so at 5.9 s it is halfway, at -15 degrees and at (721, 546.5), the midpoint
    // of (713, 542) and (729, 551). Its scale at 6.0 s is left out because the idle pulse begins
    // in that moment. Titles 1 and 2 are unchecked for position just after they pop up, when they
    // are already moving.
    const Pose poses[] = {
        {0.4, 3, {818, 1100}, 1, 0},   {0.4, 4, {1200, 340}, 1, 0},
        {2.0, 4, {733, 340}, 1, 0},    {2.0, 5, {915, 340}, 1, 0},
        {2.5, 3, {818, 392}, 1, 0},    {2.5, 4, {733, 340}, 1, 0},
        {2.6, 3, {818, 372}, 1, 0},    {2.65, 4, {733, 310}, 1, 0},
        {2.7, 3, {818, 412}, 1, 0},    {2.8, 4, {733, 340}, 1, 0},
        {2.85, 5, {915, 310}, 1, 0},   {2.45, 2, {832, 408}, 0, 0},
        {2.55, 2, {0, 0}, 1, 0},       {3.0, 2, {825, 549}, 1, 0},
        {3.0, 5, {915, 340}, 1, 0},    {3.25, 1, {815, 490}, 0, 0},
        {3.35, 1, {0, 0}, 1, 0},       {3.5, 2, {818, 490}, 1, 0},
        {4.3, 1, {819, 551}, 1, 0},    {4.8, 1, {774, 551}, 1, 0},
        {5.3, 1, {729, 551}, 1, 0},    {5.5, 1, {713, 542}, 1, -30},
        {5.75, 1, {713, 542}, 1, -30}, {5.9, 1, {721, 546.5f}, 1, -15},
        {6.0, 1, {729, 551}, -1, 0},
    };
    std::vector<Pose> sorted(std::begin(poses), std::end(poses));
    // The table follows the pieces rather than the clock, but until() can only go forward. The
    // stable sort keeps rows with equal times in table order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Pose& a, const Pose& b) { return a.at < b.at; });
    for (const Pose& p : sorted) {
        until(p.at);
        SCOPED_TRACE(testing::Message() << "title " << p.title << " at " << p.at << " s");
        eng::Sprite* title = m->titleSprite(p.title);
        if (p.pos != eng::Vec2{0, 0}) EXPECT_AT(title, p.pos.x, p.pos.y);
        if (p.scale >= 0) {
            EXPECT_FLOAT_EQ(title->getScaleX(), p.scale);
        }
        EXPECT_NEAR(title->getRotation(), p.rotation, 0.5);
    }
    // Everything has landed: each piece rests on its target.
    const eng::Vec2 targets[] = {{729, 551}, {818, 490}, {818, 412}, {733, 340}, {915, 340}};
    // Still at 6.0 s, the time of the last pose, so only place and angle are compared: title 1's
    // scale is already pulsing.
    for (int i = 1; i <= 5; ++i) {
        EXPECT_AT(m->titleSprite(i), targets[i - 1].x, targets[i - 1].y);
        EXPECT_FLOAT_EQ(m->titleSprite(i)->getRotation(), 0);
    }
}

TEST_F(MainScreenTest, BellBlinksAndMoreAppsButtonFollowTheirOwnLoops) {
    MainScreen* m = open();
    struct Moment {
        double at;
        const char* bell;
        bool blink1, blink2;
    };
    // The samples fit a bell that holds each picture for half a second, starting with the second
    // one. The two blink pictures take turns, picture 2 at 0.6 and 2.3 s and picture 1 at 1.6 and
    // 3.3 s, and each is gone again at the next sample.
    const Moment moments[] = {
        {0.25, "MS_Bell2.png", false, false}, {0.6, "MS_Bell1.png", false, true},
        {0.8, "MS_Bell1.png", false, false},  {1.25, "MS_Bell2.png", false, false},
        {1.6, "MS_Bell1.png", true, false},   {1.8, "MS_Bell1.png", false, false},
        {2.3, "MS_Bell2.png", false, true},   {2.45, "MS_Bell2.png", false, false},
        {3.3, "MS_Bell2.png", true, false},   {3.45, "MS_Bell2.png", false, false},
    };
    for (const Moment& t : moments) {
        until(t.at);
        SCOPED_TRACE(testing::Message() << "at " << t.at << " s");
        EXPECT_EQ(m->bellSprite()->getPictureName(), t.bell);
        EXPECT_EQ(m->blinkSprite(1)->isVisible(), t.blink1);
        EXPECT_EQ(m->blinkSprite(2)->isVisible(), t.blink2);
    }
}

TEST_F(MainScreenTest, MoreAppsButtonFliesInFromTheRightAfterOneSecond) {
    MainScreen* m = open();
    // Just before the flight, which lasts from 1.0 to 1.5 s and covers the 500 units from 1477 to
    // 977.
    until(0.9);
    EXPECT_AT(m->moreAppsButton(), 1477, 600);
    until(1.25);  // halfway: 250 units along and the full hop of 100 below the line
    EXPECT_AT(m->moreAppsButton(), 1227, 500);
    until(1.5);
    EXPECT_AT(m->moreAppsButton(), 977, 600);
}

TEST_F(MainScreenTest, PlayButtonIsAtScaleZeroAndIgnoresTapsUntilTheIdlePulseStarts) {
    MainScreen* m = open();
    // The taps use up frames of their own, but the next until() counts from the build and so still
    // lands on its time.
    for (double at : {1.0, 3.0, 5.4, 5.9}) {
        until(at);
        game().tap(kPlayAt);
        EXPECT_FLOAT_EQ(m->playButton()->getScaleX(), 0) << "at " << at << " s";
        EXPECT_FLOAT_EQ(m->playBackSprite()->getScaleX(), 0);
    }
    // Late enough to expose a delayed reaction: a play tap accepted at 5.4 s would have changed
    // the scene by 5.8 s.
    until(5.99);
    EXPECT_EQ(effects(kPlaySound), 0);
    EXPECT_EQ(playBursts(), 0);
    EXPECT_EQ(game().sceneName(), "MainScreen");
    EXPECT_FALSE(eng::Director::get().isInTransition());

    // The pulse (back-in to 0.8, back-out to 1.0, twice a second) is what makes them appear.
    until(6.5);
    for (eng::Sprite* b : {m->playButton(), m->playBackSprite()}) {
        EXPECT_FLOAT_EQ(b->getScaleX(), 0.8f);
        // A single action per sprite means that the pulse is one repeating action and has not been
        // stacked on another one.
        EXPECT_EQ(b->getNumberOfRunningActions(), 1);
    }
    until(7.0);
    EXPECT_FLOAT_EQ(m->playButton()->getScaleX(), 1.0f);
    EXPECT_FLOAT_EQ(m->playBackSprite()->getScaleY(), 1.0f);
    // The times fit breaths of 1.6 s counted from 6.0 s, which makes this the second one: 6.0 +
    // 1.6 + 0.8 = 8.4.
    until(8.4);  // the more-apps button breathes 0.8 s down to 0.9 and 0.8 s back
    EXPECT_NEAR(m->moreAppsButton()->getScaleX(), 0.9f, 0.01);
    until(9.2);
    EXPECT_NEAR(m->moreAppsButton()->getScaleX(), 1.0f, 0.01);
}

TEST_F(MainScreenTest, PlayTappedTwiceBurstsTwiceButChangesSceneOnceAfter0_4sAndAFade) {
    MainScreen* m = open();
    until(7.0);
    // Noted before the taps because they run frames themselves, and the 0.4 s delay has to be
    // counted from the first touch, not from the end of the second tap.
    int first = int(eng::Director::get().frames()) + 1;  // the frame that takes the touch
    game().tap(m->playButton());
    game().tap(m->playButton());
    EXPECT_EQ(effects(kPlaySound), 2);
    EXPECT_EQ(playBursts(), 2);
    EXPECT_TRUE(game().inputOn());  // play does not switch input off
    for (eng::Node* child : m->getChildren())
        if (dynamic_cast<eng::ParticleSystem*>(child) && child->getLocalZOrder() == 1) {
            EXPECT_EQ(child->getPosition(), m->playButton()->getPosition());
        }

    // 0.4 s is 24 frames, so this stops one frame short, at first + 23, to show that the change
    // comes no earlier.
    game().frames(first + 23 - int(eng::Director::get().frames()));
    EXPECT_EQ(game().sceneName(), "MainScreen");
    EXPECT_FALSE(eng::Director::get().isInTransition());
    game().frames(1);  // 0.4 s after the first tap
    EXPECT_EQ(game().sceneName(), "LevelScreen");
    EXPECT_TRUE(eng::Director::get().isInTransition());
    // Kept to compare by identity: if the second tap started a change of its own, another level
    // map would replace this one while the scene name stayed the same.
    eng::Scene* levelMap = game().scene();
    // Half a second, by which time the fade must be over.
    game().frames(30);
    EXPECT_FALSE(eng::Director::get().isInTransition());
    game().wait(2);
    EXPECT_EQ(game().scene(), levelMap);
    EXPECT_FALSE(eng::Director::get().isInTransition());
}

TEST_F(MainScreenTest, MoreAppsSwitchesInputOffThenAsksTheHost0_8sLaterAndSwitchesItOn) {
    MainScreen* m = open();
    until(0.5);  // still off screen: a tap where it will be does nothing
    game().tap({977, 600});
    EXPECT_EQ(effects("buttons.mp3"), 0);

    until(2.0);
    // The frame that will handle the press, as the starting point for the 0.8 s.
    int touched = int(eng::Director::get().frames()) + 1;
    // Only a press, with no release: the sound and the input lock must both come at touch-down.
    game().down(m->moreAppsButton()->getPosition());
    EXPECT_EQ(effects("buttons.mp3"), 1);
    EXPECT_FALSE(game().inputOn());
    // With input on, the back key would end the app, so ended() staying false proves that the key
    // was dropped.
    game().back();  // dropped while input is off
    game().tap({977, 600});
    EXPECT_FALSE(game().ended());
    EXPECT_EQ(effects("buttons.mp3"), 1);

    // 0.8 s is 48 frames: nothing may have happened at 47, and the host call and the return of
    // input must both come in the next one. The tap made while input was off must not add a second
    // call.
    game().frames(touched + 47 - int(eng::Director::get().frames()));
    EXPECT_EQ(game().host().count("showMore"), 0);
    EXPECT_FALSE(game().inputOn());
    game().frames(1);
    EXPECT_EQ(game().host().count("showMore"), 1);
    EXPECT_TRUE(game().inputOn());
    EXPECT_EQ(game().sceneName(), "MainScreen");
}

TEST_F(MainScreenTest, TuneStartsOnceFiveSecondsAfterTheDoorsOpen) {
    open();
    // The doors open at 0.5 s, so the tune is due at 5.5 s, midway between these two samples.
    until(5.45);
    EXPECT_EQ(effects(kTune), 0);
    until(5.55);
    EXPECT_EQ(effects(kTune), 1);
    // Looks for the exact log entry, which shows that the tune is played as an effect and not as
    // background music.
    const auto& calls = game().audio().calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), std::string("playEffect ") + kTune),
              calls.end());
    for (const auto& e : game().audio().liveEffects()) EXPECT_NE(e.name, kTune);  // no loop
    // Long enough for a timer that repeats every five seconds to have fired again.
    until(20);
    EXPECT_EQ(effects(kTune), 1);
}

TEST_F(MainScreenTest, TitlePiecesPulseInTurnWithATwoSecondPauseAfterTheFifth) {
    MainScreen* m = open();
    struct Moment {
        double at;
        int counter;
    };
    // The counter steps every 0.3 s from 6.0 s, so it reaches 5 at 7.2 s. After the two-second
    // pause it restarts at 9.2 s, reaches 5 again at 10.4 s and starts a third round at 12.4 s.
    // The samples sit around those steps.
    const Moment moments[] = {{5.95, 0}, {6.1, 1}, {6.4, 2}, {6.7, 3},  {7.0, 4}, {7.3, 5},
                              {9.1, 5},  {9.3, 1}, {9.6, 2}, {10.8, 5}, {12.5, 1}};
    for (const Moment& t : moments) {
        until(t.at);
        EXPECT_EQ(m->titleCounter(), t.counter) << "at " << t.at << " s";
    }
    // A piece pops from 0.7 and settles at full size within its second.
    MainScreen* fresh = open();
    // A new menu is needed because the first one's clock is already at 12.5 s and cannot go back
    // to the first pulse.
    until(6.0);
    EXPECT_FLOAT_EQ(fresh->titleSprite(1)->getScaleX(), 0.7f);
    // The next pulse of title 1 is not due until 9.2 s, so nothing disturbs it while it settles.
    until(7.0);
    EXPECT_NEAR(fresh->titleSprite(1)->getScaleX(), 1.0f, 0.001);
}

// The parameter is the time in seconds after the build at which the keys are pressed.
class MainScreenBackTest : public MainScreenTest, public testing::WithParamInterface<double> {};

TEST_P(MainScreenBackTest, BackKeyEndsTheApp) {
    open();
    until(GetParam());
    // Another key goes first, to show that it is the back key and not just any key that ends the
    // app.
    game().platform().key(eng::KeyCode::Menu);
    game().frames(1);
    EXPECT_FALSE(game().ended());
    game().back();
    EXPECT_TRUE(game().ended());
}
// At once, while the doors open, while the title assembles, while the buttons pulse.
INSTANTIATE_TEST_SUITE_P(AnyMoment, MainScreenBackTest, testing::Values(0.0, 0.7, 3.0, 8.0));

TEST_F(MainScreenTest, ReturningToTheMenuReplaysTheDoorsAndTheTune) {
    open();
    until(8.0);
    EXPECT_EQ(effects(kTune), 1);
    // Cleared by hand, so that the check below proves the second build sets it again.
    isFromMainScreen = false;

    // Also restarts the fixture's clock, so the times below belong to the second menu.
    MainScreen* again = open();
    EXPECT_EQ(again->doorSprite()->getPictureName(), "MS_DoorClose.png");
    EXPECT_EQ(again->titleCounter(), 0);
    EXPECT_AT(again->titleSprite(3), 818, 1100);
    EXPECT_TRUE(isFromMainScreen);
    until(0.55);
    EXPECT_EQ(again->doorSprite()->getPictureName(), "MS_DoorOpen.png");
    // One start from the first menu plus one from this one.
    until(5.55);
    EXPECT_EQ(effects(kTune), 2);
}

TEST_F(MainScreenTest, TapsAreIgnoredWhileTheExitPopupFlagIsUp) {
    MainScreen* m = open();
    until(7.0);
    // Has to come after open(), since building the menu clears this flag. At 7.0 s both buttons
    // are in place and would otherwise take the taps.
    isExitShow = true;
    game().tap(m->playButton());
    game().tap(m->moreAppsButton());
    EXPECT_EQ(effects(kPlaySound), 0);
    EXPECT_EQ(effects("buttons.mp3"), 0);
    EXPECT_TRUE(game().inputOn());
    // Longer than both the 0.4 s delay of play and the 0.8 s delay of more apps, so a reaction
    // still pending would have shown.
    game().wait(1);
    EXPECT_EQ(game().sceneName(), "MainScreen");
}

TEST_F(MainScreenTest, SplashHandsOverToTheMenuWhoseDoorsOpenAfterTheFade) {
    // Uses plain waits instead of until(): the splash builds this menu, not open(), so the
    // fixture's clock was never set.
    game().wait(5.1);  // the splash's 5.1 s: the menu is built and fading in
    ASSERT_EQ(game().sceneName(), "MainScreen");
    MainScreen* m = menu();
    EXPECT_EQ(game().scene()->getTag(), 999);
    // The same pair of samples around 0.5 s as for a menu opened directly, here counted from the
    // end of the splash.
    game().wait(0.45);
    EXPECT_EQ(m->doorSprite()->getPictureName(), "MS_DoorClose.png");
    game().wait(0.1);
    EXPECT_EQ(m->doorSprite()->getPictureName(), "MS_DoorOpen.png");
    EXPECT_TRUE(game().inputOn());
}

}  // namespace
