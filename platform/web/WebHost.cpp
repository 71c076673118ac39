#include "WebHost.h"

#include <emscripten.h>

#include <string>

#include "engine/Log.h"

namespace {
constexpr const char* kTag = "WebHost";

// True when the page has the function and it was called (it runs to its end before this
// returns; what it shows lives on in the page).
// clang-format off
EM_JS(int, callPageHost, (const char* method), {
    const name = UTF8ToString(method);
    const host = globalThis.velmoratiHost;
    if (!host || typeof host[name] != 'function') return 0;
    try {
        host[name]();
    } catch (e) {
        console.error('velmoratiHost.' + name + ' failed: ' + e);
    }
    return 1;
});
// clang-format on
}  // namespace

void WebHost::callStaticVoid(std::string_view classPath, std::string_view method,
                             std::string_view signature) {
    if (classPath != kHostClass || signature != kHostSignature) return;
    const std::string name(method);
    eng::log::info(kTag, "%s", name.c_str());
    if (!callPageHost(name.c_str()))
        eng::log::warn(kTag, "the page has no velmoratiHost.%s: skipped", name.c_str());
}
