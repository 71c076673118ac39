// Level 6, the laddu kitchen: picking and carrying the stage's item, the pour zone, the release,
// the stage machine's timings, the two tap stages, the shaping timeline, eating through the
// render target, the completion, and the back key holding the shaping until the popup's "no".
#include <gtest/gtest.h>

#include <cmath>

#include "ExitPopoupView.h"
#include "GameGlobals.h"
#include "GameTest.h"
#include "LadduView.h"
#include "engine/ParticleSystem.h"
#include "engine/Texture.h"
#include "headless/HeadlessRenderer.h"

using laddu::Gesture;
using laddu::Piece;

namespace {

constexpr eng::Vec2 kZoneCentre{325, 349};

int framesOf(float seconds) {
    return int(std::lround(seconds * 60));
}

class LadduTest : public GameTest {
  protected:
    LadduView* start() {
        options.launch = false;
        game().platform().setRenderer(&renderer);
        EXPECT_TRUE(game().startLevel(6));
        view = game().layer<LadduView>();
        return view;
    }

    eng::Sprite* item() const { return view->piece(laddu::stage(view->getStage()).item); }
    eng::Vec2 home() const { return laddu::homeOf(laddu::stage(view->getStage()).item); }
    int taps() { return game().audio().effectStarts("tap.mp3"); }
    int bites() { return game().audio().effectStarts("eat 2.mp3"); }

    // Lets the stage's item slide to its home (it can be picked from then on).
    void waitForItem() {
        for (int i = 0; i < 600; ++i) {
            eng::Sprite* it = item();
            if (it->getOpacity() == 255 && it->getPosition().distance(home()) < 0.01f) return;
            game().frames(1);
        }
        ADD_FAILURE() << "stage " << view->getStage() << ": its item never came home";
    }
    // The stage's item used the way its stage asks: a drop is a down on it and one move into
    // the pour zone; a tap is a down on it. The finger stays down (lift()).
    void use() {
        eng::Vec2 at = GameDriver::center(item());
        game().down(at);
        if (laddu::stage(view->getStage()).gesture == Gesture::Drag) game().move(kZoneCentre);
    }
    void lift() { game().up(kZoneCentre); }
    // Plays the recipe until `target` has begun and its item is ready.
    void playTo(int target) {
        while (view->getStage() < target) {
            waitForItem();
            const int now = view->getStage();
            use();
            lift();
            game().wait(laddu::stage(now).after);
            ASSERT_EQ(view->getStage(), laddu::stage(now).next);
        }
        if (target < laddu::kLastStage) waitForItem();
    }
    // Plays to the eating (35 s after the cardamom drop).
    void playToEating() {
        playTo(17);
        use();
        lift();
        game().wait(laddu::kEatingBegins);
        ASSERT_TRUE(view->isEatingOn());
    }
    // The render target's alpha at a design point (the picture's top row is first).
    int alphaAt(eng::Vec2 p) const {
        const eng::Texture* t = view->renderTarget()->getTexture();
        const int x = int(p.x), y = t->height() - 1 - int(p.y);
        return t->pixels()[(size_t(y) * size_t(t->width()) + size_t(x)) * 4 + 3];
    }
    ExitPopoupView* popup() const {
        for (eng::Node* child : view->getSettingPanel()->getChildren())
            if (auto* p = dynamic_cast<ExitPopoupView*>(child)) return p;
        return nullptr;
    }

