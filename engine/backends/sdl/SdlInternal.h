// Pieces of the desktop backend shared between its own files; includes SDL, so it is never
// included from outside engine/backends/sdl.
#pragma once

#include <SDL.h>

#include <cstdint>

static_assert(sizeof(SDL_Keycode) == sizeof(int32_t), "KeyMap keeps SDL key codes as int32_t");
