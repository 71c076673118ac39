// Particle systems from designer plists: every key read and clamped, emission at
// maxParticles / lifespan for the duration (or what the game sets), stop and reset, gravity and
// radius motion, embedded pictures with their caps, and one premultiplied quad per particle.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "engine/Assets.h"
#include "engine/Director.h"
#include "engine/Layer.h"
#include "engine/Log.h"
#include "engine/ParticleSystem.h"
#include "engine/Random.h"
#include "engine/Renderer.h"
#include "engine/Texture.h"
#include "engine/TextureCache.h"

namespace {
namespace fs = std::filesystem;
using eng::ParticleSystem;
using eng::RefPtr;

// A 2 x 2 PNG (red, green / blue, white), gzip-compressed and base64-encoded, as the tools
// embed it, broken over two lines.
constexpr const char* kGzipPng =
    "H4sIAAAAAAACA+sM8HPn5ZLiYmBg4PX0cAkC0kwgzMEGJIu28aoAKSFPF8eQijnJP84f\n"
    "\t+CDP02giwcDgeYLz+8/V23iBsgyern4u65wSmgCqEjNOSwAAAA==";
// The same picture through zlib instead of gzip.
constexpr const char* kZlibPng =
    "eJzrDPBz5+WS4mJgYOD19HAJAtJMIMzBBiSLtvGqACkhTxfHkIo5yT/OH/ggz9NoIsHA4HmC8/vP1dt4gbIMnq5+"
    "LuucEpoANQoSzQ==";
// The PNG file itself, for a texture lying next to the plist.
constexpr unsigned char kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72,
    0xb6, 0x0d, 0x24, 0x00, 0x00, 0x00, 0x12, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
    0xcf, 0xc0, 0xf0, 0x1f, 0x0c, 0x81, 0x34, 0x18, 0x00, 0x00, 0x49, 0xc8, 0x09, 0xf7, 0xf9,
    0xab, 0xb6, 0x0d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
// A 2000 x 1 PNG, gzip + base64: over the 1024 side cap for embedded pictures.
constexpr const char* kWidePng =
    "H4sIAAAAAAACA+sM8HPn5ZLiYmBg4PX0cAliYGC/AGQzcrAByba/prVASsbTxTGkYs7bg4yMQF7DhH/r33GANIBAhr"
    "wjA+OB67sXgziern4u65wSmgB1gxoiVQAAAA==";
// A TIFF header, gzip + base64 (what old exporters embed).
constexpr const char* kTiff = "H4sIAAAAAAACA/P01GLABgCNpLlXGAAAAA==";

// A full export of a particle designer: alphabetical keys, reals and integers mixed, a path in
// textureFileName, the picture embedded.
constexpr const char* kDesignerFire = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>angle</key>
	<real>90</real>
	<key>angleVariance</key>
	<real>10</real>
	<key>blendFuncDestination</key>
	<integer>1</integer>
	<key>blendFuncSource</key>
	<integer>770</integer>
	<key>duration</key>
	<real>-1.00</real>
	<key>emitterType</key>
	<real>0.0</real>
	<key>finishColorAlpha</key>
	<real>0</real>
	<key>finishColorBlue</key>
	<real>0.1</real>
	<key>finishColorGreen</key>
	<real>0.3</real>
	<key>finishColorRed</key>
	<real>1.5</real>
	<key>finishColorVarianceAlpha</key>
	<integer>0</integer>
	<key>finishParticleSize</key>
	<real>-1</real>
	<key>finishParticleSizeVariance</key>
	<real>0</real>
	<key>gravityx</key>
	<real>0</real>
	<key>gravityy</key>
	<real>35.5</real>
	<key>maxParticles</key>
	<real>9000</real>
	<key>maxRadius</key>
	<real>40</real>
	<key>maxRadiusVariance</key>
	<real>2</real>
	<key>minRadius</key>
	<integer>-1</integer>
	<key>particleLifespan</key>
	<real>0.8</real>
	<key>particleLifespanVariance</key>
	<real>0.2</real>
	<key>radialAccelVariance</key>
	<real>0</real>
	<key>radialAcceleration</key>
	<real>-12</real>
	<key>rotatePerSecond</key>
	<integer>45</integer>
	<key>rotatePerSecondVariance</key>
	<integer></integer>
	<key>rotationEnd</key>
	<real>180</real>
	<key>rotationIsDir</key>
	<false/>
	<key>rotationStart</key>
	<real>0</real>
	<key>sourcePositionVariancex</key>
	<integer>7</integer>
	<key>sourcePositionVariancey</key>
	<real>3.5</real>
	<key>sourcePositionx</key>
	<real>160.2</real>
	<key>sourcePositiony</key>
	<real>240.8</real>
	<key>speed</key>
	<integer>60</integer>
	<key>speedVariance</key>
	<real>20</real>
	<key>startColorAlpha</key>
	<real>1</real>
	<key>startColorBlue</key>
	<real>0.2</real>
	<key>startColorGreen</key>
	<real>0.55</real>
	<key>startColorRed</key>
	<real>1</real>
	<key>startColorVarianceAlpha</key>
	<real>0.1</real>
	<key>startParticleSize</key>
	<real>32</real>
	<key>startParticleSizeVariance</key>
	<real>4</real>
	<key>tangentialAccelVariance</key>
	<real>0</real>
	<key>tangentialAcceleration</key>
	<real>5</real>
	<key>textureFileName</key>
	<string>../../Users/artist/Desktop/fire-embedded.png</string>
	<key>textureImageData</key>
	<string>H4sIAAAAAAACA+sM8HPn5ZLiYmBg4PX0cAkC0kwgzMEGJIu28aoAKSFPF8eQijnJP84f
+CDP02giwcDgeYLz+8/V23iBsgyern4u65wSmgCqEjNOSwAAAA==</string>
	<key>yCoordFlipped</key>
	<integer>-1</integer>
</dict>
</plist>
)";

