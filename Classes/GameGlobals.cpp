/*
 * Defines the process-wide game state and the flushed key write.
 */
#include "GameGlobals.h"

#include <algorithm>

#include "engine/KeyValueStore.h"

int32_t whichLevel = 0;
bool isAdSeen[20] = {};
float lvlPosX = 0;
bool isFromMainScreen = false;
bool isExitShow = false;

void writeKey(std::string_view key, bool value) {
    auto& store = eng::KeyValueStore::get();
    store.setBoolForKey(key, value);
    store.flush();
}

// Repeats the start values given above, so a changed default must be changed in both places.
void resetGlobals() {
    whichLevel = 0;
    std::fill(std::begin(isAdSeen), std::end(isAdSeen), false);
    lvlPosX = 0;
    isFromMainScreen = false;
    isExitShow = false;
}
