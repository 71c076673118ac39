/*
 * Builds the jukebox scene and drives its music from two sources: a self-renewing auto-play step
 * and taps on the song buttons. init creates the sky first, then the controls, then starts the
 * endless motions and arms the first auto-play step with a named timer. Each step advances
 * currentSong, plays it and queues its successor as an action on the background sprite, so
 * stopping auto-play means clearing both that sprite's actions and the timer. Touches are handled
 * when the finger goes down; page turns work by scaling buttons to 0 or back, while currentSong
 * links a tapped song to the point where auto-play resumes.
 */
#include "BhajanView.h"

#include <string>
#include <vector>

#include "GameGlobals.h"
#include "engine/Actions.h"
#include "engine/Audio.h"
#include "engine/ParticleSystem.h"

namespace {
constexpr const char* kClick = "Button_Click.mp3";
constexpr const char* kFont = "plantc.ttf";
constexpr float kFontSize = 28;
constexpr const char* kAutoPlayKey = "startAutoPlay";

// A still picture of the sky, in creation order (all at z-order 0, scale (sx, sy)).
struct Still {
    const char* picture;
    eng::Vec2 at;  // design
};
constexpr Still kBackground{.picture = "BhajanView_Bg.png", .at = {512, 384}};
constexpr Still kPlanet1{.picture = "BhajanView_Planet1.png", .at = {904, 411}};
constexpr float kPlanet1Scale = 0.8f;  // absolute
constexpr Still kComet{.picture = "BhajanView_Planet2.png", .at = {1222, 797}};
constexpr Still kPlanet3{.picture = "BhajanView_Planet3.png", .at = {91, 399}};
constexpr Still kDeity{.picture = "BV_AnjuvaAnim3.png", .at = {486, 349}};
constexpr std::array<Still, 2> kClouds = {{
    {.picture = "BhajanView_Cloud.png", .at = {849, 259}},
    {.picture = "BhajanView_Cloud.png", .at = {174, 253}},
}};

constexpr const char* kStarField = "Spaceipad.plist";
constexpr int kStarFields = 3;
constexpr float kStarFieldScale = 2;

// Song buttons: 1 and 4, 2 and 5 share their places; page 1 holds 1 to 3, page 2 holds 4 and 5.
struct SongButton {
    eng::Vec2 at;  // design
    int page;
    float labelScale;
};
constexpr const char* kSongButton = "BhajanView_SongBtn.png";
constexpr std::array<SongButton, 5> kSongButtons = {{
    {.at = {207, 49}, .page = 1, .labelScale = 1},
    {.at = {509, 49}, .page = 1, .labelScale = 1},
    {.at = {813, 49}, .page = 1, .labelScale = 1},
    {.at = {207, 49}, .page = 2, .labelScale = 0.7f},
    {.at = {509, 49}, .page = 2, .labelScale = 1},
}};
// Button i takes its title from song i by index alone, so both tables must keep the same order;
// this check covers only their lengths.
static_assert(kSongButtons.size() == bhajan::kSongs.size());

constexpr const char* kArrow = "BhajanView_NextPrev.png";
constexpr eng::Vec2 kPrevAt{30, 45};
constexpr eng::Vec2 kNextAt{989, 45};  // mirrored
constexpr uint8_t kActive = 255;       // an arrow that may be tapped
constexpr uint8_t kDimmed = 150;
constexpr Still kCaption{.picture = "BhajanView_AutoPlay.png", .at = {886, 636}};
constexpr eng::Vec2 kToggleAt{976, 635};

// The toggle's two looks.
struct ToggleLook {
    const char* picture;
    uint8_t opacity;
};
// The opacities here are purely visual: whether auto-play is on is read from autoPlayOn, unlike
// the arrows, whose opacity decides whether they react.
constexpr ToggleLook kToggleOn{.picture = "BhajanView_Btn2.png", .opacity = 255};
constexpr ToggleLook kToggleOff{.picture = "BhajanView_Btn1.png", .opacity = 250};

// Press pulse of the arrows and the song buttons (absolute scales).
constexpr float kPulseDown = 0.8f, kPulseDownSeconds = 0.2f;
constexpr float kPulseUp = 1.0f, kPulseUpSeconds = 0.3f;

// Planets 1 and 3 travel the same closed loop of eight legs, entered at opposite sides.
constexpr float kLegSeconds = 1.5f;
constexpr std::array<eng::Vec2, 8> kPlanet1Loop = {{
    {831, 154},
    {521, 40},
    {206, 134},
    {91, 399},
    {223, 631},
    {477, 730},
    {807, 646},
    {904, 411},
}};
// This is planet 1's list rotated by four legs. At 1.5 s a leg both planets need 12 s a round and
// stay half a round (6 s) apart. The last point of each list is the planet's starting place, so
// the loop closes without a jump; move a planet's still and its list together.
constexpr std::array<eng::Vec2, 8> kPlanet3Loop = {{
    {223, 631},
    {477, 730},
    {807, 646},
    {904, 411},
    {831, 154},
    {521, 40},
    {206, 134},
    {91, 399},
}};
constexpr float kSpinSeconds = 2, kSpinDegrees = 360;  // planet 1
constexpr float kPlanet3FrameSeconds = 0.1f;
constexpr int kPlanet3Frames = 5;  // "BhajanView_Planet3_%d.png"
// The comet crosses in 4 s, jumps back off screen and waits 8 s.
constexpr eng::Vec2 kCometEnd{-100, -42};
constexpr float kCometSeconds = 4, kCometRest = 8;
// The dance.
constexpr std::array<const char*, 7> kDance = {
    "BV_AnjuvaAnim1.png", "BV_AnjuvaAnim2.png", "BV_AnjuvaAnim3.png", "BV_AnjuvaAnim2.png",
    "BV_AnjuvaAnim1.png", "BV_AnjuvaAnim4.png", "BV_AnjuvaAnim5.png",
};
// Seven frames of 0.5 s make a round of 3.5 s.
constexpr float kDanceFrameSeconds = 0.5f;

// Songs count from 1 and wrap around: 2 % 5 + 1 gives 3, and 5 % 5 + 1 gives 1.
int nextSong(int song) {
    return song % BhajanView::kSongs + 1;
}
}  // namespace

