// The fixture of every behaviour test of the game: a fresh game driven headless from the real
// start-up (or straight into one scene), with strict assets, a temporary store, the recording
// host and the recording audio device. A test that loaded a missing asset fails in TearDown.
//
//     TEST_F(GameTest, PlayLeadsToTheLevelMap) {
//         game().wait(5.7);
//         game().tap(game().sprite("MS_Play.png"));
//     }
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "GameDriver.h"

class GameTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The game, launched at first use (set `options` before that to change seed or launch).
    GameDriver& game();

    DriverOptions options{.seed = 1, .assets = {}, .store = {}, .strictAssets = true};

  private:
    std::unique_ptr<GameDriver> game_;
};

// Expects `node` to be non-null and shown.
::testing::AssertionResult IsShown(const eng::Node* node);
