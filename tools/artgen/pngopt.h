// Small PNG files for flat art. A picture of at most 256 colours is written with its exact
// palette; any other is quantised to 256 colours by libimagequant when the result keeps its
// quality threshold (no visible loss for flat shapes and soft shading), else written as
// truecolour. Rows are filtered and deflated (zlib level 9) in the few ways that suit each form,
// and the smallest file is kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "placeholder.h"

namespace artgen {

struct PngOptions {
    bool quantise = true;
    int minQuality = 90;  // libimagequant's 0..100: below it the picture stays truecolour
    float dither = 1.0f;  // error diffusion when quantised, 0..1
};

struct PngForm {
    std::string form;   // "exact palette", "palette", "rgb", "rgba"
    int quality = 100;  // libimagequant's quality when quantised
};

// The encoded file; `form` (when given) says which form it took.
std::vector<uint8_t> encodePng(const Canvas& canvas, const PngOptions& options,
                               PngForm* form = nullptr);

// The version of the optimiser (libimagequant and zlib): part of what each picture is made from.
std::string pngOptimiserVersion();

}  // namespace artgen
