// Level 2: the aarti before the idol. A popup asks the child to fill an empty puja thali with
// nine offerings, each dragged onto its own faint ghost. When the ninth is in place the popup
// shrinks away and startAnim begins the aarti: one of five songs drawn at random, the level
// burst, the drum, the bell and the mouse playing without end, and the lit thali that the child
// can swing around the idol (it glides back when let go). Five seconds into the song the
// settings panel unfolds and its level button pulses.
//
//     eng::Director::get().replaceScene(ArtiView::createScene());
#pragma once

#include <array>

#include "ActivitySkeleton.h"
#include "engine/Sprite.h"

class ArtiView : public ActivityLayer<ArtiView> {
  public:
    static constexpr std::string_view kClassName = "ArtiView";
    static constexpr int kOfferings = 9;
    // The sprites of the picture behind the popup, in creation order.
    enum class Part : size_t {
        Bg,
        Drum,
        DrumStick,
        Bell,
        Carpet,
        MouseTail,
        Mouse,
        MouseHand,
        Idol,
        Blink,
        Thali,
        Count
    };

    bool init() override;
    void update(float dt) override;

    void startAnim();  // the aarti itself; armed once, 0.7 s after the ninth placement

    void onTouchesBegan(const eng::Touches& touches);
    void onTouchesMoved(const eng::Touches& touches);
    void onTouchesEnded(const eng::Touches& touches);

    // The popup counts as up while its scale is exactly 1.
    bool isPopupUp() const;
    eng::Layer* popupLayer() const { return popup; }
    eng::Sprite* offering(int k) const { return offerings[size_t(k - 1)]; }  // k = 1..9
    eng::Sprite* ghost(int k) const { return ghosts[size_t(k - 1)]; }
    eng::Vec2 homeOf(int k) const { return homes[size_t(k - 1)]; }
    eng::Sprite* part(Part p) const { return parts[size_t(p)]; }
    eng::Sprite* background() const { return part(Part::Bg); }
    eng::Sprite* aartiThali() const { return part(Part::Thali); }
    int getSelected() const { return selected; }
    int getPlaced() const { return placed; }
    bool isDragging() const { return dragging; }

  private:
    void buildPicture();
    void buildCandles();
    void buildThaliLights();
    void buildPopup();

    bool pickOffering(eng::Vec2 p);
    void carryOffering(eng::Vec2 p);
    void placeOffering();
    void releaseOffering();
    void closePopup();
    void carryThali(eng::Vec2 p);
    void releaseThali();
    void startEndlessAnimations();
    void openSettingsLater();

    eng::Vec2 at(eng::Vec2 design) const { return {design.x * sx, design.y * sy}; }

    int selected = 1;
    int placed = 0;
    // Offering k is placed from the move that reaches its ghost, through its glide there.
    std::array<bool, kOfferings> isPlaced{};
    bool dragging = false;
    std::array<eng::Vec2, kOfferings> homes{};  // already multiplied by sx, sy

    // Children of this layer (or of the popup and the thali); not owned.
    std::array<eng::Sprite*, size_t(Part::Count)> parts{};
    eng::Layer* popup = nullptr;
    std::array<eng::Sprite*, kOfferings> offerings{};
    std::array<eng::Sprite*, kOfferings> ghosts{};
};