std::string bhajan::songFile(int song) {
    return "bhajanSnd" + std::to_string(song) + ".mp3";
}

bool BhajanView::init() {
    // Must come first: it creates settingPanel, used just below, and computes the factors that
    // place and scale everything built afterwards.
    if (!beginActivity()) return false;
    // The auto-play toggle sits in the panel's corner: its more-apps button is not used here.
    settingPanel->cornerMoreButton()->setScale(0);

    buildSky();
    buildControls();
    startSkyAnimations();
    // currentSong starts at 1 and a step advances before it plays, so the first song heard without
    // a tap is song 2. The key lets stopAutoPlay cancel this timer if the player acts within the
    // first half second.
    scheduleOnce([this] { startAutoPlay(); }, bhajan::kFirstAutoPlay, kAutoPlayKey);

    finishActivity();
    return true;
}

void BhajanView::buildSky() {
    // Everything shares z-order 0, so the order of the calls below decides what covers what: the
    // clouds, added last, lie over the deity.
    auto still = [this](const Still& item) {
        eng::Sprite* sprite = eng::Sprite::create(item.picture);
        sprite->setPosition(at(item.at));
        sprite->setScale(sx, sy);
        addChild(sprite, 0);
        return sprite;
    };
    background = still(kBackground);
    for (int i = 0; i < kStarFields; ++i) {
        eng::ParticleSystem* stars = eng::ParticleSystem::create(kStarField);
        stars->setPosition(at(kBackground.at));
        stars->setScale(kStarFieldScale);
        addChild(stars, 0);
    }
    planet1 = still(kPlanet1);
    // Replaces the (sx, sy) that the helper has just set.
    planet1->setScale(kPlanet1Scale);
    comet = still(kComet);
    planet3 = still(kPlanet3);
    deity = still(kDeity);
    for (const Still& cloud : kClouds) still(cloud);
}

