/*
 * Turns a Drawing's SVG text into straight RGBA pixels. renderDrawing makes a cairo surface of the
 * picture's size, renderDocument parses the text and draws it there through librsvg, and the
 * finished pixels are then converted into the Canvas. Each failure puts its reason in `why` and
 * returns false before the Canvas is touched. The librsvg and cairo objects sit in unique_ptrs
 * with their own deleters, so early returns release them too.
 */
#include "svg.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cstring>
#include <memory>

namespace artgen {

namespace {

struct HandleFree {
    void operator()(RsvgHandle* h) const { g_object_unref(h); }
};
struct SurfaceFree {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextFree {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};

// Takes ownership of the error: the text is copied out first, then the GError is freed, so the
// caller must not use it again. A null error gives "unknown error".
std::string takeMessage(GError* error) {
    std::string text = error && error->message ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

// The document's natural size in pixels, as rsvg-convert reads it: width and height when they
// are absolute, else the viewBox. False when it has neither.
bool naturalSize(RsvgHandle* handle, double& w, double& h) {
    // Both sizes must be above zero because the caller divides by them.
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h) && w > 0 && h > 0) return true;
    gboolean hasW = false, hasH = false, hasBox = false;
    RsvgLength lw{}, lh{};
    RsvgRectangle box{};
    rsvg_handle_get_intrinsic_dimensions(handle, &hasW, &lw, &hasH, &lh, &hasBox, &box);
    if (hasBox && box.width > 0 && box.height > 0) {
        w = box.width, h = box.height;
        return true;
    }
    return false;
}

// Draws the document over the whole picture: its own size (width and height, else its viewBox)
// scaled on each axis to the picture's, as rsvg-convert -w -h does.
bool renderDocument(cairo_t* cr, const Drawing& d, std::string& why) {
    GError* error = nullptr;
    std::unique_ptr<RsvgHandle, HandleFree> handle(rsvg_handle_new_from_data(
        reinterpret_cast<const guint8*>(d.svg.data()), d.svg.size(), &error));
    // The comma expression stores the message first and then returns false; the later failures do
    // the same.
    if (!handle) return why = "librsvg cannot read " + d.file + ": " + takeMessage(error), false;
    // Set before the size is measured, since lengths in physical units become pixels through it.
    rsvg_handle_set_dpi(handle.get(), 96);  // as rsvg-convert: 1 px is 1/96 in

    RsvgRectangle viewport{0, 0, double(d.w), double(d.h)};
    double w = 0, h = 0;
    if (naturalSize(handle.get(), w, h)) {
        // A 50x50 document for a 100x50 picture is scaled by 2 across and 1 down. The viewport is
        // then given in the document's own units, 50x50, and the scale stretches it over the
        // picture. Without a natural size, the viewport is the picture itself, unscaled.
        cairo_scale(cr, d.w / w, d.h / h);
        viewport = {0, 0, w, h};
    }
    if (!rsvg_handle_render_document(handle.get(), cr, &viewport, &error))
        return why = "librsvg cannot draw " + d.file + ": " + takeMessage(error), false;
    // A cairo context keeps its first error, so one check here also covers the scaling and the
    // context's creation.
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
        return why = std::string("cairo: ") + cairo_status_to_string(cairo_status(cr)), false;
    return true;
}

}  // namespace

// Read from the library's own variables rather than the header's macros, so it names the librsvg
// actually loaded.
std::string librsvgVersion() {
    return std::to_string(rsvg_major_version) + "." + std::to_string(rsvg_minor_version) + "." +
           std::to_string(rsvg_micro_version);
}

bool renderDrawing(const Drawing& drawing, Canvas& out, std::string& why) {
    std::unique_ptr<cairo_surface_t, SurfaceFree> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, drawing.w, drawing.h));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return why = "cairo cannot make a " + std::to_string(drawing.w) + "x" +
                     std::to_string(drawing.h) + " surface",
               false;
    {
        std::unique_ptr<cairo_t, ContextFree> cr(cairo_create(surface.get()));
        if (!renderDocument(cr.get(), drawing, why)) return false;
    }
    // Cairo requires a flush before the pixels are read directly, so that pending drawing has
    // reached memory.
    cairo_surface_flush(surface.get());

    // Cairo's ARGB32 is premultiplied, one native-endian 32-bit word per pixel.
    out = Canvas(drawing.w, drawing.h);
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    // Rows may be padded, so the step between them comes from cairo and not from the width.
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < drawing.h; ++y) {
        const unsigned char* row = data + static_cast<size_t>(y) * stride;
        uint8_t* dst = &out.rgba[static_cast<size_t>(y) * drawing.w * 4];
        for (int x = 0; x < drawing.w; ++x, dst += 4) {
            uint32_t px = 0;
            std::memcpy(&px, row + x * 4, 4);
            const uint32_t a = px >> 24;
            if (a == 0) continue;  // stays 0, 0, 0, 0
            const uint32_t r = (px >> 16) & 0xff, g = (px >> 8) & 0xff, b = px & 0xff;
            // Undoes the premultiplication, with a / 2 added to round to nearest: alpha 128 and
            // red 64 give (16320 + 64) / 128 = 128. The cap keeps a channel slightly above its
            // alpha from wrapping past 255.
            dst[0] = static_cast<uint8_t>(std::min<uint32_t>(255, (r * 255 + a / 2) / a));
            dst[1] = static_cast<uint8_t>(std::min<uint32_t>(255, (g * 255 + a / 2) / a));
            dst[2] = static_cast<uint8_t>(std::min<uint32_t>(255, (b * 255 + a / 2) / a));
            dst[3] = static_cast<uint8_t>(a);
        }
    }
    return true;
}

}  // namespace artgen
