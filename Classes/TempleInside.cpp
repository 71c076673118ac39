/*
 * Two tables drive the scene: kPicture gives each sprite and its place, kCategories ties each
 * category to the one sprite it changes. init lets the frame begin, adds the sprites, lays the
 * flames over them and lets the frame finish. A pick then reaches applyItem as a category and an
 * item number; the flames are switched first, and changeItem gets the sprite.
 */
#include "TempleInside.h"

namespace {
using decor::Category;
using decor::Picture;

// The hall, back to front; the lamp objects lie over everything else.
constexpr std::array<Picture, TempleInside::kTargets> kPicture = {{
    {.picture = "TIView_Bg0.png", .at = {512, 384}},
    {.picture = "TIView_Floor.png", .at = {512, 82}},
    {.picture = "TiView_Carpets4.png", .at = {512, 79}},
    {.picture = "TIView_Stairs.png", .at = {512, 180}},
    {.picture = "TiView_Bell3.png", .at = {511, 573}},
    {.picture = "TiView_GodPhoto8.png", .at = {527, 421}},
    {.picture = "TiView_Curtains1.png", .at = {527, 435}},
    {.picture = "TiView_Objects4.png", .at = {521, 195}},
}};

constexpr int kLampObjects = 6;  // the category whose picks light or put out the flames
// Categories count from 1, so the sixth row is kLampObjects. Floor and Stairs have no row, so no
// pick changes them.
constexpr std::array<Category, 6> kCategories = {{
    {.thumbs = "TiView_BellThumb%d.png",
     .items = "TiView_Bell%d.png",
     .count = 5,
     .target = TempleInside::Bell},
    {.thumbs = "TiView_BGThumb%d.png",
     .items = "TIView_Bg%d.png",
     .count = 8,
     .target = TempleInside::Background},
    {.thumbs = "TiView_CarpetThumb%d.png",
     .items = "TiView_Carpets%d.png",
     .count = 5,
     .target = TempleInside::Carpet},
    {.thumbs = "TiView_CurtainThumb%d.png",
     .items = "TiView_Curtains%d.png",
     .count = 8,
     .target = TempleInside::Curtains},
    {.thumbs = "TiView_GodPhotoThumb%d.png",
     .items = "TiView_GodPhoto%d.png",
     .count = 8,
     .target = TempleInside::GodPhoto},
    {.thumbs = "TiView_ObjectsThumb%d.png",
     .items = "TiView_Objects%d.png",
     .count = 6,
     .target = TempleInside::Objects},
}};

// The 8 slots equal the largest count in the table.
constexpr decor::FrameSetup kFrame{
    .categoryThumbs = "TiView_MainThumb%d.png",
    .categories = kCategories,
    .slotThumbs = "TiView_CurtainThumb%d.png",
    .slots = 8,
};

constexpr const char* kFlamePlist = "candleFire1 (2).plist";
// The candles of the fourth lamp objects: left group (1-12), then right group (13-24).
constexpr std::array<eng::Vec2, TempleInside::kFlameCount> kFlames = {{
    {168, 327}, {210, 330}, {241, 316}, {223, 307}, {159, 305},  {138, 318}, {111, 242}, {68, 242},
    {39, 233},  {61, 218},  {126, 221}, {143, 230}, {830, 322},  {876, 322}, {904, 311}, {882, 300},
    {801, 311}, {817, 303}, {929, 237}, {972, 239}, {1002, 227}, {898, 224}, {916, 218}, {979, 217},
}};
}  // namespace

bool TempleInside::init() {
    if (!beginDecoration(kFrame)) return false;

    // The index is also the Target value, so kPicture must keep the order of the enum: row 4 holds
    // TiView_Bell3.png, and Bell is 4.
    for (size_t i = 0; i < kPicture.size(); ++i) {
        pictures[i] = addPicture(kPicture[i]);
        if (!pictures[i]) return false;
    }

    // No flame is hidden here, since the hall opens with TiView_Objects4.png, the set whose
    // candles burn.
    for (size_t i = 0; i < kFlames.size(); ++i) {
        flames[i] = eng::ParticleSystem::create(kFlamePlist);
        flames[i]->setPosition(at(kFlames[i]));
        addChild(flames[i], 0);
    }

    return finishDecoration();
}

eng::Sprite* TempleInside::targetSprite(int target) const {
    return target >= 0 && target < kTargets ? pictures[size_t(target)] : nullptr;
}

void TempleInside::applyItem(int n, int k) {
    // Item 4 shows all 24 flames and item 2, for one, hides them; picks in other categories leave
    // them alone.
    if (n == kLampObjects)
        for (eng::ParticleSystem* f : flames) f->setVisible(k == kFlameObjects);
    changeItem(targetSprite(categoryRow(n).target), n, k);
}
