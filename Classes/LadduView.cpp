#include "LadduView.h"

#include <string>
#include <vector>

#include "GameApplication.h"
#include "GameGlobals.h"
#include "engine/Actions.h"
#include "engine/Audio.h"

using laddu::Piece;

namespace {
constexpr const char* kTapSound = "tap.mp3";
constexpr const char* kBiteSound = "eat 2.mp3";
constexpr float kSlideSeconds = 0.5f;   // items slide in and out
constexpr float kReturnSeconds = 0.2f;  // a released item goes home
constexpr float kStreamIn = 0.3f;
constexpr float kStreamOut = 0.2f;
constexpr float kLegSeconds = 0.2f;  // one leg of a stirring round
constexpr int kStirRounds = 4;
constexpr float kSpoonfulMove = 0.3f;
constexpr float kSpoonfulPause = 0.3f;
constexpr float kContainerLeaves = 0.8f;
constexpr uint8_t kUsed = 250;  // a used item can never be picked again (picks need 255)

// The blink of the banner's caption, from the scene's building on.
constexpr eng::Vec2 kCaptionAt{81, 164};
// Shaping: the flying laddu leaves the hands 1.2 s into the hands' animation.
constexpr eng::Vec2 kLadduLeavesHands{216, 367};
constexpr float kLadduLeaves = 1.2f;
constexpr float kLadduFlight = 0.5f;
constexpr float kLadduJump = 100;
constexpr float kHandsFrame = 0.15f;
// The level burst at the background's position, 35 s after the cardamom.
constexpr float kLevelBurstDelay = 35.0f;

eng::Action* wait(float seconds) {
    return eng::DelayTime::create(seconds);
}
eng::Action* picture(eng::Sprite* sprite, const char* name) {
    return skeleton::call(sprite, [sprite, name] { sprite->setTexture(name); });
}
eng::Action* frames(const auto& names, float delay) {
    return eng::Animate::create(std::vector<std::string>(names.begin(), names.end()), delay);
}
// Gone at once: fade-out 0 s and scale-to 0 s to 0.
eng::Action* vanish() {
    return eng::Sequence::create({eng::FadeOut::create(0), eng::ScaleTo::create(0, 0)});
}
}  // namespace

// One reaction per stage, in the order of laddu::kStages (stage 18 has nothing to react to).
const std::array<LadduView::Reaction, laddu::kStageCount> LadduView::kReactions = {
    &LadduView::addMilk,     &LadduView::addOrange,    &LadduView::addRed,
    &LadduView::stirMilk,    &LadduView::addGramFlour, &LadduView::addYellow,
    &LadduView::blendBatter, &LadduView::addWater,     &LadduView::pourOil,
    &LadduView::lightStove,  &LadduView::dropBatter,   &LadduView::liftBoondi,
    &LadduView::tipBoondi,   &LadduView::addSugar,     &LadduView::addSyrupWater,
    &LadduView::stirSyrup,   &LadduView::addCardamom,  nullptr,
};

bool LadduView::init() {
    if (!beginActivity()) return false;

    for (const laddu::PieceRow& row : laddu::kPieces) {
        eng::Sprite* sprite = eng::Sprite::create(row.picture);
        if (!sprite) return false;
        sprite->setAnchorPoint(row.anchor);
        sprite->setPosition(at(row.start));
        sprite->setScale(row.scale * sx, row.scale * sy);
        sprite->setOpacity(row.opacity);
        sprite->setVisible(!row.hidden);
        sprite->setRotation(row.rotation);
        addChild(sprite, row.z);
        pieces[size_t(row.id)] = sprite;
    }
    // Drawn into the laddus' picture, the brush clears it where the brush is opaque.
    piece(Piece::Brush)->setBlendFunc({eng::blend::kZero, eng::blend::kOneMinusSrcAlpha});

    eng::Sprite* caption = eng::Sprite::create("Eat_EB.png");
    if (!caption) return false;
    caption->setPosition(kCaptionAt);
    caption->setVisible(false);
    piece(Piece::EatBanner)->addChild(caption);
    caption->runAction(eng::RepeatForever::create(
        eng::Sequence::create({wait(1.5f), eng::Show::create(), wait(0.2f), eng::Hide::create()})));

    target = eng::RenderTexture::create(int(kDesignSize.width), int(kDesignSize.height));
    if (!target) return false;
    target->setPosition(at({512, 384}));
    addChild(target, 10);

    stage = 1;
    for (Piece p : {Piece::Bowl1Back, Piece::Bowl1Front, Piece::Bowl1Contents, Piece::MilkBowl})
        slideHome(p, 0.5f);

    finishActivity();
    return true;
}

