// Level 9, the puja thali: its picture of plain and hue sprites, the colour slider and the three
// hues it keeps, white versus colour designs, the centre design replaced by a new hue sprite,
// the reward without the two colour-only categories, and the back key leaving for the level map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "DecorationTest.h"
#include "GameTest.h"
#include "SpriteWithHue.h"
#include "ThaliView.h"

namespace {

using T = ThaliView;

class ThaliViewTest : public DecorationTest<ThaliView, 9> {
  protected:
    // Chooses category n from wherever the strips are, and lets the switch end.
    void choose(ThaliView* t, int n) {
        if (t->subPanelLayer()->getPositionX() == 0) close(t);
        decorate::choose(game(), t, n);
    }
    float hueOf(ThaliView* t, T::Target target) {
        SpriteWithHue* h = t->hueSprite(target);
        return h ? h->getHue() : -1;
    }
};

TEST_F(ThaliViewTest, ThaliStartsWithItsPictureAndTheSliderOffScreen) {
    auto* t = start();
    ASSERT_NE(t, nullptr);
    struct Row {
        T::Target target;
        const char* picture;
        eng::Vec2 at;
        bool hue;
        bool visible;
        float angle;
    };
    constexpr Row kRows[] = {
        {T::Background, "ThaliView_Bg.png", {512, 384}, true, true, 0},
        {T::BackDesign, "ThaliView_BackDesign2.png", {576, 345}, false, false, 0},
        {T::Thali, "ThaliView_Thali.png", {575, 337}, true, true, 0},
        {T::ColorDesign, "ThaliView_ColorDesign1.png", {571, 340}, false, false, 0},
        {T::CenterDesign, "ThaliView_CenterDesign3.png", {570, 336}, true, true, 0},
        {T::WhiteDesign, "ThaliView_WhiteDesign8.png", {572, 338}, true, false, 0},
        {T::Flower, "ThaliView_Flower1.png", {569, 326}, false, true, 0},
        {T::Chokha, "ThaliView_Chokha1.png", {575, 480}, false, true, 0},
        {T::Diva, "ThaliView_Diva7.png", {574, 555}, false, true, 0},
        {T::Sticks, "ThaliView_Sticks.png", {564, 164}, true, true, 3.42429f},
    };
    for (const Row& row : kRows) {
        eng::Sprite* s = t->targetSprite(row.target);
        ASSERT_NE(s, nullptr) << row.picture;
        EXPECT_EQ(s->getPictureName(), row.picture);
        EXPECT_EQ(s->getPosition(), row.at) << row.picture;
        EXPECT_EQ(s->isVisible(), row.visible) << row.picture;
        EXPECT_EQ(t->hueSprite(row.target) != nullptr, row.hue) << row.picture;
        if (row.hue) {
            EXPECT_FLOAT_EQ(hueOf(t, row.target), row.angle) << row.picture;
        }
    }
    eng::Slider* slider = t->colourSlider();
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->getPosition(), (eng::Vec2{1200, 290}));
    EXPECT_EQ(slider->getLocalZOrder(), 20);
    EXPECT_FLOAT_EQ(slider->getRotation(), 90);
    EXPECT_FLOAT_EQ(slider->getMinimumValue(), 0.3f);
    EXPECT_FLOAT_EQ(slider->getMaximumValue(), 5.6f);
    EXPECT_FLOAT_EQ(slider->getValue(), 0.3f);
    EXPECT_FLOAT_EQ(t->getLastSliderValue(), 0);  // creation sent no event to the scene
    const auto& children = t->getChildren();
    auto index = [&](const eng::Node* n) {
        return std::find(children.begin(), children.end(), n) - children.begin();
    };
    EXPECT_EQ(index(slider), index(t->targetSprite(T::Background)) + 1);
    EXPECT_EQ(index(t->targetSprite(T::BackDesign)), index(slider) + 1);
    EXPECT_EQ(t->mainPanelLayer()->getChildren()[0]->getPosition(), (eng::Vec2{52, 329}));
}

