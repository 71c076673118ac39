// Turns a score into samples: the timeline of its matras (tempo, ramps and the small stretch
// that makes the piece end exactly at its length), the General MIDI voices played by
// libfluidsynth with the sound font, the drone and the struck instruments synthesised here, and
// the master (loudness, peak limit, fades).
//
//   soundgen::Mix mix;
//   std::string error;
//   if (!soundgen::renderScore(score, book, "/usr/share/sounds/sf2/FluidR3_GM.sf2", mix, error))
//       report(error);
//   soundgen::masterMix(score, mix);  // mix.samples is now the file's sound
#pragma once

#include <string>
#include <vector>

#include "Recipe.h"
#include "Score.h"

namespace soundgen {

// Matra positions to seconds.
class Timeline {
  public:
    // `stretch` multiplies every tempo.
    Timeline(const Score& score, double stretch);
    double seconds(double matra) const;  // matras from the start of the form
    double totalMatras() const { return total_; }
    double totalSeconds() const { return seconds(total_); }
    double sectionStart(size_t formIndex) const { return spans_[formIndex].matra; }

  private:
    struct Span {
        double matra, matras, time, from, to;  // start, length, start time, tempi
    };
    std::vector<Span> spans_;
    double total_ = 0;
};

// The tempo factor that makes the score's last matra fall `tail` seconds before its length;
// false with a message when that would change its tempo by more than 5 %.
bool fitTempo(const Score& score, double& stretch, std::string& error);

struct Stem {
    std::string name;
    double rmsDb = -200, peakDb = -200;
};

struct Mix {
    std::vector<float> samples;
    int rate = 24000;
    double stretch = 1;       // tempo factor applied to fit the length
    double musicSeconds = 0;  // time of the last matra's end
    double gainDb = 0;        // master gain
    double limitedDb = 0;     // most the peak limiter took off
    std::vector<Stem> stems;  // levels of the parts before mastering
};

bool renderScore(const Score& score, const RecipeBook& book, const std::string& soundfont, Mix& mix,
                 std::string& error);
// Brings the mix to the score's loudness and peak, fades its ends.
void masterMix(const Score& score, Mix& mix);

// A tanpura-like drone: plucked strings whose upper harmonics bloom and sweep (the jawari's
// buzz), each string re-plucked once per cycle. `seconds` long, fading out over the last
// `fadeOut` seconds.
std::vector<float> tanpura(const Drone& drone, int saMidi, int rate, double seconds, double fadeOut,
                           uint64_t seed);

}  // namespace soundgen
