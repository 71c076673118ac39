// Placeholder until the real screen lands.
#pragma once

#include "SceneSkeleton.h"

class MainScreen : public GameLayer<MainScreen> {
  public:
    static constexpr std::string_view kClassName = "MainScreen";
    bool init() override { return Layer::init(); }
};