TEST_F(ThaliViewTest, ColourCategoriesBringTheSliderAndEachKeepsItsOwnHue) {
    auto* t = start();
    ASSERT_NE(t, nullptr);
    eng::Slider* slider = t->colourSlider();
    struct Step {
        int category;
        float drag;  // value set while the category is chosen; 0: none
        eng::Vec2 sliderAt;
        float value;  // slider value right after the choice
    };
    constexpr Step kSteps[] = {
        {2, 2.0f, {987, 290}, 0.3f},  // first visit: the clamped 0
        {9, 4.5f, {987, 290}, 0.3f},  // the sticks' 3.42429 is not the slider's start
        {2, 0, {987, 290}, 2.0f},     // the thali hue last set comes back
        {9, 0, {987, 290}, 4.5f},
        {1, 0, {1200, 290}, 4.5f},  // any other category sends the slider away
    };
    for (const Step& step : kSteps) {
        SCOPED_TRACE("category " + std::to_string(step.category));
        choose(t, step.category);
        EXPECT_EQ(slider->getPosition(), step.sliderAt);
        EXPECT_FLOAT_EQ(slider->getValue(), step.value);
        if (step.category == 2 || step.category == 9) {
            // The category strip stays; no item strip opens, so the category is never used.
            EXPECT_EQ(t->mainPanelLayer()->getPositionX(), 0);
            EXPECT_EQ(t->subPanelLayer()->getPositionX(), -1000);
            EXPECT_FALSE(t->isCategoryUsed(step.category));
            const T::Target target = step.category == 2 ? T::Thali : T::Sticks;
            EXPECT_FLOAT_EQ(hueOf(t, target), step.value);
        }
        if (step.drag > 0) slider->setValue(step.drag);
    }
    EXPECT_FLOAT_EQ(t->getThaliHue(), 2.0f);
    EXPECT_FLOAT_EQ(t->getSticksHue(), 4.5f);
    EXPECT_FLOAT_EQ(t->getCenterHue(), 0);
    EXPECT_FLOAT_EQ(hueOf(t, T::Thali), 2.0f);
    EXPECT_FLOAT_EQ(hueOf(t, T::Sticks), 4.5f);
    EXPECT_FLOAT_EQ(hueOf(t, T::CenterDesign), 0);
}

TEST_F(ThaliViewTest, SliderMovesInAfterATenthOfASecondOverThreeTenths) {
    auto* t = start();
    ASSERT_NE(t, nullptr);
    game().tap(t->mainThumb(2));
    game().wait(0.06);
    EXPECT_EQ(t->colourSlider()->getPosition(), (eng::Vec2{1200, 290}));
    game().wait(0.4);
    EXPECT_EQ(t->colourSlider()->getPosition(), (eng::Vec2{987, 290}));
}

TEST_F(ThaliViewTest, DraggingTheSliderRecoloursTheThali) {
    auto* t = start();
    ASSERT_NE(t, nullptr);
    choose(t, 2);
    eng::Slider* slider = t->colourSlider();
    const eng::Vec2 from = GameDriver::center(slider->getThumb());
    game().drag(from, {from.x, from.y - 150}, 5);
    EXPECT_GT(std::abs(slider->getValue() - 0.3f), 0.5f);
    EXPECT_FLOAT_EQ(t->getLastSliderValue(), slider->getValue());
    EXPECT_FLOAT_EQ(t->getThaliHue(), slider->getValue());
    EXPECT_FLOAT_EQ(hueOf(t, T::Thali), slider->getValue());
}

TEST_F(ThaliViewTest, NewCentreDesignIsAFreshHueSpriteAtHueZero) {
    auto* t = start();
    ASSERT_NE(t, nullptr);
    choose(t, 7);
    eng::Slider* slider = t->colourSlider();
    EXPECT_EQ(slider->getPosition(), (eng::Vec2{987, 290}));
    slider->setValue(1.5f);
    eng::Sprite* old = t->targetSprite(T::CenterDesign);
    EXPECT_FLOAT_EQ(hueOf(t, T::CenterDesign), 1.5f);

    pick(t, 4);
    eng::Sprite* centre = t->targetSprite(T::CenterDesign);
    ASSERT_NE(centre, nullptr);
    EXPECT_NE(centre, old);
    EXPECT_EQ(centre->getPictureName(), "ThaliView_CenterDesign4.png");
    EXPECT_EQ(game().count("ThaliView_CenterDesign3.png"), 0);
    EXPECT_EQ(centre->getPosition(), (eng::Vec2{570, 336}));
    EXPECT_EQ(centre->getLocalZOrder(), 0);
    EXPECT_EQ(centre->getParent(), t);
    // Added after the strips, so drawn above them.
    const auto& children = t->getChildren();
    EXPECT_GT(std::find(children.begin(), children.end(), centre) - children.begin(),
              std::find(children.begin(), children.end(), t->subPanelLayer()) - children.begin());
    EXPECT_FLOAT_EQ(hueOf(t, T::CenterDesign), 0);
    EXPECT_FLOAT_EQ(slider->getValue(), 1.5f);  // the slider still shows the old value
    EXPECT_FLOAT_EQ(t->getCenterHue(), 1.5f);
    EXPECT_EQ(slider->getPosition(), (eng::Vec2{987, 290}));  // stays while the strip is in use
    EXPECT_EQ(game().audio().effectStarts("tap.mp3"), 0);

    slider->setValue(2.5f);  // the next value reaches the new sprite
    EXPECT_FLOAT_EQ(hueOf(t, T::CenterDesign), 2.5f);
}