    eng::HeadlessRenderer renderer;
    LadduView* view = nullptr;
};

TEST_F(LadduTest, SceneStartsAtStageOneWithTheFirstBowlAndTheMilkSlidingIn) {
    ASSERT_NE(start(), nullptr);
    EXPECT_EQ(view->getStage(), 1);
    EXPECT_EQ(view->piece(Piece::MilkBowl)->getPosition(), (eng::Vec2{1268, 258}));
    game().wait(0.4);  // still waiting out its 0.5 s delay
    EXPECT_EQ(view->piece(Piece::MilkBowl)->getPosition(), (eng::Vec2{1268, 258}));
    game().wait(0.6);
    for (Piece p : {Piece::Bowl1Back, Piece::Bowl1Front, Piece::Bowl1Contents, Piece::MilkBowl})
        EXPECT_EQ(view->piece(p)->getPosition(), laddu::homeOf(p)) << int(p);
    EXPECT_EQ(view->piece(Piece::Bowl1Contents)->getScaleX(), 0);
    EXPECT_FALSE(view->laddu(1)->isVisible());
    EXPECT_EQ(view->piece(Piece::EatBanner)->getScaleX(), 0);
    EXPECT_TRUE(game().inputOn());
}

TEST_F(LadduTest, OnlyTheStageItemAtFullOpacityCanBePicked) {
    start();
    waitForItem();
    eng::Sprite* milk = view->piece(Piece::MilkBowl);

    // A touch that begins beside the item and then moves over it carries nothing.
    game().down({600, 600});
    game().move(GameDriver::center(milk));
    game().move(kZoneCentre);
    game().up(kZoneCentre);
    EXPECT_FALSE(view->isDragging());
    EXPECT_EQ(milk->getPosition(), laddu::homeOf(Piece::MilkBowl));
    EXPECT_EQ(taps(), 0);

    // On the item: picked, raised over the bowl's front.
    game().down(GameDriver::center(milk));
    EXPECT_TRUE(view->isDragging());
    EXPECT_EQ(taps(), 1);
    EXPECT_EQ(milk->getLocalZOrder(), 2);
    game().move(kZoneCentre);
    EXPECT_FALSE(view->isDragging());
    EXPECT_EQ(milk->getOpacity(), 250);
    game().up(kZoneCentre);

    // During the pour the used bowl (opacity 250) is not picked again and no other item is.
    game().down(GameDriver::center(milk));
    EXPECT_FALSE(view->isDragging());
    game().up(GameDriver::center(milk));
    EXPECT_EQ(taps(), 1);
    EXPECT_EQ(view->getStage(), 1);
}

TEST_F(LadduTest, AnItemStillSlidingInCanBePickedAndFollowsTheFinger) {
    start();
    waitForItem();
    use();
    lift();
    game().wait(1.5 + 0.25);  // stage 2: the orange bottle is half way in
    ASSERT_EQ(view->getStage(), 2);
    eng::Sprite* bottle = view->piece(Piece::OrangeBottle);
    ASSERT_GT(bottle->getPositionX(), 800);
    eng::Vec2 grip = GameDriver::center(bottle);
    game().down(grip);
    ASSERT_TRUE(view->isDragging());
    game().move({600, 500});
    game().frames(30);
    EXPECT_EQ(bottle->getPosition(), (eng::Vec2{600, 500}));
    game().up({600, 500});
    game().wait(0.2);
    EXPECT_EQ(bottle->getPosition(), laddu::homeOf(Piece::OrangeBottle));
}

// The drop needs the item's whole box to reach the pour zone (a closed rectangle), wherever the
// finger is. The milk bowl is 140 x 100.
TEST_F(LadduTest, DropSucceedsExactlyWhenTheItemsBoxReachesThePourZone) {
    struct Case {
        eng::Vec2 finger;
        bool drops;
    } cases[] = {
        {{362 + 70, 349}, true},       // left edge on the zone's right edge
        {{362 + 70 + 2, 349}, false},  // just clear to the right
        {{325, 320 - 50}, true},       // top edge on the zone's bottom edge
        {{325, 320 - 52}, false},      // just below
        {{288 - 70 - 2, 349}, false},  // just clear to the left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.finger.x << ", " << c.finger.y);
        start();
        waitForItem();
        game().down(GameDriver::center(item()));
        game().move(c.finger);
        EXPECT_EQ(!view->isDragging(), c.drops);
        EXPECT_EQ(item()->getOpacity(), c.drops ? 250 : 255);
        lift();
    }
}

// Released before the drop, the item goes home in 0.2 s; the loaded spoons stay loaded.
TEST_F(LadduTest, ReleaseSendsTheItemHomeAndLoadedSpoonsKeepTheirPicture) {
    struct Case {
        int stage;
        const char* heldPicture;
    };
    // One row per stage, kept so by hand: the formatter would fold the rows after the note.
    // clang-format off
    const Case cases[] = {
        {1, "LV_MilkBowl.png"},
        {5, "LV_GramFlourSpoon2.png"},
        {11, "LV_BlueSkimmer1.png"},
        {13, "LV_Dish2.png"},  // full of boondi
        {14, "LV_SugerSpoon2.png"},
        {17, "LV_ElaichiSpoon2.png"},
    };
    // clang-format on
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        playTo(c.stage);
        eng::Sprite* it = item();
        game().down(GameDriver::center(it));
        ASSERT_TRUE(view->isDragging());
        EXPECT_EQ(it->getPictureName(), c.heldPicture);
        game().move({600, 600});
        game().up({600, 600});
        EXPECT_FALSE(view->isDragging());
        game().frames(GameDriver::framesFor(0.2) - 2);  // the glide home steps from the release on
        EXPECT_NE(it->getPosition(), home());
        game().frames(1);
        EXPECT_EQ(it->getPosition(), home());
        EXPECT_EQ(it->getPictureName(), c.heldPicture);
        EXPECT_EQ(view->getStage(), c.stage);
    }
}