// A plist of the given keys (raw XML values); absent keys read 0 (duration 0 included: one
// frame of emission).
std::string plistOf(const std::map<std::string, std::string>& keys) {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [key, value] : keys) s += "\t<key>" + key + "</key>\n\t" + value + "\n";
    return s + "</dict>\n</plist>\n";
}
std::string real(double v) {
    return "<real>" + std::to_string(v) + "</real>";
}

class ParticleSystemTest : public ::testing::Test {
  protected:
    void SetUp() override {
        eng::random::seed(1234);
        liveBefore_ = eng::Ref::liveObjects();
    }
    // Factories autorelease; with no frame loop running, drain the pool here. Every system made
    // in the test must be gone then.
    void TearDown() override {
        eng::AutoreleasePool::get().drain();
        EXPECT_EQ(eng::Ref::liveObjects(), liveBefore_);
    }
    int64_t liveBefore_ = 0;
    enginetest::TempAssetRoot assets_;
    const fs::path& dir_ = assets_.dir();  // this test's asset root
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    // Writes the plist and makes a system from it, kept alive by the returned pointer.
    RefPtr<ParticleSystem> make(const std::string& name,
                                const std::map<std::string, std::string>& keys) {
        write(name, plistOf(keys));
        return ParticleSystem::create(name);
    }
    // Steps `frames` frames of the headless clock (16667, 16666, ... µs).
    static void run(ParticleSystem& ps, int frames, int64_t& frame) {
        for (int i = 0; i < frames; ++i)
            ps.update(float(eng::toSeconds(eng::fixedFrameLength(++frame, 60))));
    }
};

// One particle every 1/50 s (100 particles, 2 s of life), every variance 0.
std::map<std::string, std::string> steady(double duration) {
    return {{"maxParticles", "<integer>100</integer>"},
            {"particleLifespan", real(2)},
            {"duration", real(duration)},
            {"startColorAlpha", real(1)},
            {"startParticleSize", real(8)},
            {"finishParticleSize", real(-1)}};
}
// The steady file with a pool of `count` particles.
std::map<std::string, std::string> sized(int count) {
    std::map<std::string, std::string> keys = steady(-1);
    keys["maxParticles"] = "<integer>" + std::to_string(count) + "</integer>";
    return keys;
}

TEST_F(ParticleSystemTest, ReadsEveryKeyOfADesignerExportAndClampsIt) {
    write("fire (2).plist", kDesignerFire);
    RefPtr<ParticleSystem> ps = ParticleSystem::create("fire (2).plist");
    ASSERT_TRUE(ps);
    ASSERT_TRUE(ps->isLoaded());
    const ParticleSystem::Config& c = ps->getConfig();
    EXPECT_EQ(ps->getTotalParticles(), 5000);  // 9000 clamped
    EXPECT_EQ(ps->getDuration(), -1);
    EXPECT_EQ(ps->getEmitterMode(), ParticleSystem::EmitterMode::Gravity);
    EXPECT_FLOAT_EQ(ps->getEmissionRate(), 5000 / 0.8f);
    EXPECT_EQ(ps->getBlendFunc(), eng::BlendFunc::additive());
    EXPECT_EQ(c.angle, 90);
    EXPECT_EQ(c.angleVariance, 10);
    EXPECT_FLOAT_EQ(c.lifespan, 0.8f);
    EXPECT_FLOAT_EQ(c.lifespanVariance, 0.2f);
    EXPECT_EQ(c.sourcePositionVariance, (eng::Vec2{7, 3.5f}));
    EXPECT_FLOAT_EQ(c.sourcePosition.x, 160.2f);
    EXPECT_EQ(c.startSize, 32);
    EXPECT_EQ(c.finishSize, -1);
    EXPECT_EQ(c.rotationEnd, 180);
    EXPECT_EQ(c.finishColor.r, 1);  // 1.5 clamped
    EXPECT_FLOAT_EQ(c.finishColor.g, 0.3f);
    EXPECT_FLOAT_EQ(c.startColorVariance.a, 0.1f);
    EXPECT_EQ(c.gravity, (eng::Vec2{0, 35.5f}));
    EXPECT_EQ(c.speed, 60);
    EXPECT_EQ(c.speedVariance, 20);
    EXPECT_EQ(c.radialAcceleration, -12);
    EXPECT_EQ(c.tangentialAcceleration, 5);
    EXPECT_FALSE(c.rotationIsDir);
    EXPECT_EQ(c.maxRadius, 40);
    EXPECT_EQ(c.minRadius, -1);
    EXPECT_EQ(c.rotatePerSecond, 45);
    EXPECT_EQ(c.rotatePerSecondVariance, 0);  // empty <integer>
    EXPECT_EQ(c.yCoordFlipped, -1);
    EXPECT_EQ(c.textureFileName, "fire-embedded.png");  // base name only
    // The file is absent, so the embedded picture is used.
    ASSERT_NE(ps->getTexture(), nullptr);
    EXPECT_EQ(ps->getTexture()->width(), 2);
    EXPECT_EQ(ps->getTexture()->height(), 2);
    EXPECT_TRUE(ps->isActive());
    EXPECT_EQ(ps->getParticleCount(), 0);
    EXPECT_EQ(ps->typeName(), "ParticleSystem");
}

