/*
 * Keeps the one page on show in showing_, opened by the game's host calls and ended by game time,
 * the close button or the back key. No timer runs: draw, onKey and onTouch call update first,
 * which closes a timed page once its length has passed. Pages end in close, where only a rewarded
 * video that ran to its end writes the reward key to the store. The banner is separate state, and
 * setBanner keeps it in step with the store keys. The constructor already writes those keys, and
 * runWindowed opens the store before it creates the host.
 */
#include "DesktopHost.h"

#include <cstdio>

#include "GameGlobals.h"
#include "engine/Director.h"
#include "engine/KeyValueStore.h"
#include "engine/Log.h"

namespace {
constexpr const char* kTag = "DesktopHost";

// Corners run lower left, lower right, upper left, upper right, with y growing upwards; all four
// share one colour.
eng::Quad solid(eng::Rect r, eng::Color4B c) {
    eng::Quad q;
    eng::Vec2 corners[4] = {
        {r.minX(), r.minY()}, {r.maxX(), r.minY()}, {r.minX(), r.maxY()}, {r.maxX(), r.maxY()}};
    for (int i = 0; i < 4; ++i) q.v[size_t(i)] = {corners[i], {0, 0}, c};
    return q;
}

// Premultiplied colours of the stand-ins.
constexpr eng::Color4B kAdBackdrop{40, 20, 70, 255};
constexpr eng::Color4B kVideoBackdrop{10, 60, 50, 255};
constexpr eng::Color4B kMoreBackdrop{70, 45, 10, 255};
constexpr eng::Color4B kBannerBand{90, 90, 90, 255};
constexpr eng::Color4B kCloseFace{170, 30, 40, 255};
}  // namespace

DesktopHost::DesktopHost(const std::string& banner) {
    // One label serves all the host's text. Its size of 32 is the base drawText divides by, so the
    // two numbers must change together.
    label_ = eng::Label::createWithTTF(" ", "plantc.ttf", 32);
    // The host owns the banner keys: a banner left on by an earlier run is gone now.
    setBanner(banner == "top" ? Banner::Top : banner == "bottom" ? Banner::Bottom : Banner::Off);
}

void DesktopHost::callStaticVoid(std::string_view classPath, std::string_view method,
                                 std::string_view signature) {
    if (classPath != kHostClass || signature != kHostSignature) return;
    eng::log::info(kTag, "%.*s", int(method.size()), method.data());
    // A name that hostCallNamed does not know falls back to cacheInterstitial, whose case does
    // nothing: the call is logged and otherwise ignored.
    switch (hostCallNamed(method).value_or(HostCall::cacheInterstitial)) {
        case HostCall::cacheInterstitial:  // nothing to preload: the stand-in's pages are drawn
            break;
        case HostCall::showInterstitial:
            open(Page::Interstitial);
            break;
        case HostCall::ApplovinInterstitial:
            open(Page::Rewarded);
            break;
        case HostCall::showMore:
            open(Page::More);
            break;
    }
}

// A call that comes while a page is up replaces that page without going through close, so a video
// cut off this way grants nothing, and the time on show starts again from zero.
void DesktopHost::open(Page page) {
    showing_ = page;
    openedAt_ = eng::Director::get().gameTime();
    // The page covers the game: the finger that was on it is cancelled, as on a device, and
    // what is left of that touch is the host's.
    touchIsHosts_ = true;
    pressedClose_ = false;
    auto& director = eng::Director::get();
    director.queueTouches(eng::TouchPhase::Cancelled, {{0, {-1, -1}}});
}

void DesktopHost::update() {
    // The page of apps must stop here: the choice of length below treats whatever is not an
    // interstitial as the video and would close it after 5 s.
    if (showing_ != Page::Interstitial && showing_ != Page::Rewarded) return;
    const double shown = eng::toSeconds(eng::Director::get().gameTime() - openedAt_);
    const double length = showing_ == Page::Interstitial ? kInterstitialSeconds : kRewardedSeconds;
    if (shown >= length) close(true);
}

// The rectangle starts at its lower left corner. In a 1000 x 600 window, x is 1000 - 20 - 140 =
// 840 and y is 600 - 20 - 60 = 520.
eng::Rect DesktopHost::closeButton() const {
    const eng::Size win = eng::Director::get().getWinSize();
    return {{win.width - kCloseMargin - kCloseSize.width,
             win.height - kCloseMargin - kCloseSize.height},
            kCloseSize};
}

const char* DesktopHost::bannerName() const {
    return banner_ == Banner::Top ? "top" : banner_ == Banner::Bottom ? "bottom" : "off";
}

