// Placeholder until the real screen lands.
#pragma once

#include "SceneSkeleton.h"

class LevelScreen : public GameLayer<LevelScreen> {
  public:
    static constexpr std::string_view kClassName = "LevelScreen";
    bool init() override { return Layer::init(); }
};