TEST_F(ParticleSystemTest, MissingOrBrokenFilesGiveAnEmptyInactiveSystemLoggedOnce) {
    struct Case {
        const char* file;
        const char* text;  // null: no file
        const char* logged;
    };
    const Case cases[] = {
        {"absent.plist", nullptr, "missing asset: absent.plist"},
        {"dup.plist", "<plist><dict><key>a</key><true/><key>a</key><true/></dict></plist>",
         "broken asset: dup.plist (duplicate key"},
        {"array.plist", "<plist><array/></plist>", "broken asset: array.plist (top-level"},
        {"garbage.plist", "\x89PNG not xml", "broken asset: garbage.plist (not well-formed"},
        {"../escape.plist", nullptr, "broken asset: ../escape.plist"},
    };
    for (const Case& c : cases) {
        if (c.text) write(c.file, c.text);
        eng::log::Capture capture;
        RefPtr<ParticleSystem> first = ParticleSystem::create(c.file);
        RefPtr<ParticleSystem> second = ParticleSystem::create(c.file);
        ASSERT_TRUE(first) << c.file;
        ASSERT_TRUE(second) << c.file;
        EXPECT_EQ(std::count_if(capture.lines().begin(), capture.lines().end(),
                                [&](const std::string& l) { return l.find(c.logged) != l.npos; }),
                  1)
            << c.file;
        EXPECT_FALSE(first->isLoaded()) << c.file;
        first->resetSystem();
        int64_t frame = 0;
        run(*first, 30, frame);
        EXPECT_FALSE(first->isActive()) << c.file;
        EXPECT_EQ(first->getParticleCount(), 0) << c.file;
    }
}

// A scene of twenty candles makes twenty systems from one file in one frame.
TEST_F(ParticleSystemTest, ManySystemsFromOneFileParseItOnceAndAFileWrittenAnewIsReadAnew) {
    write("candle.plist", plistOf(sized(40)));
    const size_t before = ParticleSystem::filesParsed();
    std::vector<RefPtr<ParticleSystem>> flames;
    for (int i = 0; i < 20; ++i) flames.push_back(ParticleSystem::create("candle.plist"));
    EXPECT_EQ(ParticleSystem::filesParsed(), before + 1);
    for (const RefPtr<ParticleSystem>& flame : flames) {
        EXPECT_TRUE(flame->isLoaded());
        EXPECT_EQ(flame->getTotalParticles(), 40);
    }
    // Another text under the same name, then the first text again (known by its text).
    write("candle.plist", plistOf(sized(7)));
    EXPECT_EQ(ParticleSystem::create("candle.plist")->getTotalParticles(), 7);
    write("candle.plist", plistOf(sized(40)));
    EXPECT_EQ(ParticleSystem::create("candle.plist")->getTotalParticles(), 40);
    EXPECT_EQ(ParticleSystem::filesParsed(), before + 2);
}

// A stream of different texts (a fuzzer, a file rewritten again and again) does not grow the
// parsed files without end: past its bound the cache starts afresh, so the first text is parsed
// again, while each text still loads as written.
TEST_F(ParticleSystemTest, ParsedFilesStayBoundedUnderAStreamOfDifferentTexts) {
    // Texts of this test's own (a comment ahead of them), whatever other tests parsed before.
    auto text = [](int count) { return "<!-- stream -->\n" + plistOf(sized(count)); };
    const size_t before = ParticleSystem::filesParsed();
    for (int count = 1; count <= 40; ++count) {
        write("flame.plist", text(count));
        EXPECT_EQ(ParticleSystem::create("flame.plist")->getTotalParticles(), count);
    }
    EXPECT_EQ(ParticleSystem::filesParsed(), before + 40);
    write("flame.plist", text(1));
    EXPECT_EQ(ParticleSystem::create("flame.plist")->getTotalParticles(), 1);
    EXPECT_EQ(ParticleSystem::filesParsed(), before + 41) << "the oldest text was let go";
}

TEST_F(ParticleSystemTest, EmitsMaxParticlesOverLifespanPerSecondUntilThePoolIsFull) {
    RefPtr<ParticleSystem> ps = make("steady.plist", steady(-1));
    ASSERT_EQ(ps->getEmissionRate(), 50);
    int64_t frame = 0;
    struct Step {
        int frames;
        int count;  // 50 per second of elapsed time
    };
    for (Step s : {Step{1, 0}, Step{1, 1}, Step{28, 25}, Step{30, 50}, Step{60, 100}}) {
        run(*ps, s.frames, frame);
        EXPECT_EQ(ps->getParticleCount(), s.count) << "after frame " << frame;
    }
    // 2 s in, the pool is full and stays full: each particle that dies is replaced.
    for (int i = 0; i < 120; ++i) {
        run(*ps, 1, frame);
        EXPECT_GE(ps->getParticleCount(), 98) << "frame " << frame;
        EXPECT_LE(ps->getParticleCount(), 100) << "frame " << frame;
    }
    EXPECT_TRUE(ps->isActive());
}