// Every stage moves on exactly its time after the drop (or tap) of its item.
TEST_F(LadduTest, EachStageAdvancesAtItsTime) {
    start();
    for (const laddu::StageRow& st : laddu::kStages) {
        if (st.gesture == Gesture::None) break;
        SCOPED_TRACE(st.number);
        waitForItem();
        ASSERT_EQ(view->getStage(), st.number);
        use();  // the reaction takes its first step in the frame of the drop (or tap)
        game().frames(framesOf(st.after) - 2);
        EXPECT_EQ(view->getStage(), st.number);
        game().frames(1);
        EXPECT_EQ(view->getStage(), st.next);
        lift();
    }
    EXPECT_EQ(view->getStage(), laddu::kLastStage);
}

TEST_F(LadduTest, StoveKnobReactsToOneTapInStageTenOnly) {
    start();
    playTo(9);
    eng::Sprite* knob = view->piece(Piece::StoveKnob);
    ASSERT_EQ(knob->getPosition(), laddu::homeOf(Piece::StoveKnob));
    int before = taps();
    game().tap(knob);  // on screen since stage 8's end, but not its stage yet
    EXPECT_EQ(taps(), before);
    EXPECT_EQ(knob->getOpacity(), 255);

    playTo(10);
    EXPECT_EQ(knob->getNumberOfRunningActions(), 1);  // the pulse
    before = taps();
    game().tap(knob);
    EXPECT_EQ(taps(), before + 1);
    EXPECT_EQ(knob->getOpacity(), 250);
    EXPECT_FALSE(view->isDragging());
    game().tap(knob);  // used: nothing more
    EXPECT_EQ(taps(), before + 1);
    game().wait(0.5);
    EXPECT_FLOAT_EQ(knob->getRotation(), -30);
    EXPECT_TRUE(view->piece(Piece::Flame)->isVisible());
    EXPECT_EQ(view->getStage(), 11);
}

TEST_F(LadduTest, FryingSkimmerIsATapAndTheDishWaitsForItsStage) {
    start();
    playTo(11);
    use();
    lift();
    game().wait(2.8);  // the dish has come in; stage 12
    ASSERT_EQ(view->getStage(), 12);
    eng::Sprite* dish = view->piece(Piece::BoondiDish);
    const int before = taps();
    game().drag(GameDriver::center(dish), kZoneCentre);
    EXPECT_EQ(taps(), before);
    EXPECT_EQ(dish->getPosition(), laddu::homeOf(Piece::BoondiDish));

    // A drag that starts on the skimmer is its tap; the skimmer itself does not follow.
    eng::Sprite* skimmer = view->piece(Piece::FryingSkimmer);
    game().drag(GameDriver::center(skimmer), {600, 600}, 1);
    EXPECT_EQ(taps(), before + 1);
    EXPECT_FALSE(view->isDragging());
    EXPECT_EQ(skimmer->getPictureName(), "LV_Skimmer2.png");
    game().wait(1.2);
    EXPECT_EQ(skimmer->getPictureName(), "LV_SkimmerBundi.png");
    EXPECT_EQ(dish->getPictureName(), "LV_Dish2.png");
    EXPECT_EQ(view->getStage(), 13);
}

