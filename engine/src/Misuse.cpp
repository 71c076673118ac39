/*
 * Reports calls that break the engine's rules. report formats the message, logs it as an error and
 * hands it to the innermost Catch if one exists; otherwise a debug build aborts and a release
 * build returns, so the caller must still drop the call itself.
 */
#include "engine/Misuse.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "engine/Log.h"
#include "engine/Node.h"

namespace eng::misuse {
namespace {

Catch* gCatch = nullptr;  // main thread only

}  // namespace

bool stops() {
#ifdef NDEBUG
    return false;
#else
    return true;
#endif
}

void report(std::string_view call, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const std::string line = std::string(call) + ": " + text;
    log::write(log::Level::Error, "misuse", line);
    if (gCatch) {
        gCatch->reports_.push_back(line);
        return;
    }
    if (stops()) {
        // Written here as well: the log may not echo to stderr (the test harness turns it off).
        std::fprintf(stderr,
                     "misuse: %s\nA debug build stops at a misused call; a release build "
                     "logs it and drops the call.\n",
                     line.c_str());
        std::fflush(stderr);
        std::abort();
    }
}

std::string describe(const Node* node) {
    if (!node) return "null";
    std::string text(node->typeName());
    if (!node->getName().empty()) text += " \"" + node->getName() + "\"";
    return text;
}

// Catches nest: each remembers the previous one and puts it back, so they must be destroyed in
// reverse order of creation.
Catch::Catch() : outer_(gCatch) {
    gCatch = this;
}

Catch::~Catch() {
    gCatch = outer_;
}

bool Catch::contains(std::string_view text) const {
    for (const auto& line : reports_)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace eng::misuse