// A file may ask for far more births than a frame can afford (5,000 particles of 0.01 s: 500,000
// a second). One update makes at most kMaxEmittedPerUpdate particles, spends none on births that
// would die unseen within it, and carries nothing over; a dense file under the bound is untouched.
TEST_F(ParticleSystemTest, EmissionPerUpdateIsBoundedAndSpentOnParticlesThatAreSeen) {
    constexpr int kBound = ParticleSystem::kMaxEmittedPerUpdate;
    struct Case {
        const char* what;
        double lifespan, lifespanVariance;
        int fps;
        int emittedMin, emittedMax;  // per frame, from the second frame on
        int aliveMin, aliveMax;      // after the last frame
    };
    const Case cases[] = {
        // Every particle would die in the frame it is born in: nothing is drawn, as without
        // the bound, and nothing is made.
        {"0.01 s at 60 fps", 0.01, 0, 60, 0, 0, 0, 0},
        // Each particle is drawn in two frames: the bound is spent whole, every frame.
        {"0.01 s at 240 fps", 0.01, 0, 240, kBound, kBound, 2 * kBound, 2 * kBound},
        // Lives of 0.01 to 0.06 s: the 40 % that outlive their first frame take the budget.
        {"0.01 +- 0.05 s at 60 fps", 0.01, 0.05, 60, kBound, kBound, kBound + 1, 3 * kBound},
        // 25,000 a second: 416 or 417 a frame, under the bound, until the pool is full.
        {"5000 in 0.2 s at 60 fps", 0.2, 0, 60, 416, 417, 4990, 5000},
    };
    for (const Case& c : cases) {
        RefPtr<ParticleSystem> ps =
            make("dense.plist", {{"maxParticles", "<integer>5000</integer>"},
                                 {"particleLifespan", real(c.lifespan)},
                                 {"particleLifespanVariance", real(c.lifespanVariance)},
                                 {"duration", real(-1)}});
        const int frames = c.fps / 5;  // 0.2 s
        for (int64_t frame = 1; frame <= frames; ++frame) {
            ps->update(float(eng::toSeconds(eng::fixedFrameLength(frame, c.fps))));
            if (frame == 1 || (c.emittedMax < kBound && ps->getParticleCount() == 5000)) continue;
            ASSERT_GE(ps->getLastEmitted(), c.emittedMin) << c.what << ", frame " << frame;
            ASSERT_LE(ps->getLastEmitted(), c.emittedMax) << c.what << ", frame " << frame;
        }
        EXPECT_GE(ps->getParticleCount(), c.aliveMin) << c.what;
        EXPECT_LE(ps->getParticleCount(), c.aliveMax) << c.what;
        for (const ParticleSystem::Particle& p : ps->getParticles())
            ASSERT_GT(p.life, 0) << c.what << ": only living particles are kept";
    }
}

TEST_F(ParticleSystemTest, TheSameSeedGivesTheSameParticles) {
    std::map<std::string, std::string> keys = steady(-1);
    keys["sourcePositionVariancex"] = real(50);
    keys["speed"] = real(40);
    keys["speedVariance"] = real(30);
    keys["angleVariance"] = real(180);
    keys["particleLifespanVariance"] = real(1);
    std::vector<eng::Vec2> runs[2];
    for (auto& positions : runs) {
        eng::random::seed(99);
        RefPtr<ParticleSystem> ps = make("seeded.plist", keys);
        int64_t frame = 0;
        run(*ps, 90, frame);
        for (const ParticleSystem::Particle& p : ps->getParticles()) positions.push_back(p.pos);
    }
    ASSERT_FALSE(runs[0].empty());
    EXPECT_EQ(runs[0], runs[1]);
}

TEST_F(ParticleSystemTest, DurationEndsEmissionThenTheParticlesDieOut) {
    // 0.5 s of emission at 50/s, 2 s of life.
    RefPtr<ParticleSystem> ps = make("half.plist", steady(0.5));
    int64_t frame = 0;
    run(*ps, 30, frame);  // elapsed exactly 0.5 s: not past the duration yet
    EXPECT_TRUE(ps->isActive());
    EXPECT_EQ(ps->getParticleCount(), 25);
    run(*ps, 1, frame);  // this frame still emits, then elapsed passes 0.5 s
    EXPECT_FALSE(ps->isActive());
    const int emitted = ps->getParticleCount();
    EXPECT_EQ(emitted, 25);
    run(*ps, 60, frame);
    EXPECT_EQ(ps->getParticleCount(), emitted);  // no more emission, nobody dead yet
    run(*ps, 90, frame);                         // 2.5 s: the last one has lived 2 s
    EXPECT_EQ(ps->getParticleCount(), 0);
    EXPECT_FALSE(ps->isActive());
}

