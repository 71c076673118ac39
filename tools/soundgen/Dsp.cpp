/*
 * Turns float sample buffers into finished 16-bit audio and reads such audio back. Hashing and the
 * seeded generator supply repeatable noise and dither. A filter carries its history from one step
 * to the next, so each instance serves one continuous signal. Fades, DC removal and limiting
 * rewrite the buffer in place, while the level functions only read it. toPcm16 and wavBytes lead
 * from floats to WAV bytes, and readWav leads back.
 */
#include "Dsp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>

namespace soundgen {

// The hash runs on from the seed, so passing one call's result as the next call's seed equals
// hashing both texts joined.
uint64_t hash64(std::string_view data, uint64_t seed) {
    uint64_t h = seed;
    for (unsigned char c : data) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

uint64_t Random::next() {
    // The step is odd, so the state visits all 2^64 values before it repeats; the lines below only
    // scramble the output and never feed back into it.
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

double Random::uniform() {
    // Keeps the top 53 bits, the precision of a double, so the largest result is 1 - 2^-53 and
    // never rounds up to 1.
    return static_cast<double>(next() >> 11) * 0x1.0p-53;
}

Biquad Biquad::lowpass(double hz, int rate, double q) {
    Biquad f;
    // The cutoff is held under half the sample rate, at most 10804.5 Hz for a rate of 22050,
    // because the formula stops being stable beyond that point.
    const double w = 2 * kPi * std::min(hz, 0.49 * rate) / rate, alpha = std::sin(w) / (2 * q);
    const double c = std::cos(w), a0 = 1 + alpha;
    f.b0_ = (1 - c) / 2 / a0, f.b1_ = (1 - c) / a0, f.b2_ = (1 - c) / 2 / a0;
    f.a1_ = -2 * c / a0, f.a2_ = (1 - alpha) / a0;
    return f;
}

Biquad Biquad::highpass(double hz, int rate, double q) {
    Biquad f;
    const double w = 2 * kPi * std::min(hz, 0.49 * rate) / rate, alpha = std::sin(w) / (2 * q);
    const double c = std::cos(w), a0 = 1 + alpha;
    // The three b terms add up to zero, so a constant input settles at silence.
    f.b0_ = (1 + c) / 2 / a0, f.b1_ = -(1 + c) / a0, f.b2_ = (1 + c) / 2 / a0;
    f.a1_ = -2 * c / a0, f.a2_ = (1 - alpha) / a0;
    return f;
}

float Biquad::step(float x) {
    const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
    // The older values must move first: x2_ takes x1_ before x1_ is overwritten, and likewise for
    // y.
    x2_ = x1_, x1_ = x, y2_ = y1_, y1_ = y;
    return static_cast<float>(y);
}

double decayAt(double t, double t60) {
    // 6.907755 is ln(1000), and 60 dB is a factor of 1000, so t = t60 gives 0.001 and half of t60
    // gives about 0.032.
    return t <= 0 ? 1.0 : std::exp(-6.907755 * t / t60);
}

void fadeEnds(std::vector<float>& samples, int rate, double inSeconds, double outSeconds) {
    const size_t n = samples.size();
    // Fades are cut to the sound's length; in a very short sound they overlap and their gains
    // multiply. A fade of zero samples skips its loop, so nothing divides by zero.
    const size_t in = std::min(n, static_cast<size_t>(inSeconds * rate));
    const size_t out = std::min(n, static_cast<size_t>(outSeconds * rate));
    for (size_t i = 0; i < in; ++i)
        samples[i] *= static_cast<float>(0.5 - 0.5 * std::cos(kPi * i / in));
    for (size_t i = 0; i < out; ++i)
        samples[n - 1 - i] *= static_cast<float>(0.5 - 0.5 * std::cos(kPi * i / out));
}

void removeDc(std::vector<float>& samples, int rate) {
    Biquad hp = Biquad::highpass(20, rate);
    for (float& s : samples) s = hp.step(s);
}

void limitPeaks(std::vector<float>& samples, int rate, double ceiling) {
    // The gain each sample needs; its minimum over a look-ahead window, so that the gain is down
    // before a peak arrives; a slow release; then a box average over the window, which keeps the
    // gain at every peak at or below what that peak needs while leaving no step in the gain.
    const size_t n = samples.size();
    const size_t ahead = std::max<size_t>(1, static_cast<size_t>(0.005 * rate));
    std::vector<double> need(n);
    for (size_t i = 0; i < n; ++i) {
        const double a = std::fabs(samples[i]);
        // With a ceiling of 0.9, a sample of 1.2 needs a gain of 0.75; anything under the ceiling
        // needs 1.
        need[i] = a > ceiling ? ceiling / a : 1.0;
    }
    std::vector<double> held(n);
    std::deque<size_t> q;  // indices of increasing need over [i, i + ahead]
    for (size_t j = 0, i = 0; i < n; ++i) {
        // j only moves forward and each index enters the queue once, so the whole pass takes
        // linear time whatever the window length.
        for (; j < n && j <= i + ahead; ++j) {
            while (!q.empty() && need[q.back()] >= need[j]) q.pop_back();
            q.push_back(j);
        }
        while (q.front() < i) q.pop_front();
        held[i] = need[q.front()];
    }
    const double release = std::exp(-1.0 / (0.150 * rate));
    double r = 1.0, sum = 0;
    std::vector<double> slow(n);
    for (size_t i = 0; i < n; ++i) {
        // The gain drops at once to what is held but climbs back gradually, closing all but 1/e of
        // the gap in 150 ms.
        r = held[i] < r ? held[i] : held[i] + (r - held[i]) * release;
        slow[i] = r;
        sum += r;
        // The sum covers the last `ahead` gains, 110 of them at 22050 Hz; near the start, where
        // fewer exist, the divisor below is i + 1.
        if (i >= ahead) sum -= slow[i - ahead];
        const double g = sum / static_cast<double>(std::min(i + 1, ahead));
        samples[i] = static_cast<float>(std::clamp(samples[i] * g, -ceiling, ceiling));
    }
}

double toDb(double linear) {
    // Zero maps to a floor of -200 so that printed levels stay finite.
    return linear > 0 ? 20 * std::log10(linear) : -200;
}
double fromDb(double db) {
    return std::pow(10.0, db / 20);
}

Levels measure(const std::vector<float>& samples, int rate) {
    Levels l;
    if (samples.empty()) return l;
    l.seconds = static_cast<double>(samples.size()) / rate;
    double peak = 0, sum = 0;
    for (float s : samples) peak = std::max(peak, static_cast<double>(std::fabs(s))), sum += s * s;
    l.peakDb = toDb(peak);
    l.rmsDb = toDb(std::sqrt(sum / samples.size()));
    const size_t w = std::max<size_t>(1, static_cast<size_t>(0.05 * rate));
    double window = 0, loudest = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        window += samples[i] * samples[i];
        if (i >= w) window -= samples[i - w] * samples[i - w];
        // Only full windows count, except that a sound shorter than 50 ms is measured as a single
        // window.
        if (i + 1 >= std::min(w, samples.size())) loudest = std::max(loudest, window);
    }
    l.loudestDb = toDb(std::sqrt(std::max(0.0, loudest) / std::min(w, samples.size())));
    l.first = samples.front();
    l.last = samples.back();
    return l;
}

double loudness(const std::vector<float>& samples, int rate) {
    const size_t w = std::min(samples.size(), static_cast<size_t>(rate));
    const size_t hop = std::max<size_t>(1, static_cast<size_t>(rate / 10));
    if (w == 0) return 0;
    // Running totals of energy make each window one subtraction. Two seconds at 22050 Hz give 11
    // windows, starting 2205 samples apart; a sound under one second is a single window.
    std::vector<double> prefix(samples.size() + 1, 0.0);
    for (size_t i = 0; i < samples.size(); ++i)
        prefix[i + 1] = prefix[i] + static_cast<double>(samples[i]) * samples[i];
    double loudest = 0;
    for (size_t at = 0; at + w <= samples.size(); at += hop)
        loudest = std::max(loudest, prefix[at + w] - prefix[at]);
    return std::sqrt(loudest / w);
}

std::vector<int16_t> toPcm16(const std::vector<float>& samples, uint64_t seed) {
    Random dither(seed);
    std::vector<int16_t> pcm(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        const double d = dither.uniform() - dither.uniform();  // triangular, +-1 step
        const double v = std::round(samples[i] * 32767.0 + d);
        // Clamping has to follow the dither: a full-scale sample plus 0.8 rounds to 32768, which
        // does not fit in int16_t.
        pcm[i] = static_cast<int16_t>(std::clamp(v, -32767.0, 32767.0));
    }
    return pcm;
}

std::string wavBytes(const std::vector<int16_t>& pcm, int rate) {
    std::string out;
    auto u32 = [&](uint32_t v) {
        // Bytes are written lowest first by shifting, so the file is the same on any host byte
        // order.
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        out.push_back(static_cast<char>(v));
        out.push_back(static_cast<char>(v >> 8));
    };
    const uint32_t bytes = static_cast<uint32_t>(pcm.size() * 2);
    // 36 is what follows the size field besides the samples: 4 bytes of WAVE, 24 of the fmt chunk
    // and 8 of the data chunk's header.
    out += "RIFF", u32(36 + bytes), out += "WAVE";
    out += "fmt ", u32(16), u16(1), u16(1), u32(rate), u32(rate * 2), u16(2), u16(16);
    out += "data", u32(bytes);
    for (int16_t v : pcm) u16(static_cast<uint16_t>(v));
    return out;
}

bool readWav(const std::filesystem::path& path, std::vector<float>& samples, int& rate,
             std::string& error, int* channelsOut) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as empty and is then reported as not being a WAV file.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
        return v;
    };
    auto u16 = [&](size_t at) {
        return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                     (static_cast<uint8_t>(bytes[at + 1]) << 8));
    };
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return error = path.string() + ": not a WAV file", false;
    int channels = 0, bits = 0;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const size_t size = u32(at + 4), body = at + 8;
        if (id == "fmt " && body + 16 <= bytes.size()) {
            channels = u16(body + 2), rate = static_cast<int>(u32(body + 4)), bits = u16(body + 14);
        } else if (id == "data") {
            // bits and channels are still 0 if no fmt chunk came first, so data ahead of its
            // format is refused here.
            if (bits != 16 || channels < 1)
                return error = path.string() + ": not 16-bit PCM", false;
            if (channelsOut) *channelsOut = channels;
            // A data size that runs past the end of the file is cut to the bytes present, and the
            // loop takes whole frames only.
            const size_t end = std::min(bytes.size(), body + size);
            const size_t frame = 2 * static_cast<size_t>(channels);
            samples.clear();
            for (size_t p = body; p + frame <= end; p += frame)
                samples.push_back(static_cast<int16_t>(u16(p)) / 32768.0f);
            return true;
        }
        // Chunks start on even offsets: a chunk of 5 bytes is followed by one padding byte.
        at = body + size + (size & 1);
    }
    return error = path.string() + ": no data chunk", false;
}

}  // namespace soundgen
