/*
 * Reads the text of a score into a Score, or stops at the first mistake with a message that names
 * its line. parseScore goes through the lines in order: a first word ending in a colon marks the
 * notes of a voice and goes to Reader::sectionLine, and other lines go to Reader::header. The
 * Reader keeps what later lines depend on: the open section, the patterns and the keys already
 * given. So voices, patterns and sections must stand above the lines that name them, and a scale
 * checks just the notes below it. Reader::finish runs last, tests the score as a whole and repeats
 * short lines to fill their sections.
 */
#include "Score.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "Text.h"

namespace soundgen {

namespace {

// General MIDI programs that suit this music (0-based numbers).
constexpr std::pair<const char*, int> kPrograms[] = {
    {"piano", 0},         {"celesta", 8},     {"glockenspiel", 9},  {"music-box", 10},
    {"vibraphone", 11},   {"marimba", 12},    {"xylophone", 13},    {"tubular-bells", 14},
    {"dulcimer", 15},     {"reed-organ", 20}, {"accordion", 21},    {"harmonica", 22},
    {"nylon-guitar", 24}, {"harp", 46},       {"strings", 48},      {"slow-strings", 49},
    {"choir", 52},        {"voice", 53},      {"oboe", 68},         {"english-horn", 69},
    {"clarinet", 71},     {"piccolo", 72},    {"flute", 73},        {"recorder", 74},
    {"pan-flute", 75},    {"bottle", 76},     {"shakuhachi", 77},   {"whistle", 78},
    {"ocarina", 79},      {"warm-pad", 89},   {"halo-pad", 94},     {"sitar", 104},
    {"banjo", 105},       {"shamisen", 106},  {"koto", 107},        {"kalimba", 108},
    {"fiddle", 110},      {"shenai", 111},    {"tinkle-bell", 112},
};

// Hand-drum strokes (bols) and the General MIDI drum keys that stand in for them: the bass
// head by the low conga, the treble head's ringing strokes by the open conga and high bongo,
// its closed strokes by the muted conga. Weights scale the stroke's velocity.
struct Bol {
    // What a drum line calls the stroke; drumMatra compares it exactly, so case matters.
    const char* name;
    // The keys struck together. `weights` runs parallel to it, so the two lists must keep the same
    // length and order.
    std::vector<int> keys;
    std::vector<double> weights;
};
// Built on the first call and unchanged afterwards, so drumMatra may hold a pointer to an entry.
const std::vector<Bol>& bols() {
    static const std::vector<Bol> table = {
        {"dha", {64, 60}, {0.9, 0.8}},    // bass and rim together
        {"dhin", {64, 63}, {0.9, 0.75}},  // bass and open treble
        {"dhi", {64, 63}, {0.85, 0.7}},
        {"ge", {64}, {0.85}},  // open bass
        {"ghe", {64}, {0.95}},
        {"ke", {61}, {0.45}},  // closed bass slap
        {"ka", {61}, {0.5}},
        {"na", {60}, {0.8}},  // rim stroke
        {"ta", {60}, {0.75}},
        {"tin", {63}, {0.7}},  // open treble
        {"tun", {63}, {0.8}},
        {"ti", {62}, {0.5}},  // closed treble
        {"te", {62}, {0.45}},
        {"ra", {62}, {0.4}},
        {"kat", {61}, {0.6}},
    };
    return table;
}

// A letter's position is its distance from Sa in semitones: S is 0, g is 3, P is 7, N is 11.
// kSwaraNames uses the same index, so the two tables must change together.
constexpr const char* kSwaras = "SrRgGmMPdDnN";
constexpr const char* kSwaraNames[] = {"Sa", "komal Re",  "Re",  "komal Ga", "Ga", "Ma", "tivra Ma",
                                       "Pa", "komal Dha", "Dha", "komal Ni", "Ni"};

// Gives 0..11, or -1 for a character that is no swara. The search is limited to 12 characters, so
// a NUL does not match the end of the string.
int swaraSemitone(char c) {
    const char* p = std::char_traits<char>::find(kSwaras, 12, c);
    return p ? static_cast<int>(p - kSwaras) : -1;
}

// "D4", "C#3", "Bb2" or a MIDI number.
bool parsePitch(std::string_view s, int& midi) {
    // A plain number is tried first and is final: 12 is refused for its range and not read again
    // as a note name.
    if (text::integer(s, midi)) return midi >= 24 && midi <= 96;
    if (s.size() < 2) return false;
    // Semitones above C, because octave numbers change at C and not at A.
    static constexpr int kLetters[] = {9, 11, 0, 2, 4, 5, 7};  // A..G
    const char l = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    if (l < 'A' || l > 'G') return false;
    int n = kLetters[l - 'A'];
    size_t i = 1;
    // Just the second character can be an accidental, so the first b of "bb2" is the note and the
    // next one the flat. The size test above keeps the substr below within the string, even for
    // "C#".
    if (s[i] == '#')
        ++n, ++i;
    else if (s[i] == 'b')
        --n, ++i;
    int octave = 0;
    if (!text::integer(s.substr(i), octave)) return false;
    // C4 is 60, so D4 gives 12 * 5 + 2 = 62 and Bb2 gives 12 * 3 + 10 = 46. An accidental may
    // cross the octave: Cb4 has n = -1 and gives 59.
    midi = 12 * (octave + 1) + n;
    return midi >= 24 && midi <= 96;
}

std::string quoted(std::string_view s) {
    return "'" + std::string(s) + "'";
}

// The state of one reading, made anew for each score. It refers to the caller's error string and
// source name and does not copy them, so both must outlive it.
class Reader {
  public:
    Reader(std::string_view source, std::string& error) : source_(source), error_(error) {}

