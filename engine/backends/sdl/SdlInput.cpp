/*
 * Translates SDL key codes into engine key codes, and mouse and finger input into a single touch
 * queued on the director. Mouse and finger compete for source_: whichever begins first owns the
 * touch until it ends or is cancelled, and the other is ignored meanwhile. Accepted phases go
 * through send, which converts the point and offers it to the filter before queueing.
 */
#include "sdl/SdlInput.h"

#include <array>
#include <string>

#include "engine/Application.h"
#include "engine/Director.h"
#include "engine/GLView.h"
#include "engine/Log.h"
#include "sdl/SdlInternal.h"

namespace eng::sdl {
namespace {

struct KeyRow {
    SDL_Keycode sdl;
    KeyCode code;
};

// Keys the backend itself tells apart; the application adds its own (KeyMap).
constexpr std::array<KeyRow, 4> kKeyTable{{
    {SDLK_ESCAPE, KeyCode::Back},     // Escape leaves a screen like Android's back
    {SDLK_BACKSPACE, KeyCode::Back},  // so does Backspace
    {SDLK_AC_BACK, KeyCode::Back},    // the back button of keyboards, remotes and Android
    {SDLK_F12, KeyCode::F12},         // screenshot
}};

}  // namespace

KeyMap::KeyMap(const std::vector<std::pair<std::string, KeyCode>>& appKeys) {
    for (const auto& [name, code] : appKeys) {
        const SDL_Keycode key = SDL_GetKeyFromName(name.c_str());
        if (key == SDLK_UNKNOWN) {
            log::error("sdl", "no key is called \"%s\": it is not mapped", name.c_str());
            continue;
        }
        app_.emplace_back(key, code);
    }
}

KeyCode KeyMap::forKey(int32_t sdlKeycode) const {
    // The first match wins, so an application key can override Escape, and of two entries for one
    // key the earlier counts.
    for (const auto& [key, code] : app_)
        if (key == sdlKeycode) return code;
    for (const KeyRow& row : kKeyTable)
        if (row.sdl == sdlKeycode) return row.code;
    return KeyCode::Other;
}

KeyCode KeyMap::forName(std::string_view sdlKeyName) const {
    // The copy supplies the terminating null that a string_view does not guarantee.
    const SDL_Keycode key = SDL_GetKeyFromName(std::string(sdlKeyName).c_str());
    return key == SDLK_UNKNOWN ? KeyCode::Other : forKey(key);
}

void InputMapper::send(TouchPhase phase, Vec2 windowPixel) {
    Director& director = Director::get();
    GLView* view = director.getOpenGLView();
    // Without a view the window pixels pass through unconverted.
    const Vec2 design = view ? view->windowToDesign(windowPixel) : windowPixel;
    if (filter_ && filter_(phase, design)) return;
    director.queueTouches(phase, {{0, design}});
}

void InputMapper::mouseButton(bool down, Vec2 windowPixel) {
    if (down) {
        // A press during a finger touch leaves source_ alone, so its release is ignored too.
        if (source_ != Source::None) return;
        source_ = Source::Mouse;
        last_ = windowPixel;
        send(TouchPhase::Began, windowPixel);
    } else if (source_ == Source::Mouse) {
        source_ = Source::None;
        last_ = windowPixel;
        send(TouchPhase::Ended, windowPixel);
    }
}

void InputMapper::mouseMotion(Vec2 windowPixel) {
    if (source_ != Source::Mouse) return;
    last_ = windowPixel;
    send(TouchPhase::Moved, windowPixel);
}

void InputMapper::finger(TouchPhase phase, int64_t fingerId, Vec2 normalised, Size windowSize) {
    // In a 1024 x 768 window, {0.5, 0.25} becomes {512, 192}.
    const Vec2 pixel{normalised.x * windowSize.width, normalised.y * windowSize.height};
    if (phase == TouchPhase::Began) {
        if (source_ != Source::None) return;
        source_ = Source::Finger;
        finger_ = fingerId;
        last_ = pixel;
        send(TouchPhase::Began, pixel);
        return;
    }
    if (source_ != Source::Finger || fingerId != finger_) return;
    // Ended and Cancelled both free the touch for the next press.
    if (phase != TouchPhase::Moved) source_ = Source::None;
    last_ = pixel;
    send(phase, pixel);
}

void InputMapper::focusLost() {
    if (source_ == Source::None) return;
    // With the source cleared, a button release arriving later sends no second end.
    source_ = Source::None;
    send(TouchPhase::Cancelled, last_);
}

void InputMapper::windowVisible(bool visible) {
    // background_ starts false, so a first call with true changes nothing.
    if (visible == !background_) return;
    background_ = !visible;
    if (background_) {
        // The touch is cancelled before the application's background hook runs.
        focusLost();
        app_->applicationDidEnterBackground();
    } else {
        app_->applicationWillEnterForeground();
    }
}

}  // namespace eng::sdl
