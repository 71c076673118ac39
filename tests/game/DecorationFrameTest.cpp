// The decoration frame shared by the four decoration scenes: the two strips and their paging,
// the switch between them, item picks and the once-only completion reward. Shown on the temple
// scenes, and on a small probe scene for what they do not use (families from 0, categories that
// do not count, silent picks, a replaced category step).
#include <gtest/gtest.h>

#include <vector>

#include "DecorationFrame.h"
#include "DecorationTest.h"
#include "GameGlobals.h"
#include "GameTest.h"
#include "TempleInside.h"
#include "TempleOutSide.h"
#include "engine/ParticleSystem.h"
#include "engine/Scheduler.h"

namespace {

std::vector<eng::ParticleSystem*> bursts(Particle* p) {
    std::vector<eng::ParticleSystem*> found;
    for (eng::Node* child : p->getChildren())
        if (auto* b = dynamic_cast<eng::ParticleSystem*>(child)) found.push_back(b);
    return found;
}

// Two categories: dresses numbered from 0 on three item pages, and a bell category that does
// not count towards the reward. Picks are silent; category 2 stays on the category strip.
constexpr std::array<decor::Category, 2> kProbeCategories = {{
    {.thumbs = "Dressup_DressThumb%d.png",
     .items = "Dressup_Dress%d.png",
     .count = 11,
     .first = 0,
     .target = 0},
    {.thumbs = "TiView_BellThumb%d.png",
     .items = "TiView_Bell%d.png",
     .count = 5,
     .required = false,
     .target = 1},
}};
constexpr decor::FrameSetup kProbeFrame{
    .categoryThumbs = "Dressup_MainThumb%d.png",
    .categories = kProbeCategories,
    .slotThumbs = "Dressup_NecklessThumb%d.png",
    .slots = 11,
    .pickSound = nullptr,
};

class ProbeDecoration : public DecorationScene<ProbeDecoration> {
  public:
    static constexpr std::string_view kClassName = "ProbeDecoration";
    bool init() override {
        if (!beginDecoration(kProbeFrame)) return false;
        dress = addPicture({.picture = "Dressup_Dress3.png", .at = {515, 266}});
        bell = addPicture({.picture = "TiView_Bell3.png", .at = {511, 573}, .hidden = true});
        return finishDecoration();
    }
    eng::Sprite* targetSprite(int target) const { return target == 0 ? dress : bell; }
    void openCategory(int n) {
        opened.push_back(n);
        if (n != 2) showItemPanel();
    }
    // Picks in category 2 outside the item strip, as a colour category would.
    void pickDirectly(int n, int k) {
        category = n;
        categoryUsed[size_t(n)] = true;
        applyItem(n, k);
    }

    eng::Sprite* dress = nullptr;
    eng::Sprite* bell = nullptr;
    std::vector<int> opened;
};

class DecorationFrameTest : public GameTest {
  protected:
    template <typename Scene>
    Scene* startLevel(int level) {
        options.launch = false;
        EXPECT_TRUE(game().startLevel(level));
        game().wait(1.6);  // past the settings panel's first 1.5 s
        return game().layer<Scene>();
    }
    ProbeDecoration* startProbe() {
        options.launch = false;
        game();
        whichLevel = 1;
        game().show(ProbeDecoration::createScene());
        game().wait(1.6);
        return game().layer<ProbeDecoration>();
    }
    template <typename Scene>
    void choose(Scene* scene, int n) {
        decorate::choose(game(), scene, n);
    }
    template <typename Scene>
    void pick(Scene* scene, int k) {
        decorate::pick(game(), scene, k);
    }
    template <typename Scene>
    void close(Scene* scene) {
        decorate::close(game(), scene);
    }
    int clicks() { return game().audio().effectStarts("Button_Click.mp3"); }
};

TEST_F(DecorationFrameTest, SceneStartsOnCategoryPageZeroWithTheItemStripOffScreen) {
    auto* t = startLevel<TempleOutSide>(3);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->mainPanelLayer()->getPosition(), (eng::Vec2{0, 0}));
    EXPECT_EQ(t->subPanelLayer()->getPosition(), (eng::Vec2{-1000, 0}));
    EXPECT_EQ(t->getCategory(), 0);
    EXPECT_EQ(t->mainPrev()->getOpacity(), 150);
    EXPECT_EQ(t->mainNext()->getOpacity(), 255);
    EXPECT_EQ(t->subClose()->getPosition(), (eng::Vec2{95, 557}));
    for (int k = 1; k <= 12; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(t->mainThumb(k)->getScaleX(), k <= 5 ? 1.0f : 0.0f);
        EXPECT_EQ(t->mainThumb(k)->getPosition(), decor::slotPositions()[size_t(k - 1)]);
    }
    // Picture sprites first, then the category strip, then the item strip.
    const auto& children = t->getChildren();
    auto index = [&](const eng::Node* n) {
        return std::find(children.begin(), children.end(), n) - children.begin();
    };
    EXPECT_LT(index(t->targetSprite(TempleOutSide::GardenDecor)), index(t->mainPanelLayer()));
    EXPECT_EQ(index(t->mainPanelLayer()) + 1, index(t->subPanelLayer()));
}