void LadduView::update(float) {}

// --- Touches ---------------------------------------------------------------------------------

void LadduView::onTouchesBegan(const eng::Touches& touches) {
    if (isExitShow) return;
    pick(touchPoint(touches));
}

// A touch that began before the exit popup carries and bites on under it; one that began under
// the popup never gets here (the skeleton keeps its moves and end from this scene).
void LadduView::onTouchesMoved(const eng::Touches& touches) {
    eng::Vec2 p = touchPoint(touches);
    if (dragging) carry(p);
    if (eatingOn) bite(p);
}

void LadduView::onTouchesEnded(const eng::Touches& touches) {
    eng::Vec2 p = touchPoint(touches);
    skeleton::logTouch(kClassName, p);
    if (!dragging) return;
    dragging = false;
    eng::Sprite* held = item();
    held->stopAllActions();
    held->runAction(
        eng::MoveTo::create(kReturnSeconds, at(laddu::homeOf(laddu::stage(stage).item))));
}

// The stage's item, touched at its full opacity: a tap item reacts at once, a drag item is held.
bool LadduView::pick(eng::Vec2 p) {
    const laddu::StageRow& st = laddu::stage(stage);
    if (st.gesture == laddu::Gesture::None) return false;
    eng::Sprite* it = item();
    if (it->getOpacity() != 255 || !it->getBoundingBox().containsPoint(p)) return false;
    eng::Audio::get().playEffect(kTapSound);
    if (st.gesture == laddu::Gesture::Tap) {
        react();
        return true;
    }
    dragging = true;
    // An item picked while it still slides in follows the finger from here on.
    it->stopAllActions();
    if (st.raised) it->setLocalZOrder(2);
    if (st.loadedPicture) it->setTexture(st.loadedPicture);
    return true;
}

// The held item follows the finger; its box reaching the pour zone is the drop.
void LadduView::carry(eng::Vec2 p) {
    eng::Sprite* it = item();
    it->setPosition(p);
    const eng::Rect zone{at(laddu::kPourZoneOrigin),
                         {laddu::kPourZoneSize.width * sx, laddu::kPourZoneSize.height * sy}};
    if (!it->getBoundingBox().intersectsRect(zone)) return;
    dragging = false;
    it->setOpacity(kUsed);
    react();
}

void LadduView::react() {
    if (Reaction r = kReactions[size_t(stage - 1)]) (this->*r)();
}

eng::Action* LadduView::nextStage() {
    const int next = laddu::stage(stage).next;
    return call([this, next] { stage = next; });
}

// --- Shared steps ------------------------------------------------------------------------------

void LadduView::later(Piece p, float delay, eng::Action* then) {
    piece(p)->runAction(eng::Sequence::create({wait(delay), then}));
}
void LadduView::slideTo(Piece p, float delay, eng::Vec2 design) {
    later(p, delay, eng::MoveTo::create(kSlideSeconds, at(design)));
}
void LadduView::slideHome(Piece p, float delay) {
    slideTo(p, delay, laddu::homeOf(p));
}
void LadduView::slideAway(Piece p, float delay) {
    slideTo(p, delay, laddu::pieceRow(p).start);
}

void LadduView::pour(const laddu::PourRow& how, std::function<void()> then) {
    eng::Sprite* it = piece(how.item);
    it->setTexture(how.pouring);
    it->setPosition(at(how.at));

    eng::Sprite* stream = piece(how.stream);
    if (how.streamAt) stream->setPosition(at(*how.streamAt));
    std::vector<eng::Action*> flow{eng::FadeIn::create(kStreamIn),
                                   frames(how.frames, how.frameDelay)};
    if (how.hold > 0) flow.push_back(wait(how.hold));
    flow.push_back(eng::FadeOut::create(kStreamOut));
    stream->runAction(eng::Sequence::create(flow));

    std::vector<eng::Action*> steps{wait(laddu::stage(stage).after), vanish(), nextStage()};
    if (then) steps.push_back(call(std::move(then)));
    it->runAction(eng::Sequence::create(steps));
}

void LadduView::colour(const laddu::ColourRow& how) {
    eng::Sprite* bottle = piece(how.bottle);
    bottle->setTexture(how.pouring);
    bottle->setPosition(at(laddu::kBottleTipsAt));

    eng::Sprite* contents = piece(Piece::Bowl1Contents);
    const char* tinted = how.tinted;
    piece(how.drops)->runAction(eng::Sequence::create(
        {eng::FadeIn::create(kStreamIn),
         eng::Repeat::create(
             eng::Sequence::create({eng::MoveTo::create(0.2f, at(laddu::kDropFalls)),
                                    eng::Place::create(at(laddu::pieceRow(how.drops).start))}),
             5),
         eng::FadeOut::create(kStreamOut), picture(contents, tinted), nextStage()}));

    bottle->runAction(eng::Sequence::create(
        {wait(1.5f), eng::FadeOut::create(0.2f), eng::ScaleTo::create(0, 0)}));
    slideHome(how.nextItem, 1.7f);
}

