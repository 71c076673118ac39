/*
 * Turns a parsed score into a mono mix. The form is first laid on a time axis whose tempos are
 * scaled slightly, so that the music fills the wanted length less its tail. Every voice is then
 * rendered alone, through fluidsynth or from struck recipes, and the drone by additive synthesis;
 * each stem is brought to its own level before it is summed. One random generator, seeded from the
 * score's text, is passed through all the parts in order, so adding or moving a draw changes
 * everything made after it. The master step works in place on the finished sum, so it must follow
 * renderScore.
 */
#include "Render.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include "Dsp.h"

namespace soundgen {

// ---------------------------------------------------------------------------------------------
// Timeline.

Timeline::Timeline(const Score& score, double stretch) {
    // tempo is kept unstretched and carries from one play to the next: a play with no tempo of its
    // own, nor one in its section, starts at the tempo where the last one ended.
    double tempo = score.tempo, matra = 0, time = 0;
    for (const Score::Play& play : score.form) {
        const Section& sec = score.sections[play.section];
        const double startTempo = play.tempo > 0 ? play.tempo : sec.tempo;
        const double endTempo = play.ramp > 0 ? play.ramp : sec.ramp;
        // A span's tempo moves linearly with the matra, not with time, from `from` to `to`;
        // seconds() depends on that.
        Span s;
        s.matra = matra;
        s.matras = sec.matras;
        s.time = time;
        s.from = (startTempo > 0 ? startTempo : tempo) * stretch;
        s.to = endTempo > 0 ? endTempo * stretch : s.from;
        // The stretch is divided out again, or a span that inherits this tempo would be stretched
        // twice.
        tempo = s.to / stretch;
        spans_.push_back(s);
        matra += s.matras;
        time = s.time;  // seconds() of the span's end, below
        const double k = (s.to - s.from) / s.matras;
        // Integral of 60 / tempo over the span. 16 matras going from 60 to 120 give k = 3.75 and
        // 60 / 3.75 * ln 2 = 11.1 s, against 16 s at a steady 60. With k near zero the logarithm
        // form would come to 0 / 0, so a steady tempo has its own branch.
        time += std::fabs(k) < 1e-9 ? 60 * s.matras / s.from : 60 / k * std::log(s.to / s.from);
    }
    total_ = matra;
}

// Finds the span holding the matra and integrates its tempo from the span's start, with the same
// formula as the constructor. A matra on a boundary belongs to the later span; one past the end
// continues the last span's tempo line.
double Timeline::seconds(double matra) const {
    if (spans_.empty()) return 0;
    size_t i = 0;
    while (i + 1 < spans_.size() && matra >= spans_[i + 1].matra) ++i;
    const Span& s = spans_[i];
    const double y = matra - s.matra, k = (s.to - s.from) / s.matras;
    return s.time +
           (std::fabs(k) < 1e-9 ? 60 * y / s.from : 60 / k * std::log((s.from + k * y) / s.from));
}

// Finds the factor for all tempos that makes the form last length - tail. A form of 62 s with
// length 64 and tail 4 gives 62 / 60 = 1.033 and is accepted; one of 66 s gives 1.1 and is
// refused, with 110 suggested if the tempo was 100. stretch is set even when the result is false.
bool fitTempo(const Score& score, double& stretch, std::string& error) {
    const Timeline plain(score, 1.0);
    const double wanted = score.length - score.tail;
    stretch = plain.totalSeconds() / wanted;
    if (std::fabs(stretch - 1) > 0.05) {
        char msg[400];
        std::snprintf(msg, sizeof msg,
                      "%s: the form lasts %.1f s (%d matras) at tempo %g, but length %g - tail %g "
                      "asks for %.1f s: set the tempo to about %.0f or change the form",
                      score.source.c_str(), plain.totalSeconds(),
                      static_cast<int>(plain.totalMatras()), score.tempo, score.length, score.tail,
                      wanted, score.tempo * stretch);
        error = msg;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Tanpura.

namespace {

// Equal temperament with key 69 at 440 Hz; key 60 gives 261.6 Hz.
double midiHz(double midi) {
    return 440.0 * std::pow(2.0, (midi - 69) / 12);
}

// Adds up the harmonics of one string, each a sine with its own slowly moving envelope. The result
// is mono and not normalised; its last 80 ms fade to zero.
std::vector<float> pluck(double hz, int rate, double seconds, double brightness, Random& rnd) {
    const size_t n = static_cast<size_t>(seconds * rate);
    std::vector<float> out(n, 0.0f);
    // Keeps the harmonics below 0.45 of the sample rate, so none folds back as aliasing: 1000 Hz
    // at 44100 gets 19 of them, low strings the full 40.
    const int harmonics = std::min(40, static_cast<int>(0.45 * rate / hz));
    constexpr size_t kBlock = 32;  // envelopes move at this many samples per step
    for (int k = 1; k <= harmonics; ++k) {
        // Each harmonic is detuned by up to 0.003 %, so they drift slowly against each other
        // instead of repeating one fixed waveform.
        const double w = 2 * kPi * hz * k * (1 + rnd.between(-0.00003, 0.00003)) / rate;
        // The oscillator is a point (re, im) turned by w at each sample, which needs sin and cos
        // only once per harmonic; im is the output.
        const double cw = std::cos(w), sw = std::sin(w);
        const double phase0 = rnd.between(0, 2 * kPi);
        double re = std::cos(phase0), im = std::sin(phase0);
        const double base = 1.0 / std::pow(k, 1.05);
        // Higher harmonics die sooner: 9.7 for k = 1, 4.2 for k = 40.
        const double t60 = 10.0 / (1 + 0.035 * k);
        const double shimmerHz = 0.23 + 0.071 * k, shimmerPhase = rnd.between(0, 2 * kPi);
        for (size_t b = 0; b < n; b += kBlock) {
            const double t = static_cast<double>(b) / rate;
            // The jawari: a band of strong harmonics that starts high and sweeps down.
            const double centre = 3 + 15 * std::exp(-t / 1.6);
            // The band's centre falls from harmonic 18 at the pluck to about 8.5 after 1.6 s and
            // settles towards 3. Harmonics far from it keep the 0.3 floor, so brightness alters
            // only the moving band.
            const double d = (k - centre) / 2.8;
            const double jawari = 0.3 + brightness * 1.3 * std::exp(-0.5 * d * d);
            const double shimmer = 1 + 0.07 * std::sin(2 * kPi * shimmerHz * t + shimmerPhase);
            // The 12 ms rise from zero also hides the random starting phase, which would otherwise
            // click.
            const double attack = t < 0.012 ? 0.5 - 0.5 * std::cos(kPi * t / 0.012) : 1;
            const float amp =
                static_cast<float>(base * jawari * shimmer * attack * decayAt(t, t60));
            const size_t end = std::min(n, b + kBlock);
            for (size_t i = b; i < end; ++i) {
                out[i] += amp * static_cast<float>(im);
                const double r2 = re * cw - im * sw;
                im = re * sw + im * cw;
                re = r2;
            }
            // Rounding makes the turning point's radius drift over many samples; bringing it back
            // to 1 each block keeps the level to the envelope alone.
            const double m = std::sqrt(re * re + im * im);
            re /= m, im /= m;
        }
    }
    // The next pluck of the same string damps this one.
    const size_t damp = std::min(n, static_cast<size_t>(0.08 * rate));
    // i counts back from the end, so the last sample is multiplied by 0 and the gain rises to 1
    // going backwards.
    for (size_t i = 0; i < damp; ++i)
        out[n - 1 - i] *= static_cast<float>(0.5 - 0.5 * std::cos(kPi * i / damp));
    return out;
}

}  // namespace

// Renders each string in two variants once, then lays copies of them round after round until near
// the end. The same seed gives the same drone. A drone that is off or has no strings returns
// silence of the full length, so callers can still add it sample by sample.
std::vector<float> tanpura(const Drone& drone, int saMidi, int rate, double seconds, double fadeOut,
                           uint64_t seed) {
    const size_t n = static_cast<size_t>(std::llround(seconds * rate));
    std::vector<float> out(n, 0.0f);
    if (!drone.on || drone.strings.empty()) return out;
    Random rnd(seed);
    const size_t strings = drone.strings.size();
    constexpr int kVariants = 2;
    std::vector<std::vector<float>> plucks;  // [string * kVariants + variant]
    // Each pluck lasts one cycle plus 0.08 s, the length of the damping in pluck(), so it starts
    // to fade just as its string comes round again.
    for (size_t s = 0; s < strings; ++s)
        for (int v = 0; v < kVariants; ++v)
            plucks.push_back(pluck(midiHz(saMidi + 12 * drone.octave + drone.strings[s]), rate,
                                   drone.cycle + 0.08, drone.brightness, rnd));
    // One round: the strings evenly over the first 80 % of the cycle, then a breath.
    const double stop = seconds - fadeOut * 0.5;
    // With a cycle of 5 s and four strings the plucks fall at 0, 1, 2 and 3 s, and the next round
    // starts at 5. The cycle must be above zero, since only it carries t forward to stop.
    for (int round = 0;; ++round) {
        bool any = false;
        for (size_t s = 0; s < strings; ++s) {
            // The very first pluck gets no jitter, so the drone begins exactly at the start; the
            // others move by up to 12 ms.
            const double t = round * drone.cycle + drone.cycle * 0.8 * s / strings +
                             (round + s == 0 ? 0 : rnd.between(-0.012, 0.012));
            // No pluck starts in the second half of the fade. Jitter can put one string past stop
            // and not another, so the loop ends only after a round in which none was placed.
            if (t >= stop) continue;
            any = true;
            const std::vector<float>& p = plucks[s * kVariants + rnd.next() % kVariants];
            const double gain = rnd.between(0.92, 1.0) * (s + 1 == strings ? 1.1 : 1.0);
            const size_t at = static_cast<size_t>(std::max(0.0, t) * rate);
            for (size_t i = 0; i < p.size() && at + i < n; ++i)
                out[at + i] += static_cast<float>(gain * p[i]);
        }
        if (!any) break;
    }
    // The squared curve covers the last fadeOut seconds and reaches exactly zero on the final
    // sample.
    const size_t fade = std::min(n, static_cast<size_t>(fadeOut * rate));
    for (size_t i = 0; i < fade; ++i) {
        const double x = static_cast<double>(i) / fade;  // 0 at the end
        out[n - 1 - i] *= static_cast<float>(x * x);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Rendering.

namespace {

// What a and b hold depends on the kind: key and velocity for noteOn, key for noteOff, the 14-bit
// wheel value in a for bend, controller number and value for cc.
struct Event {
    size_t sample = 0;
    int order = 0;  // at one sample: note offs, then controls, then note ons
    enum class Kind { noteOn, noteOff, bend, cc } kind = Kind::noteOn;
    int channel = 0, a = 0, b = 0;
};

struct Bend {
    double from, to, t0, t1;  // semitones from the note's key over [t0, t1]
};

// Times are in seconds of the stretched timeline. bends stay in time order, and each starts from
// the pitch where the one before it ended.
struct Note {
    double on = 0, off = 0;
    int key = 60, velocity = 80;
    std::vector<Bend> bends;
};

// The form's units of one voice, at their positions from the start (a rest where a section
// has no line for the voice).
std::vector<Unit> flatten(const Score& score, const Timeline& tl, const std::string& voice) {
    std::vector<Unit> out;
    for (size_t f = 0; f < score.form.size(); ++f) {
        const Section& sec = score.sections[score.form[f].section];
        const double base = tl.sectionStart(f);
        auto line = std::find_if(sec.lines.begin(), sec.lines.end(),
                                 [&](const auto& l) { return l.first == voice; });
        if (line == sec.lines.end()) {
            // The rest spans the whole section, so a melodic note held from the section before
            // ends here instead of sounding through it.
            Unit rest;
            rest.start = base;
            rest.length = sec.matras;
            out.push_back(rest);
            continue;
        }
        // u is a copy: start becomes a matra of the whole form while the score keeps its
        // section-relative value.
        for (Unit u : line->second) {
            u.start += base;
            out.push_back(u);
        }
    }
    return out;
}

// Walks the voice's units with at most one note sounding. A rest or a new note ends it, while a
// glide adds a bend to it instead of striking again. Other unit types change nothing, so the note
// goes on through them.
bool melodicNotes(const Score& score, const Voice& v, const Timeline& tl, Random& rnd,
                  std::vector<Note>& notes, std::string& error) {
    const std::vector<Unit> units = flatten(score, tl, v.name);
    Note* current = nullptr;  // the sounding note (notes is reserved: it does not move)
    double bent = 0;          // where the sounding note's pitch now is, in semitones from its key
    // One unit makes at most one note, so this is enough room for push_back never to reallocate,
    // which would leave current dangling.
    notes.reserve(notes.size() + units.size());
    auto close = [&](double t) {
        if (current) current->off = t;
        current = nullptr;
    };
    for (const Unit& u : units) {
        const double t = tl.seconds(u.start);
        if (u.type == Unit::Type::rest) {
            close(t);
        } else if (u.type == Unit::Type::note) {
            const int key = score.sa + 12 * v.octave + u.pitch;
            // A glide with no sounding note, as after a rest, falls through and is struck as an
            // ordinary note.
            if (u.glide && current) {
                // Measured from the struck key, not from the present pitch, because the wheel is:
                // two glides up of 7 semitones add to 14 and are refused. The limit of 12 matches
                // the wheel range set in renderVoice.
                const double to = key - current->key;
                if (std::fabs(to) > 12) {
                    error = score.source + ": voice '" + v.name + "' glides more than an octave";
                    return false;
                }
                // The slide takes 70 % of the unit but at most 0.4 s: 0.21 s for a unit of 0.3 s,
                // 0.4 s for one of 1 s. It is thus over before the unit ends.
                const double g = std::min(0.7 * (tl.seconds(u.start + u.length) - t), 0.4);
                current->bends.push_back({bent, to, t, t + g});
                bent = to;
                continue;
            }
            close(t);
            // Together with the octave limit on glides, this keeps the bent pitch within 0..127.
            if (key < 12 || key > 115) {
                error = score.source + ": voice '" + v.name + "' plays outside MIDI 12..115";
                return false;
            }
            Note note;
            note.on = t;
            note.key = key;
            // A note starting on a multiple of score.cycle, counted from the start of the form, is
            // played a little louder: 80 becomes 82 to 88 with the random part.
            const bool sam = std::fmod(u.start, score.cycle) < 1e-6;
            note.velocity = std::clamp(
                u.velocity + (sam ? 5 : 0) + static_cast<int>(std::lround(rnd.between(-3, 3))), 1,
                127);
            notes.push_back(note);
            current = &notes.back();
            bent = 0;
        }
    }
    // A note still held at the end of the form stops with the music, leaving the score's tail for
    // its release.
    close(tl.totalSeconds());
    return true;
}

// Raised-cosine step, flat at both ends. The clamping matters to noteEvents: a finished glide
// stays on its target and vibrato stays at nothing before its onset.
double smooth(double x) {
    return x <= 0 ? 0 : x >= 1 ? 1 : 0.5 - 0.5 * std::cos(kPi * x);
}

// Writes one note as events: reset the channel, strike, release, then a stream of wheel and
// expression changes while it sounds. Events are appended out of time order; renderVoice sorts
// them.
void noteEvents(const Voice& v, int channel, const Note& note, int rate, std::vector<Event>& ev) {
    auto at = [&](double t) { return static_cast<size_t>(std::max(0.0, t) * rate); };
    const double length = note.off - note.on;
    const bool vibrato = v.vibrato > 0 && length > 0.6;
    const bool swell = v.swell > 0 && length > 0.8;
    // Equals the swell curve below at u = 0, so the first control step makes no jump. A swell of 1
    // starts at 88 and reaches 127 in mid-note.
    const int startCc = swell ? static_cast<int>(127 * (1 - 0.3 * v.swell)) : 127;
    // The wheel goes back to its centre, 8192, and expression (controller 11) to its start, since
    // the channel still holds what its previous note left there. Order 1 puts both before the
    // strike.
    ev.push_back({at(note.on), 1, Event::Kind::bend, channel, 8192, 0});
    ev.push_back({at(note.on), 1, Event::Kind::cc, channel, 11, startCc});
    ev.push_back({at(note.on), 2, Event::Kind::noteOn, channel, note.key, note.velocity});
    ev.push_back({at(note.off), 0, Event::Kind::noteOff, channel, note.key, 0});
    if (!vibrato && !swell && note.bends.empty()) return;
    constexpr double kStep = 0.004;  // control rate
    int lastBend = 8192, lastCc = startCc;
    for (double t = note.on + kStep; t < note.off; t += kStep) {
        double semis = 0;
        // The last bend already begun wins. After its end smooth() holds 1, so the pitch rests at
        // b.to until the next one.
        for (const Bend& b : note.bends)
            if (t >= b.t0) semis = b.from + (b.to - b.from) * smooth((t - b.t0) / (b.t1 - b.t0));
        if (vibrato) {
            const double since = t - note.on;
            // v.vibrato is in hundredths of a semitone. The depth grows from 0.35 s after the
            // strike and is full at 0.85 s.
            const double depth = v.vibrato / 100 * smooth((since - 0.35) / 0.5);
            semis += depth * std::sin(2 * kPi * v.vibratoRate * since);
        }
        // 12 semitones take up half the wheel's range: up 4 gives 8192 + 2731 = 10923. A full
        // octave up would be 16384, one too many for 14 bits, hence the clamp.
        const int bend =
            std::clamp(static_cast<int>(std::lround(8192 + semis / 12 * 8192)), 0, 16383);
        if (bend != lastBend) ev.push_back({at(t), 1, Event::Kind::bend, channel, bend, 0});
        lastBend = bend;
        if (swell) {
            const double u = (t - note.on) / length;
            const int cc = static_cast<int>(127 * (1 - 0.3 * v.swell * (1 - std::sin(kPi * u))));
            if (cc != lastCc) ev.push_back({at(t), 1, Event::Kind::cc, channel, 11, cc});
            lastCc = cc;
        }
    }
}

// Turns each strike into a note on and, 0.3 s later, a note off for each of its keys, all on
// channel 9, the General MIDI percussion channel counted from 0. keys and weights are read in
// parallel and must be equally long.
void drumEvents(const Score& score, const Voice& v, const Timeline& tl, Random& rnd, int rate,
                std::vector<Event>& ev) {
    for (const Unit& u : flatten(score, tl, v.name)) {
        if (u.type != Unit::Type::strike) continue;
        const bool sam = std::fmod(u.start, score.cycle) < 1e-6;
        // Drawn once per strike, so the keys of one strike stay together; only their velocities
        // vary separately.
        const double t = std::max(0.0, tl.seconds(u.start) + rnd.between(-0.004, 0.004));
        for (size_t k = 0; k < u.keys.size(); ++k) {
            // A velocity of 100 with weight 0.8 at the start of a cycle gives 89.6 before the
            // random factor, so 83 to 94.
            const double vel =
                u.velocity * u.weights[k] * (sam ? 1.12 : 1.0) * rnd.between(0.93, 1.05);
            const int velocity = std::clamp(static_cast<int>(std::lround(vel)), 1, 127);
            ev.push_back(
                {static_cast<size_t>(t * rate), 2, Event::Kind::noteOn, 9, u.keys[k], velocity});
            ev.push_back(
                {static_cast<size_t>((t + 0.3) * rate), 0, Event::Kind::noteOff, 9, u.keys[k], 0});
        }
    }
}

std::once_flag quietLog;
// fluidsynth shares loaded samples between synths through one cache, which is not safe to load
// into or release from on several threads at once: synths are set up and deleted one at a time
// (rendering itself runs in parallel).
std::mutex fluidSetup;

// One deleter for both handle types; the overload is chosen by the pointer.
struct FluidDeleter {
    void operator()(fluid_synth_t* s) const { delete_fluid_synth(s); }
    void operator()(fluid_settings_t* s) const { delete_fluid_settings(s); }
};

// Plays one General MIDI voice (melodic, or the drum kit) alone, so that its level in the mix
// can be set from what it measures.
bool renderVoice(const Score& score, const Voice& v, const Timeline& tl,
                 const std::string& soundfont, size_t frames, std::vector<float>& out,
                 std::string& error, Random& rnd) {
    // The log functions belong to the whole process, so they are set once however many threads
    // render.
    std::call_once(quietLog, [] {
        fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
        fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
        fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
    });
    const int rate = score.rate;
    // Declared before the synth and settings, so it is destroyed after them and still holds the
    // mutex while they are deleted.
    std::unique_lock setup(fluidSetup);
    std::unique_ptr<fluid_settings_t, FluidDeleter> settings(new_fluid_settings());
    fluid_settings_t* st = settings.get();
    fluid_settings_setnum(st, "synth.sample-rate", rate);
    fluid_settings_setint(st, "synth.chorus.active", 0);
    fluid_settings_setint(st, "synth.reverb.active", 1);
    fluid_settings_setnum(st, "synth.reverb.room-size", score.hallRoom);
    fluid_settings_setnum(st, "synth.reverb.damp", score.hallDamp);
    fluid_settings_setnum(st, "synth.reverb.width", score.hallWidth);
    fluid_settings_setnum(st, "synth.reverb.level", score.hallLevel);
    fluid_settings_setnum(st, "synth.gain", 0.5);
    fluid_settings_setint(st, "synth.polyphony", 256);
    fluid_settings_setint(st, "synth.cpu-cores", 1);
    // Samples are loaded when a program is selected, which is why the selection below also has to
    // happen under the lock.
    fluid_settings_setint(st, "synth.dynamic-sample-loading", 1);
    // fluidsynth needs the settings to outlive the synth, so the synth is declared second and
    // destroyed first.
    std::unique_ptr<fluid_synth_t, FluidDeleter> synth(new_fluid_synth(st));
    fluid_synth_t* sy = synth.get();
    if (!sy) return error = "fluidsynth could not start", false;
    const int font = fluid_synth_sfload(sy, soundfont.c_str(), 1);
    if (font == FLUID_FAILED) return error = "cannot load the sound font " + soundfont, false;

    std::vector<Event> ev;
    // A melodic voice takes turns on two channels, so that bending one note (a slide, its
    // vibrato) never bends the release of the note before it.
    const bool drums = v.kind == Voice::Kind::drums;
    const std::vector<int> channels = drums ? std::vector<int>{9} : std::vector<int>{0, 1};
    for (int channel : channels) {
        // Bank 128 holds the percussion kits; melodic voices use bank 0.
        if (fluid_synth_program_select(sy, channel, font, drums ? 128 : 0, drums ? 0 : v.program) !=
            FLUID_OK)
            return error = score.source + ": the sound font has no program " +
                           std::to_string(v.program),
                   false;
        // Controller 10 is pan: -1, 0 and 1 become 1, 64 and 127. 91 and 93 are the reverb and
        // chorus sends.
        fluid_synth_cc(sy, channel, 10, std::clamp(static_cast<int>(64 + v.pan * 63), 0, 127));
        fluid_synth_cc(sy, channel, 91, v.reverb);
        fluid_synth_cc(sy, channel, 93, 0);
        // The wheel spans 12 semitones each way; noteEvents divides by the same 12 and
        // melodicNotes limits glides to it, so the three must change together.
        if (!drums) fluid_synth_pitch_wheel_sens(sy, channel, 12);
    }
    setup.unlock();
    // Deleting the synth releases its samples: under the lock too, whatever way this returns.
    struct Relock {
        std::unique_lock<std::mutex>& lock;
        ~Relock() { lock.lock(); }
    } relock{setup};
    if (drums) {
        drumEvents(score, v, tl, rnd, rate, ev);
    } else {
        std::vector<Note> notes;
        if (!melodicNotes(score, v, tl, rnd, notes, error)) return false;
        // melodicNotes sounds one note at a time, so alternating by index always puts neighbours
        // on different channels.
        for (size_t i = 0; i < notes.size(); ++i)
            noteEvents(v, channels[i % 2], notes[i], rate, ev);
    }
    // Events equal in sample and order keep the order in which they were added, so the same score
    // plays the same way each time.
    std::stable_sort(ev.begin(), ev.end(), [](const Event& a, const Event& b) {
        return a.sample != b.sample ? a.sample < b.sample : a.order < b.order;
    });
    std::vector<float> left(frames, 0.0f), right(frames, 0.0f);
    size_t pos = 0;
    // Renders from pos up to the given sample. Calling it before an event is sent makes the event
    // affect only later sound. Anything past frames is clamped, so late events add no audio.
    auto renderTo = [&](size_t until) {
        until = std::min(until, frames);
        if (until > pos)
            fluid_synth_write_float(sy, static_cast<int>(until - pos), left.data(),
                                    static_cast<int>(pos), 1, right.data(), static_cast<int>(pos),
                                    1);
        pos = std::max(pos, until);
    };
    for (const Event& e : ev) {
        renderTo(e.sample);
        switch (e.kind) {
            case Event::Kind::noteOn:
                fluid_synth_noteon(sy, e.channel, e.a, e.b);
                break;
            case Event::Kind::noteOff:
                fluid_synth_noteoff(sy, e.channel, e.a);
                break;
            case Event::Kind::bend:
                fluid_synth_pitch_bend(sy, e.channel, e.a);
                break;
            case Event::Kind::cc:
                fluid_synth_cc(sy, e.channel, e.a, e.b);
                break;
        }
    }
    // The rest after the last event carries releases and reverb into the tail.
    renderTo(frames);
    out.resize(frames);
    for (size_t i = 0; i < frames; ++i) out[i] = 0.5f * (left[i] + right[i]);
    return true;
}

// A struck voice: each letter's recipe in a few variants (so repeats differ a little), placed
// at its strikes.
bool renderHits(const Score& score, const RecipeBook& book, const Voice& v, const Timeline& tl,
                size_t frames, std::vector<float>& stem, std::string& error, Random& rnd) {
    std::map<char, std::vector<std::vector<float>>> sounds;
    // The letter's gain is applied to the copies here, so placing a strike needs only the random
    // factor.
    for (const HitLetter& h : v.letters) {
        const Recipe* r = book.find(h.recipe);
        if (!r)
            return error = score.source + ": voice '" + v.name + "' strikes unknown recipe '" +
                           h.recipe + "'",
                   false;
        for (uint64_t variant = 0; variant < 4; ++variant) {
            std::vector<float> s = renderRecipe(book, *r, score.rate, 1, variant);
            for (float& x : s) x = static_cast<float>(h.gain * x);
            sounds[h.letter].push_back(std::move(s));
        }
    }
    stem.assign(frames, 0.0f);
    for (const Unit& u : flatten(score, tl, v.name)) {
        if (u.type != Unit::Type::strike) continue;
        const double t = std::max(0.0, tl.seconds(u.start) + rnd.between(-0.003, 0.003));
        // Each letter struck must be among v.letters, since the choice below divides by the number
        // of its variants.
        const auto& variants = sounds[u.letter];
        const std::vector<float>& s = variants[rnd.next() % variants.size()];
        const double g = rnd.between(0.9, 1.0);
        // A sound that runs past the end of the stem is cut there.
        const size_t at = static_cast<size_t>(t * score.rate);
        for (size_t i = 0; i < s.size() && at + i < frames; ++i)
            stem[at + i] += static_cast<float>(g * s[i]);
    }
    return true;
}

}  // namespace

// Fits the tempo, then renders voices in score order and the drone last, adding each to
// mix.samples. Pass a fresh Mix: stems are appended to what it holds. On false the mix may be
// partly filled.
bool renderScore(const Score& score, const RecipeBook& book, const std::string& soundfont, Mix& mix,
                 std::string& error) {
    if (!fitTempo(score, mix.stretch, error)) return false;
    const Timeline tl(score, mix.stretch);
    mix.rate = score.rate;
    mix.musicSeconds = tl.totalSeconds();
    const size_t frames = static_cast<size_t>(std::llround(score.length * score.rate));
    Random rnd(hash64(score.text));
    mix.samples.assign(frames, 0.0f);
    // Each part is made alone and brought to its level: the loudness of its loudest second.
    // Percussion's sharpest peaks are held down on its own stem, where that does not make the
    // rest of the mix pump, rather than by the master's limiter.
    auto add = [&](const std::string& name, std::vector<float>& stem, double levelDb,
                   double crestDb) {
        const double loud = loudness(stem, score.rate);
        // A silent stem has no loudness to scale from and gets gain 0 rather than a division by
        // zero.
        const double g = loud > 0 ? fromDb(levelDb) / loud : 0;
        for (float& s : stem) s = static_cast<float>(s * g);
        // The ceiling is relative to the level just set: level -20 with crest 12 holds peaks at -8
        // dB. A crest of 0 means no limiting, as for the drone.
        if (crestDb > 0) limitPeaks(stem, score.rate, fromDb(levelDb + crestDb));
        for (size_t i = 0; i < frames; ++i) mix.samples[i] += stem[i];
        const Levels l = measure(stem, score.rate);
        mix.stems.push_back({name, l.rmsDb, l.peakDb});
    };
    for (const Voice& v : score.voices) {
        std::vector<float> stem;
        const bool ok = v.kind == Voice::Kind::hits
                            ? renderHits(score, book, v, tl, frames, stem, error, rnd)
                            : renderVoice(score, v, tl, soundfont, frames, stem, error, rnd);
        if (!ok) return false;
        add(v.name, stem, v.level, v.crest);
    }
    if (score.drone.on) {
        // The drone runs the full length and fades over the tail, so it outlasts the voices. Its
        // sample count is rounded as frames is, which add() relies on when it reads the stem.
        std::vector<float> drone =
            tanpura(score.drone, score.sa, score.rate, score.length, score.tail, rnd.next());
        add("drone", drone, score.drone.level, 0);
    }
    return true;
}

// Brings the mix to the score's RMS level under its peak ceiling, in place. Any constant offset
// goes first, as it would count in both measurements.
void masterMix(const Score& score, Mix& mix) {
    std::vector<float>& x = mix.samples;
    removeDc(x, mix.rate);
    const Levels before = measure(x, mix.rate);
    double gainDb = score.rms - before.rmsDb;
    // Let the limiter take at most 4 dB off the loudest peak; beyond that, lower the gain.
    gainDb = std::min(gainDb, score.peak + 4 - before.peakDb);
    const double g = fromDb(gainDb);
    for (float& s : x) s = static_cast<float>(s * g);
    mix.gainDb = gainDb;
    mix.limitedDb = std::max(0.0, before.peakDb + gainDb - score.peak);
    limitPeaks(x, mix.rate, fromDb(score.peak));
    // Comes after the limiter: fading only lowers samples, so the ceiling still holds. The closing
    // fade is half the tail, at most 1.5 s.
    fadeEnds(x, mix.rate, score.fadeIn, std::min(1.5, score.tail * 0.5));
}

}  // namespace soundgen