TEST_F(DecorationFrameTest, CategoryPagesDimTheirEndArrowsAndThumbsEndAtScaleOne) {
    auto* t = startLevel<TempleOutSide>(3);
    struct Step {
        bool next;          // tap Next (else Prev)
        int page;           // the page then shown
        uint8_t prev, nxt;  // arrow opacities then
        int firstThumb, lastThumb;
    };
    constexpr Step kSteps[] = {
        {.next = true, .page = 1, .prev = 255, .nxt = 255, .firstThumb = 6, .lastThumb = 10},
        {.next = true, .page = 2, .prev = 255, .nxt = 150, .firstThumb = 11, .lastThumb = 12},
        {.next = false, .page = 1, .prev = 255, .nxt = 255, .firstThumb = 6, .lastThumb = 10},
        {.next = false, .page = 0, .prev = 150, .nxt = 255, .firstThumb = 1, .lastThumb = 5},
    };
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.page);
        game().tap(step.next ? t->mainNext() : t->mainPrev());
        EXPECT_EQ(t->getMainPage(), step.page);
        EXPECT_FALSE(game().inputOn());
        game().wait(0.5);
        EXPECT_FALSE(game().inputOn());  // 0.6 s without input after a page change
        game().wait(0.1);
        EXPECT_TRUE(game().inputOn());
        EXPECT_EQ(t->mainPrev()->getOpacity(), step.prev);
        EXPECT_EQ(t->mainNext()->getOpacity(), step.nxt);
        for (int k = 1; k <= 12; ++k) {
            const bool onPage = k >= step.firstThumb && k <= step.lastThumb;
            EXPECT_EQ(t->mainThumb(k)->getScaleX(), onPage ? 1.0f : 0.0f) << k;
            EXPECT_EQ(t->mainThumb(k)->getScaleY(), onPage ? 1.0f : 0.0f) << k;
        }
        game().wait(0.3);
    }
    EXPECT_EQ(clicks(), 4);
}

TEST_F(DecorationFrameTest, DimmedArrowsAndHiddenThumbsIgnoreTaps) {
    auto* t = startLevel<TempleOutSide>(3);
    game().tap(t->mainPrev());  // dimmed on page 0
    EXPECT_EQ(t->getMainPage(), 0);
    EXPECT_TRUE(game().inputOn());
    EXPECT_EQ(clicks(), 0);

    game().tap(t->mainNext());
    game().wait(0.7);
    game().tap(t->mainNext());
    game().wait(0.7);
    ASSERT_EQ(t->getMainPage(), 2);
    const int before = clicks();
    game().tap(t->mainNext());  // dimmed on the last page
    EXPECT_EQ(t->getMainPage(), 2);
    EXPECT_EQ(clicks(), before);

    // Slot 3 shows no thumb on page 2: thumbs 3 and 8 stand there at scale 0.
    game().tap(decor::slotPositions()[2]);
    EXPECT_EQ(t->getCategory(), 0);
    EXPECT_EQ(clicks(), before);
}

