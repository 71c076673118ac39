// Turns the desktop's pointer, key and window events into what the game knows: one touch (the
// left mouse button or the first finger, id 0) in design units, the back key, and going to the
// background and coming back. The SDL event loop calls it with plain values, so tests drive it
// without a window.
//
//     eng::sdl::InputMapper input(app);
//     input.mouseButton(true, {512, 384});       // window pixels: a touch begins
//     input.windowVisible(false);                // minimised: the app enters the background
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/EventDispatcher.h"
#include "engine/Types.h"

namespace eng {
class Application;
}

namespace eng::sdl {

// SDL keys to key codes: the backend's table (the back keys, F12) and the application's own
// keys by SDL key name, which come first. Live key events and tests go through the same map.
class KeyMap {
  public:
    // An unknown key name is logged and left out.
    explicit KeyMap(const std::vector<std::pair<std::string, KeyCode>>& appKeys = {});
    KeyCode forKey(int32_t sdlKeycode) const;
    // "Escape", "AC Back", "F12": Other for keys nobody tells apart.
    KeyCode forName(std::string_view sdlKeyName) const;

  private:
    std::vector<std::pair<int32_t, KeyCode>> app_;
};

class InputMapper {
  public:
    // `app` gets the background / foreground calls; it must outlive the mapper.
    explicit InputMapper(Application& app) : app_(&app) {}

    // The left mouse button at a window point (pixels, origin top-left).
    void mouseButton(bool down, Vec2 windowPixel);
    // Pointer motion: a touch move only while the button is down.
    void mouseMotion(Vec2 windowPixel);
    // A finger at normalised window coordinates (0..1). Only the first finger down counts,
    // and only while the mouse is not already touching.
    void finger(TouchPhase phase, int64_t fingerId, Vec2 normalised, Size windowSize);
    // Keyboard focus lost: a touch in progress is cancelled.
    void focusLost();
    // Minimised or hidden (false), restored or shown (true): one call per real change.
    void windowVisible(bool visible);
    bool isInBackground() const { return background_; }
    // Sees every touch phase at its design point before it is queued; true drops it. The
    // mapper keeps following the pointer either way, so a later phase still pairs up.
    void setTouchFilter(std::function<bool(TouchPhase, Vec2 designPoint)> filter) {
        filter_ = std::move(filter);
    }
    bool isTouching() const { return source_ != Source::None; }

  private:
    enum class Source { None, Mouse, Finger };
    void send(TouchPhase phase, Vec2 windowPixel);

    Application* app_;
    Source source_ = Source::None;
    int64_t finger_ = 0;
    Vec2 last_;  // window pixels of the touch in progress
    bool background_ = false;
    std::function<bool(TouchPhase, Vec2)> filter_;
};

}  // namespace eng::sdl
