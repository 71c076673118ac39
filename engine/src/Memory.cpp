/*
 * Frees the pictures in the texture cache that nothing uses, handing it the current renderer, and
 * logs the amount in whole KiB, rounded down.
 */
#include "engine/Memory.h"

#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/Texture.h"
#include "engine/TextureCache.h"

namespace eng {

void releaseUnusedPictures() {
    const size_t bytes = TextureCache::get().releaseUnused(TextureCache::Release::allUnused,
                                                           Director::get().getRenderer());
    log::info("memory", "low memory: %zu KiB of pictures released", bytes / 1024);
}

}  // namespace eng
