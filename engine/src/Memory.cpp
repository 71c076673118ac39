/*
 * Logs a debug message under the memory tag when called.
 */
#include "engine/Memory.h"

#include "engine/Log.h"

namespace eng {

void releaseUnusedPictures() {
    log::debug("memory", "low memory: releasing the pictures no running scene uses");
}

}  // namespace eng
