// Rendering a score: reproducible to the byte, swaras at their pitches, the length it asks for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Dsp.h"
#include "Pack.h"
#include "Render.h"

namespace {

namespace fs = std::filesystem;

const fs::path kData = SOUNDGEN_TESTDATA;
const fs::path kTmp = fs::path(SOUNDGEN_TMP) / "render";

soundgen::Sources tinySources() {
    soundgen::Sources s;
    std::vector<std::string> errors;
    EXPECT_TRUE(soundgen::readSources(kData / "src", s, errors)) << errors.front();
    return s;
}

// EXPECT, not ASSERT: ASSERT leaves by a bare return, which a function returning a Mix cannot do.
// After a failure the test goes on with whatever the mix holds.
soundgen::Mix render(const soundgen::Score& score, const soundgen::RecipeBook& book) {
    soundgen::Mix mix;
    std::string error;
    EXPECT_TRUE(soundgen::renderScore(score, book, SOUNDGEN_SOUNDFONT, mix, error)) << error;
    soundgen::masterMix(score, mix);
    return mix;
}

std::string bytesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Fundamental frequency of x[from, from + 0.1 s) by autocorrelation (with the first lag that
// comes close to the best, so that an octave below is not taken for it).
double pitchAt(const std::vector<float>& x, int rate, double from) {
    const size_t start = static_cast<size_t>(from * rate), n = static_cast<size_t>(0.1 * rate);
    // Lags for 1500 down to 80 Hz: 16 to 300 samples at 24000 Hz. One lag more is summed for the
    // neighbour test below, so x must reach about 0.1125 s past `from`.
    const size_t minLag = rate / 1500, maxLag = rate / 80;
    std::vector<double> r(maxLag + 2, 0.0);
    for (size_t lag = minLag; lag <= maxLag + 1; ++lag)
        for (size_t i = 0; i < n; ++i) r[lag] += x[start + i] * x[start + i + lag];
    double best = 0;
    for (size_t lag = minLag; lag <= maxLag; ++lag) best = std::max(best, r[lag]);
    // Every multiple of the period peaks too. At 659.26 Hz the period is 36.4 samples, and five
    // periods (182.02) fit whole lags better than one, so the best may lie there; 0.9 lets the
    // first peak win.
    for (size_t lag = minLag + 1; lag <= maxLag; ++lag)
        if (r[lag] > 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
            const double a = r[lag - 1], b = r[lag], c = r[lag + 1];
            // Top of the parabola through the three points, as a fraction of a lag. Whole lags are
            // too coarse for the 1 % checks: 24000 / 36 is 666.7 Hz, 1.1 % above Pa.
            const double shift = 0.5 * (a - c) / (a - 2 * b + c);
            return rate / (lag + shift);
        }
    // Silence ends here: its best is 0, and no lag is strictly above that.
    return 0;
}

TEST(Render, TheSameScoreGivesTheSameSamplesAndTheSameFile) {
    const soundgen::Sources src = tinySources();
    ASSERT_EQ(src.scores.size(), 1u);
    const soundgen::Mix a = render(src.scores[0], src.book), b = render(src.scores[0], src.book);
    ASSERT_EQ(a.samples.size(), b.samples.size());
    // Compares bits, so even 0.0 and -0.0 would differ. The sizes are asserted first because a's
    // byte count is read from both.
    EXPECT_EQ(std::memcmp(a.samples.data(), b.samples.data(), a.samples.size() * sizeof(float)), 0);

    fs::create_directories(kTmp);
    std::string error;
    ASSERT_TRUE(soundgen::encodeMp3(SOUNDGEN_LAME, a.samples, a.rate, 48, kTmp / "a.wav",
                                    kTmp / "a.mp3", 7, error))
        << error;
    // Other paths than the first time, so equal bytes also show that no path gets into the MP3.
    ASSERT_TRUE(soundgen::encodeMp3(SOUNDGEN_LAME, b.samples, b.rate, 48, kTmp / "b.wav",
                                    kTmp / "b.mp3", 7, error))
        << error;
    const std::string fa = bytesOf(kTmp / "a.mp3");
    // bytesOf gives an empty string for a file it cannot open, and two of those would be equal.
    EXPECT_GT(fa.size(), 1000u);
    EXPECT_EQ(fa, bytesOf(kTmp / "b.mp3"));

    // Not a vacuous check: one changed note changes the sound.
    soundgen::Score changed = src.scores[0];
    // Edits a copy of the score; 2 semitones above Sa is Re.
    changed.sections[0].lines[0].second[0].pitch = 2;
    const soundgen::Mix c = render(changed, src.book);
    EXPECT_NE(std::memcmp(a.samples.data(), c.samples.data(), a.samples.size() * sizeof(float)), 0);
}

TEST(Render, APieceLastsItsLengthAndBeginsAndEndsInSilence) {
    const soundgen::Sources src = tinySources();
    const soundgen::Score& s = src.scores[0];
    const soundgen::Mix mix = render(s, src.book);
    EXPECT_EQ(mix.samples.size(), static_cast<size_t>(s.length * s.rate));
    EXPECT_NEAR(mix.musicSeconds, s.length - s.tail, 1e-6);
    EXPECT_EQ(mix.samples.front(), 0.0f);
    EXPECT_EQ(mix.samples.back(), 0.0f);
    const soundgen::Levels l = soundgen::measure(mix.samples, mix.rate);
    EXPECT_LE(l.peakDb, s.peak + 0.01);
    EXPECT_GT(l.rmsDb, s.rms - 6);    // it is really there
    ASSERT_EQ(mix.stems.size(), 4u);  // lead, tabla, bells, drone: each made and measured
    for (const soundgen::Stem& st : mix.stems) EXPECT_GT(st.rmsDb, -60) << st.name;
}

TEST(Render, SwarasSoundAtTheirPitchesAndAGlideArrivesAtItsNote) {
    // Sa is A4 (440 Hz): Pa is 659.3 Hz; the glide ends on the upper Sa, 880 Hz, in one note.
    const std::string text = R"(file  p.mp3
sa    A3
scale S P
tempo 60
taal  tin 4
length 10
tail  2
voice lead gm=flute octave=1 velocity=90
section A
  lead: P - - - ~S' - - -
form A
)";
    std::string error;
    auto s = soundgen::parseScore(text, "p.score", error);
    ASSERT_TRUE(s) << error;
    const soundgen::Mix mix = render(*s, soundgen::RecipeBook{});
    // 8 matras at 60 fill the 8 s before the tail, so Pa sounds from 0 to 4 s and the upper Sa
    // from 4 to 8 s. Each is heard twice: Pa must hold until shortly before the glide, and Sa must
    // be reached within a second and stay. 1 % is about 17 cents, far less than a semitone.
    EXPECT_NEAR(pitchAt(mix.samples, mix.rate, 1.5), 659.26, 659.26 * 0.01);
    EXPECT_NEAR(pitchAt(mix.samples, mix.rate, 3.5), 659.26, 659.26 * 0.01);
    EXPECT_NEAR(pitchAt(mix.samples, mix.rate, 5.0), 880.0, 880.0 * 0.01);
    EXPECT_NEAR(pitchAt(mix.samples, mix.rate, 7.5), 880.0, 880.0 * 0.01);
}

}  // namespace
