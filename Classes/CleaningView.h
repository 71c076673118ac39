// Level 5: the child cleans a dusty temple room in six fixed tasks. Tools arrive one after
// another from the right: a broom for the cobweb, two cloths and a mop for three kinds of dirt
// patches, and a bin that takes five pieces of litter; then three fallen objects are tapped
// upright. Rubbing is dragging a held tool so that a hidden probe travelling with it overlaps a
// target: every overlapping move event fades the target a little, and a bobbing arrow shows each
// target the held tool still has to clean.
//
//     eng::Director::get().replaceScene(CleaningView::createScene());
#pragma once

#include <array>

#include "ActivitySkeleton.h"
#include "engine/Sprite.h"

class CleaningView : public ActivityLayer<CleaningView> {
  public:
    static constexpr std::string_view kClassName = "CleaningView";
    static constexpr int kTools = 5;
    static constexpr int kLitter = 5;
    static constexpr int kFallen = 3;  // side object 4, the bell, the incense holder

    bool init() override;
    void update(float dt) override;

    void showToolHint();      // arrows on the open targets of the current tool
    void hideToolHint();      // every arrow hidden and still
    void touchEnd();          // a held tool or piece of litter let go
    void randmScaleEffect();  // the three fallen objects pulse, inviting a tap

    void onTouchesBegan(const eng::Touches& touches);
    void onTouchesMoved(const eng::Touches& touches);
    void onTouchesEnded(const eng::Touches& touches);

    int currentTool() const { return tool; }
    bool isToolHeld() const { return held; }
    // Patches cleaned with tool 2, 3 or 5, or litter binned (tool 4); one past the target count
    // once that task has ended. Tool 1 counts the cobweb.
    int doneWith(int toolNumber) const { return done[size_t(toolNumber)]; }
    int pickedLitter() const { return picked; }
    int objectsSetRight() const { return setRight; }
    eng::Sprite* toolSprite(int n) const { return tools[size_t(n)]; }  // 1..5
    eng::Sprite* cobwebSprite() const { return cobweb; }
    // Target i (from 1) of tool n: the cobweb (1), its patches (2, 3, 5) or litter (4).
    eng::Sprite* target(int n, int i) const { return targets[size_t(n)][size_t(i - 1)]; }
    int targetCount(int n) const { return targetsOf[size_t(n)]; }
    eng::Sprite* fallenObject(int i) const { return fallen[size_t(i - 1)]; }  // 1..3
    eng::Sprite* probeSprite() const { return probe; }
    eng::Sprite* binFrontSprite() const { return binFront; }
    eng::Sprite* backgroundSprite() const { return background; }
    // The arrow that serves target i of tool n (the cobweb arrow for tool 1).
    eng::Sprite* arrowFor(int n, int i) const { return n == 1 ? cobwebArrow : arrows[size_t(i)]; }

  private:
    using Reaction = void (CleaningView::*)();
    // What follows the end of each tool's task, indexed by tool.
    static const std::array<Reaction, kTools + 1> kTaskEnds;

    bool build();
    eng::Sprite* place(const char* picture, eng::Vec2 design, int z = 0);
    eng::Vec2 at(eng::Vec2 design) const { return {design.x * sx, design.y * sy}; }
    bool taskEnded(int n) const { return done[size_t(n)] > targetsOf[size_t(n)]; }

    // Touches began, in the order they are tried.
    void setObjectRight(eng::Vec2 p);
    void pickTool(eng::Vec2 p);
    void pickLitter(eng::Vec2 p);
    // Touches moved with a tool held.
    void rub(eng::Vec2 p);
    void carryLitter(eng::Vec2 p);
    void clean(int n, int i);
    void binLitter(eng::Sprite* piece);
    void endTask(int n);

    // The reactions to a task's end.
    void bringToolTwo();
    void bringToolThree();
    void bringBin();
    void takeBinAway();
    void beginSettingRight();

    void retire(eng::Sprite* sprite, float delay = 0);  // fade-out 0.2 s, then scale 0
    void arrive(eng::Sprite* sprite, eng::Vec2 home, float delay);
    void completeLevel();

    int tool = 0;
    bool held = false;
    std::array<int, kTools + 1> done{};
    int picked = 0;
    int setRight = 0;
    std::array<bool, kFallen> upright{};  // task-6 objects already set right
    std::array<eng::Vec2, 10> toolHome{};
    std::array<eng::Vec2, 10> litterHome{};
    std::array<int, kTools + 1> targetsOf{};

    // Children of this layer; not owned.
    eng::Sprite* background = nullptr;
    eng::Sprite* cobweb = nullptr;
    eng::Sprite* binFront = nullptr;
    eng::Sprite* probe = nullptr;
    eng::Sprite* cobwebArrow = nullptr;
    std::array<eng::Sprite*, kFallen> fallen{};
    std::array<eng::Sprite*, kTools + 1> tools{};    // 1..5 used
    std::array<eng::Sprite*, kLitter + 1> arrows{};  // 1..5 used
    std::array<std::array<eng::Sprite*, kLitter>, kTools + 1> targets{};
};