TEST_F(ParticleSystemTest, SetDurationOverridesTheFileForTheRunInProgress) {
    struct Case {
        double fileDuration;
        float setTo;
        int framesActive;  // -1: still active after 5 s
    };
    for (Case c : {Case{-1, 0.5f, 30}, Case{0.1, 1.0f, 60}, Case{0.2, -1, -1}, Case{5, 0, 0}}) {
        RefPtr<ParticleSystem> ps = make("override.plist", steady(c.fileDuration));
        ps->setDuration(c.setTo);
        EXPECT_EQ(ps->getDuration(), c.setTo);
        int64_t frame = 0;
        int lastActive = 0;
        while (frame < 300) {
            run(*ps, 1, frame);
            if (ps->isActive()) lastActive = int(frame);
        }
        if (c.framesActive < 0)
            EXPECT_TRUE(ps->isActive()) << "file " << c.fileDuration << ", set " << c.setTo;
        else
            EXPECT_EQ(lastActive, c.framesActive)
                << "file " << c.fileDuration << ", set " << c.setTo;
    }
}

TEST_F(ParticleSystemTest, StopLetsParticlesPlayOutAndResetStartsOverFromElapsedZero) {
    RefPtr<ParticleSystem> ps = make("stop.plist", steady(1));
    int64_t frame = 0;
    run(*ps, 30, frame);
    ASSERT_EQ(ps->getParticleCount(), 25);
    ps->stopSystem();
    EXPECT_FALSE(ps->isActive());
    run(*ps, 30, frame);
    EXPECT_EQ(ps->getParticleCount(), 25);  // no new ones, the old ones still alive

    ps->resetSystem();
    EXPECT_TRUE(ps->isActive());
    EXPECT_EQ(ps->getParticleCount(), 0);
    EXPECT_EQ(ps->getElapsed(), 0);
    run(*ps, 30, frame);
    EXPECT_EQ(ps->getParticleCount(), 25);
    run(*ps, 31, frame);  // the file's 1 s counts again from the reset
    EXPECT_FALSE(ps->isActive());
    EXPECT_EQ(ps->getParticleCount(), 50);

    // The game's pattern: parked and stopped, then moved, reset and given 0.5 s.
    ps->stopSystem();
    ps->setDuration(-1);
    ps->setPosition({300, 200});
    ps->resetSystem();
    ps->setDuration(0.5f);
    run(*ps, 31, frame);
    EXPECT_FALSE(ps->isActive());
    EXPECT_EQ(ps->getParticleCount(), 25);
}

TEST_F(ParticleSystemTest, RadiusModeOrbitsTheEmitterAndMovesTowardMinRadius) {
    struct Case {
        double minRadius;
        float radiusAfterOneSecond;  // starts at 100, 4 s of life
    };
    for (Case c : {Case{-1, 100}, Case{0, 75}, Case{180, 120}}) {
        RefPtr<ParticleSystem> ps = make("orbit.plist", {{"emitterType", "<integer>1</integer>"},
                                                         {"maxParticles", "<integer>240</integer>"},
                                                         {"particleLifespan", real(4)},
                                                         {"duration", real(-1)},
                                                         {"angle", real(30)},
                                                         {"maxRadius", real(100)},
                                                         {"minRadius", real(c.minRadius)},
                                                         {"rotatePerSecond", real(90)},
                                                         {"sourcePositionVariancex", real(40)}});
        ASSERT_EQ(ps->getEmitterMode(), ParticleSystem::EmitterMode::Radius);
        int64_t frame = 0;
        run(*ps, 1, frame);
        ASSERT_EQ(ps->getParticleCount(), 1);  // one per frame at 60 per second
        run(*ps, 59, frame);                   // the first one has lived one second
        const ParticleSystem::Particle& p = ps->getParticles()[0];
        const float theta = (30.0f + 90.0f) * std::numbers::pi_v<float> / 180;
        EXPECT_NEAR(p.radius, c.radiusAfterOneSecond, 1e-3) << c.minRadius;
        EXPECT_NEAR(p.pos.x, -std::cos(theta) * c.radiusAfterOneSecond, 1e-2) << c.minRadius;
        EXPECT_NEAR(p.pos.y, -std::sin(theta) * c.radiusAfterOneSecond, 1e-2) << c.minRadius;
    }
}

