// Placeholder until the real screen lands.
#pragma once

#include "SceneSkeleton.h"

class StartScreen : public GameLayer<StartScreen> {
  public:
    static constexpr std::string_view kClassName = "StartScreen";
    bool init() override { return Layer::init(); }
};
