// The page's side of a WebGL context loss. The browser may take the canvas's WebGL context away
// at any time (a GPU reset, memory pressure, a long time in a background tab): on the canvas's
// webglcontextlost the engine is told, and the event's default is prevented, without which the
// browser never gives the context back; on webglcontextrestored the engine builds everything
// again in it (sdl/SdlContextLoss.h, gl/GlRenderer.h). Meanwhile the game runs on undrawn. The
// page sees how it went in Module.velContext: {lost, restored, failed} counts, for tests.
//
//     session = new eng::sdl::Session(*app, options);
//     web::watchContextLoss(*session);
#pragma once

namespace eng::sdl {
class Session;
}

namespace web {

// Watches the canvas (#canvas) of the session's window, as long as the page lives.
void watchContextLoss(eng::sdl::Session& session);

// ?maxTexture=N in the page's address: the renderer holds pictures to N pixels a side (64 to
// 16384) whatever the browser allows, as an old phone's 2048 would (tests). 0 without it.
int forcedTextureLimit();

}  // namespace web
