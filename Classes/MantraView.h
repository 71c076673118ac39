// Level 7: a book of mantras on a lectern, with a chant playing softly. A tap on the closed book
// opens it at page 1; two arrows turn the eleven pages one at a time, each turn covered by a
// short page-turning animation under which the new page is put in place. No goal, no reward.
//
//     eng::Director::get().replaceScene(MantraView::createScene());
#pragma once

#include <array>

#include "ActivitySkeleton.h"
#include "engine/Sprite.h"

class MantraView : public ActivityLayer<MantraView> {
  public:
    static constexpr std::string_view kClassName = "MantraView";
    static constexpr int kPages = 11;

    // The scene's sprites, in creation order.
    enum class Part : size_t {
        Bg,
        ClosedBook,
        OpenBook,
        Page,
        PrevArrow,
        NextArrow,
        PageAnim,
        Count
    };

    bool init() override;
    void update(float dt) override;

    void pageTurnEffect();      // the turn forward: frames 1 to 5, 0.1 s each
    void pageTurnPrevEffect();  // the turn back: frames 5 down to 1

    void onTouchesBegan(const eng::Touches& touches);
    void onTouchesMoved(const eng::Touches&) {}
    void onTouchesEnded(const eng::Touches& touches);

    eng::Sprite* part(Part p) const { return parts[size_t(p)]; }
    int getPage() const { return page; }

  private:
    bool openBook(eng::Vec2 p);
    bool turnBack(eng::Vec2 p);
    bool turnForward(eng::Vec2 p);
    bool canTap(Part arrow, eng::Vec2 p) const;
    void showPageLater();
    void pageTurn(bool forward);

    int page = 1;

    // Children of this layer; not owned.
    std::array<eng::Sprite*, size_t(Part::Count)> parts{};
};
