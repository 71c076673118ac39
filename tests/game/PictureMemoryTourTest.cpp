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

TEST_F(PictureMemoryTourTest, BytesHeldStayUnderTheHeaviestSceneWithItsPreloadAndTheShared) {
    PictureTour tour;
    tour.run(game());

    std::string heaviest;
    const size_t bound = PictureTour::boundBytes(&heaviest);
    ASSERT_GT(bound, 0u);
    EXPECT_LE(tour.peakBytes, bound) << "the heaviest scene: " << heaviest;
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
    for (const char* activity : PictureTour::kActivities)
        EXPECT_NE(std::find(seen.begin(), seen.end(), activity), seen.end()) << activity;
}

}  // namespace