bool DesktopHost::onTouch(eng::TouchPhase phase, eng::Vec2 at) {
    update();
    if (phase == eng::TouchPhase::Began) {
        // Ownership is settled when the finger goes down, after update: a touch that begins once a
        // timed page has run out goes to the game.
        touchIsHosts_ = covering();
        pressedClose_ = hasCloseButton() && closeButton().containsPoint(at);
        return touchIsHosts_;
    }
    // Read before the tap is handled: close below ends the covering, yet the release that closed
    // the page must still be swallowed.
    const bool swallow = touchIsHosts_ || covering();
    if (phase != eng::TouchPhase::Moved) {
        // A tap counts only if it began and ended on the button and the page still has one. A
        // video that runs out under the finger has none left, and a cancelled touch is no tap.
        const bool tapped = phase == eng::TouchPhase::Ended && pressedClose_ && hasCloseButton() &&
                            closeButton().containsPoint(at);
        touchIsHosts_ = false;
        pressedClose_ = false;
        if (tapped) close(false);
    }
    return swallow;
}

void DesktopHost::close(bool finished) {
    if (showing_ == Page::Rewarded && finished) {
        auto& store = eng::KeyValueStore::get();
        // The reward is handed over as a stored key, not by a call into the game.
        store.setBoolForKey(keys::kAllowApplovin, true);
        store.flush();
        eng::log::info(kTag, "reward granted");
    }
    showing_ = Page::None;
}

// Top stores true and true, Bottom true and false, Off false and false. The rate is stored even
// when the banner is off.
void DesktopHost::setBanner(Banner banner) {
    banner_ = banner;
    auto& store = eng::KeyValueStore::get();
    store.setBoolForKey(keys::kViewScale, banner != Banner::Off);
    store.setBoolForKey(keys::kBannerPosTop, banner == Banner::Top);
    store.setFloatForKey(keys::kScaleRate, kBannerRate);
    store.flush();
}

bool DesktopHost::onKey(eng::KeyCode code, bool pressed) {
    update();
    if (code == kBannerKey) {
        // Pressing and releasing are both swallowed, but only the release moves the banner on.
        if (!pressed)
            setBanner(banner_ == Banner::Off   ? Banner::Top
                      : banner_ == Banner::Top ? Banner::Bottom
                                               : Banner::Off);
        return true;
    }
    // An interstitial cannot be left early: its back key falls through to the last line and is
    // swallowed. The other pages close on release, so the game sees neither half of the key press.
    if (code == eng::KeyCode::Back && showing_ != Page::None && showing_ != Page::Interstitial) {
        if (!pressed) close(false);
        return true;
    }
    return showing_ != Page::None;  // the page has the keys while it is up
}

void DesktopHost::drawText(eng::Renderer& renderer, const std::string& text, eng::Vec2 at,
                           float size) {
    if (!label_) return;
    label_->setString(text);
    // Size 48 gives a scale of 1.5, size 24 one of 0.75.
    label_->setScale(size / 32);
    label_->setPosition(at);
    label_->visit(renderer, eng::Affine{}, 255);
}

void DesktopHost::draw(eng::Renderer& renderer) {
    update();
    const eng::Size win = eng::Director::get().getWinSize();
    // The band is the share of the height the game gives up: at a height of 1000 it is 100, from y
    // 900 for a top banner and from 0 for a bottom one.
    const float band = win.height * (1 - kBannerRate);
    if (banner_ != Banner::Off) {
        float y = banner_ == Banner::Top ? win.height - band : 0;
        renderer.submit(solid({{0, y}, {win.width, band}}, kBannerBand));
        drawText(renderer, "banner ad (F2)", {win.width / 2, y + band / 2}, 24);
    }
    // The banner is submitted before the page, so a page covers it.
    if (showing_ == Page::None) return;

    const double shown = eng::toSeconds(eng::Director::get().gameTime() - openedAt_);
    const eng::Rect all{{0, 0}, win};
    char line[96];
    switch (showing_) {
        case Page::Interstitial:
            renderer.submit(solid(all, kAdBackdrop));
            drawText(renderer, "full-screen ad", {win.width / 2, win.height / 2}, 48);
            break;
        case Page::Rewarded:
            renderer.submit(solid(all, kVideoBackdrop));
            std::snprintf(line, sizeof line, "rewarded video: %d",
                          int(kRewardedSeconds - shown) + 1);
            drawText(renderer, line, {win.width / 2, win.height / 2}, 48);
            drawText(renderer, "close or Escape ends it early (no reward)", {win.width / 2, 200},
                     24);
            break;
        case Page::More:
            renderer.submit(solid(all, kMoreBackdrop));
            drawText(renderer, "more apps", {win.width / 2, win.height / 2}, 48);
            drawText(renderer, "close or Escape goes back to the game", {win.width / 2, 200}, 24);
            break;
        case Page::None:
            break;
    }
    if (hasCloseButton()) {
        // The same rectangle that onTouch tests, so what is drawn is what can be tapped.
        const eng::Rect button = closeButton();
        renderer.submit(solid(button, kCloseFace));
        drawText(renderer, "close", {button.midX(), button.midY()}, 28);
    }
}
