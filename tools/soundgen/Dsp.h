// Small signal tools shared by the effect synthesiser, the drone and the mastering of a mix:
// a seeded random source, filters, envelopes, level measurements and 16-bit WAV files.
// Everything here is deterministic: the same input and seed give the same samples on every run.
//
//   soundgen::Random noise(seed);
//   soundgen::Biquad band = soundgen::Biquad::lowpass(4000, 22050);
//   float s = band.step(static_cast<float>(noise.uniform() * 2 - 1));
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace soundgen {

constexpr double kPi = 3.14159265358979323846;

// 64-bit FNV-1a, for cache keys and seeds (not for security).
uint64_t hash64(std::string_view data, uint64_t seed = 1469598103934665603ull);

// splitmix64: a small random source whose sequence depends only on its seed.
class Random {
  public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next();
    double uniform();  // in [0, 1)
    double between(double lo, double hi) { return lo + (hi - lo) * uniform(); }

  private:
    uint64_t state_;
};

// A second-order filter (RBJ cookbook forms).
class Biquad {
  public:
    static Biquad lowpass(double hz, int rate, double q = 0.7071);
    static Biquad highpass(double hz, int rate, double q = 0.7071);
    float step(float x);

  private:
    double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

// Amplitude of an exponential decay that falls by 60 dB in `t60` seconds, at time `t`.
double decayAt(double t, double t60);

// Raised-cosine fades of `inSeconds` at the start and `outSeconds` at the end (first and last
// sample become exactly zero).
void fadeEnds(std::vector<float>& samples, int rate, double inSeconds, double outSeconds);

// Removes DC and rumble below ~20 Hz.
void removeDc(std::vector<float>& samples, int rate);

// Smooth peak limiter with a short look-ahead: no sample ends above `ceiling` (linear).
void limitPeaks(std::vector<float>& samples, int rate, double ceiling);

double toDb(double linear);  // -inf for 0
double fromDb(double db);

struct Levels {
    double seconds = 0;
    double peakDb = -200;     // highest absolute sample
    double rmsDb = -200;      // over the whole sound
    double loudestDb = -200;  // RMS of the loudest 50 ms window
    double first = 0, last = 0;
};
Levels measure(const std::vector<float>& samples, int rate);
// RMS of the loudest second (windows of 1 s, 0.1 s apart): how loud a part sounds where it
// plays, whether it plays all the time (a drone) or now and then (a bell).
double loudness(const std::vector<float>& samples, int rate);

// 16-bit conversion with triangular dither drawn from `seed`.
std::vector<int16_t> toPcm16(const std::vector<float>& samples, uint64_t seed);

// A mono 16-bit PCM WAV file's bytes.
std::string wavBytes(const std::vector<int16_t>& pcm, int rate);
// Reads a 16-bit PCM WAV (mono, or the first channel of more) into [-1, 1] floats.
bool readWav(const std::filesystem::path& path, std::vector<float>& samples, int& rate,
             std::string& error, int* channels = nullptr);

}  // namespace soundgen