TEST_F(ThaliViewTest, WhiteAndColourDesignsHideEachOther) {
    auto* t = start();
    ASSERT_NE(t, nullptr);
    eng::Sprite* white = t->targetSprite(T::WhiteDesign);
    eng::Sprite* colour = t->targetSprite(T::ColorDesign);
    struct Step {
        int category, item;
        const char* shownPicture;
        bool whiteShown;
    };
    constexpr Step kSteps[] = {
        {6, 3, "ThaliView_ColorDesign3.png", false},
        {4, 12, "ThaliView_WhiteDesign12.png", true},
        {6, 10, "ThaliView_ColorDesign10.png", false},
    };
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.shownPicture);
        choose(t, step.category);
        pick(t, step.item);
        EXPECT_EQ(white->isVisible(), step.whiteShown);
        EXPECT_EQ(colour->isVisible(), !step.whiteShown);
        EXPECT_EQ((step.whiteShown ? white : colour)->getPictureName(), step.shownPicture);
    }
    // Twelve white designs on three item pages.
    choose(t, 4);
    EXPECT_EQ(t->getItemCount(), 12);
}

TEST_F(ThaliViewTest, RewardComesWithoutTheTwoColourOnlyCategories) {
    auto* t = start();
    ASSERT_NE(t, nullptr);
    for (int n : {1, 3, 4, 5, 6, 7, 8}) {
        choose(t, n);
        pick(t, 1);
        EXPECT_FALSE(t->completed()) << "after category " << n;
    }
    game().tap({700, 700});
    EXPECT_TRUE(t->completed());
    EXPECT_FALSE(t->isCategoryUsed(2));
    EXPECT_FALSE(t->isCategoryUsed(9));
}

TEST_F(ThaliViewTest, BackKeyLeavesForTheLevelMapWhateverIsInUse) {
    options.launch = false;
    struct Case {
        const char* name;
        int category;  // 0: nothing chosen
    };
    for (const Case c : {Case{"nothing chosen", 0}, Case{"slider in", 2},
                         Case{"item strip and slider", 7}, Case{"item strip", 4}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(game().startLevel(9));
        game().wait(1.6);
        auto* t = game().layer<ThaliView>();
        ASSERT_NE(t, nullptr);
        if (c.category) choose(t, c.category);
        game().back();
        EXPECT_EQ(game().audio().effectStarts("tap.mp3"), 0);
        game().wait(0.4);
        EXPECT_FALSE(game().inputOn());  // the 0.5 s fade
        game().wait(0.2);
        EXPECT_EQ(game().sceneName(), "LevelScreen");
        EXPECT_TRUE(game().inputOn());
    }
}

// The colour slider is part of the scene: a drag that began before the exit popup opened may
// finish, but one that begins under the popup recolours nothing.
TEST_F(ThaliViewTest, SliderIgnoresDragsThatBeginUnderTheExitPopup) {
    auto* t = start();
    ASSERT_NE(t, nullptr);
    choose(t, 2);
    eng::Slider* slider = t->colourSlider();
    setting_penal* panel = t->getSettingPanel();
    game().tap(panel->rowButton(1));  // the row unfolds
    game().wait(0.9);
    game().tap(panel->rowButton(3));  // the exit popup comes 0.4 s after the down

    const eng::Vec2 from = GameDriver::center(slider->getThumb());
    game().down(from);
    for (int f = 0; f < 30 && !decorate::popup(t); ++f) game().frames(1);
    ASSERT_NE(decorate::popup(t), nullptr);
    game().move({from.x, from.y - 150});
    game().up({from.x, from.y - 150});
    const float dragged = slider->getValue();
    EXPECT_GT(std::abs(dragged - 0.3f), 0.5f);
    EXPECT_FLOAT_EQ(hueOf(t, T::Thali), dragged);

    const eng::Vec2 thumb = GameDriver::center(slider->getThumb());
    game().drag(thumb, {thumb.x, thumb.y + 200}, 5);
    EXPECT_FLOAT_EQ(slider->getValue(), dragged);
    EXPECT_FLOAT_EQ(hueOf(t, T::Thali), dragged);
    EXPECT_FLOAT_EQ(t->getThaliHue(), dragged);
}

}  // namespace