void LadduView::stir(const laddu::StirRow& how) {
    eng::Sprite* it = piece(how.item);
    it->setTexture(how.picture);
    std::vector<eng::Action*> legs;
    for (eng::Vec2 point : how.round) legs.push_back(eng::MoveTo::create(kLegSeconds, at(point)));
    it->runAction(eng::Sequence::create(
        {eng::Repeat::create(eng::Sequence::create(legs), kStirRounds), eng::FadeOut::create(0.2f),
         eng::ScaleTo::create(0, 0), nextStage()}));
}

void LadduView::spoonful(const laddu::SpoonfulRow& how) {
    eng::Sprite* spoon = piece(how.spoon);
    spoon->runAction(eng::Sequence::create({eng::MoveTo::create(kSpoonfulMove, at(how.over)),
                                            wait(kSpoonfulPause), picture(spoon, how.emptied),
                                            nextStage(), eng::FadeOut::create(0.2f)}));
    later(how.contents, 0.3f, eng::FadeIn::create(0.5f));
    slideAway(how.container, kContainerLeaves);
    if (how.containerFront) slideAway(*how.containerFront, kContainerLeaves);
}

// --- The recipe ----------------------------------------------------------------------------------

// 1: the milk pours into bowl 1, whose contents rise from nothing.
void LadduView::addMilk() {
    pour(laddu::kMilkPour);
    later(Piece::Bowl1Contents, 0.3f, eng::ScaleTo::create(1.0f, sx, sy));
    slideHome(Piece::OrangeBottle, 1.5f);
}

// 2, 3: orange, then red colour drops into the milk.
void LadduView::addOrange() {
    colour(laddu::kOrange);
}
void LadduView::addRed() {
    colour(laddu::kRed);
}

// 4: stirring; bowl 1 leaves to the left and bowl 2 with the gram flour comes in.
void LadduView::stirMilk() {
    stir(laddu::kMilkStir);
    for (Piece p : {Piece::Bowl1Back, Piece::Bowl1Front, Piece::Bowl1Contents}) slideAway(p, 3.4f);
    for (Piece p : {Piece::Bowl2Back, Piece::Bowl2Front, Piece::Bowl2Flour, Piece::Bowl2Batter,
                    Piece::FlourJar, Piece::FlourSpoon})
        slideHome(p, 3.4f);
}

// 5: a spoonful of gram flour into bowl 2.
void LadduView::addGramFlour() {
    spoonful(laddu::kGramFlour);
    slideHome(Piece::YellowJar, 0.8f);
}

// 6: the yellow colour turns the flour into batter.
void LadduView::addYellow() {
    pour(laddu::kYellowPour);
    later(Piece::Bowl2Flour, 0.3f, eng::FadeOut::create(1.0f));
    later(Piece::Bowl2Batter, 0.3f, eng::FadeIn::create(1.0f));
    slideHome(Piece::Blender, 1.5f);
}

// 7: blending; the batter churns for 3.2 s.
void LadduView::blendBatter() {
    piece(Piece::Bowl2Batter)
        ->runAction(eng::Repeat::create(frames(laddu::kBatterFrames, 0.2f), kStirRounds));
    stir(laddu::kBlend);
    slideHome(Piece::WaterJug, 3.4f);
}

// 8: water into the batter; bowl 2 leaves and the stove, the pan and the oil come in.
void LadduView::addWater() {
    pour(laddu::kWaterPour);
    for (Piece p : {Piece::Bowl2Back, Piece::Bowl2Front, Piece::Bowl2Flour, Piece::Bowl2Batter})
        slideAway(p, 1.5f);
    for (Piece p : {Piece::Stove, Piece::Flame, Piece::StoveKnob, Piece::OilBottle, Piece::PanBack,
                    Piece::PanFront})
        slideHome(p, 1.7f);
}

