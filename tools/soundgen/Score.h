// A score: one piece of music written as text, in sargam (S r R g G m M P d D n N over a
// drone), one word per matra (beat), with the taal's cycle, the voices that play, named
// sections and the form that strings them together. The full format is described in
// assets/sound-src/README.md; a short one:
//
//   file    bhajanSnd1.mp3
//   sa      D4
//   scale   S R G P D
//   tempo   80
//   taal    keherwa 8
//   length  214
//   drone   P. S S S.
//   voice   lead gm=shakuhachi velocity=80
//   voice   tabla drums
//   pattern theka dha ge na ti na ke dhi na
//   section A
//     lead:  G - GR S  .D S R G  P - DP G  R - - -
//     tabla: *theka
//   form A A
//
//   std::string error;
//   std::optional<soundgen::Score> s = soundgen::parseScore(text, "song.score", error);
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace soundgen {

struct HitLetter {
    char letter = 'X';
    std::string recipe;
    double gain = 1;
};

struct Voice {
    enum class Kind { melodic, drums, hits };
    std::string name;
    Kind kind = Kind::melodic;
    int program = 0;           // General MIDI program (0-based), melodic voices
    int octave = 0;            // octaves above the score's Sa
    int velocity = 80;         // default MIDI velocity
    double pan = 0;            // -1 left .. 1 right (the pack is mono: only for the reverb)
    int reverb = 40;           // reverb send (CC 91)
    double vibrato = 0;        // cents, on notes longer than 0.6 s
    double vibratoRate = 5.0;  // Hz
    double swell = 0;          // 0..1: how much long notes swell in the middle (CC 11)
    double level = -18;        // dBFS of its loudest second in the mix, before mastering
    double crest = -1;         // peaks held to this many dB above `level` (-1: the kind's default,
                               // 16 for drums, 18 for hits, none for melody; 0: none)
    std::vector<HitLetter> letters;
    int line = 0;
};

struct Drone {
    bool on = false;
    std::vector<int> strings;  // semitones from Sa, in plucking order
    double cycle = 4.8;        // seconds for one round of the strings
    double level = -24;        // dBFS of its loudest second in the mix, before mastering
    int octave = -1;           // relative to the score's Sa
    double brightness = 1;     // 0.5 mellow .. 1.5 buzzing (the jawari)
};

// One slot of a voice's line.
struct Unit {
    enum class Type { note, hold, rest, strike };
    Type type = Type::rest;
    double start = 0, length = 1;  // matras
    int pitch = 0;                 // semitones from the voice's Sa (note)
    bool glide = false;            // slide into this note from the sounding one (note)
    int velocity = 80;             // note, strike (drums)
    std::vector<int> keys;         // drums: General MIDI drum keys of the bol
    std::vector<double> weights;   // drums: velocity factor per key
    char letter = 0;               // hits: the letter struck
};

struct Section {
    std::string name;
    double tempo = 0;   // matras per minute at its start (0: where the previous one ended)
    double ramp = 0;    // tempo at its end (0: steady)
    double matras = 0;  // its length
    std::vector<std::pair<std::string, std::vector<Unit>>> lines;  // voice name, units
    int line = 0;
};

struct Score {
    std::string source;
    std::string title, file;
    int sa = 62;             // MIDI note of Sa
    std::vector<int> scale;  // pitch classes (0..11) the melody may use
    double tempo = 80;
    std::string taal;
    int cycle = 8;      // matras per taal cycle
    double length = 0;  // seconds of the file
    double tail = 4;    // seconds after the last matra
    int rate = 24000, kbps = 48;
    double rms = -18, peak = -1;  // mastering targets (dBFS)
    double fadeIn = 0.02;         // seconds
    double hallRoom = 0.6, hallDamp = 0.4, hallLevel = 0.6, hallWidth = 0.8;
    Drone drone;
    std::vector<Voice> voices;
    std::vector<Section> sections;
    struct Play {
        int section = 0;
        double tempo = 0, ramp = 0;  // this time only: tempo at its start and end (0: as usual)
        bool operator==(const Play&) const = default;
    };
    std::vector<Play> form;  // the sections in playing order
    std::string text;        // the whole score, for its cache key

    const Voice* voice(std::string_view name) const;
    std::vector<std::string> recipesUsed() const;
};

// Reads a score; nullopt with "file:line: message" on any error.
std::optional<Score> parseScore(std::string_view text, std::string_view source, std::string& error);

// General MIDI program for a name ("flute", "shakuhachi", "shenai", ...), or -1.
int gmProgram(std::string_view name);

}  // namespace soundgen
