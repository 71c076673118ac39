// A layer is a plain container the size of the window, placed by its lower-left corner and
// scaled or rotated about its anchor point (the centre by default). Every game screen and panel
// is one.
//
//     class Menu : public eng::Layer { bool init() override; };
#pragma once

#include "engine/Node.h"

namespace eng {

class Layer : public Node {
  public:
    static Layer* create();
    bool init() override;
    std::string_view typeName() const override { return "Layer"; }
};

// The root of a running tree; the director runs one at a time.
class Scene : public Node {
  public:
    static Scene* create();
    bool init() override;
    std::string_view typeName() const override { return "Scene"; }
};

}  // namespace eng
