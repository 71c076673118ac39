// Rendering a Drawing with librsvg onto a cairo image surface, handed back as straight RGBA.
#pragma once

#include <string>

#include "placeholder.h"
#include "sources.h"

namespace artgen {

// "2.54.7": the librsvg the pictures are rendered with (part of what each one is made from).
std::string librsvgVersion();

// Renders the drawing onto a transparent picture of its size. Returns false with librsvg's
// message in `why` when the document cannot be read or drawn.
bool renderDrawing(const Drawing& drawing, Canvas& out, std::string& why);

}  // namespace artgen
