// The log's history: what `expect log` looks at, and what a game that runs for hours keeps.
#include <gtest/gtest.h>

#include <string>

#include "engine/Log.h"

namespace {

class LogHistory : public ::testing::Test {
  protected:
    void SetUp() override {
        eng::log::setEcho(false);
        eng::log::clearHistory();
    }
    void TearDown() override {
        eng::log::clearHistory();
        eng::log::setEcho(true);
    }
};

TEST_F(LogHistory, KeepsEveryLineOfAShortRunInOrder) {
    eng::log::debug("main", "starting the game headless");
    eng::log::debug("MiniGame", "touch at %d %d", 53, 441);
    ASSERT_EQ(eng::log::history().size(), 2u);
    EXPECT_EQ(eng::log::history()[0], "D/main: starting the game headless");
    EXPECT_TRUE(eng::log::historyContains("touch at 53 441"));
}

// A touch writes a line; hours of play must not pile them all up in memory.
TEST_F(LogHistory, StaysBoundedOverALongRunAndKeepsTheNewestLines) {
    const int lines = int(eng::log::kHistoryLimit) * 3 + 7;
    for (int i = 0; i < lines; ++i) eng::log::debug("ViewScale", "touch at %d 0", i);
    EXPECT_LE(eng::log::history().size(), eng::log::kHistoryLimit);
    EXPECT_GE(eng::log::history().size(), eng::log::kHistoryLimit / 2);
    EXPECT_EQ(eng::log::history().back(),
              "D/ViewScale: touch at " + std::to_string(lines - 1) + " 0");
    EXPECT_FALSE(eng::log::historyContains("touch at 0 0"));
    // The newest half of the limit is always there.
    const int oldestKept = lines - int(eng::log::kHistoryLimit / 2);
    EXPECT_TRUE(eng::log::historyContains("touch at " + std::to_string(oldestKept) + " 0"));
}

}  // namespace
