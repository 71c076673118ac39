// Picture memory over a tour of every screen and all ten levels, twice: after every frame the
// bytes the picture budget counts stay within it, and the budget holds the heaviest scene's own
// pictures plus what it has decoded ahead plus the shared ones (counted from the art pack's lists
// and the pictures' headers, not from time), so that the map comes back from any level, and a
// level just left comes back from the map, without decoding a picture; what the budget does not
// count is no more in the second round than in the first (nothing piles up).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "GameApplication.h"
#include "GameTest.h"
#include "LevelRoutes.h"
#include "PictureTour.h"

namespace {

class PictureMemoryTourTest : public GameTest {};

TEST_F(PictureMemoryTourTest, BytesStayWithinABudgetThatHoldsTheHeaviestSceneAndTheMapComesBack) {
    GameDriver& driver = game();
    ASSERT_EQ(eng::TextureCache::get().budget(), kPictureBudget) << "the game's own budget";
    PictureTour tour;
    tour.run(driver);

    std::string heaviest;
    const size_t bound = PictureTour::boundBytes(&heaviest);
    ASSERT_GT(bound, 0u);
    EXPECT_GE(kPictureBudget, bound) << "the heaviest scene with its preload and the shared ("
                                     << heaviest << ") must fit in the budget";
    EXPECT_LE(tour.peakBudgetedBytes, kPictureBudget);
    ASSERT_EQ(tour.rows.size() % 2, 1u);
    const size_t perRound = tour.rows.size() / 2;
    for (size_t i = 1; i <= perRound; ++i) {
        const PictureTour::Row& first = tour.rows[i];
        const PictureTour::Row& second = tour.rows[i + perRound];
        EXPECT_EQ(first.scene, second.scene);
        // What the budget does not count (labels' glyphs, render targets) is no more the second
        // time a screen is shown.
        EXPECT_LE(second.outsidePeakBytes, first.outsidePeakBytes) << second.scene;
        if (second.scene == "LevelScreen") {
            EXPECT_EQ(second.decodes, 0u)
                << "the map, back from " << tour.rows[i + perRound - 1].scene;
        }
    }
    std::vector<std::string> seen;
    for (const PictureTour::Row& row : tour.rows) seen.push_back(row.scene);
    for (const char* activity : PictureTour::kActivities)
        EXPECT_NE(std::find(seen.begin(), seen.end(), activity), seen.end()) << activity;
}

TEST_F(PictureMemoryTourTest, ALevelJustLeftComesBackFromTheMapWithoutADecode) {
    game().wait(6.0);  // the splash, then the main menu
    eng::TextureCache& cache = eng::TextureCache::get();
    const auto openLevel = [&](int level) {
        game().show(routes::levelMapScene());
        game().wait(PictureTour::kMapSeconds);
        routes::preloadActivity(level);
        game().wait(PictureTour::kPreloadSeconds);
        game().startLevel(level);
        game().wait(1.0);
        cache.finishPictures();
        cache.finishPreloads();
    };
    for (int level = 1; level <= 10; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        openLevel(level);
        const uint64_t decodes = cache.decodes();
        openLevel(level);
        EXPECT_EQ(cache.decodes(), decodes);
    }
}

}  // namespace