TEST_F(DecorationFrameTest, ChoosingACategorySwitchesStripsInTwoSecondsWithoutReactions) {
    auto* t = startLevel<TempleInside>(1);
    game().tap(t->mainThumb(4));  // curtains
    EXPECT_EQ(t->getCategory(), 4);
    EXPECT_EQ(clicks(), 1);
    // The item strip is prepared at once, while it is still off-screen.
    EXPECT_EQ(t->getItemCount(), 8);
    EXPECT_EQ(t->subThumb(1)->getPictureName(), "TiView_CurtainThumb1.png");

    game().wait(0.9);
    // Mid-switch neither strip reacts: not the category thumbs, not the slots.
    game().tap(t->mainThumb(1));
    game().tap(decor::slotPositions()[0]);
    EXPECT_EQ(t->getCategory(), 4);
    EXPECT_FALSE(t->isCategoryUsed(4));
    EXPECT_EQ(clicks(), 1);
    EXPECT_EQ(game().audio().effectStarts("tap.mp3"), 0);
    // The settings panel still does.
    game().tap(t->getSettingPanel()->rowButton(1));
    EXPECT_EQ(game().audio().effectStarts("buttons.mp3"), 1);

    game().wait(0.9);
    EXPECT_NE(t->subPanelLayer()->getPositionX(), 0);
    game().wait(0.1);
    EXPECT_EQ(t->subPanelLayer()->getPosition(), (eng::Vec2{0, 0}));
    EXPECT_EQ(t->mainPanelLayer()->getPosition(), (eng::Vec2{-1000, 0}));
}

TEST_F(DecorationFrameTest, CloseReturnsToTheCategoryPageTheChildLeft) {
    auto* t = startLevel<TempleInside>(1);
    choose(t, 6);  // lamp objects, on category page 1
    ASSERT_EQ(t->subPanelLayer()->getPositionX(), 0);
    game().tap(t->subClose());
    EXPECT_EQ(clicks(), 3);  // Next, thumb 6, Close
    game().wait(1.0);
    game().tap(t->mainThumb(6));  // still moving: nothing
    EXPECT_EQ(clicks(), 3);
    game().wait(1.0);
    EXPECT_EQ(t->mainPanelLayer()->getPosition(), (eng::Vec2{0, 0}));
    EXPECT_EQ(t->subPanelLayer()->getPosition(), (eng::Vec2{-1000, 0}));
    EXPECT_EQ(t->getMainPage(), 1);
    EXPECT_EQ(t->getCategory(), 6);
    EXPECT_EQ(t->mainThumb(6)->getScaleX(), 1.0f);
}

// Item strip pages by the chosen category's count; slots beyond the count are cleared.
struct ItemPagesCase {
    int category;
    int count;
    int pages;
};
class DecorationItemPages : public DecorationFrameTest,
                            public ::testing::WithParamInterface<ItemPagesCase> {};

TEST_P(DecorationItemPages, ItemStripShowsTheCountOnItsPagesAndEmptySlotsIgnoreTaps) {
    const ItemPagesCase c = GetParam();
    auto* t = startLevel<TempleInside>(1);
    choose(t, c.category);
    EXPECT_EQ(t->getItemCount(), c.count);
    EXPECT_EQ(t->getSubPage(), 0);
    EXPECT_EQ(t->subPrev()->getOpacity(), 150);
    EXPECT_EQ(t->subNext()->getOpacity(), c.pages == 1 ? 150 : 255);
    for (int k = 1; k <= 8; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(t->subThumb(k)->getScaleX(), k <= 5 ? 1.0f : 0.0f);
        if (k > c.count) {
            EXPECT_EQ(t->subThumb(k)->getPictureName(), "");
            EXPECT_EQ(t->subThumb(k)->getContentSize().width, 0);
        }
    }
    if (c.pages == 1) return;

    game().tap(t->subNext());
    game().wait(0.7);
    EXPECT_EQ(t->getSubPage(), 1);
    EXPECT_EQ(t->subPrev()->getOpacity(), 255);
    EXPECT_EQ(t->subNext()->getOpacity(), 150);
    for (int k = 1; k <= 8; ++k) EXPECT_EQ(t->subThumb(k)->getScaleX(), k >= 6 ? 1.0f : 0.0f);
    // The slots of page 1 beyond the count show nothing and take no tap.
    for (int k = c.count + 1; k <= 8; ++k) {
        game().tap(decor::slotPositions()[size_t(k - 1)]);
        EXPECT_FALSE(t->isCategoryUsed(c.category)) << k;
    }
    EXPECT_EQ(game().audio().effectStarts("tap.mp3"), 0);
    game().tap(t->subNext());  // dimmed
    EXPECT_EQ(t->getSubPage(), 1);
}

