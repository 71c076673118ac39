// What only the browser tests ask of the page: which scene runs, where a sprite stands, a store
// key, the game's clock. Read through the harness's scene look-ups; the page itself never calls
// them.
#include <emscripten.h>

#include <cstdio>
#include <string>

#include "SceneQuery.h"
#include "engine/Director.h"
#include "engine/KeyValueStore.h"
#include "engine/Time.h"

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* vel_scene_name() {
    static std::string name;
    name = scenequery::sceneName();
    return name.c_str();
}

// The first sprite showing `picture` in the running scene, in draw order:
// {"x":..,"y":..,"shown":true} with the centre of its box in design units, or "null".
EMSCRIPTEN_KEEPALIVE const char* vel_sprite(const char* picture) {
    static std::string json;
    json = "null";
    const eng::Sprite* found = scenequery::sprite(picture);
    if (!found) return json.c_str();
    const eng::Vec2 at = scenequery::center(found);
    char buf[128];
    std::snprintf(buf, sizeof buf, "{\"x\":%.2f,\"y\":%.2f,\"shown\":%s}", at.x, at.y,
                  scenequery::shown(found) ? "true" : "false");
    json = buf;
    return json.c_str();
}

EMSCRIPTEN_KEEPALIVE double vel_game_seconds() {
    return eng::toSeconds(eng::Director::get().gameTime());
}

EMSCRIPTEN_KEEPALIVE int vel_store_bool(const char* key) {
    return eng::KeyValueStore::get().getBoolForKey(key);
}

}  // extern "C"
