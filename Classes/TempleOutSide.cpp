/*
 * Builds the temple front from tables and keeps its sky moving with endless actions. init adds the
 * sprites in enum order, then starts one loop for each cloud and two for the bird. A pick goes
 * through applyItem; one in the sky category also stores the sky and swaps the pictures of clouds
 * and bird. The clouds keep their loops through such a swap, while the bird's are stopped and
 * started anew, because its flapping frames belong to the set.
 */
#include "TempleOutSide.h"

#include <string>
#include <vector>

#include "engine/Random.h"

namespace {
using decor::Category;
using decor::Picture;
using T = TempleOutSide;

// The temple front, back to front.
constexpr std::array<Picture, T::kTargets> kPicture = {{
    {.picture = "OSView_BG1.png", .at = {512, 384}},
    {.picture = "OSView_Cloud1_1.png", .at = {-100, 638}},
    {.picture = "OSView_Cloud1_2.png", .at = {1200, 629}},
    {.picture = "OSView_Bird1_2.png", .at = {50, 615}, .scale = 1.5f},
    {.picture = "OS_Bell1.png", .at = {522, 414}},
    {.picture = "OS_Flag5_2.png", .at = {614, 598}},
    {.picture = "OS_EntranceRoad7.png", .at = {513, 70}},
    {.picture = "OS_Floor3.png", .at = {512, 249}},
    {.picture = "OS_FloorTop.png", .at = {511, 249}},
    {.picture = "OS_EntranceDecor1.png", .at = {511, 163}},
    {.picture = "OS_Steps0.png", .at = {514, 200}},
    {.picture = "OS_Steps1.png", .at = {513, 201}},
    {.picture = "OS_TempleTop5.png", .at = {525, 557}},
    {.picture = "OS_TempleBottom.png", .at = {525, 388}},
    {.picture = "OS_EntranceFlower5.png", .at = {512, 53}},
    {.picture = "OS_Handle5.png", .at = {512, 244}},
    {.picture = "OS_Sticker5.png", .at = {526, 492}},
    {.picture = "OS_GardenDecor6.png", .at = {514, 114}},
}};

// The second row of kCategories, counting from 1; it must move along if the rows are reordered.
constexpr int kSkyCategory = 2;
// Categories 10 to 12 neither count towards the reward nor block it.
constexpr std::array<Category, 12> kCategories = {{
    {.thumbs = "OS_BellThumb%d.png", .items = "OS_Bell%d.png", .count = 5, .target = T::Bell},
    {.thumbs = "OSView_BGThumb%d.png", .items = "OSView_BG%d.png", .count = 5, .target = T::Sky},
    {.thumbs = "OS_EntranceDecorThumb%d.png",
     .items = "OS_EntranceDecor%d.png",
     .count = 6,
     .target = T::EntranceDecor},
    {.thumbs = "OS_FlagThumb%d.png", .items = "OS_Flag%d_2.png", .count = 5, .target = T::Flag},
    {.thumbs = "OS_FloorThumb%d.png", .items = "OS_Floor%d.png", .count = 6, .target = T::Floor},
    {.thumbs = "OS_TempleTopThumb%d.png",
     .items = "OS_TempleTop%d.png",
     .count = 5,
     .target = T::TempleTop},
    {.thumbs = "OS_StickerThumb%d.png",
     .items = "OS_Sticker%d.png",
     .count = 5,
     .target = T::Sticker},
    {.thumbs = "OS_StepsThumb%d.png", .items = "OS_Steps%d.png", .count = 6, .target = T::Steps},
    {.thumbs = "OS_HandleThumb%d.png", .items = "OS_Handle%d.png", .count = 5, .target = T::Handle},
    {.thumbs = "OS_GardenDecorThumb%d.png",
     .items = "OS_GardenDecor%d.png",
     .count = 6,
     .required = false,
     .target = T::GardenDecor},
    {.thumbs = "OS_EntranceRoadThumb%d.png",
     .items = "OS_EntranceRoad%d.png",
     .count = 7,
     .required = false,
     .target = T::EntranceRoad},
    {.thumbs = "OS_EntranceFlowerThumb%d.png",
     .items = "OS_EntranceFlower%d.png",
     .count = 5,
     .required = false,
     .target = T::EntranceFlower},
}};

// The 7 slots equal the largest count in the table, that of the entrance roads.
constexpr decor::FrameSetup kFrame{
    .categoryThumbs = "OS_MainThumb%d.png",
    .categories = kCategories,
    .slotThumbs = "OS_EntranceRoadThumb%d.png",
    .slots = 7,
};

// Clouds: cloud 1 drifts right, cloud 2 left, each in a travel time drawn once.
struct CloudPath {
    eng::Vec2 start, end;  // design points
};
// Each start repeats the cloud's place in kPicture, so the first crossing is as long as the later
// ones. Both paths span 1300 design points, which gives 130 points a second at 10 s and about 93
// at 14 s.
constexpr std::array<CloudPath, 2> kClouds = {{
    {.start = {-100, 638}, .end = {1200, 638}},
    {.start = {1200, 629}, .end = {-100, 629}},
}};
constexpr int kCloudSecondsMin = 10;
constexpr int kCloudSecondsMax = 14;

// Bird: flaps every 0.2 s and crosses the window in 8 s. Its x ends are window coordinates.
constexpr float kFlapSeconds = 0.2f;
// The time is fixed, not the speed: a full flight from -200 to 1200 makes 175 units a second, a
// first leg that starts nearer the end is slower.
constexpr float kFlightSeconds = 8;
constexpr float kFlightEndX = 1200;
constexpr float kFlightStartX = -200;
constexpr float kFlightY = 615;  // design

// Skies 1 to 3 share cloud-and-bird set 1; skies 4 and 5 have their own.
constexpr int setOfSky(int sky) {
    // Sky 2 gives set 1 and sky 5 gives set 5. Sky 0, before any pick, also gives 1, the set the
    // scene opens with.
    return sky <= 3 ? 1 : sky;
}
}  // namespace

