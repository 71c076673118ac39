/*
 * Creates the game on the first game() call, so options changed by SetUp or early in a test still
 * reach the driver.
 */
#include "GameTest.h"

#include <cstdlib>

#include "engine/Log.h"

void GameTest::SetUp() {
    eng::log::setEcho(std::getenv("VEL_TEST_LOG") != nullptr);
    if (const char* assets = std::getenv("VEL_ASSETS")) options.assets = assets;
}

void GameTest::TearDown() {
    if (!game_) return;
    // Held in a local by value, so the names outlive the driver destroyed next.
    auto problems = game_->assetProblems();
    game_.reset();
    for (const auto& name : problems) ADD_FAILURE() << "missing or broken asset: " << name;
}

GameDriver& GameTest::game() {
    if (!game_) game_ = std::make_unique<GameDriver>(options);
    return *game_;
}

::testing::AssertionResult IsShown(const eng::Node* node) {
    if (!node) return ::testing::AssertionFailure() << "no such node";
    if (!GameDriver::shown(node)) return ::testing::AssertionFailure() << "not shown";
    return ::testing::AssertionSuccess();
}
