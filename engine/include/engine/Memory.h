// What the engine gives back when the system runs short of memory (a phone's low-memory
// warning): every picture no scene uses, the ones decoded ahead and the kept ones too. They are
// read from their files again when a scene shows them.
//
//     case SDL_APP_LOWMEMORY: eng::releaseUnusedPictures(); break;
#pragma once

namespace eng {

// Releases every picture loaded from a file that nothing shows (main thread).
void releaseUnusedPictures();

}  // namespace eng
