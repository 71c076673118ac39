// Space, boxes and node geometry: closed rectangles, zero-size boxes, bounding boxes under
// scale, rotation and anchor, layers placed by their corner, clockwise angles, exact-fit
// window mapping and cascading opacity.
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "engine/GLView.h"
#include "engine/Layer.h"
#include "engine/Node.h"
#include "engine/Types.h"

namespace {

using eng::Rect;
using eng::Vec2;

// Compares the lower-left corner and the size, which together fix the rectangle. The label tells
// which table row failed.
void expectRectNear(const Rect& got, const Rect& want, const char* what) {
    // Sines and cosines of turned boxes leave small float errors that grow with sizes around 1000,
    // so exact equality would be too strict.
    constexpr float kTol = 1e-3f;
    EXPECT_NEAR(got.minX(), want.minX(), kTol) << what;
    EXPECT_NEAR(got.minY(), want.minY(), kTol) << what;
    EXPECT_NEAR(got.size.width, want.size.width, kTol) << what;
    EXPECT_NEAR(got.size.height, want.size.height, kTol) << what;
}

// Both limits belong to the box: with x running 10..110, 110 hits and 110.01 misses. A box lacking
// width or height is the exception and contains nothing, not even its own origin, where plain
// closed comparisons would say yes.
TEST(Box, PointTestIsClosedOnEveryEdgeAndFalseForZeroWidthOrHeight) {
    const Rect box{{10, 20}, {100, 50}};  // x 10..110, y 20..70
    const Rect noWidth{{10, 20}, {0, 50}};
    const Rect noHeight{{10, 20}, {100, 0}};
    const Rect nothing{{0, 0}, {0, 0}};
    struct Case {
        const char* what;
        Rect rect;
        Vec2 point;
        bool hit;
    };
    const Case cases[] = {
        {"inside", box, {60, 45}, true},
        {"lower-left corner", box, {10, 20}, true},
        {"upper-right corner", box, {110, 70}, true},
        {"lower-right corner", box, {110, 20}, true},
        {"upper-left corner", box, {10, 70}, true},
        {"bottom edge", box, {60, 20}, true},
        {"top edge", box, {60, 70}, true},
        {"left edge", box, {10, 45}, true},
        {"right edge", box, {110, 45}, true},
        {"just left", box, {9.99f, 45}, false},
        {"just right", box, {110.01f, 45}, false},
        {"just below", box, {60, 19.99f}, false},
        {"just above", box, {60, 70.01f}, false},
        {"zero width at its origin", noWidth, {10, 20}, false},
        {"zero width on its line", noWidth, {10, 45}, false},
        {"zero height on its line", noHeight, {60, 20}, false},
        {"zero size at its point", nothing, {0, 0}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.rect.containsPoint(c.point), c.hit) << c.what;
}

// Touching is enough: a box starting at x = 100 meets one ending at 100. Unlike the point test, an
// empty box is not ruled out here, so a node scaled to nothing can still overlap others while no
// point hits it. Code that swaps one test for the other changes behaviour for such boxes.
TEST(Box, BoxOverlapIsClosedAndAZeroSizeBoxInsideDoesIntersect) {
    const Rect a{{0, 0}, {100, 100}};
    struct Case {
        const char* what;
        Rect other;
        bool overlaps;
    };
    const Case cases[] = {
        {"overlapping", {{50, 50}, {100, 100}}, true},
        {"sharing the right edge", {{100, 0}, {50, 50}}, true},
        {"sharing the top edge", {{0, 100}, {50, 50}}, true},
        {"touching at a corner", {{100, 100}, {10, 10}}, true},
        {"containing it", {{-10, -10}, {200, 200}}, true},
        {"zero-size box inside", {{50, 50}, {0, 0}}, true},
        {"zero-size box on the edge", {{100, 50}, {0, 0}}, true},
        {"zero-width line across", {{50, -10}, {0, 200}}, true},
        {"zero-size box outside", {{150, 50}, {0, 0}}, false},
        {"just to the right", {{100.01f, 0}, {10, 10}}, false},
        {"just above", {{0, 100.5f}, {100, 10}}, false},
        {"left and below", {{-20, -20}, {10, 10}}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(a.intersectsRect(c.other), c.overlaps) << c.what;
        // Overlap must not depend on which box asks, so a special case for empty boxes on one side
        // only would fail here.
        EXPECT_EQ(c.other.intersectsRect(a), c.overlaps) << c.what << " (reversed)";
    }
}

// Each row gives a node's settings and the upright box they should produce in its parent's space.
// The anchor is a fraction of the size and is the point that scale and rotation leave in place.
// Normally it sits on the position: a 100 x 50 node with anchor .5, .5 at 200, 300 starts at 200 -
// 50 = 150 and 300 - 25 = 275. With byCorner set, the position is that of the unscaled, unturned
// lower-left corner instead.
TEST(Box, BoundingBoxFollowsAnchorScaleRotationAndCornerPlacement) {
    struct Case {
        const char* what;
        eng::Size size;
        Vec2 anchor;
        Vec2 position;
        Vec2 scale;
        float rotation;
        bool byCorner;
        Rect expected;
    };
    // Width and height differ, so a quarter turn that failed to swap them would be noticed.
    const eng::Size sprite{100, 50};
    const eng::Size layer{1024, 768};
    // Worked through for "layer scaled about its centre": the corner is at 100, 50, so the centre
    // is at 100 + 512 = 612 and 50 + 384 = 434. Half of the scaled size is 256 x 192, giving a
    // lower-left corner of 356, 242. "Layer squeezed and turned" fixes the order: scaling first
    // makes 512 x 768, and the turn then swaps that to 768 x 512. Turning before scaling would
    // give 384 x 1024.
    const Case cases[] = {
        {"centre anchor",
         sprite,
         {.5f, .5f},
         {200, 300},
         {1, 1},
         0,
         false,
         {{150, 275}, {100, 50}}},
        {"lower-left anchor",
         sprite,
         {0, 0},
         {200, 300},
         {1, 1},
         0,
         false,
         {{200, 300}, {100, 50}}},
        {"upper-right anchor",
         sprite,
         {1, 1},
         {200, 300},
         {1, 1},
         0,
         false,
         {{100, 250}, {100, 50}}},
        {"uniform scale about the anchor",
         sprite,
         {.5f, .5f},
         {200, 300},
         {2, 2},
         0,
         false,
         {{100, 250}, {200, 100}}},
        {"separate scales",
         sprite,
         {.5f, .5f},
         {200, 300},
         {.5f, 3},
         0,
         false,
         {{175, 225}, {50, 150}}},
        {"negative scale flips in place",
         sprite,
         {.5f, .5f},
         {200, 300},
         {-1, 1},
         0,
         false,
         {{150, 275}, {100, 50}}},
        {"scale about a corner anchor",
         sprite,
         {0, 0},
         {200, 300},
         {2, 2},
         0,
         false,
         {{200, 300}, {200, 100}}},
        {"turned 90 about the centre",
         sprite,
         {.5f, .5f},
         {200, 300},
         {1, 1},
         90,
         false,
         {{175, 250}, {50, 100}}},
        // Clockwise: +x goes to -y, +y to +x.
        {"turned 90 about the lower-left",
         sprite,
         {0, 0},
         {200, 300},
         {1, 1},
         90,
         false,
         {{200, 200}, {50, 100}}},
        {"turned -90 about the lower-left",
         sprite,
         {0, 0},
         {200, 300},
         {1, 1},
         -90,
         false,
         {{150, 300}, {50, 100}}},
        {"turned 180", sprite, {.5f, .5f}, {200, 300}, {1, 1}, 180, false, {{150, 275}, {100, 50}}},
        {"turned 45",
         {100, 100},
         {.5f, .5f},
         {0, 0},
         {1, 1},
         45,
         false,
         {{-70.7107f, -70.7107f}, {141.4214f, 141.4214f}}},
        {"scale 0", sprite, {.5f, .5f}, {200, 300}, {0, 0}, 0, false, {{200, 300}, {0, 0}}},
        {"layer at the origin", layer, {.5f, .5f}, {0, 0}, {1, 1}, 0, true, {{0, 0}, {1024, 768}}},
        {"layer placed by its corner",
         layer,
         {.5f, .5f},
         {100, 50},
         {1, 1},
         0,
         true,
         {{100, 50}, {1024, 768}}},
        {"layer scaled about its centre",
         layer,
         {.5f, .5f},
         {100, 50},
         {.5f, .5f},
         0,
         true,
         {{356, 242}, {512, 384}}},
        {"layer scaled about its corner",
         layer,
         {0, 0},
         {100, 50},
         {.5f, .5f},
         0,
         true,
         {{100, 50}, {512, 384}}},
        {"layer turned 90 about its centre",
         layer,
         {.5f, .5f},
         {0, 0},
         {1, 1},
         90,
         true,
         {{128, -128}, {768, 1024}}},
        {"layer squeezed and turned",
         layer,
         {.5f, .5f},
         {0, 0},
         {.5f, 1},
         90,
         true,
         {{128, 128}, {768, 512}}},
    };
    for (const Case& c : cases) {
        // The layer rows use plain nodes as well: corner placement hangs on the flag set below and
        // not on the class.
        eng::RefPtr<eng::Node> n = eng::Node::create();
        n->setContentSize(c.size);
        n->setAnchorPoint(c.anchor);
        n->setPosition(c.position);
        n->setScale(c.scale.x, c.scale.y);
        n->setRotation(c.rotation);
        n->setPlacedByCorner(c.byCorner);
        expectRectNear(n->getBoundingBox(), c.expected, c.what);
    }
    // Nodes from create() are also held by the autorelease pool. No main loop runs here to empty
    // it, so the test does so itself.
    eng::AutoreleasePool::get().drain();
}

TEST(Box, LayerIsWindowSizedAndPlacedByItsLowerLeftCorner) {
    // The view has to be in place before the layer is created, because the layer takes its size
    // from the window.
    enginetest::resetWithView();
    eng::RefPtr<eng::Layer> layer = eng::Layer::create();
    EXPECT_EQ(layer->getContentSize(), (eng::Size{1024, 768}));
    layer->setPosition(100, 50);
    expectRectNear(layer->getBoundingBox(), {{100, 50}, {1024, 768}}, "moved layer");
    // No anchor is set, so this also shows that a layer scales about its centre by default while
    // its position still means the corner.
    layer->setScale(0.5f);
    expectRectNear(layer->getBoundingBox(), {{356, 242}, {512, 384}}, "scaled about its centre");
    eng::AutoreleasePool::get().drain();
}

// The box is measured in the parent's space, so only the child's own settings enter into it. The
// parent's scale, turn and position are set to odd values so that any leak of them would show.
TEST(Box, BoundingBoxIsInTheParentsSpaceAndHiddenNodesKeepIt) {
    eng::RefPtr<eng::Node> parent = eng::Node::create();
    parent->setScale(3);
    parent->setRotation(30);
    parent->setPosition(400, 400);
    // A plain pointer is enough, since the parent holds the child once it is added.
    auto* child = eng::Node::create();
    child->setContentSize({100, 50});
    child->setPosition(200, 300);
    parent->addChild(child);
    // With no anchor set, the box is centred on the position: 200 - 50 = 150 and 300 - 25 = 275. A
    // node's default anchor is therefore its middle.
    const Rect shown = child->getBoundingBox();
    expectRectNear(shown, {{150, 275}, {100, 50}}, "the parent's transform does not apply");

    // Visibility has no say in the box. Code that should ignore hidden nodes in hit tests must
    // check for that itself, on the node and on its parents.
    child->setVisible(false);
    expectRectNear(child->getBoundingBox(), shown, "hidden child");
    EXPECT_TRUE(child->getBoundingBox().containsPoint({200, 300}));
    parent->setVisible(false);
    expectRectNear(child->getBoundingBox(), shown, "hidden parent");

    // Scale 0 cannot be hit, yet its zero-size box still lies inside a box around it.
    child->setScale(0);
    // The box has shrunk to the single point 200, 300. The point test refuses it for its zero
    // size, even at that very point, while the overlap test accepts it.
    EXPECT_FALSE(child->getBoundingBox().containsPoint({200, 300}));
    EXPECT_TRUE(child->getBoundingBox().intersectsRect({{190, 290}, {20, 20}}));
    eng::AutoreleasePool::get().drain();
}

TEST(Space, PositiveAnglesTurnClockwiseAndNodeSpaceRoundTrips) {
    eng::RefPtr<eng::Node> n = eng::Node::create();
    // With the anchor at the lower-left corner and the position left alone, the turn is about the
    // origin, so the results are plain sines and cosines.
    n->setAnchorPoint({0, 0});
    n->setRotation(90);
    const Vec2 east = n->convertToWorldSpace({1, 0});
    EXPECT_NEAR(east.x, 0, 1e-6f);
    EXPECT_NEAR(east.y, -1, 1e-6f);  // +x turns onto -y
    const Vec2 north = n->convertToWorldSpace({0, 1});
    EXPECT_NEAR(north.x, 1, 1e-6f);
    EXPECT_NEAR(north.y, 0, 1e-6f);

    n->setRotation(30);
    // A clockwise turn by 30 degrees takes 1, 0 to cos 30, -sin 30, which is 0.866, -0.5. A
    // counterclockwise turn would give +0.5.
    const Vec2 p = n->convertToWorldSpace({1, 0});
    EXPECT_NEAR(p.x, 0.8660254f, 1e-6f);
    EXPECT_NEAR(p.y, -0.5f, 1e-6f);

    // Through two levels, world -> node -> world gives the point back.
    auto* child = eng::Node::create();
    child->setContentSize({40, 40});
    child->setPosition(70, -20);
    // Unequal scales under a rotation make the order of steps matter, so an inverse that undid
    // them in the wrong order would not return to the start. Neither scale is 0, as such a
    // transform has no inverse.
    child->setScale(2, 0.5f);
    child->setRotation(-65);
    n->addChild(child);
    n->setPosition(300, 200);
    for (Vec2 w : {Vec2{0, 0}, Vec2{512, 384}, Vec2{-30, 900}}) {
        const Vec2 back = child->convertToWorldSpace(child->convertToNodeSpace(w));
        // The tolerance is wider than above because the values run into the hundreds, where
        // neighbouring floats are already up to about 6e-5 apart, and two levels add their
        // rounding.
        EXPECT_NEAR(back.x, w.x, 1e-3f);
        EXPECT_NEAR(back.y, w.y, 1e-3f);
    }
    eng::AutoreleasePool::get().drain();
}

// Each axis has its own factor, design size over window size, and y is flipped because window
// pixels count down from the top. In the portrait row x is 400 * 1024 / 800 = 512 and y is (1200 -
// 300) * 768 / 1200 = 576. A single factor for both axes would fail that row.
TEST(Space, ExactFitScalesEachWindowAxisOnItsOwn) {
    struct Case {
        const char* what;
        eng::Size frame;
        Vec2 pixel;  // window pixel, origin top-left
        Vec2 design;
    };
    const Case cases[] = {
        {"same size, top-left", {1024, 768}, {0, 0}, {0, 768}},
        {"same size, bottom-right", {1024, 768}, {1024, 768}, {1024, 0}},
        {"twice as wide: only x squeezes", {2048, 768}, {1024, 384}, {512, 384}},
        {"twice as wide, top-right", {2048, 768}, {2048, 0}, {1024, 768}},
        {"portrait window", {800, 1200}, {400, 300}, {512, 576}},
    };
    for (const Case& c : cases) {
        eng::RefPtr<eng::GLView> view = eng::GLView::create("test", c.frame);
        // The mapping is tested on the view alone; the director comes in only below.
        view->setDesignResolutionSize(1024, 768, eng::ResolutionPolicy::ExactFit);
        const Vec2 got = view->windowToDesign(c.pixel);
        EXPECT_NEAR(got.x, c.design.x, 1e-3f) << c.what;
        EXPECT_NEAR(got.y, c.design.y, 1e-3f) << c.what;
    }
    eng::Director::get().reset();
    eng::Director::get().setOpenGLView(eng::GLView::create("test", {2048, 1536}));
    // Until a design size is set, the window size reported is that of the frame itself.
    EXPECT_EQ(eng::Director::get().getWinSize(), (eng::Size{2048, 1536}));
    // The view is already with the director, so this also shows that the director follows a design
    // size set later.
    eng::Director::get().getOpenGLView()->setDesignResolutionSize(1024, 768,
                                                                  eng::ResolutionPolicy::ExactFit);
    EXPECT_EQ(eng::Director::get().getWinSize(), (eng::Size{1024, 768}));
    // The director is shared by the whole process; the reset keeps this view from reaching the
    // next test.
    eng::Director::get().reset();
}

// Each level multiplies its own opacity by what its parent displays and divides by 255, dropping
// the fraction: 128 * 128 / 255 = 64 and 100 * 100 / 255 = 39. The fraction is lost at every
// level, so multiplying all three first and dividing once can give another result. The getter and
// the drawing pass must agree on this.
TEST(Space, DisplayedOpacityIsOwnTimesParentsDisplayedAndMatchesWhatIsDrawn) {
    struct Case {
        uint8_t grand, parent, own;
        int displayed;
    };
    const Case cases[] = {
        {255, 255, 255, 255},
        {128, 255, 255, 128},
        {128, 128, 255, 64},
        {255, 100, 100, 39},
        {0, 255, 255, 0},
        {255, 255, 0, 0},
        // Parent shows 128 * 3 / 255 = 1, so the child shows 200 * 1 / 255 = 0.
        {3, 128, 200, 0},
    };
    for (const Case& c : cases) {
        eng::RefPtr<enginetest::Probe> grand = enginetest::Probe::create();
        auto* parent = enginetest::Probe::create();
        auto* own = enginetest::Probe::create();
        grand->addChild(parent);
        parent->addChild(own);
        // Opacities are set after the tree is built, so the child's displayed value has to take in
        // later changes to its parents.
        grand->setOpacity(c.grand);
        parent->setOpacity(c.parent);
        own->setOpacity(c.own);
        // std::to_string() turns the bytes into numbers; streamed directly, a uint8_t would print
        // as a character.
        const std::string what =
            std::to_string(c.grand) + "/" + std::to_string(c.parent) + "/" + std::to_string(c.own);
        EXPECT_EQ(int(own->getDisplayedOpacity()), c.displayed) << what;
        enginetest::NullRenderer renderer;
        // Drawing starts at the top with a full 255 passed in, so only the three nodes reduce it.
        // Each probe notes the opacity it was drawn with.
        grand->visit(renderer, eng::Affine{}, 255);
        // Compared with the same number as the getter above, so a change to the rounding in just
        // one of the two paths fails here.
        EXPECT_EQ(own->drawnOpacity, c.displayed) << what;
    }
    eng::AutoreleasePool::get().drain();
}

}  // namespace
