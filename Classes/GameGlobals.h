// What outlives a scene: the process-wide variables (lost when the process ends) and the keys of
// the persistent store through which the game and the host activity signal each other. Every
// write of a key by the game is followed at once by a flush, so that the host sees it.
//
//     whichLevel = 4;
//     writeKey(keys::kRectAds, false);
#pragma once

#include <cstdint>
#include <string_view>

// The level last chosen on the level map, 1..10; 0 until the first choice.
extern int32_t whichLevel;
// True for a level once its lock has been lifted in this run; indexed by level (1..10 used).
extern bool isAdSeen[20];
// The level map's horizontal position when a touch last ended on it.
extern float lvlPosX;
// True from the main menu's building until the next level map is built (plays the fly-over).
extern bool isFromMainScreen;
// True while the exit popup is on screen; scenes and panels then ignore new touches.
extern bool isExitShow;

namespace keys {
inline constexpr std::string_view kRectAds = "rectads";              // game -> host
inline constexpr std::string_view kViewScale = "viewScale";          // host -> game
inline constexpr std::string_view kBannerPosTop = "banner_pos_top";  // host -> game
inline constexpr std::string_view kScaleRate = "scaleRate";          // host -> game
inline constexpr std::string_view kAllowApplovin = "AllowApplovin";  // host (true), game (false)
}  // namespace keys

// Sets a boolean key and flushes the store at once.
void writeKey(std::string_view key, bool value);

// Puts every global back to its start value (a new process; tests and scenario runs).
void resetGlobals();

// True for the levels kept behind the rewarded video: 2, 4, 6, 8 and 10.
constexpr bool isLockedLevel(int level) {
    return level >= 2 && level <= 10 && level % 2 == 0;
}
