// Picture memory over a tour of every screen and all ten levels, twice: after every frame the
// bytes held stay under the heaviest scene's own pictures plus what it has decoded ahead plus
// the shared ones (counted from the art pack's lists and the pictures' headers, not from time),
// and the second round's most is no more than the first's (nothing piles up).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "GameTest.h"
#include "PictureTour.h"

namespace {

class PictureMemoryTourTest : public GameTest {};

// The lists each scene asks for ahead, besides its own "<class>.preload".
struct Ahead {
    const char* scene;
    std::vector<std::string> lists;
};

TEST_F(PictureMemoryTourTest, BytesHeldStayUnderTheHeaviestSceneWithItsPreloadAndTheShared) {
    PictureTour tour;
    tour.run(game());

    const std::vector<std::string> navigation = {"MainScreen.preload",    "LevelScreen.preload",
                                                 "setting_penal.preload", "ExitPopoupView.preload",
                                                 "Particle.preload",      "shared.preload"};
    const std::vector<std::string> activities = {
        "TempleInside", "ArtiView",   "TempleOutSide", "Dressup",   "CleaningView",
        "LadduView",    "MantraView", "BhajanView",    "ThaliView", "MiniGame"};
    size_t heaviest = 0;
    std::string heaviestName;
    const auto weigh = [&](const std::string& scene, std::vector<std::string> lists) {
        std::vector<std::string> names;
        PictureTour::listNames(scene + ".preload", names);
        for (const std::string& list : lists) PictureTour::listNames(list, names);
        const size_t bytes = PictureTour::namesBytes(names);
        if (bytes > heaviest) {
            heaviest = bytes;
            heaviestName = scene;
        }
    };
    weigh("StartScreen", navigation);  // the splash decodes the navigation screens ahead
    weigh("MainScreen", {});
    for (const std::string& activity : activities) {
        weigh("LevelScreen", {activity + ".preload"});  // a level chosen on the map
        weigh(activity, {});
    }
    const size_t shared = PictureTour::listBytes("shared.preload");
    ASSERT_GT(heaviest, 0u);
    const size_t bound = heaviest + shared;

    EXPECT_LE(tour.peakBytes, bound)
        << "heaviest: " << heaviestName << " " << heaviest << " bytes, shared " << shared;
    ASSERT_EQ(tour.rows.size() % 2, 1u);
    const size_t perRound = tour.rows.size() / 2;
    size_t firstPeak = 0, secondPeak = 0;
    for (size_t i = 1; i <= perRound; ++i) {
        const PictureTour::Row& first = tour.rows[i];
        const PictureTour::Row& second = tour.rows[i + perRound];
        EXPECT_EQ(first.scene, second.scene);
        EXPECT_LE(first.peakBytes, bound) << first.scene;
        firstPeak = std::max(firstPeak, first.peakBytes);
        secondPeak = std::max(secondPeak, second.peakBytes);
    }
    EXPECT_LE(secondPeak, firstPeak) << "the second round holds no more than the first";
    std::vector<std::string> seen;
    for (const PictureTour::Row& row : tour.rows) seen.push_back(row.scene);
    for (const std::string& activity : activities)
        EXPECT_NE(std::find(seen.begin(), seen.end(), activity), seen.end()) << activity;
}

}  // namespace