INSTANTIATE_TEST_SUITE_P(TempleInsideCategories, DecorationItemPages,
                         ::testing::Values(ItemPagesCase{.category = 1, .count = 5, .pages = 1},
                                           ItemPagesCase{.category = 3, .count = 5, .pages = 1},
                                           ItemPagesCase{.category = 6, .count = 6, .pages = 2},
                                           ItemPagesCase{.category = 4, .count = 8, .pages = 2}));

TEST_F(DecorationFrameTest, PickingAnItemPausesInputBurstsAtTheTargetAndChangesIt) {
    auto* t = startLevel<TempleInside>(1);
    choose(t, 1);  // bell
    eng::Sprite* bell = t->targetSprite(TempleInside::Bell);
    bell->setVisible(false);
    const size_t before = bursts(t->getParticle()).size();

    game().down(game().center(t->subThumb(2)));  // the pick's frame
    EXPECT_EQ(game().audio().effectStarts("tap.mp3"), 1);
    EXPECT_FALSE(game().inputOn());
    EXPECT_TRUE(t->isCategoryUsed(1));
    EXPECT_EQ(bell->getPictureName(), "TiView_Bell2.png");
    EXPECT_TRUE(bell->isVisible());
    EXPECT_GT(t->subThumb(2)->getNumberOfRunningActions(), 0);  // the pulse
    EXPECT_EQ(bursts(t->getParticle()).size(), before);

    game().up(game().center(t->subThumb(2)));  // dropped: input is off
    game().frames(4);
    EXPECT_EQ(bursts(t->getParticle()).size(), before);
    game().frames(1);  // 0.1 s after the pick
    auto now = bursts(t->getParticle());
    ASSERT_EQ(now.size(), before + 1);
    EXPECT_EQ(now.back()->getPosition(), bell->getPosition());
    game().frames(5);
    EXPECT_FALSE(game().inputOn());
    game().frames(1);  // 0.2 s after the pick
    EXPECT_TRUE(game().inputOn());
    EXPECT_EQ(t->subThumb(2)->getScaleX(), 1.0f);
    EXPECT_FALSE(t->completed());
}

TEST_F(DecorationFrameTest, CompletionComesOnceOnTheTouchEndAfterTheLastPick) {
    auto* t = startLevel<TempleInside>(1);
    for (int n = 1; n <= 6; ++n) {
        choose(t, n);
        EXPECT_FALSE(t->completed()) << n;
        // The last pick's own touch end falls in the input pause: no reward with it.
        pick(t, 1);
        EXPECT_FALSE(t->completed()) << n;
        if (n < 6) close(t);
    }
    setting_penal* panel = t->getSettingPanel();
    EXPECT_EQ(panel->rowButton(3)->getNumberOfRunningActions(), 0);
    const size_t before = bursts(t->getParticle()).size();

    game().tap({700, 300});  // the next touch end that reaches the scene
    EXPECT_TRUE(t->completed());
    EXPECT_GT(panel->rowButton(3)->getNumberOfRunningActions(), 0);       // pulsing level button
    EXPECT_EQ(panel->rowButton(2)->getTag(), setting_penal::kTagActive);  // row unfolding
    game().wait(0.2);
    auto now = bursts(t->getParticle());
    ASSERT_EQ(now.size(), before + 1);
    EXPECT_EQ(now.back()->getPosition(), (eng::Vec2{512, 384}));

    // Further picks give no second reward.
    close(t);
    choose(t, 2);
    pick(t, 3);
    game().tap({700, 300});
    game().wait(0.5);
    EXPECT_EQ(t->targetSprite(TempleInside::Background)->getPictureName(), "TIView_Bg3.png");
    EXPECT_EQ(bursts(t->getParticle()).size(), before + 2);  // the pick's event burst only
}

TEST_F(DecorationFrameTest, TouchesUnderTheExitPopupAreIgnored) {
    auto* t = startLevel<TempleInside>(1);
    isExitShow = true;
    game().tap(t->mainThumb(1));
    game().tap(t->mainNext());
    EXPECT_EQ(t->getCategory(), 0);
    EXPECT_EQ(t->getMainPage(), 0);
    EXPECT_EQ(clicks(), 0);
    isExitShow = false;
}