    // Returns false so that a caller can report and leave in one statement. Callers pass that
    // false upward without another message, which keeps the first error.
    bool fail(int line, const std::string& message) {
        error_ = text::where(source_, line) + message;
        return false;
    }

    bool header(const std::vector<std::string_view>& w, const text::SourceLine& line, Score& s);
    bool sectionLine(const std::vector<std::string_view>& w, const text::SourceLine& line,
                     Score& s);
    bool finish(Score& s, int lastLine);

    // Holds views and not copies, so the text behind them must live until the reading ends.
    // std::less<> allows a lookup by string_view without building a string.
    std::map<std::string, std::vector<std::string_view>, std::less<>> patterns;
    // The section that voice lines are added to, or null when none is open. It points into
    // Score::sections, so it must be set again whenever a section is added.
    Section* section = nullptr;
    std::set<std::string> seen;  // header keys given once

  private:
    bool melodicMatra(std::string_view word, int line, const Score& s, int& velocity,
                      std::vector<Unit>& out, double start);
    bool drumMatra(std::string_view word, int line, int& velocity, std::vector<Unit>& out,
                   double start);
    bool hitMatra(std::string_view word, int line, const Voice& v, std::vector<Unit>& out,
                  double start);
    bool voiceLine(const std::vector<std::string_view>& w, const text::SourceLine& line, Score& s);
    bool droneLine(const std::vector<std::string_view>& w, int line, Score& s);

