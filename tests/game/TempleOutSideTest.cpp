// Level 3, the temple front: its picture, the clouds and their travel time drawn once, the bird's
// endless flight, the cloud-and-bird sets of the skies, and the reward that needs categories 1
// to 9 only.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "DecorationTest.h"
#include "GameTest.h"
#include "TempleOutSide.h"

namespace {

using T = TempleOutSide;

class TempleOutSideTest : public DecorationTest<TempleOutSide, 3> {
  protected:
    eng::Sprite* sprite(TempleOutSide* t, T::Target target) { return t->targetSprite(target); }
};

TEST_F(TempleOutSideTest, FrontStartsWithItsPictureInOrder) {
    auto* t = start();
    ASSERT_NE(t, nullptr);
    struct Row {
        T::Target target;
        const char* picture;
        eng::Vec2 at;
    };
    constexpr Row kRows[] = {
        {T::Sky, "OSView_BG1.png", {512, 384}},
        {T::Bell, "OS_Bell1.png", {522, 414}},
        {T::Flag, "OS_Flag5_2.png", {614, 598}},
        {T::EntranceRoad, "OS_EntranceRoad7.png", {513, 70}},
        {T::Floor, "OS_Floor3.png", {512, 249}},
        {T::FloorTop, "OS_FloorTop.png", {511, 249}},
        {T::EntranceDecor, "OS_EntranceDecor1.png", {511, 163}},
        {T::StepsBase, "OS_Steps0.png", {514, 200}},
        {T::Steps, "OS_Steps1.png", {513, 201}},
        {T::TempleTop, "OS_TempleTop5.png", {525, 557}},
        {T::TempleBottom, "OS_TempleBottom.png", {525, 388}},
        {T::EntranceFlower, "OS_EntranceFlower5.png", {512, 53}},
        {T::Handle, "OS_Handle5.png", {512, 244}},
        {T::Sticker, "OS_Sticker5.png", {526, 492}},
        {T::GardenDecor, "OS_GardenDecor6.png", {514, 114}},
    };
    const auto& children = t->getChildren();
    auto index = [&](const eng::Node* n) {
        return std::find(children.begin(), children.end(), n) - children.begin();
    };
    for (size_t i = 0; i < std::size(kRows); ++i) {
        eng::Sprite* s = sprite(t, kRows[i].target);
        EXPECT_EQ(s->getPictureName(), kRows[i].picture);
        EXPECT_EQ(s->getPosition(), kRows[i].at);
        if (i > 0) {
            EXPECT_LT(index(sprite(t, kRows[i - 1].target)), index(s));
        }
    }
    EXPECT_EQ(sprite(t, T::Bird)->getScaleX(), 1.5f);
    EXPECT_EQ(sprite(t, T::Bird)->getScaleY(), 1.5f);
    EXPECT_EQ(sprite(t, T::Cloud1)->getPictureName(), "OSView_Cloud1_1.png");
    EXPECT_EQ(sprite(t, T::Cloud2)->getPictureName(), "OSView_Cloud1_2.png");
    EXPECT_LT(index(sprite(t, T::Sky)), index(sprite(t, T::Cloud1)));
    EXPECT_LT(index(sprite(t, T::Bird)), index(sprite(t, T::Bell)));
    EXPECT_EQ(t->subThumb(7)->getPictureName(), "OS_EntranceRoadThumb7.png");
}

// The clouds' travel times under several seeds: each drawn once, 10 to 14 whole seconds.
class TempleOutSideClouds : public TempleOutSideTest,
                            public ::testing::WithParamInterface<uint64_t> {};

TEST_P(TempleOutSideClouds, EachCloudCrossesInItsDrawnTimeThenStartsOver) {
    options.seed = GetParam();
    auto* t = start(0);
    const int t1 = t->cloudSeconds(1), t2 = t->cloudSeconds(2);
    EXPECT_GE(t1, 10);
    EXPECT_LE(t1, 14);
    EXPECT_GE(t2, 10);
    EXPECT_LE(t2, 14);
    eng::Sprite* c1 = sprite(t, T::Cloud1);
    eng::Sprite* c2 = sprite(t, T::Cloud2);

    game().wait(t1 / 2.0);
    EXPECT_NEAR(c1->getPositionX(), 550, 3);  // half way from -100 to 1200
    EXPECT_EQ(c1->getPositionY(), 638);
    game().wait(t1 / 2.0);
    // At the end point it jumps back to its start and sets off again, as slowly as before.
    EXPECT_NEAR(c1->getPositionX(), -100, 3);
    game().wait(t1 / 4.0);
    EXPECT_NEAR(c1->getPositionX(), -100 + 1300 / 4.0, 3);
    EXPECT_EQ(t->cloudSeconds(1), t1);

    // Cloud 2 drifts left along its own line, in its own time.
    const double elapsed = 1.25 * t1;
    const double legs = elapsed / t2;
    const double along = legs - std::floor(legs);
    EXPECT_NEAR(c2->getPositionX(), 1200 - 1300 * along, 4);
    EXPECT_EQ(c2->getPositionY(), 629);
}

INSTANTIATE_TEST_SUITE_P(Seeds, TempleOutSideClouds, ::testing::Values(1u, 2u, 3u, 7u, 42u));

TEST_F(TempleOutSideTest, BirdFlapsAndCrossesTheWindowEveryEightSeconds) {
    auto* t = start(0);
    eng::Sprite* bird = sprite(t, T::Bird);
    // Flapping: 0.2 s per picture, second picture first.
    for (int i = 0; i < 4; ++i) {
        game().wait(i == 0 ? 0.1 : 0.2);
        EXPECT_EQ(bird->getPictureName(), i % 2 == 0 ? "OSView_Bird1_2.png" : "OSView_Bird1_1.png")
            << i;
    }
    // The first leg starts at x 50 and lasts 8 s like every later one.
    game().wait(4 - 0.7);
    EXPECT_NEAR(bird->getPositionX(), 50 + 1150 / 2.0, 4);
    EXPECT_EQ(bird->getPositionY(), 615);
    game().wait(3.9);
    EXPECT_GT(bird->getPositionX(), 1170);  // leaving the window on the right
    game().wait(0.2);
    EXPECT_LT(bird->getPositionX(), -150);  // back on the left
    game().wait(4);
    EXPECT_NEAR(bird->getPositionX(), -200 + 1400 * (4.1 / 8.0), 4);
}

TEST_F(TempleOutSideTest, EachSkyBringsItsCloudsAndBirdAndRestartsTheFlightWhereItIs) {
    auto* t = start();
    struct Case {
        int sky, set;
    };
    // Skies 1 to 3 share set 1; 2 after 1 still restarts the flight.
    constexpr Case kCases[] = {{4, 4}, {1, 1}, {2, 1}, {5, 5}, {3, 1}};
    choose(t, 2);
    eng::Sprite* bird = sprite(t, T::Bird);
    eng::Sprite* cloud1 = sprite(t, T::Cloud1);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.sky);
        pickNow(t, c.sky);
        const float x0 = bird->getPositionX();
        EXPECT_EQ(t->getSky(), c.sky);
        EXPECT_EQ(sprite(t, T::Sky)->getPictureName(),
                  "OSView_BG" + std::to_string(c.sky) + ".png");
        EXPECT_EQ(cloud1->getPictureName(), decor::numbered("OSView_Cloud%d_%d.png", c.set, 1));
        EXPECT_EQ(sprite(t, T::Cloud2)->getPictureName(),
                  decor::numbered("OSView_Cloud%d_%d.png", c.set, 2));
        EXPECT_EQ(bird->getPictureName(), decor::numbered("OSView_Bird%d_2.png", c.set));
        EXPECT_EQ(bird->getNumberOfRunningActions(), 2);    // flapping and flight, nothing older
        EXPECT_EQ(cloud1->getNumberOfRunningActions(), 1);  // cloud motion goes on untouched

