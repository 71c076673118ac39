// Which scene each level opens, and the two navigation scenes other screens return to. There is
// never a stack of scenes: every change replaces the running one.
//
//     if (auto* scene = routes::activityScene(whichLevel)) director.replaceScene(scene, 0.5f);
#pragma once

#include "engine/Layer.h"

namespace routes {
// A start on the level map, where a start on an activity gives its level (1..10).
inline constexpr int kLevelMap = -1;
// The first scene of a run that starts somewhere else than the start screen (--level, the
// page's ?level=): the level map for kLevelMap; for a level, its activity, with whichLevel set
// as the map's tap sets it. Null for 0 (the ordinary start) and for a level with no activity.
eng::Scene* firstSceneOf(int level);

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
