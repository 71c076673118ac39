// Which scene each level opens, and the two navigation scenes other screens return to. There is
// never a stack of scenes: every change replaces the running one.
//
//     if (auto* scene = routes::activityScene(whichLevel)) director.replaceScene(scene, 0.5f);
#pragma once

#include "engine/Layer.h"

namespace routes {
// A new scene of the activity of `level` (1..10); null for a level that routes nowhere.
eng::Scene* activityScene(int level);
// True when `level` has an activity scene.
bool hasActivity(int level);
// Starts decoding, on worker threads, the pictures of the activity of `level` (its list
// "<class>.preload" from the art pack), so that building its scene does not wait for them.
void preloadActivity(int level);
// The same for the navigation screens (main menu, level map, settings, exit popup, particles).
void preloadNavigation();
eng::Scene* mainMenuScene();
eng::Scene* levelMapScene();
}  // namespace routes