        const float cloudX = cloud1->getPositionX();
        game().wait(0.3);
        EXPECT_EQ(bird->getPictureName(), decor::numbered("OSView_Bird%d_1.png", c.set));
        const float dx = cloud1->getPositionX() - cloudX;
        if (dx > 0) {  // (not when it has just started over)
            EXPECT_NEAR(dx, 1300 * 0.3 / t->cloudSeconds(1), 1);
        }
        // The current leg starts again from where the bird was: 8 s to x 1200.
        game().wait(3.7);
        EXPECT_NEAR(bird->getPositionX(), x0 + (1200 - x0) / 2, 4);
    }
}

TEST_F(TempleOutSideTest, FlagItemsUseTheSecondPictureOfEachFlag) {
    auto* t = start();
    choose(t, 4);
    EXPECT_EQ(t->getItemCount(), 5);
    EXPECT_EQ(t->subNext()->getOpacity(), 150);
    pickNow(t, 3);
    EXPECT_EQ(sprite(t, T::Flag)->getPictureName(), "OS_Flag3_2.png");
    EXPECT_EQ(sprite(t, T::Flag)->getNumberOfRunningActions(), 0);
}

TEST_F(TempleOutSideTest, RewardNeedsCategoriesOneToNineWhateverElseIsPicked) {
    auto* t = start();
    // Garden decor, entrance road and entrance flower first: they neither count nor block.
    for (int n : {10, 11, 12}) {
        choose(t, n);
        pickNow(t, 2);
        game().wait(0.3);
        close(t);
    }
    for (int n = 1; n <= 9; ++n) {
        SCOPED_TRACE(n);
        game().tap({700, 300});
        EXPECT_FALSE(t->completed());
        choose(t, n);
        pickNow(t, 1);
        game().wait(0.3);
        EXPECT_TRUE(t->isCategoryUsed(n));
        if (n < 9) close(t);
    }
    EXPECT_TRUE(t->isCategoryUsed(10));
    EXPECT_FALSE(t->completed());  // the last pick's touch end fell in the input pause
    game().tap({700, 300});
    EXPECT_TRUE(t->completed());
}

}  // namespace