// 9: oil into the pan; then the stove knob pulses until it is tapped.
void LadduView::pourOil() {
    eng::Sprite* knob = piece(Piece::StoveKnob);
    const float up = 1.2f * sx, upY = 1.2f * sy, rest = sx, restY = sy;
    pour(laddu::kOilPour, [knob, up, upY, rest, restY] {
        knob->runAction(eng::RepeatForever::create(eng::Sequence::create(
            {eng::ScaleTo::create(0.2f, up, upY), eng::ScaleTo::create(0.2f, rest, restY)})));
    });
    for (Piece p : {Piece::Oil1, Piece::Oil2, Piece::Oil3})
        later(p, 0.3f, eng::ScaleTo::create(1.0f, sx, sy));
}

// 10 (a tap): the knob turns, the flame lights, both skimmers come in.
void LadduView::lightStove() {
    eng::Sprite* knob = piece(Piece::StoveKnob);
    eng::Sprite* flame = piece(Piece::Flame);
    knob->stopAllActions();
    knob->setScale(sx, sy);
    knob->setOpacity(kUsed);
    knob->runAction(
        eng::Sequence::create({eng::RotateTo::create(0.5f, -30),
                               call([flame] { flame->setVisible(true); }), nextStage()}));
    flame->runAction(
        eng::RepeatForever::create(eng::Animate::create({"LV_Fire1.png", "LV_Fire2.png"}, 0.15f)));
    slideHome(Piece::FryingSkimmer, 0.5f);
    slideHome(Piece::BatterSkimmer, 0.5f);
}

// 11: batter drips through the skimmer into the oil and fries to boondi.
void LadduView::dropBatter() {
    pour(laddu::kBatterPour);
    later(Piece::SkimmerLiquid, 0.3f,
          eng::Sequence::create({eng::FadeIn::create(1.0f), eng::FadeOut::create(1.0f)}));
    later(Piece::PanBoondi, 1.3f, eng::FadeIn::create(1.0f));
    slideHome(Piece::NapkinPlate, 2.3f);
    slideHome(Piece::BoondiDish, 2.3f);
}

// 12 (a tap): the frying skimmer lifts the boondi onto the dish and leaves to the right; the
// stove and the pan leave to the left and the boondi bowl comes in.
void LadduView::liftBoondi() {
    eng::Sprite* skimmer = piece(Piece::FryingSkimmer);
    skimmer->setOpacity(kUsed);
    skimmer->setTexture("LV_Skimmer2.png");
    skimmer->runAction(eng::Sequence::create(
        {eng::MoveTo::create(0.2f, at({410, 349})), eng::MoveTo::create(0.3f, at({369, 312})),
         wait(0.4f), call([skimmer] {
             skimmer->setTexture("LV_SkimmerBundi.png");
             skimmer->setLocalZOrder(3);
         }),
         eng::MoveTo::create(0.3f, at({935, 193})), eng::MoveTo::create(0.5f, at({1435, 193}))}));
    later(Piece::PanBoondi, 0.9f, eng::Hide::create());
    eng::Sprite* dish = piece(Piece::BoondiDish);
    later(Piece::BoondiDish, 1.2f,
          eng::Sequence::create({picture(dish, "LV_Dish2.png"), nextStage()}));
    for (Piece p : {Piece::Stove, Piece::Flame, Piece::StoveKnob, Piece::PanBack, Piece::PanFront})
        slideAway(p, 1.5f);
    for (Piece p : {Piece::Oil1, Piece::Oil2, Piece::Oil3}) slideTo(p, 1.5f, {-256, 300});
    slideHome(Piece::BoondiBowlBack, 1.5f);
    slideHome(Piece::BoondiBowlFront, 1.5f);
}

// 13: the dish tips the boondi into the bowl; the sugar comes in.
void LadduView::tipBoondi() {
    eng::Sprite* dish = piece(Piece::BoondiDish);
    dish->setTexture("LV_RotateDish1.png");
    dish->setPosition(at({416, 443}));
    piece(Piece::BowlBoondi)->runAction(eng::FadeIn::create(1.5f));
    dish->runAction(eng::Sequence::create({wait(1.5f), picture(dish, "LV_RotateDish2.png"),
                                           eng::FadeOut::create(0.2f), eng::ScaleTo::create(0, 0),
                                           nextStage()}));
    slideHome(Piece::SugarBowl, 1.7f);
    slideHome(Piece::SugarSpoon, 1.7f);
}

// 14: a spoonful of sugar; the water jug of stage 8 comes back.
void LadduView::addSugar() {
    spoonful(laddu::kSugar);
    eng::Sprite* jug = piece(Piece::WaterJug);
    jug->setOpacity(255);
    jug->setScale(sx, sy);
    jug->setLocalZOrder(10);
    piece(Piece::WaterStream)->setLocalZOrder(10);
    jug->setTexture("LV_WaterJug.png");
    jug->setPosition(at(laddu::pieceRow(Piece::WaterJug).start));
    slideHome(Piece::WaterJug, 0.8f);
}

