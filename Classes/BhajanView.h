// Level 8: a small jukebox of five bhajans under a starry sky, with the deity dancing in the
// middle, two planets circling and a comet crossing. The song buttons stand on two pages that
// the arrows turn; the auto-play toggle in the upper-right corner lets the player move on from
// song to song by itself, each song after its own fixed wait (not the track's length).
//
//     eng::Director::get().replaceScene(BhajanView::createScene());
//
// The auto-play chain is a sequence on the background sprite: stopping that sprite's actions
// stops auto-play. No goal, no completion, no reward burst.
#pragma once

#include <array>
#include <string>

#include "ActivitySkeleton.h"
#include "engine/Label.h"
#include "engine/Sprite.h"

namespace bhajan {
// Song i plays "bhajanSnd<i>.mp3"; auto-play moves on after `wait` seconds, whatever the track.
struct Song {
    const char* title;  // on the button
    float wait;         // seconds
};
inline constexpr std::array<Song, 5> kSongs = {{
    {.title = "1.JAY ANJUVA", .wait = 214},
    {.title = "2.MORYA RE BAPPA", .wait = 182},
    {.title = "3.SUKH KARTA", .wait = 363},
    {.title = "4.SHINDUR LALCHADHAYO", .wait = 148},
    {.title = "5.GANPATI DHUN", .wait = 304},
}};
inline constexpr float kFirstAutoPlay = 0.5f;  // seconds after the scene is built
// The track file of song i (1..5).
std::string songFile(int song);
}  // namespace bhajan

class BhajanView : public ActivityLayer<BhajanView> {
  public:
    static constexpr std::string_view kClassName = "BhajanView";
    static constexpr int kSongs = int(bhajan::kSongs.size());

    bool init() override;

    // One auto-play step: the next song plays once, and the next step follows after its wait.
    void startAutoPlay();

    void onTouchesBegan(const eng::Touches& touches);
    void onTouchesMoved(const eng::Touches&) {}
    void onTouchesEnded(const eng::Touches& touches);

    int getCurrentSong() const { return currentSong; }
    float getAutoPlayWait() const { return autoPlayWait; }
    bool isAutoPlayOn() const { return autoPlayOn; }
    // 1 (buttons 1 to 3) or 2 (buttons 4 and 5).
    int getPage() const { return page; }
    eng::Sprite* songButton(int i) const { return songButtons[size_t(i - 1)]; }
    eng::Label* songLabel(int i) const { return songLabels[size_t(i - 1)]; }
    eng::Sprite* previousArrow() const { return prevArrow; }
    eng::Sprite* nextArrowButton() const { return nextArrow; }
    eng::Sprite* autoPlayToggle() const { return toggle; }
    eng::Sprite* backgroundSprite() const { return background; }

  private:
    void buildSky();
    void buildControls();
    void startSkyAnimations();

    bool arrowReady(const eng::Sprite* arrow, eng::Vec2 point) const;
    void turnToPage(int newPage);
    void playSong(int song);
    void stopAutoPlay();
    void setToggle(bool on);
    void pulse(eng::Sprite* button);

    eng::Vec2 at(eng::Vec2 design) const { return {design.x * sx, design.y * sy}; }

    int currentSong = 1;
    float autoPlayWait = 0;  // seconds, of the current song
    bool autoPlayOn = true;
    int page = 1;

    // Children of this layer (labels: of their buttons); not owned.
    eng::Sprite* background = nullptr;
    eng::Sprite* planet1 = nullptr;
    eng::Sprite* comet = nullptr;
    eng::Sprite* planet3 = nullptr;
    eng::Sprite* deity = nullptr;
    std::array<eng::Sprite*, kSongs> songButtons{};
    std::array<eng::Label*, kSongs> songLabels{};
    eng::Sprite* prevArrow = nullptr;
    eng::Sprite* nextArrow = nullptr;
    eng::Sprite* toggle = nullptr;
};
