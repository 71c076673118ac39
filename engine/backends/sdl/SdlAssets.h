// Asset bytes through SDL's SDL_RWops: where a platform keeps the assets inside the application
// package (Android) or a virtual file system (a browser), SDL opens them by name and this source
// reads them. On the desktop it reads a folder like the plain-file source, with the same rules:
// the names are checked before SDL sees them, and where the root is a folder of the file system,
// a link that leads out of it is refused too.
//
//     eng::sdl::useSdlAssets("assets");           // every asset read goes through SDL from now on
//     auto bytes = eng::assets::readFile("MS_BG.png");
#pragma once

#include <filesystem>
#include <memory>

#include "engine/Assets.h"

namespace eng::sdl {

// A source that opens `prefix/NAME` with SDL_RWFromFile (just NAME for an empty prefix: on
// Android, SDL then reads the application package's assets).
std::shared_ptr<const assets::AssetSource> makeSdlAssetSource(std::filesystem::path prefix);
// Installs that source for every asset read.
void useSdlAssets(const std::filesystem::path& prefix);

}  // namespace eng::sdl
