#include "LevelRoutes.h"

#include <array>

#include "ArtiView.h"
#include "BhajanView.h"
#include "CleaningView.h"
#include "Dressup.h"
#include "LadduView.h"
#include "LevelScreen.h"
#include "MainScreen.h"
#include "MantraView.h"
#include "MiniGame.h"
#include "TempleInside.h"
#include "TempleOutSide.h"
#include "ThaliView.h"

namespace {
using SceneFactory = eng::Scene* (*)();

// whichLevel -> the activity it opens. A level whose scene is not in the game yet routes nowhere.
constexpr std::array<SceneFactory, 11> kRoutes = {
    nullptr,                     // 0: no level chosen yet
    TempleInside::createScene,   // 1
    ArtiView::createScene,       // 2
    TempleOutSide::createScene,  // 3
    Dressup::createScene,        // 4
    CleaningView::createScene,   // 5
    LadduView::createScene,      // 6
    MantraView::createScene,     // 7
    BhajanView::createScene,     // 8
    ThaliView::createScene,      // 9
    MiniGame::createScene,       // 10
};
}  // namespace

namespace routes {
bool hasActivity(int level) {
    return level >= 1 && level <= 10 && kRoutes[size_t(level)] != nullptr;
}
eng::Scene* activityScene(int level) {
    return hasActivity(level) ? kRoutes[size_t(level)]() : nullptr;
}
eng::Scene* mainMenuScene() {
    return MainScreen::createScene();
}
eng::Scene* levelMapScene() {
    return LevelScreen::createScene();
}
}  // namespace routes
