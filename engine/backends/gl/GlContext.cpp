/*
 * Turns the driver's version strings into a ContextInfo and picks the opening lines of shader text
 * from it. currentContext reads the strings from GL and passes them through parseVersion and, on
 * desktop, parseShadingVersion; shaderPrelude then needs only the filled struct. Apart from
 * currentContext and its string helper, the code is plain text handling that makes no GL calls.
 */
#include "gl/GlContext.h"

#include <cctype>

#include "gl/GlHeaders.h"

namespace eng::gl {
namespace {

// Reads "<digits>.<digits>" at the start of `text`; false when it is not there.
bool readVersion(std::string_view text, int& major, int& minor) {
    size_t i = 0;
    // Takes at most four digits, so the int cannot overflow. "4.50" gives 4 and 50, while
    // "12345.1" stops after 1234, finds '5' where the dot should be and fails.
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
    const auto* s = reinterpret_cast<const char*>(glGetString(name));
    // glGetString returns null on an error; the empty string then parses as version 0.0.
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
    // A failed read may already have set major ("4" alone leaves 4), so both are cleared to keep
    // canRun() false.
    if (!readVersion(rest, info.major, info.minor)) info.major = info.minor = 0;
    return info;
}

void parseShadingVersion(std::string_view glslVersion, ContextInfo& info) {
    if (!readVersion(glslVersion, info.glslMajor, info.glslMinor))
        info.glslMajor = info.glslMinor = 0;
}

std::string shaderPrelude(const ContextInfo& info, Stage stage) {
    if (info.es) return "#version 100\n";
    if (info.core) {
        // GLSL 1.50 took attribute, varying, texture2D and gl_FragColor away; the text keeps
        // its ES 1.00 words, given their 1.50 meaning here.
        if (stage == Stage::Vertex)
            return "#version 150\n#define attribute in\n#define varying out\n";
        return "#version 150\n#define varying in\n#define texture2D texture\n"
               "out vec4 eng_FragColor;\n#define gl_FragColor eng_FragColor\n";
    }
    // The minor number is compared as two digits: "1.20" reads as 20 and passes, "1.10" as 10 does
    // not. An unread version, 0.0, gets 110.
    const bool has120 = info.glslMajor > 1 || (info.glslMajor == 1 && info.glslMinor >= 20);
    return has120 ? "#version 120\n" : "#version 110\n";
}

bool hasVersionLine(std::string_view source) {
    size_t i = 0;
    while (i < source.size()) {
        const char c = source[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
        } else if (source.substr(i, 2) == "//") {
            const size_t end = source.find('\n', i);
            i = end == std::string_view::npos ? source.size() : end + 1;
        } else if (source.substr(i, 2) == "/*") {
            const size_t end = source.find("*/", i + 2);
            i = end == std::string_view::npos ? source.size() : end + 2;
        } else {
            break;
        }
    }
    std::string_view rest = source.substr(i);
    if (rest.empty() || rest.front() != '#') return false;
    rest.remove_prefix(1);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    return rest.substr(0, 7) == "version";
}

ContextInfo currentContext() {
    ContextInfo info = parseVersion(text(GL_VERSION));
    info.renderer = text(GL_RENDERER);
    if (info.es) {
        info.glslMajor = 1;  // GLSL ES 1.00 is what every ES 2.0 context compiles
        info.glslMinor = 0;
        return info;
    }
    parseShadingVersion(text(GL_SHADING_LANGUAGE_VERSION), info);
#if ENG_GL_DESKTOP
    // The profile mask exists only from GL 3.2; asking an older context would raise a GL error.
    if (info.major > 3 || (info.major == 3 && info.minor >= 2)) {
        GLint mask = 0;
        glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
        info.core = (mask & GL_CONTEXT_CORE_PROFILE_BIT) != 0;
    }
#endif
    return info;
}

}  // namespace eng::gl