    std::string_view source_;
    std::string& error_;
};

bool Reader::header(const std::vector<std::string_view>& w, const text::SourceLine& line,
                    Score& s) {
    const std::string key(w[0]);
    const int n = line.number;
    // Reads the one number of a line straight into the score's field, before testing its range. A
    // value out of range may stay there, but the score is then dropped as a whole.
    auto one = [&](double& out, double lo, double hi) {
        if (w.size() != 2 || !text::number(w[1], out)) return fail(n, key + " takes one number");
        if (out < lo || out > hi)
            return fail(n, key + " out of range " + std::to_string(lo) + ".." + std::to_string(hi));
        return true;
    };
    static const std::set<std::string> onceOnly = {"title",  "file",   "sa",    "scale", "tempo",
                                                   "taal",   "length", "tail",  "rate",  "kbps",
                                                   "master", "hall",   "drone", "form"};
    // A key is noted as seen when it is in the list, so voice, pattern and section lines may come
    // many times. For the listed keys a second line is an error and does not override the first.
    if (onceOnly.count(key) && !seen.insert(key).second) return fail(n, key + " given twice");
    if (key == "title") {
        s.title = text::rest(line.text, 1);
    } else if (key == "file") {
        s.file = text::rest(line.text, 1);  // may hold blanks ("My Velmorati.mp3")
        // A slash would make the name a path, so a bare name is asked for. The suffix test is
        // case-sensitive: "Song.MP3" is refused.
        if (!s.file.ends_with(".mp3") || s.file.find('/') != std::string::npos)
            return fail(n, "file names one .mp3 of the pack");
    } else if (key == "sa") {
        if (w.size() != 2 || !parsePitch(w[1], s.sa))
            return fail(n, "sa takes a pitch such as D4 or C#3 (MIDI 24..96)");
    } else if (key == "scale") {
        s.scale.clear();
        for (size_t i = 1; i < w.size(); ++i) {
            const int st = w[i].size() == 1 ? swaraSemitone(w[i][0]) : -1;
            if (st < 0)
                return fail(n, "scale lists swaras (S r R g G m M P d D n N), not " + quoted(w[i]));
            s.scale.push_back(st);
        }
        // Sa is semitone 0. A scale line without swaras leaves the list empty and fails here too.
        if (std::find(s.scale.begin(), s.scale.end(), 0) == s.scale.end())
            return fail(n, "the scale must hold S");
    } else if (key == "tempo") {
        return one(s.tempo, 20, 300);
    } else if (key == "taal") {
        if (w.size() != 3 || !text::integer(w[2], s.cycle) || s.cycle < 2 || s.cycle > 32)
            return fail(n, "taal takes a name and its matras per cycle (2..32)");
        s.taal = w[1];
    } else if (key == "length") {
        return one(s.length, 1, 1200);
    } else if (key == "tail") {
        return one(s.tail, 0, 30);
    } else if (key == "rate") {
        if (w.size() != 2 || !text::integer(w[1], s.rate) ||
            (s.rate != 16000 && s.rate != 22050 && s.rate != 24000 && s.rate != 32000 &&
             s.rate != 44100))
            return fail(n, "rate is 16000, 22050, 24000, 32000 or 44100");
    } else if (key == "kbps") {
        if (w.size() != 2 || !text::integer(w[1], s.kbps) || s.kbps < 16 || s.kbps > 192)
            return fail(n, "kbps is a whole number 16..192");
    } else if (key == "master" || key == "hall") {
        for (size_t i = 1; i < w.size(); ++i) {
            std::string_view k, v;
            double x = 0;
            if (!text::option(w[i], k, v) || !text::number(v, x))
                return fail(n, key + " takes key=number options, not " + quoted(w[i]));
            // The tests below pick the field and its range together; the commas keep all
            // assignments under the one `if`. Options that set no limits of their own keep 0..1,
            // and hall width changes just the upper one. A key of the other line, such as `room`
            // under master, leaves the target null and is reported.
            double* target = nullptr;
            double lo = 0, hi = 1;
            if (key == "master" && k == "rms") target = &s.rms, lo = -40, hi = -6;
            if (key == "master" && k == "peak") target = &s.peak, lo = -20, hi = 0;
            if (key == "master" && k == "fade_in") target = &s.fadeIn, lo = 0, hi = 10;
            if (key == "hall" && k == "room") target = &s.hallRoom;
            if (key == "hall" && k == "damp") target = &s.hallDamp;
            if (key == "hall" && k == "width") target = &s.hallWidth, hi = 100;
            if (key == "hall" && k == "level") target = &s.hallLevel;
            if (!target) return fail(n, "unknown " + key + " option " + quoted(k));
            if (x < lo || x > hi) return fail(n, std::string(k) + " out of range");
            *target = x;
        }
    } else if (key == "drone") {
        return droneLine(w, n, s);
    } else if (key == "voice") {
        return voiceLine(w, line, s);
    } else if (key == "pattern") {
        if (w.size() < 3) return fail(n, "pattern takes a name and its matras");
        // emplace leaves an existing entry alone and reports it, which is how a second definition
        // is found. The matras are stored unread: a wrong one shows up when a section line uses
        // the pattern, with that line's number.
        if (!patterns.emplace(std::string(w[1]), std::vector(w.begin() + 2, w.end())).second)
            return fail(n, "pattern " + quoted(w[1]) + " defined twice");
    } else if (key == "section") {
        if (w.size() < 2) return fail(n, "section takes a name");
        for (const Section& other : s.sections)
            if (other.name == w[1]) return fail(n, "section " + quoted(w[1]) + " defined twice");
        // Adding a section may move the earlier ones in memory, which would leave `section`
        // dangling. It is set to the new one at the end of this branch, before another voice line
        // can use it.
        Section& sec = s.sections.emplace_back();
        sec.name = w[1];
        sec.line = n;
        for (size_t i = 2; i < w.size(); ++i) {
            std::string_view k, v;
            double x = 0;
            if (!text::option(w[i], k, v) || !text::number(v, x))
                return fail(n, "section options are key=number, not " + quoted(w[i]));
            if (k == "tempo" || k == "ramp") {
                if (x < 20 || x > 300) return fail(n, std::string(k) + " out of range 20..300");
                (k == "tempo" ? sec.tempo : sec.ramp) = x;
            } else if (k == "matras") {
                if (x < 1 || x > 2000 || x != std::floor(x))
                    return fail(n, "matras is a whole number");
                // This is a least length, not a fixed one: finish raises it to the longest line.
                // With matras=16 and a single line of 8, the line is played twice.
                sec.matras = x;
            } else {
                return fail(n, "unknown section option " + quoted(k));
            }
        }
        section = &sec;
    } else if (key == "form") {
        // NAME, NAME*3 (three times), NAME@72 (begins at tempo 72), NAME>90 (ramps to 90).
        for (size_t i = 1; i < w.size(); ++i) {
            std::string_view word = w[i];
            // Without a mark, find_first_of gives npos; the min turns that into the word's length,
            // so the whole word is the name.
            const size_t mark = std::min(word.find_first_of("*@>"), word.size());
            const std::string_view name = word.substr(0, mark);
            int times = 1;
            double tempo = 0, ramp = 0;
            // Takes one mark and its number per round. "A@72>90" first gives '@' with 72, then '>'
            // with 90, so the section begins at tempo 72 and ramps to 90. The search for the next
            // mark starts at 1, past the current one, so each round shortens `rest` and the loop
            // ends.
            for (std::string_view rest = word.substr(mark); !rest.empty();) {
                const char kind = rest[0];
                const size_t end = std::min(rest.find_first_of("*@>", 1), rest.size());
                const std::string_view value = rest.substr(1, end - 1);
                double x = 0;
                if (!text::number(value, x))
                    return fail(n, quoted(word) + ": " + std::string(1, kind) + " needs a number");
                if (kind == '*') {
                    if (x < 1 || x > 64 || x != std::floor(x))
                        return fail(n, "repeat count in " + quoted(word) + " must be 1..64");
                    times = static_cast<int>(x);
                } else if (x < 20 || x > 300) {
                    return fail(n, "tempo in " + quoted(word) + " out of range 20..300");
                } else {
                    (kind == '@' ? tempo : ramp) = x;
                }
                rest = rest.substr(end);
            }
            // A count of 1 is the default, so "A*1@72" passes as a single entry with a tempo.
            if (times > 1 && (tempo > 0 || ramp > 0))
                return fail(n, quoted(word) + ": a repeat count and a tempo do not go together");
            int index = -1;
            // The form keeps the index and not a pointer, so it stays right when more sections are
            // added below. Section names are unique, so at most one can match.
            for (size_t k = 0; k < s.sections.size(); ++k)
                if (s.sections[k].name == name) index = static_cast<int>(k);
            if (index < 0)
                return fail(
                    n, "form names section " + quoted(name) + ", which is not defined above it");
            for (int t = 0; t < times; ++t) s.form.push_back({index, tempo, ramp});
        }
        if (s.form.empty()) return fail(n, "form lists the sections in playing order");
    } else {
        return fail(n, "unknown line " + quoted(w[0]));
    }
    return true;
}

// Options and strings may be mixed on the line: a word that reads as key=number sets an option,
// and another word is taken as a string. The order of the strings is kept.
bool Reader::droneLine(const std::vector<std::string_view>& w, int n, Score& s) {
    s.drone.on = true;
    for (size_t i = 1; i < w.size(); ++i) {
        std::string_view k, v;
        if (text::option(w[i], k, v)) {
            double x = 0;
            if (k == "octave") {
                if (!text::integer(v, s.drone.octave) || std::abs(s.drone.octave) > 3)
                    return fail(n, "drone octave is -3..3");
                continue;
            }
            if (!text::number(v, x)) return fail(n, "drone " + std::string(k) + " needs a number");
            if (k == "cycle" && x >= 1 && x <= 20)
                s.drone.cycle = x;
            else if (k == "level" && x >= -60 && x <= 0)
                s.drone.level = x;
            else if (k == "bright" && x >= 0.2 && x <= 2)
                s.drone.brightness = x;
            else
                return fail(n, "drone option " + quoted(w[i]) + " unknown or out of range");
            continue;
        }
        std::vector<Unit> units;
        int velocity = 0;
        // Uses the note reader so that strings follow the same signs and scale check as melodies.
        // Just the pitch is kept, in semitones from Sa, so velocity and start are dummies; ".P"
        // gives 7 - 12 = -5.
        if (!melodicMatra(w[i], n, s, velocity, units, 0)) return false;
        // Refuses words that are valid in a melody but are no single pitch: "SP" has two notes,
        // "-" is a hold and "~P" a glide.
        if (units.size() != 1 || units[0].type != Unit::Type::note || units[0].glide)
            return fail(n, "drone strings are single swaras, not " + quoted(w[i]));
        s.drone.strings.push_back(units[0].pitch);
    }
    if (s.drone.strings.empty()) return fail(n, "drone lists its strings, e.g. .P S S .S");
    return true;
}

bool Reader::voiceLine(const std::vector<std::string_view>& w, const text::SourceLine& line,
                       Score& s) {
    const int n = line.number;
    if (w.size() < 3) return fail(n, "voice takes a name and gm=PROGRAM, drums or hits");
    for (const Voice& other : s.voices)
        if (other.name == w[1]) return fail(n, "voice " + quoted(w[1]) + " defined twice");
    // Filled in locally and added to the score after the last check, so Score::voices holds
    // finished voices.
    Voice v;
    v.name = w[1];
    v.line = n;
    std::string_view k, val;
    if (w[2] == "drums") {
        v.kind = Voice::Kind::drums;
    } else if (w[2] == "hits") {
        v.kind = Voice::Kind::hits;
    } else if (text::option(w[2], k, val) && k == "gm") {
        // The program may be a number or a name from the table. An unknown name gives -1, which
        // the range test below turns into the error.
        if (!text::integer(val, v.program)) v.program = gmProgram(val);
        if (v.program < 0 || v.program > 127)
            return fail(n, "unknown General MIDI program " + quoted(val));
    } else {
        return fail(n, "voice " + quoted(w[1]) + ": say gm=PROGRAM, drums or hits");
    }
    for (size_t i = 3; i < w.size(); ++i) {
        if (!text::option(w[i], k, val)) return fail(n, "expected key=value, not " + quoted(w[i]));
        // In a hits voice a single letter as key names a stroke, and longer keys are the usual
        // options. The two cannot clash, since no voice option has a one-letter name.
        if (v.kind == Voice::Kind::hits && k.size() == 1 &&
            std::isalpha(static_cast<unsigned char>(k[0]))) {
            HitLetter h;
            h.letter = k[0];
            // The value is a recipe, with a gain after a colon if wanted: "X=temple-bell:0.5"
            // gives the recipe "temple-bell" and the gain 0.5. Without a colon, substr takes the
            // whole value and the gain keeps its default. Whether the recipe exists is not checked
            // here.
            h.recipe = val.substr(0, val.find(':'));
            if (const size_t colon = val.find(':');
                colon != std::string_view::npos &&
                (!text::number(val.substr(colon + 1), h.gain) || h.gain <= 0 || h.gain > 4))
                return fail(n, "hit gain in " + quoted(w[i]) + " must be a number 0..4");
            v.letters.push_back(h);
            continue;
        }
        double x = 0;
        if (!text::number(val, x)) return fail(n, quoted(k) + " needs a number");
        // Looks at the current `x` and reports the range itself, so the branches below just return
        // false.
        auto in = [&](double lo, double hi) {
            if (x >= lo && x <= hi) return true;
            return fail(n, std::string(k) + " out of range " + std::to_string(lo) + ".." +
                               std::to_string(hi));
        };
        if (k == "octave") {
            if (!in(-3, 3)) return false;
            // The cast drops a fraction, so octave=1.5 becomes 1. The same holds for velocity and
            // reverb.
            v.octave = static_cast<int>(x);
        } else if (k == "velocity") {
            if (!in(1, 127)) return false;
            v.velocity = static_cast<int>(x);
        } else if (k == "pan") {
            if (!in(-1, 1)) return false;
            v.pan = x;
        } else if (k == "reverb") {
            if (!in(0, 127)) return false;
            v.reverb = static_cast<int>(x);
        } else if (k == "vibrato") {
            if (!in(0, 100)) return false;
            v.vibrato = x;
        } else if (k == "rate") {
            if (!in(0.5, 12)) return false;
            v.vibratoRate = x;
        } else if (k == "swell") {
            if (!in(0, 1)) return false;
            v.swell = x;
        } else if (k == "level") {
            if (!in(-60, 0)) return false;
            v.level = x;
        } else if (k == "crest") {
            if (!in(0, 40)) return false;
            v.crest = x;
        } else {
            return fail(n, "unknown voice option " + quoted(k));
        }
    }
    // The option accepts 0..40, so a crest below 0 was not given on the line. The default then
    // follows the kind: 16 for drums, 18 for hits and 0 for melody.
    if (v.crest < 0)
        v.crest = v.kind == Voice::Kind::drums ? 16 : v.kind == Voice::Kind::hits ? 18 : 0;
    if (v.kind == Voice::Kind::hits && v.letters.empty())
        return fail(n, "a hits voice maps letters to recipes, e.g. X=temple-bell");
    s.voices.push_back(v);
    return true;
}

// Splits one matra evenly among its notes, holds and rests. "S.R~G" at matra 4 gives three units a
// third long, at 4, 4.33 and 4.67, with pitches 0, 2 - 12 = -10 and 4, the last one gliding. The
// parts are gathered first because their length depends on their number, so nothing is added to
// `out` when the word is wrong.
bool Reader::melodicMatra(std::string_view word, int n, const Score& s, int& velocity,
                          std::vector<Unit>& out, double start) {
    std::vector<Unit> parts;
    // `down` and `glide` wait for the next swara, which uses and clears them, so a mark affects
    // one note only.
    int down = 0;
    bool glide = false;
    for (size_t i = 0; i < word.size(); ++i) {
        const char c = word[i];
        if (c == '.') {
            ++down;
        } else if (c == '~') {
            glide = true;
        } else if (c == '-' || c == ',') {
            if (down || glide) return fail(n, quoted(word) + ": '.' and '~' go before a swara");
            Unit u;
            u.type = c == '-' ? Unit::Type::hold : Unit::Type::rest;
            parts.push_back(u);
        } else if (const int st = swaraSemitone(c); st >= 0) {
            // Apostrophes after the swara raise it by an octave each: S'' is 24. They are consumed
            // here, so one that follows no swara ends up as an unknown sign.
            int up = 0;
            while (i + 1 < word.size() && word[i + 1] == '\'') ++up, ++i;
            // With no scale given so far, each swara is accepted. finish refuses a melodic voice
            // if the score has no scale at all.
            if (!s.scale.empty() &&
                std::find(s.scale.begin(), s.scale.end(), st) == s.scale.end()) {
                std::string scale;
                for (int p : s.scale) scale += std::string(scale.empty() ? "" : " ") + kSwaras[p];
                return fail(n, quoted(word) + ": " + kSwaraNames[st] + " (" + c +
                                   ") is not in the scale " + scale);
            }
            Unit u;
            u.type = Unit::Type::note;
            u.pitch = st + 12 * (up - down);
            u.glide = glide;
            u.velocity = velocity;
            parts.push_back(u);
            down = 0;
            glide = false;
        } else {
            return fail(n, quoted(word) + ": unknown sign '" + std::string(1, c) +
                               "' (swaras are S r R g G m M P d D n N; '-' holds, ',' rests)");
        }
    }
    // Catches a mark at the end of the word, as in "S.", where no sign follows to reveal it.
    if (down || glide) return fail(n, quoted(word) + ": '.' and '~' go before a swara");
    for (size_t i = 0; i < parts.size(); ++i) {
        parts[i].start = start + static_cast<double>(i) / parts.size();
        parts[i].length = 1.0 / parts.size();
        out.push_back(parts[i]);
    }
    return true;
}

// Divides one matra evenly among the strokes joined by '+': "ti+ra+ke+te" gives four, a quarter of
// a matra each.
bool Reader::drumMatra(std::string_view word, int n, int& velocity, std::vector<Unit>& out,
                       double start) {
    std::vector<std::string_view> strokes;
    size_t from = 0;
    while (true) {
        const size_t plus = word.find('+', from);
        // At the last stroke `plus` is npos and the length is huge; substr cuts it at the end of
        // the word. A doubled or trailing '+' gives an empty stroke, which matches no bol and is
        // reported.
        strokes.push_back(word.substr(from, plus - from));
        if (plus == std::string_view::npos) break;
        from = plus + 1;
    }
    for (size_t i = 0; i < strokes.size(); ++i) {
        Unit u;
        u.start = start + static_cast<double>(i) / strokes.size();
        u.length = 1.0 / strokes.size();
        if (strokes[i] == "-") {
            // In a drum line '-' is silence, while in a melody it holds the note before.
            u.type = Unit::Type::rest;
        } else {
            const Bol* bol = nullptr;
            for (const Bol& b : bols())
                if (strokes[i] == b.name) bol = &b;
            if (!bol) {
                std::string known;
                for (const Bol& b : bols()) known += std::string(known.empty() ? "" : " ") + b.name;
                return fail(n, "unknown bol " + quoted(strokes[i]) + " (known: " + known +
                                   "; '-' rests, '+' joins strokes in one matra)");
            }
            u.type = Unit::Type::strike;
            u.keys = bol->keys;
            u.weights = bol->weights;
            u.velocity = velocity;
        }
        out.push_back(u);
    }
    return true;
}

// Each character takes an equal share of the matra, so "X..X" strikes on the first and fourth
// quarter. There is no sign for several characters acting as one.
bool Reader::hitMatra(std::string_view word, int n, const Voice& v, std::vector<Unit>& out,
                      double start) {
    for (size_t i = 0; i < word.size(); ++i) {
        Unit u;
        u.start = start + static_cast<double>(i) / word.size();
        u.length = 1.0 / word.size();
        const char c = word[i];
        // voiceLine accepts just alphabetic letters, so a voice cannot claim these two signs for a
        // stroke.
        if (c == '.' || c == '-') {
            u.type = Unit::Type::rest;
        } else {
            const bool known = std::any_of(v.letters.begin(), v.letters.end(),
                                           [&](const HitLetter& h) { return h.letter == c; });
            if (!known)
                return fail(n, "voice " + quoted(v.name) + " has no letter '" + std::string(1, c) +
                                   "' (in " + quoted(word) + ")");
            u.type = Unit::Type::strike;
            u.letter = c;
        }
        out.push_back(u);
    }
    return true;
}

// Adds one "voice:" line to the open section. The line is first flattened into plain matras, then
// either copied from another voice or read matra by matra according to the voice's kind.
bool Reader::sectionLine(const std::vector<std::string_view>& w, const text::SourceLine& line,
                         Score& s) {
    const int n = line.number;
    if (!section) return fail(n, "a voice line belongs under a 'section' line");
    const std::string name(w[0].substr(0, w[0].size() - 1));
    const Voice* v = s.voice(name);
    if (!v) return fail(n, "unknown voice " + quoted(name));
    // Expand patterns, drop bar marks.
    std::vector<std::string_view> matras;
    for (size_t i = 1; i < w.size(); ++i) {
        if (w[i] == "|") continue;
        if (w[i][0] == '*') {
            auto p = patterns.find(w[i].substr(1));
            if (p == patterns.end())
                return fail(n, "unknown pattern " + quoted(w[i].substr(1)) +
                                   " (define patterns before the sections that use them)");
            // Bar marks may stand inside a pattern as well. A pattern is expanded one level deep:
            // a "*name" within it arrives as an ordinary matra and is refused.
            for (std::string_view m : p->second)
                if (m != "|") matras.push_back(m);
            continue;
        }
        matras.push_back(w[i]);
    }
    // "@lead": the same notes as another voice's line of this section.
    if (matras.size() == 1 && matras[0].size() > 1 && matras[0][0] == '@') {
        const std::string other(matras[0].substr(1));
        const Voice* from = s.voice(other);
        auto src = std::find_if(section->lines.begin(), section->lines.end(),
                                [&](const auto& l) { return l.first == other; });
        // The kinds must agree because the units differ: notes carry pitches, drum strokes keys,
        // and hits letters.
        if (!from || src == section->lines.end() || from->kind != v->kind)
            return fail(n, quoted(matras[0]) +
                               ": copies a line of a voice of the same kind "
                               "given above it in this section");
        if (std::any_of(section->lines.begin(), section->lines.end(),
                        [&](const auto& l) { return l.first == name; }))
            return fail(n,
                        "the " + name + " line is given twice in section " + quoted(section->name));
        // Copied before the line is added, since growing `lines` may move the vector that `src`
        // points into. The copy holds what the other line has so far; later additions to it are
        // not followed.
        std::vector<Unit> copy = src->second;
        // Shifts each velocity by the difference between the two voices' defaults, which keeps the
        // accents. From a voice of 90 to one of 70, a note at 100 becomes 80; the clamp keeps
        // results within 1..127.
        for (Unit& u : copy)
            u.velocity = std::clamp(u.velocity + v->velocity - from->velocity, 1, 127);
        section->lines.emplace_back(name, std::move(copy));
        return true;
    }
    // A voice may have several lines in a section; a further line continues where the last one
    // ended.
    auto found = std::find_if(section->lines.begin(), section->lines.end(),
                              [&](const auto& l) { return l.first == name; });
    if (found == section->lines.end()) {
        section->lines.emplace_back(name, std::vector<Unit>{});
        found = section->lines.end() - 1;
    }
    std::vector<Unit>& units = found->second;
    double at = units.empty() ? 0 : units.back().start + units.back().length;
    // Fractions such as thirds may not add up to a whole matra exactly. Rounding brings the sum
    // back, so the error does not pass into the units that follow.
    at = std::round(at * 1e6) / 1e6;
    // Each line begins at the voice's own velocity again. A mark such as {90} lasts until the next
    // mark or the end of the line and takes up no time, as `at` moves on only after a matra.
    int velocity = v->velocity;
    for (std::string_view m : matras) {
        if (m.size() > 2 && m.front() == '{' && m.back() == '}') {
            if (v->kind == Voice::Kind::hits ||
                !text::integer(m.substr(1, m.size() - 2), velocity) || velocity < 1 ||
                velocity > 127)
                return fail(n, quoted(m) + ": a velocity mark is {1..127}, in note and drum lines");
            continue;
        }
        bool ok = true;
        switch (v->kind) {
            case Voice::Kind::melodic:
                ok = melodicMatra(m, n, s, velocity, units, at);
                break;
            case Voice::Kind::drums:
                ok = drumMatra(m, n, velocity, units, at);
                break;
            case Voice::Kind::hits:
                ok = hitMatra(m, n, *v, units, at);
                break;
        }
        if (!ok) return false;
        at += 1;
    }
    return true;
}

// Checks what no single line can show, settles the length of each section and fills it. It must
// run after the last line, because lines can still grow until then.
bool Reader::finish(Score& s, int lastLine) {
    if (s.file.empty()) return fail(lastLine, "the score names its file (file NAME.mp3)");
    if (s.length <= 0) return fail(lastLine, "the score gives its length in seconds");
    if (s.tail >= s.length) return fail(lastLine, "the tail is longer than the piece");
    if (s.sections.empty() || s.form.empty())
        return fail(lastLine, "the score needs sections and a form");
    for (Section& sec : s.sections) {
        // Starts from the `matras` option, so a line can lengthen the section but not shorten it.
        double longest = sec.matras;
        for (const auto& [voice, units] : sec.lines) {
            const double m = units.empty() ? 0 : units.back().start + units.back().length;
            // Lines consist of whole matras, so rounding removes just the error of the fractions.
            // The fmod tests below need exact whole numbers.
            longest = std::max(longest, std::round(m));
        }
        if (longest <= 0) return fail(sec.line, "section " + quoted(sec.name) + " is empty");
        if (std::fmod(longest, s.cycle) != 0)
            return fail(sec.line, "section " + quoted(sec.name) + " lasts " +
                                      std::to_string(static_cast<int>(longest)) +
                                      " matras: not whole cycles of " + s.taal + " (" +
                                      std::to_string(s.cycle) + ")");
        sec.matras = longest;
        // A line shorter than its section repeats until the section ends.
        for (auto& [voice, units] : sec.lines) {
            const double m =
                units.empty() ? 0 : std::round(units.back().start + units.back().length);
            if (m <= 0) continue;
            // With a section of 16, a line of 4 passes and one of 6 is refused, since its last
            // repeat would be cut off.
            if (std::fmod(longest, m) != 0)
                return fail(sec.line, "section " + quoted(sec.name) + ": the " + voice +
                                          " line has " + std::to_string(static_cast<int>(m)) +
                                          " matras, which does not divide the section's " +
                                          std::to_string(static_cast<int>(longest)));
            // Fixed before the loop because `units` grows in it. A line of 4 in a section of 16 is
            // added again at 4, 8 and 12; reading the size afresh would copy the copies too.
            const size_t once = units.size();
            for (double off = m; off < longest; off += m)
                for (size_t i = 0; i < once; ++i) {
                    Unit u = units[i];
                    u.start += off;
                    units.push_back(u);
                }
        }
    }
    for (const Voice& v : s.voices)
        if (v.kind == Voice::Kind::melodic && s.scale.empty())
            return fail(v.line, "a score with melody gives its scale");
    return true;
}

}  // namespace

// Returns null for an unknown name. The pointer leads into `voices`, so adding a voice may make it
// invalid.
const Voice* Score::voice(std::string_view name) const {
    for (const Voice& v : voices)
        if (v.name == name) return &v;
    return nullptr;
}

// Names each recipe once, in the order of the voice lines. A letter counts when it is mapped, even
// if no section strikes it.
std::vector<std::string> Score::recipesUsed() const {
    std::vector<std::string> out;
    for (const Voice& v : voices)
        for (const HitLetter& h : v.letters)
            if (std::find(out.begin(), out.end(), h.recipe) == out.end()) out.push_back(h.recipe);
    return out;
}

// Needs the exact name from the table. The -1 for an unknown one lies outside 0..127, so it cannot
// be mistaken for piano, which is 0.
int gmProgram(std::string_view name) {
    for (auto [n, p] : kPrograms)
        if (name == n) return p;
    return -1;
}

// Gives a complete, checked score or nothing, with the reason in `error`; a half-read score is not
// returned.
std::optional<Score> parseScore(std::string_view all, std::string_view source, std::string& error) {
    Score s;
    s.source = source;
    s.text = all;
    Reader r(source, error);
    // Starts at 1 so that the errors finish reports for an empty text still name a line.
    int last = 1;
    for (const text::SourceLine& line : text::lines(all)) {
        last = line.number;
        const auto w = text::words(line.text);
        // Needs at least one word in the line. A lone ":" is too short to name a voice, so it goes
        // to header and is refused as unknown.
        const bool voiceLine = w[0].size() > 1 && w[0].back() == ':';
        if (!(voiceLine ? r.sectionLine(w, line, s) : r.header(w, line, s))) return std::nullopt;
        // Other header lines close the section, so a voice line after them is an error and does
        // not land in the section above. A pattern leaves it open and may stand between voice
        // lines.
        if (!voiceLine && w[0] != "section" && w[0] != "pattern") r.section = nullptr;
    }
    if (!r.finish(s, last)) return std::nullopt;
    return s;
}

}  // namespace soundgen
