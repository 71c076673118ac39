// A bar that shows part of a sprite's picture: the percentage says how much, the midpoint where
// the bar grows from, and the bar change rate which axes it grows along (1 = grows, 0 = full).
//
//     auto* bar = eng::ProgressTimer::create(eng::Sprite::create("Front.png"));
//     bar->setMidpoint({0, 1}); bar->setBarChangeRate({1, 0});   // fills left to right
//     bar->runAction(eng::ProgressTo::create(5, 100));
#pragma once

#include "engine/Sprite.h"

namespace eng {

class ProgressTimer : public Node {
  public:
    enum class Type { Bar };
    static ProgressTimer* create(Sprite* sprite);
    bool init(Sprite* sprite);

    void setType(Type) {}
    Type getType() const { return Type::Bar; }
    void setMidpoint(Vec2 m) { midpoint_ = m; }
    Vec2 getMidpoint() const { return midpoint_; }
    void setBarChangeRate(Vec2 r) { rate_ = r; }
    Vec2 getBarChangeRate() const { return rate_; }
    // Clamped to 0..100.
    void setPercentage(float percent);
    float getPercentage() const { return percentage_; }
    Sprite* getSprite() const { return sprite_.get(); }
    // The shown part of the content rectangle, in node space.
    Rect visibleRect() const;

    void draw(Renderer& renderer, const Affine& toWorld, uint8_t displayedOpacity) override;
    std::string_view typeName() const override { return "ProgressTimer"; }

  private:
    friend Node;
    RefPtr<Sprite> sprite_;
    Vec2 midpoint_{0.5f, 0.5f};
    Vec2 rate_{1, 1};
    float percentage_ = 0;
};

}  // namespace eng
