// A stand-in for the Android host activity on the desktop, so that the ad flow can be tried as on
// a device: a full-window placeholder ad for 2 s, a rewarded "video" that counts down and grants
// the reward when it runs to its end, a page of other apps, and a banner at the top or bottom
// (F2 switches it: off, top, bottom) that writes the banner keys and fills the band it frees.
//
//     DesktopHost host("top");
//     setHostBridge(&host);
//     options.overlay = [&](eng::Renderer& r) { host.draw(r); };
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
    // Draws what the host shows over the game (design units, after the scene).
    void draw(eng::Renderer& renderer);
    // F2 cycles the banner; the back key closes a page or a video early. True: swallowed.
    bool onKey(eng::KeyCode code, bool pressed);
    // True while a full-window page covers the game (touches then belong to the host).
    bool covering() const { return showing_ != Page::None; }

    static constexpr double kInterstitialSeconds = 2.0;
    static constexpr double kRewardedSeconds = 5.0;
    static constexpr float kBannerRate = 0.9f;  // the game keeps 90 % of its height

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
    eng::RefPtr<eng::Label> label_;
};
