/*
 * Formats messages and hands each one to an echo target, to the current Capture if there is one,
 * and to a bounded history. The four level functions go through writeFormatted to write, which
 * does the distributing; setEcho and setSink affect only the echo. The settings and the history
 * sit in one State object, whose mutex write holds while it distributes.
 */
#include "engine/Log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace eng::log {
namespace {

struct State {
    std::mutex mutex;
    bool echo = true;
    Sink sink = nullptr;  // null: stderr
    std::vector<std::string> history;
    Capture* capture = nullptr;
};

State& state() {
    // Built on first use, so logging works even from the constructors of other static objects.
    static State s;
    return s;
}

constexpr const char* kLevelNames[] = {"D", "I", "W", "E"};

void writeFormatted(Level level, std::string_view tag, const char* format, va_list args) {
    // Formatted text longer than 1023 characters is cut here; a direct call to write has no such
    // limit.
    char buffer[1024];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    write(level, tag, buffer);
}

}  // namespace

void write(Level level, std::string_view tag, std::string_view text) {
    State& s = state();
    std::string line =
        std::string(kLevelNames[int(level)]) + "/" + std::string(tag) + ": " + std::string(text);
    // The sink and Capture::append run with this mutex held, so neither may log or change the
    // settings: one thread cannot lock a std::mutex twice.
    std::lock_guard lock(s.mutex);
    if (s.echo && s.sink)
        s.sink(level, tag, text);
    else if (s.echo)
        std::fprintf(stderr, "%s\n", line.c_str());
    if (s.capture) s.capture->append(line);
    // Dropping the oldest half at once keeps the shift of the remaining entries rare, instead of
    // paying for it on each write once the limit is reached.
    if (s.history.size() >= kHistoryLimit)
        s.history.erase(s.history.begin(), s.history.begin() + long(kHistoryLimit / 2));
    s.history.push_back(std::move(line));
}

#define ENG_LOG_FN(name, level)                                \
    void name(std::string_view tag, const char* format, ...) { \
        va_list args;                                          \
        va_start(args, format);                                \
        writeFormatted(level, tag, format, args);              \
        va_end(args);                                          \
    }
ENG_LOG_FN(debug, Level::Debug)
ENG_LOG_FN(info, Level::Info)
ENG_LOG_FN(warn, Level::Warn)
ENG_LOG_FN(error, Level::Error)
#undef ENG_LOG_FN

void setEcho(bool echo) {
    std::lock_guard lock(state().mutex);
    state().echo = echo;
}

void setSink(Sink sink) {
    std::lock_guard lock(state().mutex);
    state().sink = sink;
}

const std::vector<std::string>& history() {
    return state().history;
}

bool historyContains(std::string_view text) {
    std::lock_guard lock(state().mutex);
    for (const auto& line : state().history)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

void clearHistory() {
    std::lock_guard lock(state().mutex);
    state().history.clear();
}

Capture::Capture() {
    std::lock_guard lock(state().mutex);
    state().capture = this;
}

Capture::~Capture() {
    std::lock_guard lock(state().mutex);
    // A newer Capture may have taken the slot; destroying the older one must not detach it.
    if (state().capture == this) state().capture = nullptr;
}

bool Capture::contains(std::string_view text) const {
    for (const auto& line : lines_)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace eng::log