TEST_F(ParticleSystemTest, GravityModeAcceleratesEachParticle) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> extra;
        eng::Vec2 after;  // position after one second, approximately
        float tolerance;
    };
    // Velocity grows by a·dt before each move: after n frames x = a·dt²·n(n+1)/2 ≈ a/2·(1+dt).
    const float k = 0.5f * (1 + 1.0f / 60);
    const Case cases[] = {
        {"gravity pulls down", {{"gravityy", real(-100)}}, {0, -100 * k}, 0.05f},
        {"speed along angle 90 goes up",
         {{"speed", real(50)}, {"angle", real(90)}},
         {0, 50},
         0.05f},
        {"speed along angle 180 goes left",
         {{"speed", real(50)}, {"angle", real(180)}},
         {-50, 0},
         0.05f},
        {"no radial push at the emitter itself",
         {{"radialAcceleration", real(100)}, {"tangentialAcceleration", real(100)}},
         {0, 0},
         0},
    };
    for (const Case& c : cases) {
        // 60 per second: one particle each frame; the first stays first while it lives.
        std::map<std::string, std::string> keys = {{"maxParticles", "<integer>240</integer>"},
                                                   {"particleLifespan", real(4)},
                                                   {"duration", real(-1)}};
        keys.insert(c.extra.begin(), c.extra.end());
        RefPtr<ParticleSystem> ps = make("gravity.plist", keys);
        int64_t frame = 0;
        run(*ps, 60, frame);
        ASSERT_EQ(ps->getParticleCount(), 60) << c.what;
        const eng::Vec2 pos = ps->getParticles()[0].pos;
        EXPECT_NEAR(pos.x, c.after.x, std::max(c.tolerance, std::abs(c.after.x) * 0.002f))
            << c.what;
        EXPECT_NEAR(pos.y, c.after.y, std::max(c.tolerance, std::abs(c.after.y) * 0.002f))
            << c.what;
    }

    // Away from the emitter, radial acceleration pushes outward and tangential turns the
    // particle counter-clockwise: it starts at rest somewhere on the x axis.
    RefPtr<ParticleSystem> ps = make("radial.plist", {{"maxParticles", "<integer>240</integer>"},
                                                      {"particleLifespan", real(4)},
                                                      {"duration", real(-1)},
                                                      {"sourcePositionVariancex", real(10)},
                                                      {"radialAcceleration", real(100)},
                                                      {"tangentialAcceleration", real(40)}});
    int64_t frame = 0;
    run(*ps, 1, frame);
    const eng::Vec2 p0 = ps->getParticles()[0].pos;
    ASSERT_GT(std::abs(p0.x), 0.5f);
    run(*ps, 30, frame);
    const eng::Vec2 p1 = ps->getParticles()[0].pos;
    EXPECT_GT(p1.length(), p0.length() + 5);                                         // pushed away
    EXPECT_GT(std::atan2(p0.x * p1.y - p0.y * p1.x, p0.x * p1.x + p0.y * p1.y), 0);  // CCW
}

class QuadRecorder : public eng::Renderer {
  public:
    std::vector<eng::Quad> quads;
    void beginFrame(eng::Size) override {}
    void submit(const eng::Quad& q) override { quads.push_back(q); }
    void fadeOverlay(uint8_t) override {}
    void endFrame() override {}
    void beginTarget(eng::Texture&) override {}
    void endTarget() override {}
    void clearTarget(eng::Texture&, eng::Color4B) override {}
};

TEST_F(ParticleSystemTest, DrawsOneRotatedPremultipliedQuadPerParticleInWindowSpace) {
    RefPtr<ParticleSystem> ps = make(
        "draw.plist", {{"maxParticles", "<integer>3</integer>"},
                       {"particleLifespan", real(3)},
                       {"duration", real(-1)},
                       {"startParticleSize", real(10)},
                       {"finishParticleSize", real(-1)},
                       {"rotationStart", real(90)},
                       {"rotationEnd", real(90)},
                       {"startColorRed", real(1)},
                       {"startColorGreen", real(0.25)},
                       {"startColorAlpha", real(0.5)},
                       {"finishColorRed", real(1)},
                       {"finishColorGreen", real(0.25)},
                       {"finishColorAlpha", real(0.5)},
                       {"blendFuncSource", "<integer>770</integer>"},
                       {"blendFuncDestination", "<integer>1</integer>"},
                       {"textureFileName", "<string>draw-dot.png</string>"},
                       {"textureImageData", std::string("<string>") + kZlibPng + "</string>"}});
    int64_t frame = 0;
    run(*ps, 60, frame);
    ASSERT_EQ(ps->getParticleCount(), 1);
    const eng::Vec2 pos = ps->getParticles()[0].pos;

    QuadRecorder recorder;
    const eng::Affine toWorld{2, 0, 0, 2, 100, 50};  // scale 2, then move by (100, 50)
    ps->draw(recorder, toWorld, 255);
    ASSERT_EQ(recorder.quads.size(), 1u);
    const eng::Quad& q = recorder.quads[0];
    EXPECT_EQ(q.texture, ps->getTexture());
    ASSERT_NE(q.texture, nullptr);
    EXPECT_EQ(q.texture->width(), 2);
    EXPECT_EQ(q.blend, (eng::BlendFunc{eng::blend::kOne, eng::blend::kOne}));  // premultiplied
    EXPECT_EQ(ps->getBlendFunc(), eng::BlendFunc::additive());                 // as in the file
    const eng::Color4B tint{128, 32, 0, 128};  // (1, 0.25, 0) at alpha 0.5, premultiplied
    // Turned 90° clockwise: the bottom-left corner of the picture lies at the top left.
    const eng::Vec2 corners[4] = {{-5, 5}, {-5, -5}, {5, 5}, {5, -5}};
    const eng::Vec2 uvs[4] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
    for (int i = 0; i < 4; ++i) {
        const eng::Vec2 want = toWorld.apply(pos + corners[i]);
        EXPECT_NEAR(q.v[i].pos.x, want.x, 1e-3) << i;
        EXPECT_NEAR(q.v[i].pos.y, want.y, 1e-3) << i;
        EXPECT_EQ(q.v[i].uv, uvs[i]) << i;
        EXPECT_EQ(q.v[i].color, tint) << i;
    }

    // Node opacity scales the premultiplied tint; a hidden-by-opacity system draws nothing.
    recorder.quads.clear();
    ps->draw(recorder, toWorld, 102);  // 40 %
    ASSERT_EQ(recorder.quads.size(), 1u);
    EXPECT_EQ(recorder.quads[0].v[0].color, (eng::Color4B{51, 13, 0, 51}));
    recorder.quads.clear();
    ps->draw(recorder, toWorld, 0);
    EXPECT_TRUE(recorder.quads.empty());
}