// After the cardamom drop: ShowLaddu at 1.5 s and every 2 s, laddu k lands 1.7 s after its call
// (the 16th at 33.2 s), and the eating and the level burst begin at 35 s.
TEST_F(LadduTest, ShapingPutsSixteenLadduOnTheDishTheLastAt33Point2Seconds) {
    start();
    playTo(17);
    use();  // the cardamom drop
    lift();
    int elapsed = 1;  // frames since the drop
    auto until = [&](float seconds) {
        game().frames(framesOf(seconds) - elapsed);
        elapsed = framesOf(seconds);
    };
    for (int k = 1; k <= laddu::kLaddus; ++k) {
        SCOPED_TRACE(k);
        const float lands =
            laddu::kFirstLaddu + float(k - 1) * laddu::kLadduInterval + laddu::kLadduLands;
        until(lands - 1.0f / 60);
        EXPECT_FALSE(view->laddu(k)->isVisible());
        EXPECT_EQ(view->getLaddusShaped(), k);
        until(lands);
        EXPECT_TRUE(view->laddu(k)->isVisible());
        EXPECT_EQ(view->laddu(k)->getPosition(), laddu::pieceRow(laddu::ladduPiece(k)).start);
    }
    EXPECT_EQ(elapsed, framesOf(33.2f));
    EXPECT_EQ(view->getStage(), 18);

    until(laddu::kEatingBegins - 1.0f / 60);
    EXPECT_FALSE(view->isEatingOn());
    EXPECT_EQ(view->piece(Piece::EatBanner)->getScaleX(), 0);
    until(laddu::kEatingBegins);
    EXPECT_TRUE(view->isEatingOn());
    EXPECT_EQ(view->piece(Piece::EatBanner)->getScaleX(), 1);
    for (int k = 1; k <= laddu::kLaddus; ++k) EXPECT_FALSE(view->laddu(k)->isVisible());
    int bursts = 0;
    for (eng::Node* child : view->getParticle()->getChildren())
        if (dynamic_cast<eng::ParticleSystem*>(child)) ++bursts;
    EXPECT_EQ(bursts, 1);
    EXPECT_EQ(view->getLaddusShaped(), laddu::kLaddus);
}

TEST_F(LadduTest, BitesClearPixelsUnderTheBrushAndMarkNeighboursByBox) {
    start();
    playToEating();
    const eng::Vec2 l1 = view->laddu(1)->getPosition();
    const eng::Vec2 l16 = view->laddu(16)->getPosition();
    EXPECT_GT(alphaAt(l1), 0);  // the laddus were drawn into the picture
    EXPECT_GT(alphaAt(l16), 0);
    EXPECT_EQ(alphaAt({100, 700}), 0);

    // A tap without movement bites nothing.
    game().tap(l1);
    EXPECT_EQ(bites(), 0);
    EXPECT_GT(alphaAt(l1), 0);

    // One bite at laddu 1: a hole under the brush, and its neighbours 2 and 7 within the brush's
    // box are marked too.
    game().down({100, 700});
    game().move(l1);
    EXPECT_EQ(bites(), 1);
    EXPECT_EQ(alphaAt(l1), 0);
    EXPECT_EQ(alphaAt(l1 + eng::Vec2{20, 20}), 0);
    EXPECT_GT(alphaAt(l16), 0);
    for (int k = 1; k <= laddu::kLaddus; ++k)
        EXPECT_EQ(view->laddu(k)->getTag() == 0, k == 1 || k == 2 || k == 7) << k;

    // Over two overlapping laddus: two bites, two sounds.
    game().move({638, 185});  // inside laddus 1 and 2
    EXPECT_EQ(bites(), 3);

    // Outside every laddu: nothing drawn, the brush re-tested where it last bit.
    game().move({100, 700});
    EXPECT_EQ(bites(), 3);
    EXPECT_EQ(view->piece(Piece::Brush)->getPosition(), (eng::Vec2{638, 185}));
    game().up({100, 700});
    EXPECT_FALSE(view->isAllEaten());
}

