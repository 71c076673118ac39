// PNG encoding of engine pixels for screenshots and tools. Takes the engine's layout (RGBA8
// premultiplied, top row first), turns it back into straight alpha and writes a PNG file that any
// viewer shows as it looked on screen.
//
//     std::vector<uint8_t> rgba; int w, h;
//     if (renderer.readPixels(rgba, w, h)) eng::writePng("shot.png", w, h, rgba);
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace eng {

// The PNG bytes of a w x h picture, or nullopt when the sizes do not match the pixels.
std::optional<std::vector<uint8_t>> encodePng(int w, int h,
                                              const std::vector<uint8_t>& rgbaPremultiplied);

// Writes the PNG to `path` (replacing it); false, logged, when the pixels do not make a w x h
// picture or the file cannot be written completely.
bool writePng(const std::filesystem::path& path, int w, int h,
              const std::vector<uint8_t>& rgbaPremultiplied);

}  // namespace eng