TEST_F(ParticleSystemTest, YCoordFlippedTurnsThePictureUpsideDown) {
    RefPtr<ParticleSystem> ps = make("flip.plist", {{"maxParticles", "<integer>60</integer>"},
                                                    {"particleLifespan", real(1)},
                                                    {"duration", real(-1)},
                                                    {"startParticleSize", real(4)},
                                                    {"startColorAlpha", real(1)},
                                                    {"yCoordFlipped", "<integer>-1</integer>"}});
    int64_t frame = 0;
    run(*ps, 1, frame);
    QuadRecorder recorder;
    ps->draw(recorder, {}, 255);
    ASSERT_EQ(recorder.quads.size(), 1u);
    EXPECT_EQ(recorder.quads[0].texture, nullptr);            // no texture named: plain squares
    EXPECT_EQ(recorder.quads[0].v[0].uv, (eng::Vec2{0, 0}));  // bottom-left shows the top row
    EXPECT_EQ(recorder.quads[0].v[2].uv, (eng::Vec2{0, 1}));
}

TEST_F(ParticleSystemTest, UsesTheTextureFileWhenPresentAndTheEmbeddedPictureOtherwise) {
    {
        std::ofstream png(dir_ / "beside.png", std::ios::binary);
        png.write(reinterpret_cast<const char*>(kPng), sizeof kPng);
    }
    const std::string data = std::string("<string>") + kGzipPng + "</string>";
    RefPtr<ParticleSystem> beside =
        make("beside.plist", {{"textureFileName", "<string>art/beside.png</string>"},
                              {"textureImageData", "<string>not base64 at all!</string>"}});
    EXPECT_EQ(beside->getTexture(), eng::TextureCache::get().load("beside.png"));
    EXPECT_EQ(beside->getTexture()->width(), 2);

    RefPtr<ParticleSystem> embedded = make(
        "embedded.plist",
        {{"textureFileName", "<string>absent-embedded.png</string>"}, {"textureImageData", data}});
    ASSERT_NE(embedded->getTexture(), nullptr);
    const std::vector<uint8_t>& px = embedded->getTexture()->pixels();
    ASSERT_EQ(px.size(), 16u);
    EXPECT_EQ((std::vector<uint8_t>(px.begin(), px.begin() + 8)),
              (std::vector<uint8_t>{255, 0, 0, 255, 0, 255, 0, 255}));  // top row: red, green
    // Twenty flames from one file share one decoded picture.
    RefPtr<ParticleSystem> again = ParticleSystem::create("embedded.plist");
    EXPECT_EQ(again->getTexture(), embedded->getTexture());

    // As a <data> value, through zlib.
    RefPtr<ParticleSystem> asData =
        make("data.plist", {{"textureImageData", std::string("<data>") + kZlibPng + "</data>"}});
    ASSERT_NE(asData->getTexture(), nullptr);
    EXPECT_EQ(asData->getTexture()->height(), 2);

    // A named picture that is neither beside the plist nor embedded: logged, nothing drawn.
    eng::log::Capture capture;
    RefPtr<ParticleSystem> missing =
        make("nopic.plist", {{"textureFileName", "<string>nowhere-pic.png</string>"},
                             {"maxParticles", "<integer>2</integer>"},
                             {"particleLifespan", real(1)},
                             {"duration", real(-1)},
                             {"startParticleSize", real(4)},
                             {"startColorAlpha", real(1)}});
    EXPECT_TRUE(capture.contains("missing asset: nowhere-pic.png"));
    int64_t frame = 0;
    run(*missing, 60, frame);
    EXPECT_GT(missing->getParticleCount(), 0);  // the simulation runs on
    QuadRecorder recorder;
    missing->draw(recorder, {}, 255);
    EXPECT_TRUE(recorder.quads.empty());
}