TEST_F(LadduTest, EatingEveryLadduCompletesTheLevelOnce) {
    start();
    playToEating();
    setting_penal* panel = view->getSettingPanel();
    eng::Sprite* levelButton = panel->rowButton(3);
    auto marked = [&] {
        int n = 0;
        for (int k = 1; k <= laddu::kLaddus; ++k) n += view->laddu(k)->getTag() == 0;
        return n;
    };
    game().down({100, 700});
    int completedAt = 0;
    for (int k = 1; k <= laddu::kLaddus && !view->isAllEaten(); ++k) {
        EXPECT_LT(marked(), laddu::kLaddus);
        EXPECT_EQ(levelButton->getTag(), setting_penal::kTagIdle);
        game().move(view->laddu(k)->getPosition());
        if (view->isAllEaten()) completedAt = k;
    }
    // Completed on the move that marked the last ones: the brush's box over laddu 14 reaches
    // 15 and 16, which the finger never touched.
    EXPECT_EQ(completedAt, 14);
    EXPECT_EQ(marked(), laddu::kLaddus);
    EXPECT_TRUE(view->isAllEaten());
    EXPECT_EQ(levelButton->getTag(), setting_penal::kTagActive);
    game().wait(0.5);  // the row has unfolded; only the pulse runs on the level button
    EXPECT_EQ(levelButton->getNumberOfRunningActions(), 1);
    EXPECT_EQ(levelButton->getPositionX(), 230);
    for (int k = 1; k <= laddu::kLaddus; ++k) game().move(view->laddu(k)->getPosition());
    EXPECT_EQ(levelButton->getNumberOfRunningActions(), 1);
    EXPECT_EQ(panel->rowButton(2)->getNumberOfRunningActions(), 0);
    game().up({100, 700});
}

// The back key holds the shaping (the popup is up); "no" hands the time back and the shaping
// and the eating go on as if the pause had not been.
TEST_F(LadduTest, BackKeyHoldsTheShapingAndNoResumesIt) {
    start();
    playTo(17);
    use();
    lift();
    game().wait(5.0 - 1.0 / 60);  // calls at 1.5 and 3.5 s so far
    EXPECT_EQ(view->getLaddusShaped(), 2);
    game().back();
    ASSERT_NE(popup(), nullptr);
    game().wait(10);
    EXPECT_EQ(view->getLaddusShaped(), 2);
    EXPECT_FALSE(view->isEatingOn());

    game().tap(popup()->noButton());
    EXPECT_EQ(popup(), nullptr);
    EXPECT_FALSE(isExitShow);
    game().wait(0.5);  // 5.5 s of shaping time: the third call
    EXPECT_EQ(view->getLaddusShaped(), 3);
    game().wait(29.0);  // 34.5 s of shaping time: all sixteen, no eating yet
    EXPECT_EQ(view->getLaddusShaped(), laddu::kLaddus);
    EXPECT_FALSE(view->isEatingOn());
    game().wait(0.6);
    EXPECT_TRUE(view->isEatingOn());
}

// Under the exit popup a rub over the laddus eats nothing; after "no" it does again.
TEST_F(LadduTest, NothingIsEatenUnderTheExitPopup) {
    start();
    playToEating();
    game().back();
    ASSERT_NE(popup(), nullptr);
    game().down({100, 700});
    game().move(view->laddu(1)->getPosition());
    EXPECT_EQ(bites(), 0);
    EXPECT_NE(view->laddu(1)->getTag(), 0);
    EXPECT_GT(alphaAt(view->laddu(1)->getPosition()), 0);
    game().up({100, 700});

    game().tap(popup()->noButton());
    ASSERT_EQ(popup(), nullptr);
    game().down({100, 700});
    game().move(view->laddu(1)->getPosition());
    EXPECT_EQ(bites(), 1);
    EXPECT_EQ(view->laddu(1)->getTag(), 0);
    game().up({100, 700});
}
// A finger that went down before the exit popup opened goes on to its end under it: the item it
// holds is poured, and once the eating has begun it bites. Touches that begin under the popup
// do neither (above).
TEST_F(LadduTest, AFingerDownBeforeTheExitPopupCarriesAndBitesOnUnderIt) {
    start();
    waitForItem();
    game().down(GameDriver::center(item()));
    ASSERT_TRUE(view->isDragging());
    game().back();
    ASSERT_NE(popup(), nullptr);
    game().move(kZoneCentre);
    EXPECT_FALSE(view->isDragging());
    EXPECT_EQ(view->piece(Piece::MilkBowl)->getOpacity(), 250);  // poured
    lift();
    game().tap(popup()->noButton());
    ASSERT_EQ(popup(), nullptr);

    game().wait(laddu::stage(1).after);
    ASSERT_EQ(view->getStage(), 2);
    playToEating();
    game().down({100, 700});
    game().back();
    ASSERT_NE(popup(), nullptr);
    game().move(view->laddu(1)->getPosition());
    EXPECT_EQ(bites(), 1);
    EXPECT_EQ(view->laddu(1)->getTag(), 0);
    game().up({100, 700});
}

}  // namespace