void BhajanView::buildControls() {
    for (size_t i = 0; i < kSongButtons.size(); ++i) {
        eng::Sprite* button = eng::Sprite::create(kSongButton);
        button->setPosition(at(kSongButtons[i].at));
        // All buttons start hidden; the loop below shows only those of page 1, which matches the
        // initial value of page and the dimmed previous arrow.
        button->setScale(0);
        addChild(button, 0);
        const eng::Size size = button->getContentSize();
        eng::Label* label = eng::Label::createWithTTF(bhajan::kSongs[i].title, kFont, kFontSize);
        // The label is a child of the button, so it is centred in the button's unscaled size and
        // shrinks, vanishes and pulses along with it.
        label->setPosition({size.width / 2, size.height / 2});
        label->setScale(kSongButtons[i].labelScale);
        button->addChild(label);
        songButtons[i] = button;
        songLabels[i] = label;
    }
    for (size_t i = 0; i < kSongButtons.size(); ++i)
        if (kSongButtons[i].page == 1) songButtons[i]->setScale(sx, sy);

    prevArrow = eng::Sprite::create(kArrow);
    prevArrow->setPosition(at(kPrevAt));
    prevArrow->setScale(sx, sy);
    prevArrow->setOpacity(kDimmed);
    addChild(prevArrow, 0);
    nextArrow = eng::Sprite::create(kArrow);
    nextArrow->setPosition(at(kNextAt));
    nextArrow->setScale(sx, sy);
    nextArrow->setFlippedX(true);
    nextArrow->setOpacity(kActive);
    addChild(nextArrow, 0);

    eng::Sprite* caption = eng::Sprite::create(kCaption.picture);
    caption->setPosition(at(kCaption.at));
    caption->setScale(sx, sy);
    addChild(caption, 0);
    toggle = eng::Sprite::create(kToggleOn.picture);
    toggle->setPosition(at(kToggleAt));
    toggle->setScale(sx, sy);
    addChild(toggle, 0);
    setToggle(true);
}

void BhajanView::startSkyAnimations() {
    auto loop = [this](const std::array<eng::Vec2, 8>& points) {
        std::vector<eng::Action*> legs;
        for (eng::Vec2 p : points) legs.push_back(eng::MoveTo::create(kLegSeconds, at(p)));
        return eng::RepeatForever::create(eng::Sequence::create(legs));
    };
    planet1->runAction(
        eng::RepeatForever::create(eng::RotateBy::create(kSpinSeconds, kSpinDegrees)));
    // Runs beside the endless spin as a separate action: one changes the rotation, the other the
    // position.
    planet1->runAction(loop(kPlanet1Loop));

    std::vector<std::string> planet3Frames;
    for (int i = 1; i <= kPlanet3Frames; ++i)
        planet3Frames.push_back("BhajanView_Planet3_" + std::to_string(i) + ".png");
    planet3->runAction(eng::RepeatForever::create(
        eng::Animate::create(std::move(planet3Frames), kPlanet3FrameSeconds)));
    planet3->runAction(loop(kPlanet3Loop));

    // The jump back comes before the rest, so the comet waits out of sight at its start; a full
    // cycle takes 4 + 8 = 12 s.
    comet->runAction(eng::RepeatForever::create(eng::Sequence::create(
        {eng::MoveTo::create(kCometSeconds, at(kCometEnd)), eng::Place::create(at(kComet.at)),
         eng::DelayTime::create(kCometRest)})));

    deity->runAction(eng::RepeatForever::create(eng::Animate::create(
        std::vector<std::string>(kDance.begin(), kDance.end()), kDanceFrameSeconds)));
}

