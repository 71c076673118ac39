/*
 * Turns the strings GL reports about itself into a ContextInfo. currentContext() fetches them and
 * parseVersion() does the reading, which needs no context and so works on any text. A string that
 * cannot be read ends as version 0.0, which canRun() refuses.
 */
#include "gl/GlContext.h"

#include <cctype>

#include "gl/GlHeaders.h"

namespace eng::gl {
namespace {

// Reads "<digits>.<digits>" at the start of `text`; false when it is not there.
bool readVersion(std::string_view text, int& major, int& minor) {
    // The lambda moves this shared index past at most four digits, so the value cannot overflow:
    // "12345.1" stops at the 5, finds no dot and is refused.
    size_t i = 0;
    auto number = [&](int& out) {
        const size_t start = i;
        out = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) &&
               i - start < 4)
            out = out * 10 + (text[i++] - '0');
        return i > start;
    };
    if (!number(major) || i >= text.size() || text[i] != '.') return false;
    ++i;
    return number(minor);
}

std::string text(GLenum name) {
    // glGetString() gives null on an error; an empty string then parses as 0.0.
    const auto* s = reinterpret_cast<const char*>(glGetString(name));
    return s ? s : "";
}

}  // namespace

ContextInfo parseVersion(std::string_view glVersion) {
    ContextInfo info;
    info.version = std::string(glVersion);
    constexpr std::string_view kEs = "OpenGL ES";
    std::string_view rest = glVersion;
    if (rest.substr(0, kEs.size()) == kEs) {
        info.es = true;
        rest.remove_prefix(kEs.size());
        // "OpenGL ES-CM 1.1" / "OpenGL ES-CL 1.1": the fixed-function profiles of ES 1.
        while (!rest.empty() && rest.front() != ' ') rest.remove_prefix(1);
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    }
    // A failed read may have set `major` already, so both are cleared.
    if (!readVersion(rest, info.major, info.minor)) info.major = info.minor = 0;
    return info;
}

ContextInfo currentContext() {
    ContextInfo info = parseVersion(text(GL_VERSION));
    info.renderer = text(GL_RENDERER);
    return info;
}

}  // namespace eng::gl
