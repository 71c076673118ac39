// Makes room for the host's banner ad: every frame it reads "viewScale", "banner_pos_top" and
// "scaleRate" and squeezes its scene's layer vertically about its top or bottom edge. Every
// screen adds one at z-order 100 and points it at itself with scaleView.
//
//     ViewScale::addTo(this);   // a new ViewScale at z-order 100, squeezing this layer
#pragma once

#include "SceneSkeleton.h"

class ViewScale : public GameLayer<ViewScale> {
  public:
    static constexpr std::string_view kClassName = "ViewScale";

    bool init() override;
    void update(float dt) override;

    // Creates a ViewScale, adds it to `scene` at z-order 100 and points it at `scene`.
    static ViewScale* addTo(eng::Node* scene);

    // The node to squeeze (the scene's own layer, this layer's parent; not owned).
    void scaleView(eng::Node* node) { target = node; }

    void onKeyReleased(eng::KeyCode) {}
    void onTouchesBegan(const eng::Touches& touches);
    void onTouchesMoved(const eng::Touches& touches);
    void onTouchesEnded(const eng::Touches& touches);

  private:
    eng::Node* target = nullptr;
};