// Does not cancel an earlier chain, so call it only when none is pending; otherwise two chains
// would both advance the song. After song 5 it plays song 1 and queues the next step 214 s later.
void BhajanView::startAutoPlay() {
    currentSong = nextSong(currentSong);
    playSong(currentSong);
    autoPlayWait = bhajan::kSongs[size_t(currentSong - 1)].wait;
    background->runAction(eng::Sequence::create(
        {eng::DelayTime::create(autoPlayWait), call([this] { startAutoPlay(); })}));
}

void BhajanView::stopAutoPlay() {
    // Clears every action on the background, so any other animation run on that sprite would end
    // here too.
    background->stopAllActions();
    unschedule(kAutoPlayKey);
}

void BhajanView::playSong(int song) {
    eng::Audio::get().stopBackgroundMusic();
    skeleton::playMusic(bhajan::songFile(song), false);
}

void BhajanView::setToggle(bool on) {
    autoPlayOn = on;
    const ToggleLook& look = on ? kToggleOn : kToggleOff;
    toggle->setTexture(look.picture);
    toggle->setOpacity(look.opacity);
}

void BhajanView::pulse(eng::Sprite* button) {
    button->runAction(eng::Sequence::create({eng::ScaleTo::create(kPulseDownSeconds, kPulseDown),
                                             eng::ScaleTo::create(kPulseUpSeconds, kPulseUp)}));
}

// An arrow takes a tap when fully opaque and not in the middle of its own pulse.
bool BhajanView::arrowReady(const eng::Sprite* arrow, eng::Vec2 point) const {
    // The opacity doubles as the arrow's enabled flag, compared exactly with 255. A pulse lasts
    // 0.2 + 0.3 = 0.5 s, and taps during it are ignored.
    return arrow->getBoundingBox().containsPoint(point) && arrow->getOpacity() == kActive &&
           arrow->getNumberOfRunningActions() == 0;
}

// The buttons of the other page get scale 0 (they cannot be hit then). A button that is still
// pulsing stops pulsing, or its pulse would bring it back over the page that is shown.
void BhajanView::turnToPage(int newPage) {
    page = newPage;
    (newPage == 1 ? prevArrow : nextArrow)->setOpacity(kDimmed);
    (newPage == 1 ? nextArrow : prevArrow)->setOpacity(kActive);
    for (eng::Sprite* button : songButtons) {
        button->stopAllActions();
        // Hide all first, then show one page: buttons 1 and 4, and 2 and 5, stand on the same
        // spot.
        button->setScale(0);
    }
    for (size_t i = 0; i < kSongButtons.size(); ++i)
        if (kSongButtons[i].page == newPage) songButtons[i]->setScale(sx, sy);
}

void BhajanView::onTouchesBegan(const eng::Touches& touches) {
    if (isExitShow) return;
    const eng::Vec2 point = touchPoint(touches);
    auto& audio = eng::Audio::get();

    if (arrowReady(prevArrow, point)) {
        audio.playEffect(kClick);
        pulse(prevArrow);
        turnToPage(1);
    } else if (arrowReady(nextArrow, point)) {
        audio.playEffect(kClick);
        pulse(nextArrow);
        turnToPage(2);
    }

    for (int i = 1; i <= kSongs; ++i) {
        eng::Sprite* button = songButton(i);
        if (!button->getBoundingBox().containsPoint(point)) continue;
        audio.playEffect(kClick);
        // Remembered so that auto-play later goes on from here: tap song 3, and the next step
        // plays song 4.
        currentSong = i;
        // Without this the pending step would cut off the chosen song when the previous song's
        // wait runs out.
        stopAutoPlay();
        playSong(i);
        pulse(button);
        break;
    }

    if (toggle->getBoundingBox().containsPoint(point)) {
        audio.playEffect(kClick);
        if (autoPlayOn) {
            stopAutoPlay();
            setToggle(false);
        } else {
            // Starts the following song at once, not after a wait. No chain can be pending here,
            // because autoPlayOn becomes false only after stopAutoPlay.
            startAutoPlay();
            setToggle(true);
        }
    }
}

void BhajanView::onTouchesEnded(const eng::Touches& touches) {
    skeleton::logTouch(kClassName, touchPoint(touches));
}
