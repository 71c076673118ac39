// Level 6: cooking boondi laddus on a kitchen table. The recipe is a stage machine of 17 steps;
// in each the child drags one item onto the pour zone above the work place (or taps it, to light
// the stove and to lift the boondi), its animation plays, and when it ends the next item slides
// in. Then 16 laddus are shaped by themselves, and the child eats them by rubbing over them:
// each bite clears a brush-shaped hole in a render target that holds the laddus' picture.
//
//     eng::Director::get().replaceScene(LadduView::createScene());
//
// The pieces, the pour zone and the stage rules are the tables of LadduRecipe.h.
#pragma once

#include <array>
#include <functional>

#include "ActivitySkeleton.h"
#include "LadduRecipe.h"
#include "engine/RenderTexture.h"
#include "engine/Sprite.h"

namespace eng {
class Action;
}  // namespace eng

class LadduView : public ActivityLayer<LadduView> {
  public:
    static constexpr std::string_view kClassName = "LadduView";

    bool init() override;
    void update(float dt) override;

    void ShowLaddu();  // shapes the next laddu (a repeating timer, 16 calls)
    void eat();        // the laddus go into the render target and the eating begins

    void onTouchesBegan(const eng::Touches& touches);
    void onTouchesMoved(const eng::Touches& touches);
    void onTouchesEnded(const eng::Touches& touches);

    int getStage() const { return stage; }
    bool isDragging() const { return dragging; }
    int getLaddusShaped() const { return laddusShaped; }
    bool isEatingOn() const { return eatingOn; }
    bool isAllEaten() const { return allEaten; }
    eng::Sprite* piece(laddu::Piece p) const { return pieces[size_t(p)]; }
    eng::Sprite* laddu(int k) const { return piece(laddu::ladduPiece(k)); }  // k = 1..16
    eng::RenderTexture* renderTarget() const { return target; }

  private:
    using Reaction = void (LadduView::*)();
    static const std::array<Reaction, laddu::kStageCount> kReactions;

    // The recipe, one reaction per stage, started by the drop (or the tap) of its item.
    void addMilk();        // 1
    void addOrange();      // 2
    void addRed();         // 3
    void stirMilk();       // 4
    void addGramFlour();   // 5
    void addYellow();      // 6
    void blendBatter();    // 7
    void addWater();       // 8
    void pourOil();        // 9
    void lightStove();     // 10
    void dropBatter();     // 11
    void liftBoondi();     // 12
    void tipBoondi();      // 13
    void addSugar();       // 14
    void addSyrupWater();  // 15
    void stirSyrup();      // 16
    void addCardamom();    // 17

    // Shared steps of the reactions.
    void pour(const laddu::PourRow& how, std::function<void()> then = {});
    void colour(const laddu::ColourRow& how);
    void stir(const laddu::StirRow& how);
    void spoonful(const laddu::SpoonfulRow& how);
    void slideHome(laddu::Piece p, float delay);  // move-to 0.5 s to its home
    void slideAway(laddu::Piece p, float delay);  // move-to 0.5 s back to where it started
    void slideTo(laddu::Piece p, float delay, eng::Vec2 design);
    void later(laddu::Piece p, float delay, eng::Action* then);  // delay, then `then`
    eng::Action* nextStage();  // sets the stage that follows the current one

    void react();
    bool pick(eng::Vec2 p);
    void carry(eng::Vec2 p);
    void bite(eng::Vec2 p);
    eng::Vec2 at(eng::Vec2 design) const { return {design.x * sx, design.y * sy}; }
    eng::Sprite* item() const { return piece(laddu::stage(stage).item); }

    int stage = 1;
    bool dragging = false;
    int laddusShaped = 0;
    bool eatingOn = false;
    bool allEaten = false;

    // Children of this layer; not owned.
    std::array<eng::Sprite*, laddu::kPieceCount> pieces{};
    eng::RenderTexture* target = nullptr;
};