bool TempleOutSide::init() {
    if (!beginDecoration(kFrame)) return false;

    // The rows of kPicture must stay in the order of Target, since the index serves as both: row 3
    // is the bird, and Bird is 3.
    for (size_t i = 0; i < kPicture.size(); ++i) {
        pictures[i] = addPicture(kPicture[i]);
        if (!pictures[i]) return false;
    }

    for (size_t i = 0; i < kClouds.size(); ++i) {
        cloudStart[i] = at(kClouds[i].start);
        cloudEnd[i] = at(kClouds[i].end);
        // Drawn once and built into the loop, so each lap of a cloud takes the same time.
        cloudTime[i] = eng::random::intInRange(kCloudSecondsMin, kCloudSecondsMax);
        // Cloud1 + i reaches the second cloud only while Cloud2 follows Cloud1 in the enum. Place
        // puts the cloud back at its start in one jump, ready for the next lap.
        pictures[Cloud1 + i]->runAction(eng::RepeatForever::create(
            eng::Sequence::create({eng::MoveTo::create(float(cloudTime[i]), cloudEnd[i]),
                                   eng::Place::create(cloudStart[i])})));
    }
    startBird(1);

    return finishDecoration();
}

eng::Sprite* TempleOutSide::targetSprite(int target) const {
    return target >= 0 && target < kTargets ? pictures[size_t(target)] : nullptr;
}

void TempleOutSide::applyItem(int n, int k) {
    changeItem(targetSprite(categoryRow(n).target), n, k);
    if (n != kSkyCategory) return;
    // Stored first, because changeBirdClouds takes the set from this field and not from an
    // argument.
    sky = k;
    changeBirdClouds();
}

void TempleOutSide::changeBirdClouds() {
    const int set = setOfSky(sky);
    // Sky 4, for example, loads OSView_Cloud4_1.png and OSView_Cloud4_2.png. Only the textures
    // change, so the clouds drift on from where they are.
    pictures[Cloud1]->setTexture(decor::numbered("OSView_Cloud%d_%d.png", set, 1));
    pictures[Cloud2]->setTexture(decor::numbered("OSView_Cloud%d_%d.png", set, 2));
    pictures[Bird]->setTexture(decor::numbered("OSView_Bird%d_2.png", set));
    // Without this the old flapping would go on putting back frames of the previous set, and two
    // flights would move the bird at once.
    pictures[Bird]->stopAllActions();
    startBird(set);
}

// Flapping and the flight loop together; the first leg starts from wherever the bird is.
void TempleOutSide::startBird(int set) {
    eng::Sprite* bird = pictures[Bird];
    // Frame 2 leads because the bird already shows it, both from kPicture and after
    // changeBirdClouds.
    const std::vector<std::string> flaps = {decor::numbered("OSView_Bird%d_2.png", set),
                                            decor::numbered("OSView_Bird%d_1.png", set)};
    bird->runAction(eng::RepeatForever::create(eng::Animate::create(flaps, kFlapSeconds)));
    bird->runAction(eng::RepeatForever::create(
        eng::Sequence::create({eng::MoveTo::create(kFlightSeconds, {kFlightEndX, kFlightY * sy}),
                               eng::Place::create({kFlightStartX, kFlightY * sy})})));
}
