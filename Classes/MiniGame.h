// Level 10: an endless side-scroller. The deity runs on the spot at the left while the world
// (three backgrounds and fifteen laddus at two heights) scrolls past from right to left. The up
// and down buttons make the runner hop or drop by 150; it then sinks back to the ground over
// 3 s. A laddu that the runner's catch box touches is eaten and comes back four seconds later.
//
//     eng::Director::get().replaceScene(MiniGame::createScene());
//
// No score, no sound, no end and no completion: the child leaves through the settings panel.
#pragma once

#include <array>

#include "ActivitySkeleton.h"
#include "engine/Node.h"
#include "engine/Sprite.h"

namespace minigame {
// Design positions of the laddus in the world layer; y 562 / 574 is the high row, 379 the low.
inline constexpr std::array<eng::Vec2, 15> kLaddus = {{
    {663, 562},
    {1078, 379},
    {1492, 574},
    {1904, 379},
    {2190, 379},
    {2602, 574},
    {2945, 379},
    {3231, 379},
    {3638, 574},
    {3999, 379},
    {4249, 379},
    {4592, 574},
    {4974, 379},
    {5285, 379},
    {5668, 574},
}};
inline constexpr float kGroundY = 199;   // the runner on the ground (design)
inline constexpr float kCeilingY = 562;  // the highest the runner goes (design)
inline constexpr float kHop = 150;       // up or down, window units
inline constexpr float kHopSeconds = 0.2f;
inline constexpr float kSinkSeconds = 3;
inline constexpr float kCoolDown = 0.2f;     // background 1 runs a wait this long after a hop
inline constexpr float kLadduReturns = 4;    // seconds after it was first caught
inline constexpr float kScrollSeconds = 20;  // one lap of the world
}  // namespace minigame

class MiniGame : public ActivityLayer<MiniGame> {
  public:
    static constexpr std::string_view kClassName = "MiniGame";
    static constexpr int kLaddus = int(minigame::kLaddus.size());

    bool init() override;
    void update(float dt) override;

    // The catch test: the first laddu (in order) that the catch box touches is eaten.
    void checkHit();

    void onTouchesBegan(const eng::Touches& touches);
    void onTouchesMoved(const eng::Touches& touches);
    void onTouchesEnded(const eng::Touches& touches);

    eng::Node* worldLayer() const { return world; }
    eng::Sprite* backgroundSprite(int i) const { return backgrounds[size_t(i - 1)]; }
    eng::Sprite* runnerSprite() const { return runner; }
    eng::Sprite* catchBox() const { return catcher; }
    eng::Sprite* laddu(int i) const { return laddus[size_t(i - 1)].sprite; }
    // True from a laddu's first catch until it is back at scale 1.
    bool isEaten(int i) const { return laddus[size_t(i - 1)].eaten; }
    eng::Sprite* upButton() const { return up; }
    eng::Sprite* downButton() const { return down; }
    bool isCoolingDown() const { return backgrounds[0]->getNumberOfRunningActions() > 0; }

  private:
    void buildWorld();
    void buildRunner();
    void startScrolling();

    void hopUp();
    void dropDown();
    void startCoolDown();
    // Stops the current movements of the runner and the catch box.
    void stopMovements();
    // Sets the runner and the catch box at once at the ceiling (`ceiling`) or on the ground.
    void placeRunner(bool ceiling);
    // Hop (`height` 20) or drop (-20) to window y `runnerY`, then the sink to the ground.
    void jumpTo(float runnerY, float height);
    // Both sink to the ground in 3 s from wherever they are.
    void sinkToGround();
    void pulse(eng::Sprite* button);
    void eat(int i);

    eng::Vec2 at(eng::Vec2 design) const { return {design.x * sx, design.y * sy}; }

    struct Laddu {
        eng::Sprite* sprite = nullptr;  // child of the world layer; not owned
        bool eaten = false;             // shrinking or shrunk; its return is pending
    };

    eng::Vec2 lastTouch;  // written on every touch, not otherwise used
    eng::ActionHandle runnerMove, catcherMove;

    // Children of this layer (backgrounds and laddus: of the world layer); not owned.
    eng::Layer* world = nullptr;
    std::array<eng::Sprite*, 3> backgrounds{};
    eng::Sprite* runner = nullptr;
    eng::Sprite* catcher = nullptr;
    std::array<Laddu, 15> laddus{};
    eng::Sprite* up = nullptr;
    eng::Sprite* down = nullptr;
};
