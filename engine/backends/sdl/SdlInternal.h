// Pieces of the desktop backend shared between its own files; includes SDL, so it is never
// included from outside engine/backends/sdl.
#pragma once

#include <SDL.h>

#include "engine/EventDispatcher.h"

namespace eng::sdl {

// The live key table (SdlInput.cpp): Escape, Backspace and AC Back are the back key.
KeyCode keyCodeFor(SDL_Keycode key);

}  // namespace eng::sdl
