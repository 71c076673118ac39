// The engine's PNG decoder, a few rows at a time: decodePng runs one to its end, and the picture
// cache's frame loop without threads spreads a large picture over frames with it, so that no
// decoding holds a frame. Pixels come out premultiplied RGBA8, top row first, in memory of their
// own; the header's size is checked before any of it is taken, and what the decoder itself takes
// is capped by what the header can need.
//
//     eng::PngRows rows(bytes, 4096);           // `bytes` must outlive it
//     while (!rows.step(endOfThisFrame)) waitForTheNextFrame();
//     if (auto image = rows.take()) use(*image); else log(rows.why());
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "engine/Image.h"

namespace eng {

class PngRows {
  public:
    // Refused at once (see why) when the bytes are not a PNG this engine decodes.
    PngRows(std::span<const unsigned char> bytes, int maxSide);
    PngRows(const PngRows&) = delete;
    PngRows& operator=(const PngRows&) = delete;
    ~PngRows();

    // Decodes rows until `until` has passed, at least one; true once the picture is whole or
    // refused.
    bool step(std::chrono::steady_clock::time_point until);
    // Decodes the rest; false when refused.
    bool finish();
    // Why the picture was refused; empty while it is not.
    const std::string& why() const { return why_; }
    // The picture, once whole (nullopt before, or when refused).
    std::optional<DecodedImage> take();

  private:
    struct State;
    // Checks the header and readies the decoder; the reason for a refusal, or nothing.
    std::string start(std::span<const unsigned char> bytes, int maxSide);
    void refuse(std::string why);
    std::unique_ptr<State> s_;
    std::string why_;
    bool finished_ = false;
};

}  // namespace eng
