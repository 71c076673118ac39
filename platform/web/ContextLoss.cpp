/*
 * Passes the canvas's WebGL context events to one session's context keeper and publishes running
 * counts to the page. watchContextLoss stores the session in a file-wide pointer and writes zero
 * counts before it registers the two handlers, so the session must outlive the events. Each
 * handler looks the keeper up afresh, raises a count and publishes all three again.
 */
#include "ContextLoss.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include "engine/Log.h"
#include "sdl/SdlContextLoss.h"
#include "sdl/SdlPlatform.h"

namespace web {
namespace {

constexpr const char* kTag = "web";
eng::sdl::Session* watched = nullptr;
int lostCount = 0, restoredCount = 0, failedCount = 0;

// clang-format off
EM_JS(void, reportContext, (int lost, int restored, int failed), {
    Module.velContext = {lost : lost, restored : restored, failed : failed};
});

// Number(null) is 0, so an address without the parameter falls below 64 and gives 0, as do 32,
// 20000 and 1000.5; 2048 comes back as 2048.
EM_JS(int, maxTextureInAddress, (), {
    const n = Number(new URLSearchParams(location.search).get('maxTexture'));
    return Number.isInteger(n) && n >= 64 && n <= 16384 ? n : 0;
});
// clang-format on

EM_BOOL onLost(int, const void*, void*) {
    eng::sdl::ContextKeeper* keeper = watched ? watched->glContext() : nullptr;
    if (keeper) keeper->lost();
    ++lostCount;
    reportContext(lostCount, restoredCount, failedCount);
    eng::log::info(kTag, "WebGL context lost: the game goes on undrawn until it is back");
    return EM_TRUE;  // default prevented: the browser may restore the context
}

EM_BOOL onRestored(int, const void*, void*) {
    eng::sdl::ContextKeeper* keeper = watched ? watched->glContext() : nullptr;
    // Without a keeper the failed count rises too, since nothing was rebuilt.
    if (keeper && keeper->restored()) {
        ++restoredCount;
        eng::log::info(kTag, "WebGL context restored: everything drawn again");
    } else {
        ++failedCount;
        eng::log::warn(kTag, "WebGL context restored, but the renderer could not build in it");
    }
    reportContext(lostCount, restoredCount, failedCount);
    return EM_TRUE;
}

}  // namespace

void watchContextLoss(eng::sdl::Session& session) {
    watched = &session;
    reportContext(0, 0, 0);
    emscripten_set_webglcontextlost_callback("#canvas", nullptr, EM_TRUE, onLost);
    emscripten_set_webglcontextrestored_callback("#canvas", nullptr, EM_TRUE, onRestored);
}

int forcedTextureLimit() {
    return maxTextureInAddress();
}

}  // namespace web
