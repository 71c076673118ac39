// Drives the whole game headless the way a device would: the load hook's application object,
// the launch, frames of 1/60 s, touches and keys in design coordinates, the host's key writes;
// and looks at what a child would see: the running scene, sprites found by the picture they
// show, whether they are shown, where they stand. The scenario runner and the tests share it.
//
//     GameDriver game({.seed = 7});
//     game.wait(5.7);
//     game.tap(game.sprite("MS_Play.png"));
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "GameApplication.h"
#include "HostBridge.h"
#include "SceneQuery.h"
#include "engine/Context.h"
#include "engine/Director.h"
#include "engine/Sprite.h"
#include "headless/HeadlessAudio.h"
#include "headless/HeadlessPlatform.h"

struct DriverOptions {
    std::optional<uint64_t> seed;  // none: seeded from the clock
    std::filesystem::path assets;  // empty: the built-in asset folder
    std::filesystem::path store;   // empty: a fresh temporary store, removed afterwards
    bool strictAssets = false;     // remember every missing or broken asset
    bool launch = true;            // run the real start-up at once
};

class GameDriver {
  public:
    explicit GameDriver(DriverOptions options = {});
    ~GameDriver();
    GameDriver(const GameDriver&) = delete;
    GameDriver& operator=(const GameDriver&) = delete;

    // --- Time -----------------------------------------------------------------------------
    void frames(int n);
    // S seconds in frames of 1/60 s, rounded to the nearest whole frame.
    void wait(double seconds);
    static int framesFor(double seconds);

    // --- Input (each dispatches its event, then one frame passes; nothing once ended) --------
    void down(eng::Vec2 p);
    void move(eng::Vec2 p);
    void up(eng::Vec2 p);
    void cancel(eng::Vec2 p);
    void tap(eng::Vec2 p);
    // Taps the centre of the node's bounding box in window space.
    void tap(const eng::Node* node);
    // Down at `from`, `moves` moves evenly to `to`, up at `to`.
    void drag(eng::Vec2 from, eng::Vec2 to, int moves = 10);
    void back();
    // The app's own background / foreground hooks; no frame passes.
    void background();
    void foreground();
    // The host writing a key (and the reward: true under "AllowApplovin").
    void hostWrites(std::string_view key, bool value);
    void hostWrites(std::string_view key, float value);
    void hostGrantsReward();

    // --- Jumping straight to a scene (tests) --------------------------------------------------
    // Runs `scene` in place of the running one (no fade) and lets one frame pass.
    void show(eng::Scene* scene);
    // Shows the level's activity with whichLevel set (or the level map for routes::kLevelMap),
    // as a start with --level does; false when the level routes nowhere.
    bool startLevel(int level);

    // --- Looking ------------------------------------------------------------------------------
    bool ended() const;
    // The look-ups of the running scene (see SceneQuery.h), here for the tests' convenience.
    static eng::Scene* scene() { return scenequery::scene(); }
    static eng::Node* sceneLayer() { return scenequery::sceneLayer(); }
    static std::string sceneName() { return scenequery::sceneName(); }
    template <typename T>
    static T* layer() {
        return scenequery::layer<T>();
    }
    static eng::Sprite* sprite(std::string_view picture, int k = 1) {
        return scenequery::sprite(picture, k);
    }
    static int count(std::string_view picture) { return scenequery::count(picture); }
    static bool shown(const eng::Node* node) { return scenequery::shown(node); }
    static eng::Vec2 center(const eng::Node* node) { return scenequery::center(node); }
    std::string dump() const;
    bool inputOn() const;

    RecordingHost& host() { return host_; }
    eng::HeadlessAudio& audio() { return platform_.audio(); }
    eng::headless::Platform& platform() { return platform_; }
    const std::filesystem::path& storePath() const { return storePath_; }
    // Names reported missing or broken (strict mode only).
    std::vector<std::string> assetProblems() const;

  private:
    void input(eng::TouchPhase phase, eng::Vec2 p);

    // First of all, before the platform below is made in it: a clean engine.
    struct CleanEngine {
        CleanEngine() { eng::Context::restart(); }
    } clean_;
    // The window the game pretends to run in: the design size, so window and design points agree.
    static constexpr eng::Size kWindow = kDesignSize;
    eng::headless::Platform platform_{kWindow};
    GameApplication* app_ = nullptr;
    RecordingHost host_;
    std::filesystem::path tempDir_;
    std::filesystem::path storePath_;
};