TEST_F(DecorationFrameTest, FamiliesFromZeroShowAndPickOneBelowTheSlot) {
    auto* p = startProbe();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->subThumb(11)->getPictureName(), "Dressup_NecklessThumb11.png");
    choose(p, 1);
    for (int k = 1; k <= 11; ++k)
        EXPECT_EQ(p->subThumb(k)->getPictureName(),
                  decor::numbered("Dressup_DressThumb%d.png", k - 1));
    // Eleven items: three pages, the third with slot 11 alone.
    game().tap(p->subNext());
    game().wait(0.7);
    game().tap(p->subNext());
    game().wait(0.7);
    EXPECT_EQ(p->getSubPage(), 2);
    EXPECT_EQ(p->subNext()->getOpacity(), 150);
    for (int k = 1; k <= 11; ++k) EXPECT_EQ(p->subThumb(k)->getScaleX(), k == 11 ? 1.0f : 0.0f);
    pick(p, 11);
    EXPECT_EQ(p->dress->getPictureName(), "Dressup_Dress10.png");
    EXPECT_EQ(game().audio().effectStarts("tap.mp3"), 0);  // this scene picks silently
}

TEST_F(DecorationFrameTest, CategoriesThatDoNotCountNeitherGiveNorBlockTheReward) {
    auto* p = startProbe();
    game().tap(p->mainThumb(2));  // replaced step: stays on the category strip
    game().wait(2.1);
    EXPECT_EQ(p->opened, (std::vector<int>{2}));
    EXPECT_EQ(p->mainPanelLayer()->getPositionX(), 0);
    p->pickDirectly(2, 4);
    EXPECT_EQ(p->bell->getPictureName(), "TiView_Bell4.png");
    EXPECT_TRUE(p->bell->isVisible());
    game().tap({700, 300});
    EXPECT_FALSE(p->completed());

    choose(p, 1);
    pick(p, 1);
    EXPECT_EQ(p->dress->getPictureName(), "Dressup_Dress0.png");
    game().tap({700, 300});
    EXPECT_TRUE(p->completed());
}

TEST(DecorationNames, NumberedFillsEachPlaceholderInOrder) {
    EXPECT_EQ(decor::numbered("TiView_Bell%d.png", 3), "TiView_Bell3.png");
    EXPECT_EQ(decor::numbered("OSView_Cloud%d_%d.png", 4, 2), "OSView_Cloud4_2.png");
    EXPECT_EQ(decor::numbered("OS_Flag%d_2.png", 12), "OS_Flag12_2.png");
    EXPECT_EQ(decor::pageCount(5), 1);
    EXPECT_EQ(decor::pageCount(6), 2);
    EXPECT_EQ(decor::pageCount(10), 2);
    EXPECT_EQ(decor::pageCount(12), 3);
    EXPECT_EQ(decor::pageCount(0), 1);
}

// A pick's input pause still pending when the back key holds the scene comes back with "no";
// the page turn after it still keeps input off for its whole 0.6 s.
TEST_F(DecorationFrameTest, AfterNoAPageTurnPausesInputForItsWholeLength) {
    auto* t = startLevel<TempleInside>(1);
    choose(t, 2);  // eight items: two pages
    setting_penal* panel = t->getSettingPanel();
    game().tap(panel->rowButton(1));  // the row unfolds
    game().wait(0.9);
    game().tap(panel->rowButton(3));  // the exit popup comes 0.4 s after the down
    game().frames(14);
    game().tap(t->subThumb(1));  // input off, back 0.2 s after the pick
    for (int f = 0; f < 30 && !decorate::popup(t); ++f) game().frames(1);
    ASSERT_NE(decorate::popup(t), nullptr);
    ASSERT_TRUE(t->isScheduled("TouchOn"));
    game().back();  // holds the pick's pending release
    EXPECT_TRUE(eng::Scheduler::get().isHolding(t));
    game().tap(decorate::popup(t)->noButton());
    ASSERT_EQ(decorate::popup(t), nullptr);

    game().down(GameDriver::center(t->subNext()));  // the page turn's frame
    EXPECT_EQ(t->getSubPage(), 1);
    game().frames(GameDriver::framesFor(0.6) - 1);
    EXPECT_FALSE(game().inputOn());
    game().frames(1);
    EXPECT_TRUE(game().inputOn());
}

}  // namespace
