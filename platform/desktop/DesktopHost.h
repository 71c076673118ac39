// A stand-in for the Android host activity on the desktop, so that the ad flow can be tried as on
// a device: a full-window placeholder ad for 2 s, a rewarded "video" that counts down and grants
// the reward when it runs to its end, a page of other apps, and a banner at the top or bottom
// (F2 switches it: off, top, bottom) that writes the banner keys and fills the band it frees.
// While a page covers the game, touches belong to the host (as the ad activity takes them on a
// device); the video and the page of apps have a close button in their top-right corner.
// Time is the director's game time.
//
//     DesktopHost host("top");
//     setHostBridge(&host);
//     options.overlay = [&](eng::Renderer& r) { host.draw(r); };
//     options.onTouch = [&](eng::TouchPhase p, eng::Vec2 at) { return host.onTouch(p, at); };
#pragma once

#include <string>

#include "HostBridge.h"
#include "engine/EventDispatcher.h"
#include "engine/Label.h"
#include "engine/Ref.h"
#include "engine/Renderer.h"
#include "engine/Time.h"

class DesktopHost : public HostBridge {
  public:
    // `banner`: "top", "bottom" or "" (none).
    explicit DesktopHost(const std::string& banner);

    void callStaticVoid(std::string_view classPath, std::string_view method,
                        std::string_view signature) override;
    // Closes a timed page whose time is up (the video then grants its reward). draw, onKey and
    // onTouch call it first.
    void update();
    // Draws what the host shows over the game (design units, after the scene).
    void draw(eng::Renderer& renderer);
    // The banner key (F2, mapped by the window) cycles the banner; the back key closes a page or
    // a video early. True: swallowed.
    bool onKey(eng::KeyCode code, bool pressed);
    static constexpr eng::KeyCode kBannerKey = eng::KeyCode::App1;
    // A touch phase at a design point; true: swallowed. While a page covers the game every
    // touch is the host's, and so is the rest of a touch that began under a page or was on the
    // game when a page opened. A tap (down and up) on the close button closes the page early.
    bool onTouch(eng::TouchPhase phase, eng::Vec2 at);
    // True while a full-window page covers the game (touches then belong to the host).
    bool covering() const { return showing_ != Page::None; }
    // True while the page on show has a close button (the video and the page of apps).
    bool hasCloseButton() const { return showing_ == Page::Rewarded || showing_ == Page::More; }
    // The close button's box in design units, in the top-right corner of the window.
    eng::Rect closeButton() const;
    // "off", "top" or "bottom".
    const char* bannerName() const;

    static constexpr double kInterstitialSeconds = 2.0;
    static constexpr double kRewardedSeconds = 5.0;
    static constexpr float kBannerRate = 0.9f;  // the game keeps 90 % of its height
    static constexpr eng::Size kCloseSize{140, 60};
    static constexpr float kCloseMargin = 20;  // from the top and right edges

  private:
    enum class Page { None, Interstitial, Rewarded, More };
    enum class Banner { Off, Top, Bottom };
    void open(Page page);
    void close(bool finished);
    void setBanner(Banner banner);
    void drawText(eng::Renderer& renderer, const std::string& text, eng::Vec2 at, float size);

    Page showing_ = Page::None;
    eng::Micros openedAt_ = 0;
    Banner banner_ = Banner::Off;
    bool touchIsHosts_ = false;  // the touch in progress belongs to the host
    bool pressedClose_ = false;  // ... and went down on the close button
    eng::RefPtr<eng::Label> label_;
};