// 15: water for the syrup; the spoon of stage 4 comes back, usable again after 1.7 s.
void LadduView::addSyrupWater() {
    pour(laddu::kSyrupWaterPour);
    eng::Sprite* spoon = piece(Piece::Spoon);
    spoon->setScale(sx, sy);
    spoon->setTexture("LV_Spoon.png");
    spoon->setPosition(at(laddu::pieceRow(Piece::Spoon).start));
    spoon->setLocalZOrder(3);
    spoon->runAction(eng::Sequence::create(
        {wait(1.7f), call([spoon] { spoon->setOpacity(255); }),
         eng::MoveTo::create(kSlideSeconds, at(laddu::homeOf(Piece::Spoon)))}));
}

// 16: stirring the syrup; the sugar dissolves and the cardamom comes in.
void LadduView::stirSyrup() {
    piece(Piece::Spoon)->setLocalZOrder(1);
    piece(Piece::BowlSugar)->runAction(eng::FadeOut::create(3.0f));
    stir(laddu::kSyrupStir);
    for (Piece p : {Piece::CardamomBowlBack, Piece::CardamomBowlFront, Piece::CardamomSpoon})
        slideHome(p, 3.4f);
}

// 17: a spoonful of cardamom; the laddu dish and the hands come in, the shaping begins, and the
// eating follows 35 s after this drop.
void LadduView::addCardamom() {
    spoonful(laddu::kCardamom);
    slideHome(Piece::LadduDish, 0.8f);
    slideHome(Piece::Hands, 0.8f);
    schedule([this] { ShowLaddu(); }, laddu::kLadduInterval, laddu::kLaddus, laddu::kFirstLaddu,
             "ShowLaddu");
    particle->showParticle(piece(Piece::Background)->getPosition(), true, kLevelBurstDelay);
    if (!eatingOn) scheduleOnce([this] { eat(); }, laddu::kEatingBegins, "eat");
}

// --- Stage 18 ----------------------------------------------------------------------------------

void LadduView::ShowLaddu() {
    if (laddusShaped >= laddu::kLaddus) return;
    const int k = ++laddusShaped;

    static constexpr std::array<const char*, 9> kHandsFrames = {
        "LV_LadduAnim01.png", "LV_LadduAnim02.png", "LV_LadduAnim03.png",
        "LV_LadduAnim04.png", "LV_LadduAnim05.png", "LV_LadduAnim06.png",
        "LV_LadduAnim07.png", "LV_LadduAnim08.png", "LV_LadduAnim09.png"};
    piece(Piece::Hands)->runAction(frames(kHandsFrames, kHandsFrame));

    eng::Sprite* spot = laddu(k);
    piece(Piece::FlyingLaddu)
        ->runAction(eng::Sequence::create(
            {wait(kLadduLeaves), eng::Place::create(at(kLadduLeavesHands)), eng::Show::create(),
             eng::JumpTo::create(kLadduFlight, spot->getPosition(), kLadduJump * sy, 1),
             eng::Hide::create()}));
    spot->runAction(eng::Sequence::create({wait(laddu::kLadduLands), eng::Show::create()}));
}

void LadduView::eat() {
    piece(Piece::EatBanner)->setScale(sx, sy);
    eatingOn = true;
    target->clear(0, 0, 0, 0);
    target->begin();
    for (int k = 1; k <= laddu::kLaddus; ++k) target->drawNode(laddu(k));
    target->end();
    // From here on the laddus on screen are the render target's picture.
    for (int k = 1; k <= laddu::kLaddus; ++k) laddu(k)->setVisible(false);
}

// A bite over a laddu clears a brush-shaped hole in the picture; every laddu the brush's box
// reaches is marked eaten (tag 0). The last mark completes the level, once.
void LadduView::bite(eng::Vec2 p) {
    eng::Sprite* brush = piece(Piece::Brush);
    for (int k = 1; k <= laddu::kLaddus; ++k) {
        eng::Sprite* l = laddu(k);
        const eng::Rect box = l->getBoundingBox();
        if (box.containsPoint(p)) {
            eng::Audio::get().playEffect(kBiteSound);
            target->begin();
            brush->setPosition(p);
            target->drawNode(brush);
            target->end();
        }
        if (brush->getBoundingBox().intersectsRect(box)) l->setTag(0);
    }
    if (allEaten) return;
    for (int k = 1; k <= laddu::kLaddus; ++k)
        if (laddu(k)->getTag() != 0) return;
    allEaten = true;
    settingPanel->level_btn_effect();
    settingPanel->Setting_btn_effect_Open();
}
