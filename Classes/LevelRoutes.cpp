#include "LevelRoutes.h"

#include <array>
#include <string>
#include <string_view>

#include "ArtiView.h"
#include "BhajanView.h"
#include "CleaningView.h"
#include "Dressup.h"
#include "GameGlobals.h"
#include "LadduView.h"
#include "LevelScreen.h"
#include "MainScreen.h"
#include "MantraView.h"
#include "MiniGame.h"
#include "TempleInside.h"
#include "TempleOutSide.h"
#include "ThaliView.h"
#include "engine/Texture.h"
#include "engine/TextureCache.h"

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

// The class behind each route above, whose pictures "<class>.preload" lists.
constexpr std::array<std::string_view, 11> kRouteClasses = {
    "",          "TempleInside", "ArtiView",   "TempleOutSide", "Dressup",  "CleaningView",
    "LadduView", "MantraView",   "BhajanView", "ThaliView",     "MiniGame",
};

// What every screen between the activities shows: the menus, the popups, the particles.
constexpr std::array<std::string_view, 6> kNavigationLists = {
    "MainScreen.preload",     "LevelScreen.preload", "setting_penal.preload",
    "ExitPopoupView.preload", "Particle.preload",    "shared.preload",
};
}  // namespace

namespace routes {
bool hasActivity(int level) {
    return level >= 1 && level <= 10 && kRoutes[size_t(level)] != nullptr;
}
eng::Scene* activityScene(int level) {
    return hasActivity(level) ? kRoutes[size_t(level)]() : nullptr;
}
void preloadActivity(int level) {
    if (!hasActivity(level)) return;
    eng::TextureCache::get().preloadList(std::string(kRouteClasses[size_t(level)]) + ".preload");
}
void preloadNavigation() {
    for (std::string_view list : kNavigationLists) eng::TextureCache::get().preloadList(list);
    eng::TextureCache::get().keepList("shared.preload");  // shown by many scenes: kept
}
eng::Scene* mainMenuScene() {
    return MainScreen::createScene();
}
eng::Scene* levelMapScene() {
    return LevelScreen::createScene();
}
eng::Scene* firstSceneOf(int level) {
    if (level == kLevelMap) return levelMapScene();
    if (!hasActivity(level)) return nullptr;
    whichLevel = level;
    return activityScene(level);
}
}  // namespace routes
