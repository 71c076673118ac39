// Rendering a Drawing with librsvg onto a cairo image surface, handed back as straight RGBA.
#pragma once

#include <string>

#include "placeholder.h"
#include "sources.h"

namespace artgen {

// "2.54.7": the librsvg the pictures are rendered with (part of what each one is made from).
std::string librsvgVersion();

// Renders the layers in order onto a transparent picture of the drawing's size. Returns false
// with librsvg's message in `why` when a layer cannot be read or drawn.
bool renderDrawing(const Drawing& drawing, Canvas& out, std::string& why);

}  // namespace artgen
