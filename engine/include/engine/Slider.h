// A slider control: a track, a progress picture that fills up to the value and a thumb the child
// drags. The value stays within minimum..maximum; every set or drag sends the value-changed
// event. Touches are converted into the slider's own space, so it works rotated.
//
//     auto* slider = eng::Slider::create("bar.png", "bar_fill.png", "thumb.png");
//     slider->setMinimumValue(0.3f); slider->setMaximumValue(5.6f);
//     slider->setOnValueChanged([](eng::Slider* s) { use(s->getValue()); });
#pragma once

#include <functional>
#include <string_view>

#include "engine/Sprite.h"

namespace eng {

class Slider : public Node {
  public:
    static Slider* create(std::string_view track, std::string_view progress,
                          std::string_view thumb);
    bool init(std::string_view track, std::string_view progress, std::string_view thumb);

    void setMinimumValue(float v);
    void setMaximumValue(float v);
    float getMinimumValue() const { return min_; }
    float getMaximumValue() const { return max_; }
    // Clamped to minimum..maximum; sends the value-changed event.
    void setValue(float v);
    float getValue() const { return value_; }
    void setOnValueChanged(std::function<void(Slider*)> fn) { onChanged_ = std::move(fn); }
    bool isTracking() const { return tracking_; }

    Sprite* getThumb() const { return thumb_; }
    Sprite* getTrack() const { return track_; }
    Sprite* getProgress() const { return progress_; }
    std::string_view typeName() const override { return "Slider"; }

  private:
    void layout();
    float valueAt(Vec2 local) const;
    bool hitsSlider(Vec2 local) const;
    Sprite* track_ = nullptr;  // children
    Sprite* progress_ = nullptr;
    Sprite* thumb_ = nullptr;
    float min_ = 0, max_ = 1, value_ = 0;
    bool tracking_ = false;
    std::function<void(Slider*)> onChanged_;
};

}  // namespace eng