std::string base64(const std::vector<unsigned char>& bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t n = uint32_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= uint32_t(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= bytes[i + 2];
        out += digits[n >> 18];
        out += digits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return out;
}

// An embedded picture is the picture cache's like a file's: counted while it is held, its CPU
// copy decoded again from the file's text once a GPU backend has let it go, and released with
// the last system showing it.
TEST_F(ParticleSystemTest, AnEmbeddedPictureIsCountedRemadeFromItsTextAndReleasedWhenUnused) {
    eng::TextureCache& cache = eng::TextureCache::get();
    const std::string data = std::string("<string>") + kGzipPng + "</string>";
    RefPtr<ParticleSystem> flame = make(
        "counted.plist",
        {{"textureFileName", "<string>counted-embedded.png</string>"}, {"textureImageData", data}});
    // The cache finds it by its text (blanks left out).
    std::string text;
    for (char c : std::string(kGzipPng))
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') text += c;
    eng::Texture* picture = cache.findMade(text);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(flame->getTexture(), picture);
    const auto heldFor = [&cache](const std::string& name) {
        size_t bytes = 0;
        for (const auto& [n, b] : cache.heldBytesByPicture())
            if (n == name) bytes += b.total();
        return bytes;
    };
    EXPECT_EQ(picture->uses(), 1) << "held by the system showing it";
    EXPECT_EQ(heldFor("counted-embedded.png"), 16u);
    const std::vector<uint8_t> pixels = picture->pixels();

    picture->releasePixelsAfterUpload();
    EXPECT_TRUE(picture->pixelsReleased());
    EXPECT_EQ(heldFor("counted-embedded.png"), 0u) << "no GPU here: nothing held";
    EXPECT_EQ(picture->pixels(), pixels) << "decoded again from the text";

    const size_t made = cache.madeCount();
    cache.releaseUnused(eng::TextureCache::Release::sceneChange, nullptr);
    EXPECT_EQ(cache.madeCount(), made) << "still shown";
    flame = nullptr;
    eng::AutoreleasePool::get().drain();
    cache.releaseUnused(eng::TextureCache::Release::allUnused, nullptr);
    EXPECT_EQ(cache.madeCount(), made - 1) << "released with the last system showing it";
    EXPECT_EQ(heldFor("counted-embedded.png"), 0u);
}

TEST_F(ParticleSystemTest, RefusesEmbeddedPicturesPastTheCapsAndKeepsRunning) {
    // 5 MiB of zeros deflate to a few kilobytes: inflating must stop past 4 MiB.
    std::vector<unsigned char> zeros(5u << 20, 0), bomb(compressBound(zeros.size()));
    uLongf bombSize = bomb.size();
    ASSERT_EQ(compress(bomb.data(), &bombSize, zeros.data(), zeros.size()), Z_OK);
    bomb.resize(bombSize);
    std::vector<unsigned char> rawPng(std::begin(kPng), std::end(kPng));

    struct Case {
        const char* file;
        std::string data;
        const char* why;  // part of the logged reason; null: accepted
    };
    const Case cases[] = {
        {"bomb.plist", base64(bomb), "inflates past 4 MiB"},
        {"wide.plist", kWidePng, "1024"},
        {"tiff.plist", kTiff, "TIFF"},
        {"notb64.plist", "H4sI$$$$", "not base64"},
        {"plain.plist", base64({'h', 'e', 'l', 'l', 'o'}), "neither gzip nor zlib"},
        {"cut.plist", std::string(kGzipPng).substr(0, 60), "does not inflate"},
        {"long.plist", std::string((2u << 20) + 4, 'A'), "larger than 2 MiB"},
        {"rawpng.plist", base64(rawPng), nullptr},  // stored uncompressed
    };
    for (const Case& c : cases) {
        eng::log::Capture capture;
        RefPtr<ParticleSystem> ps =
            make(c.file, {{"textureImageData", "<string>" + c.data + "</string>"},
                          {"maxParticles", "<integer>4</integer>"},
                          {"particleLifespan", real(1)},
                          {"duration", real(-1)}});
        ASSERT_TRUE(ps->isLoaded()) << c.file;
        if (!c.why) {
            ASSERT_NE(ps->getTexture(), nullptr);
            EXPECT_EQ(ps->getTexture()->width(), 2) << c.file;
            continue;
        }
        bool logged = false;
        for (const std::string& line : capture.lines())
            logged |= line.find(std::string("broken asset: ") + c.file) != line.npos &&
                      line.find(c.why) != line.npos;
        EXPECT_TRUE(logged) << c.file << ": "
                            << (capture.lines().empty() ? "" : capture.lines()[0]);
        ASSERT_NE(ps->getTexture(), nullptr) << c.file;
        EXPECT_TRUE(ps->getTexture()->empty()) << c.file;
        int64_t frame = 0;
        run(*ps, 30, frame);
        EXPECT_GT(ps->getParticleCount(), 0) << c.file;
    }
}

TEST_F(ParticleSystemTest, RunsFromTheFrameLoopOnceInTheRunningScene) {
    eng::Director& director = eng::Director::get();
    director.reset();
    write("loop.plist", plistOf(steady(-1)));
    eng::Scene* scene = eng::Scene::create();
    director.runWithScene(scene);
    int64_t frame = 0;
    const auto step = [&](int n) {
        for (int i = 0; i < n; ++i) director.mainLoop(eng::fixedFrameLength(++frame, 60));
    };
    step(1);
    RefPtr<ParticleSystem> outside = ParticleSystem::create("loop.plist");
    step(10);
    EXPECT_EQ(outside->getParticleCount(), 0);  // not in the running scene: nothing runs
    ParticleSystem* ps = ParticleSystem::create("loop.plist");  // owned by the scene
    ps->setPosition({512, 384});
    scene->addChild(ps);
    step(30);
    EXPECT_EQ(ps->getParticleCount(), 25);  // 0.5 s at 50 per second
    // Cancelling the scene's own callbacks does not touch the system's.
    scene->unscheduleAllCallbacks();
    step(30);
    EXPECT_EQ(ps->getParticleCount(), 50);
    director.reset();
}

}  // namespace
