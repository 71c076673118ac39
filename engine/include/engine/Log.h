// The engine's log: one line per message with a tag and a level. Debug lines go to stderr on
// desktop (and to the system log on a device). Tests install a capture to assert which line was
// written.
//
//     eng::log::debug("main", "touch at %d %d", x, y);
//     eng::log::Capture capture;            // while alive, lines are also kept here
//     EXPECT_TRUE(capture.contains("Invalid texture for sprite"));
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace eng::log {

enum class Level { Debug, Info, Warn, Error };

void write(Level level, std::string_view tag, std::string_view text);
void debug(std::string_view tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
void info(std::string_view tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
void warn(std::string_view tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
void error(std::string_view tag, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Whether lines are echoed to stderr (on by default; the headless test harness turns it off).
void setEcho(bool echo);

// Where echoed lines go instead of stderr: a platform whose stderr reaches no one (Android) sends
// them to its system log. Called under the log's lock, one line at a time; it must not log.
// Null restores stderr.
using Sink = void (*)(Level level, std::string_view tag, std::string_view text);
void setSink(Sink sink);

// The lines written so far in this process (kept for `expect log`), oldest first. A game that
// runs for hours logs a line per touch: the history keeps at most kHistoryLimit lines, and at
// least the newest half of that, dropping the oldest.
inline constexpr size_t kHistoryLimit = 10000;
const std::vector<std::string>& history();
bool historyContains(std::string_view text);
void clearHistory();

// Keeps the lines written while it is alive; one capture at a time.
class Capture {
  public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    const std::vector<std::string>& lines() const { return lines_; }
    bool contains(std::string_view text) const;
    void append(std::string line) { lines_.push_back(std::move(line)); }

  private:
    std::vector<std::string> lines_;
};

}  // namespace eng::log
