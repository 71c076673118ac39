// artgen builds the placeholder art pack: it reads the asset manifest (one JSON file per scene
// or panel) and writes every picture, sound, particle file and font the game loads into one
// flat output folder, plus "manifest.txt" listing every name and, per manifest file
// <Group>.json, "<Group>.preload" listing its pictures (for the game to decode ahead). A file of
// the same name in the real-art folder is copied instead of a placeholder, so real art needs no
// code change.
//
//   artgen --manifest assets/manifest --particles assets/particles --art assets/art
//          --font DejaVuSans.ttf --out build/assets [--lame /usr/bin/lame] [--jobs N]
//   artgen --check --manifest assets/manifest --particles assets/particles --art assets/art
//          --out build/assets
#include <spawn.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <stb/stb_truetype.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <pugixml.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Expands JSON asset descriptions into a sorted list of uniquely named entries, then either makes
// the files for them or checks files already made. Both modes start from loadManifest and collect
// problems in one Report, whose finish() gives the exit status. generate() sorts entries into
// copies, cached outputs and new work, runs the new work on threads and child encoders, then
// sweeps stale files and writes the lists and the cache state last. check() reads the same folder
// back and tests each entry by its kind. Worker threads share the Report under its lock, while the
// JSON state is touched by the main thread alone.
extern char** environ;

namespace artgen {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kIndexName = "manifest.txt";        // the list of every generated name
constexpr const char* kStateName = ".artgen-state.json";  // what each cached output was made from
constexpr const char* kPreloadSuffix = ".preload";        // <Group>.preload: the group's pictures
constexpr int kSampleRate = 22050;                        // WAV tones: mono, 16 bit

// ---------------------------------------------------------------------------------------------
// Errors: collected, printed once, turned into the exit status.

struct Report {
    // Guards both vectors while parallelFor workers add messages. Code that reads them, such as
    // finish() and the errors.empty() tests in generate(), takes no lock and so must run after the
    // workers have joined.
    std::mutex lock;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;

    void error(const std::string& text) {
        std::lock_guard guard(lock);
        errors.push_back(text);
    }
    void warn(const std::string& text) {
        std::lock_guard guard(lock);
        warnings.push_back(text);
    }
    // Warnings alone leave the status at 0; a single error makes it 1. main returns 2 for bad
    // arguments, so a calling script can tell the two cases apart.
    int finish() {
        for (const auto& w : warnings) std::fprintf(stderr, "artgen: warning: %s\n", w.c_str());
        for (const auto& e : errors) std::fprintf(stderr, "artgen: error: %s\n", e.c_str());
        return errors.empty() ? 0 : 1;
    }
};

// ---------------------------------------------------------------------------------------------
// The manifest.

enum class Kind { picture, sound, particle, font };
enum class Shape { rect, roundrect, circle, ellipse };

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
};

struct Picture {
    int w = 0, h = 0;
    Shape shape = Shape::rect;
    Rgb color;
    int opacity = 255;  // 0..255, the whole picture
    bool soft = false;  // alpha falls off from the centre (particle textures)
    bool label = true;  // draw the name in the middle
    // A fraction rather than pixels: 0.1 on a 200x100 picture gives a band of 0.1 * 100 = 10
    // pixels. readPicture keeps it below 0.5, the value at which bands from opposite sides would
    // meet and leave no hole.
    float hollow = 0;   // > 0: only a band of this fraction of the smaller side (a frame or rim)
};

struct Sound {
    double seconds = 0;
    double hz = 0;
    // A note of 0 Hz is a rest. When this list is not empty, hz is ignored by synthesise.
    std::vector<double> melody;  // notes in Hz, repeated until `seconds`; empty: one tone
    double noteSeconds = 0.4;
};

struct Entry {
    Kind kind = Kind::picture;
    std::string name;
    // Used in messages only, so that an error can point at the file to edit.
    std::string from;  // the manifest file that named it first
    // Holds no "note" key, because loadManifest erases it before comparing. generate() also stores
    // this value in the state file and compares it on the next run, so a change to any other key
    // forces the output to be made again.
    json def;          // the entry as written (families expanded), used to compare duplicates
    Picture picture;
    Sound sound;
};

struct Manifest {
    std::vector<Entry> entries;  // sorted by name, each name once
    // Manifest file stem -> its pictures (families expanded), in manifest order, each once.
    std::map<std::string, std::vector<std::string>> picturesByGroup;
};

// The text of "<group>.preload": one picture name per line.
std::string preloadText(const std::vector<std::string>& pictures) {
    // generate() writes this text and check() compares the file with it byte for byte, so a change
    // of format here reaches both sides together. An empty list gives an empty text.
    std::string text;
    for (const auto& name : pictures) text += name + '\n';
    return text;
}

bool plainFileName(const std::string& name) {
    // The name is joined directly to the output folder, so separators and the two dot names are
    // refused to keep each file inside that flat folder.
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        // Control characters are refused because the lists hold one name per line and a newline
        // would split a name. The cast matters where char is signed: without it the bytes of a
        // UTF-8 letter would be negative, count as below 0x20 and be refused.
        return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
    });
}

std::optional<Rgb> parseColor(const std::string& text) {
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    unsigned v = 0;
    auto [end, ec] = std::from_chars(text.data() + 1, text.data() + 7, v, 16);
    // from_chars stops at the first character that is not a hex digit, so the end pointer must be
    // tested too: "#12345g" parses five digits without an error code but ends one short.
    if (ec != std::errc{} || end != text.data() + 7) return std::nullopt;
    // The narrowing casts keep the low byte of each shift. For "#ff8000" v is 0xff8000, v >> 16
    // gives 0xff, v >> 8 gives 0xff80 which is cut to 0x80, and the last byte is 0x00.
    return Rgb{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
               static_cast<uint8_t>(v)};
}

std::optional<Shape> parseShape(const std::string& text) {
    static const std::map<std::string, Shape> shapes = {{"rect", Shape::rect},
                                                        {"roundrect", Shape::roundrect},
                                                        {"circle", Shape::circle},
                                                        {"ellipse", Shape::ellipse}};
    auto it = shapes.find(text);
    if (it == shapes.end()) return std::nullopt;
    return it->second;
}

std::string extensionOf(const std::string& name) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    // The dot is kept and the result is in lower case, so "Coin.PNG" gives ".png" and passes the
    // same tests as "coin.png". A name without a dot gives an empty string.
    std::string ext = name.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// Checks one picture or sound definition; fills `e` and returns false with a message on error.
bool readPicture(const json& j, Entry& e, std::string& why) {
    // The comma form used here and below first stores the message in `why` and then returns false.
    // e.name must already be set, since the extension is tested before anything else.
    if (extensionOf(e.name) != ".png") return why = "pictures must be .png", false;
    if (!j.contains("size") || !j["size"].is_array() || j["size"].size() != 2 ||
        !j["size"][0].is_number_integer() || !j["size"][1].is_number_integer())
        return why = "\"size\" must be [w, h] in whole pixels", false;
    e.picture.w = j["size"][0].get<int>();
    e.picture.h = j["size"][1].get<int>();
    // The upper bound also limits memory: renderPicture allocates w * h * 4 bytes, which is 64 MiB
    // at 4096x4096.
    if (e.picture.w < 1 || e.picture.h < 1 || e.picture.w > 4096 || e.picture.h > 4096)
        return why = "size out of 1..4096", false;
    // A missing key gives an empty string, which parseShape refuses, so leaving out "shape" is
    // reported in the same way as misspelling it. "color" works alike.
    auto shape = parseShape(j.value("shape", ""));
    if (!shape) return why = "\"shape\" must be rect, roundrect, circle or ellipse", false;
    e.picture.shape = *shape;
    auto color = parseColor(j.value("color", ""));
    if (!color) return why = "\"color\" must be #rrggbb", false;
    e.picture.color = *color;
    if (j.contains("opacity")) {
        if (!j["opacity"].is_number_integer()) return why = "\"opacity\" must be 0..255", false;
        e.picture.opacity = j["opacity"].get<int>();
        if (e.picture.opacity < 0 || e.picture.opacity > 255)
            return why = "\"opacity\" must be 0..255", false;
    }
    e.picture.soft = j.value("soft", false);
    e.picture.hollow = j.value("hollow", 0.0f);
    if (!(e.picture.hollow >= 0 && e.picture.hollow < 0.5f))
        return why = "\"hollow\" must be 0..0.5", false;
    e.picture.label = j.value("label", true);
    // Unknown keys are errors, so a misspelt optional key such as "opactiy" is reported and does
    // not silently leave the default. A new picture option must be added to this set as well as
    // read above.
    for (auto& [key, value] : j.items()) {
        static const std::set<std::string> known = {"name", "size",  "shape",  "color", "opacity",
                                                    "soft", "label", "hollow", "note"};
        if (!known.count(key)) return why = "unknown key \"" + key + "\"", false;
    }
    return true;
}

bool readSound(const json& j, Entry& e, std::string& why) {
    auto ext = extensionOf(e.name);
    if (ext != ".mp3" && ext != ".wav") return why = "sounds must be .mp3 or .wav", false;
    if (!j.contains("seconds") || !j["seconds"].is_number())
        return why = "\"seconds\" missing", false;
    e.sound.seconds = j["seconds"].get<double>();
    if (!(e.sound.seconds > 0 && e.sound.seconds <= 120))
        return why = "seconds out of 0..120", false;
    e.sound.hz = j.value("hz", 440.0);
    if (!(e.sound.hz >= 20 && e.sound.hz <= 10000)) return why = "hz out of 20..10000", false;
    if (j.contains("melody")) {
        if (!j["melody"].is_array() || j["melody"].empty())
            return why = "\"melody\" must be a list of Hz", false;
        for (const auto& n : j["melody"]) {
            if (!n.is_number()) return why = "\"melody\" must be a list of Hz", false;
            double hz = n.get<double>();
            // Zero is let through beside the audible range because synthesise turns it into
            // silence of one note's length.
            if (!(hz == 0 || (hz >= 20 && hz <= 10000)))
                return why = "melody notes: 0 (rest) or 20..10000 Hz", false;
            e.sound.melody.push_back(hz);
        }
    }
    e.sound.noteSeconds = j.value("note_seconds", 0.4);
    // The lower limit keeps the division by noteSeconds in synthesise well away from zero.
    if (!(e.sound.noteSeconds >= 0.05 && e.sound.noteSeconds <= 5))
        return why = "note_seconds out of 0.05..5", false;
    for (auto& [key, value] : j.items()) {
        static const std::set<std::string> known = {"name",   "seconds",      "hz",
                                                    "melody", "note_seconds", "note"};
        if (!known.count(key)) return why = "unknown key \"" + key + "\"", false;
    }
    return true;
}

// Rotates a colour's hue by `degrees` (for families whose members should look apart).
std::string rotateHue(const std::string& hex, double degrees) {
    auto rgb = parseColor(hex);
    // Text that is no colour is passed on unchanged, which leaves readPicture to report it with
    // the entry's name.
    if (!rgb) return hex;
    double r = rgb->r / 255.0, g = rgb->g / 255.0, b = rgb->b / 255.0;
    // d is the spread between the strongest and weakest channel. Only the hue is turned: d and mn
    // are put back unchanged at the end, so a grey, with d == 0, stays the same grey at any angle.
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
    double h = 0;
    if (d > 0)
        h = mx == r ? std::fmod((g - b) / d + 6, 6) : mx == g ? (b - r) / d + 2 : (r - g) / d + 4;
    // h arrives in sixths of the circle and leaves in the same unit, within 0 to 6. The 3600 keeps
    // the fmod argument positive for negative turns down to ten full circles, as fmod keeps the
    // sign of its argument.
    h = std::fmod(h * 60 + degrees + 3600, 360) / 60;
    // c is the full channel and x the one rising or falling within the sector. For "#ff0000"
    // turned by 30 degrees h is 0.5, x is 1 - |0.5 - 1| = 0.5, and case 0 gives red 1 and green
    // 0.5, which prints as "#ff8000".
    const double c = d, x = c * (1 - std::abs(std::fmod(h, 2) - 1));
    double rr = 0, gg = 0, bb = 0;
    switch (static_cast<int>(h)) {
        case 0:
            rr = c, gg = x;
            break;
        case 1:
            rr = x, gg = c;
            break;
        case 2:
            gg = c, bb = x;
            break;
        case 3:
            gg = x, bb = c;
            break;
        case 4:
            rr = x, bb = c;
            break;
        default:
            rr = c, bb = x;
            break;
    }
    char out[8];
    // Adding mn restores the part common to all three channels that was taken out when d was
    // computed. Rounding to nearest means a turn of 0 degrees gives the same colour back, though
    // in lower-case hex.
    auto ch = [&](double v) { return static_cast<unsigned>(std::lround((v + mn) * 255)) & 0xff; };
    std::snprintf(out, sizeof out, "#%02x%02x%02x", ch(rr), ch(gg), ch(bb));
    return out;
}

// Expands {"family": "X%d.png", "from": a, "to": b, ...} into one definition per number.
// The number may also be written %0Nd (zero-padded to N digits); "hue_step" turns each
// member's colour a little further round the colour wheel.
bool expandFamily(const json& item, std::vector<json>& out, std::string& why) {
    // A plain entry passes through as a list of one, so the caller handles both forms with the
    // same loop.
    if (!item.contains("family")) {
        out.push_back(item);
        return true;
    }
    if (!item["family"].is_string()) return why = "\"family\" must be a string", false;
    const std::string format = item["family"].get<std::string>();
    const auto at = format.find('%');
    // `end` walks to the expected 'd' while `at` stays on the '%'. In "coin%02d.png" at is 4, end
    // starts at 5, the "02" sets width to 2 and moves end to 7, which is the 'd'.
    size_t end = at == std::string::npos ? at : at + 1;
    int width = 0;
    if (end != std::string::npos && end < format.size() && format[end] == '0' &&
        end + 1 < format.size() && format[end + 1] >= '1' && format[end + 1] <= '9')
        width = format[end + 1] - '0', end += 2;
    // The second search starts after the first '%', so a format with two of them is refused. "%0d"
    // fails as well, since a width digit from 1 to 9 must follow the zero before end moves on.
    if (end == std::string::npos || end >= format.size() || format[end] != 'd' ||
        format.find('%', end) != std::string::npos)
        return why = "family \"" + format + "\" needs exactly one %d (or %0Nd)", false;
    if (!item.contains("from") || !item.contains("to") || !item["from"].is_number_integer() ||
        !item["to"].is_number_integer())
        return why = "family \"" + format + "\" needs integer \"from\" and \"to\"", false;
    const int from = item["from"].get<int>(), to = item["to"].get<int>();
    // The tests run in this order so that the subtraction cannot overflow: by then both numbers
    // are known to be non-negative. Up to 1000 members are allowed, since a difference of 999
    // still passes.
    if (from < 0 || to < from || to - from > 999)
        return why = "family \"" + format + "\": bad range", false;
    const double hueStep = item.value("hue_step", 0.0);
    for (int i = from; i <= to; ++i) {
        json one = item;
        // The family keys have to go, because readPicture and readSound refuse keys they do not
        // know. It also makes a member equal to the same entry written out by hand, so the
        // duplicate test in loadManifest accepts the pair.
        for (const char* key : {"family", "from", "to", "hue_step"}) one.erase(key);
        std::string number = std::to_string(i);
        // Pads only and does not cut: with width 2, member 7 becomes "07" and member 123 stays
        // "123".
        if (static_cast<int>(number.size()) < width) number.insert(0, width - number.size(), '0');
        one["name"] = format.substr(0, at) + number + format.substr(end + 1);
        if (hueStep != 0 && one.contains("color") && one["color"].is_string())
            one["color"] = rotateHue(one["color"].get<std::string>(), hueStep * (i - from));
        out.push_back(std::move(one));
    }
    return true;
}

// Reads every *.json of `dir`. Names may repeat across files only with identical definitions.
Manifest loadManifest(const fs::path& dir, Report& report) {
    Manifest manifest;
    std::vector<fs::path> files;
    std::error_code ec;
    // If the folder cannot be opened, the iterator equals the end, the loop body does not run and
    // ec holds the reason.
    for (const auto& item : fs::directory_iterator(dir, ec))
        if (item.is_regular_file() && item.path().extension() == ".json")
            files.push_back(item.path());
    if (ec) report.error("cannot read manifest folder " + dir.string() + ": " + ec.message());
    // Directory order is not defined. Sorting fixes which file counts as the first to name an
    // entry, so messages and kept definitions are the same on each machine.
    std::sort(files.begin(), files.end());
    if (files.empty() && !ec) report.error("no manifest files in " + dir.string());

    std::map<std::string, Entry> byName;
    for (const auto& file : files) {
        const std::string where = file.filename().string();
        // Creates the group's key before the file is parsed. Entries appended further down go
        // straight into the map through this reference, which stays valid while other groups are
        // added.
        std::vector<std::string>& groupPictures = manifest.picturesByGroup[file.stem().string()];
        std::ifstream in(file);
        // The false turns exceptions off, so broken JSON comes back as a discarded value and
        // becomes a reported error. Unreadable files take the same way.
        json doc = json::parse(in, nullptr, false);
        if (doc.is_discarded() || !doc.is_object()) {
            report.error(where + ": not a JSON object");
            continue;
        }
        static const std::map<std::string, Kind> sections = {{"pictures", Kind::picture},
                                                             {"sounds", Kind::sound},
                                                             {"music", Kind::sound},
                                                             {"particles", Kind::particle},
                                                             {"fonts", Kind::font}};
        for (auto& [key, value] : doc.items()) {
            if (key == "note") continue;
            auto section = sections.find(key);
            if (section == sections.end() || !value.is_array()) {
                report.error(where + ": unknown section \"" + key + "\"");
                continue;
            }
            const Kind kind = section->second;
            for (const auto& raw : value) {
                std::vector<json> defs;
                std::string why;
                // A bare string is short for an object with only a name. That is enough for
                // particles and fonts, while pictures and sounds written so fail later for lack of
                // their required keys.
                json item = raw.is_string() ? json{{"name", raw}} : raw;
                if (!item.is_object() || !expandFamily(item, defs, why)) {
                    // `why` is still empty when the item was not an object at all, so the raw JSON
                    // is shown in that case. A bad entry is skipped and the loop goes on, which
                    // lets one run report the faults of all files.
                    report.error(where + ": " + (why.empty() ? "bad entry " + raw.dump() : why));
                    continue;
                }
                for (const auto& def : defs) {
                    Entry e;
                    e.kind = kind;
                    e.from = where;
                    e.def = def;
                    e.def.erase("note");
                    e.name = def.value("name", "");
                    if (!plainFileName(e.name)) {
                        report.error(where + ": bad file name \"" + e.name + "\"");
                        continue;
                    }
                    bool ok = true;
                    // Particle files and fonts have no reader of their own: past the name, only a
                    // particle's extension is tested, and extra keys are accepted.
                    if (kind == Kind::picture) ok = readPicture(def, e, why);
                    if (kind == Kind::sound) ok = readSound(def, e, why);
                    if (kind == Kind::particle && extensionOf(e.name) != ".plist")
                        ok = false, why = "particle files must be .plist";
                    if (!ok) {
                        report.error(where + ": " + e.name + ": " + why);
                        continue;
                    }
                    if (kind == Kind::picture &&
                        std::find(groupPictures.begin(), groupPictures.end(), e.name) ==
                            groupPictures.end())
                        groupPictures.push_back(e.name);
                    // emplace leaves an existing entry alone, so the first definition stands and
                    // is what a later one is compared with. The kind is compared too, since the
                    // same JSON under "particles" and "fonts" would otherwise look equal.
                    auto [it, fresh] = byName.emplace(e.name, e);
                    if (!fresh && (it->second.kind != e.kind || it->second.def != e.def))
                        report.error(e.name + ": defined differently in " + it->second.from + " (" +
                                     it->second.def.dump() + ") and " + where + " (" +
                                     e.def.dump() + ")");
                }
            }
        }
    }
    // byName is a std::map, so walking it yields the entries sorted by name and without repeats,
    // as Manifest promises. The move empties byName's entries; nothing may read them afterwards.
    for (auto& [name, entry] : byName) manifest.entries.push_back(std::move(entry));
    return manifest;
}

// ---------------------------------------------------------------------------------------------
// Pictures.

struct Font {
    // stbtt_fontinfo points into this buffer and does not own it. The bytes must stay unchanged in
    // place for as long as info is used, and a copied Font would still point into the buffer of
    // the first.
    std::vector<unsigned char> data;
    stbtt_fontinfo info{};
    bool ok = false;
};

std::vector<unsigned char> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file and an empty one both give an empty vector; loadFont treats that as failure,
    // and check() has size tests that refuse it.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool loadFont(const fs::path& path, Font& font) {
    font.data = readBytes(path);
    if (font.data.empty()) return false;
    // Index 0 picks the first font of a collection, or the only one in a plain file. A negative
    // offset means that stb_truetype does not recognise the data, and then stbtt_InitFont is not
    // called.
    int offset = stbtt_GetFontOffsetForIndex(font.data.data(), 0);
    font.ok = offset >= 0 && stbtt_InitFont(&font.info, font.data.data(), offset) != 0;
    return font.ok;
}

std::vector<int> codepoints(const std::string& text) {  // UTF-8, bad bytes read as '?'
    std::vector<int> out;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = text[i];
        // The leading bits give the sequence length, and 0 marks a byte that cannot start one. A
        // sequence cut off by the end of the text also becomes '?', and only one byte is skipped,
        // so decoding picks up again at the next one.
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > text.size()) {
            out.push_back('?');
            ++i;
            continue;
        }
        // The mask strips the length bits from the lead byte. For "é", bytes C3 A9, len is 2, C3 &
        // 1F is 3, and (3 << 6) | 29 gives E9, all in hex.
        int cp = len == 1 ? c : c & (0x7f >> len);
        for (int k = 1; k < len; ++k) cp = (cp << 6) | (text[i + k] & 0x3f);
        out.push_back(cp);
        i += len;
    }
    return out;
}

float textWidthUnits(const Font& font, const std::vector<int>& cps) {
    // The sum is in unscaled font units, so the caller multiplies by its scale. drawLabel moves
    // its pen by the same advances and kerning; the two must agree or the text will sit off
    // centre.
    float width = 0;
    for (size_t i = 0; i < cps.size(); ++i) {
        int advance = 0, bearing = 0;
        stbtt_GetCodepointHMetrics(&font.info, cps[i], &advance, &bearing);
        width += advance;
        if (i + 1 < cps.size())
            width += stbtt_GetCodepointKernAdvance(&font.info, cps[i], cps[i + 1]);
    }
    return width;
}

// Signed distance in pixels from the shape's edge (negative inside) at pixel centre (px, py).
float shapeDistance(Shape shape, float w, float h, float px, float py) {
    const float dx = px - w / 2, dy = py - h / 2;
    switch (shape) {
        case Shape::rect:
        case Shape::roundrect: {
            // The corner radius is 18 percent of the smaller side. With a radius of 0 the formula
            // below becomes that of a plain rectangle, which is why both shapes share it.
            const float r = shape == Shape::roundrect ? std::min(w, h) * 0.18f : 0.0f;
            // The shape is treated as a smaller box grown by r. In a 100x50 rect the pixel at
            // (0.5, 25) has qx = 49.5 - 50 = -0.5 and qy = -25, so outside is 0 and the distance
            // is -0.5: half a pixel inside the left edge.
            const float qx = std::abs(dx) - (w / 2 - r), qy = std::abs(dy) - (h / 2 - r);
            const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
            return outside + std::min(std::max(qx, qy), 0.0f) - r;
        }
        case Shape::circle:
            return std::hypot(dx, dy) - std::min(w, h) / 2;
        case Shape::ellipse: {
            const float a = w / 2, b = h / 2;
            // f is 1 on the edge, below 1 inside and above 1 outside, but it is not in pixels.
            // Dividing f - 1 by the length of its gradient gives a distance that is accurate near
            // the edge, which is where antialiasing needs it.
            const float f = std::hypot(dx / a, dy / b);
            // At the centre the gradient would divide by f near zero, so the depth is given
            // directly as the shorter half axis.
            if (f < 1e-6f) return -std::min(a, b);
            const float gx = dx / (a * a * f), gy = dy / (b * b * f);  // gradient of f
            return (f - 1) / std::max(std::hypot(gx, gy), 1e-6f);
        }
    }
    return 0;
}

// Draws `text` centred in the picture, scaled to fit the shape's inner box, on one or two lines.
void drawLabel(const Font& font, const Picture& p, const std::string& text,
               std::vector<uint8_t>& rgba) {
    // An unusable font only leaves out the label; the shape already in the buffer stays as it is.
    if (!font.ok || text.empty()) return;
    const bool round = p.shape == Shape::circle || p.shape == Shape::ellipse;
    // Round shapes get a smaller share of their bounding box because the corners of the text would
    // otherwise cross the curve. A circle is measured by the smaller side, matching shapeDistance.
    float boxW = (p.shape == Shape::circle ? std::min(p.w, p.h) : p.w) * (round ? 0.68f : 0.88f);
    float boxH = (p.shape == Shape::circle ? std::min(p.w, p.h) : p.h) * (round ? 0.55f : 0.75f);
    float centreY = p.h / 2.0f;  // from the top
    if (p.hollow > 0) {          // a frame: write in its top band
        const float band = p.hollow * std::min(p.w, p.h);
        boxH = band * (round ? 0.7f : 0.8f);
        centreY = (p.shape == Shape::circle ? (p.h - std::min(p.w, p.h)) / 2.0f : 0.0f) + band / 2;
        if (round) {  // the width of the rim's top at the text's upper edge
            const float a = (p.shape == Shape::circle ? std::min(p.w, p.h) : p.w) / 2.0f;
            const float b = (p.shape == Shape::circle ? std::min(p.w, p.h) : p.h) / 2.0f;
            // The height of the text's upper edge above the centre, as a fraction of the half
            // height. A 200 pixel circle with hollow 0.1 has band 20 and boxH 14, so this is (100
            // - 3) / 100 = 0.97 and boxW is 180 * sqrt(1 - 0.9409), about 44 pixels.
            const float fromCentre = (b - (band - boxH) / 2) / b;
            boxW = 1.8f * a * std::sqrt(std::max(0.0f, 1 - fromCentre * fromCentre));
        }
    }
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&font.info, &ascent, &descent, &gap);
    // stb_truetype gives descent as a negative number, so the subtraction adds the parts above and
    // below the baseline.
    const float lineUnits = static_cast<float>(ascent - descent);
    const float maxLinePx = 40.0f;

    // One line, or two split at the separator nearest the middle, whichever gives larger text.
    std::vector<std::string> best = {text};
    auto scaleFor = [&](const std::vector<std::string>& lines) {
        float widest = 0;
        for (const auto& l : lines) widest = std::max(widest, textWidthUnits(font, codepoints(l)));
        // Text without any width, which would divide by zero below, gives scale 0 and is dropped
        // by the minimum size test.
        if (widest <= 0) return 0.0f;
        // The smallest of three limits wins: the widest line against the box width, all lines
        // against the box height, and a cap of 40 pixels on line height.
        return std::min({boxW / widest, boxH / (lineUnits * lines.size()), maxLinePx / lineUnits});
    };
    float scale = scaleFor(best);
    size_t split = std::string::npos;
    // The bounds leave at least one character on each side. The separators are ASCII and all bytes
    // of a multi-byte UTF-8 character are 0x80 or more, so a split cannot fall inside a character.
    // On a tie the earlier separator is kept.
    for (size_t i = 1; i + 1 < text.size(); ++i)
        if ((text[i] == '_' || text[i] == ' ' || text[i] == '-') &&
            (split == std::string::npos ||
             std::abs(static_cast<long>(i) - static_cast<long>(text.size() / 2)) <
                 std::abs(static_cast<long>(split) - static_cast<long>(text.size() / 2))))
            split = i;
    if (split != std::string::npos) {
        // The separator stays at the end of the first line: "coin_gold" becomes "coin_" and
        // "gold".
        std::vector<std::string> two = {text.substr(0, split + 1), text.substr(split + 1)};
        float s2 = scaleFor(two);
        // Two lines must give text more than 15 percent larger; otherwise the name stays in one
        // piece.
        if (s2 > scale * 1.15f) best = two, scale = s2;
    }
    if (scale * lineUnits < 6.0f) return;  // too small to read: leave the shape plain

    // A weighted brightness of the fill from 0 to 1, with green counting most. Bright fills get
    // dark ink and dark fills get white.
    const float lum = (0.299f * p.color.r + 0.587f * p.color.g + 0.114f * p.color.b) / 255;
    const uint8_t ink = lum > 0.55f ? 0x20 : 0xff;
    const float lineH = scale * lineUnits;
    // Places the whole block of lines around centreY, then goes down by the ascent, because glyphs
    // are positioned from the baseline and not from their top.
    float baseline = centreY - lineH * best.size() / 2 + scale * ascent;
    std::vector<unsigned char> glyph;
    for (const auto& line : best) {
        auto cps = codepoints(line);
        float x = p.w / 2.0f - textWidthUnits(font, cps) * scale / 2;
        for (size_t i = 0; i < cps.size(); ++i) {
            int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            // The fraction of a pixel goes into the glyph's own rasterisation, and only the whole
            // part is used for placing the bitmap at ox. The box and the bitmap calls must receive
            // the same shift or their sizes would not match.
            const float shiftX = x - std::floor(x);
            stbtt_GetCodepointBitmapBoxSubpixel(&font.info, cps[i], scale, scale, shiftX, 0, &x0,
                                                &y0, &x1, &y1);
            const int gw = x1 - x0, gh = y1 - y0;
            // A space has an empty box: nothing is drawn for it, but the pen still moves on below.
            if (gw > 0 && gh > 0) {
                glyph.assign(static_cast<size_t>(gw) * gh, 0);
                stbtt_MakeCodepointBitmapSubpixel(&font.info, glyph.data(), gw, gh, gw, scale,
                                                  scale, shiftX, 0, cps[i]);
                const int ox = static_cast<int>(std::floor(x)) + x0;
                const int oy = static_cast<int>(std::lround(baseline)) + y0;
                for (int gy = 0; gy < gh; ++gy) {
                    const int py = oy + gy;
                    if (py < 0 || py >= p.h) continue;
                    for (int gx = 0; gx < gw; ++gx) {
                        const int px = ox + gx;
                        const float a = glyph[static_cast<size_t>(gy) * gw + gx] / 255.0f;
                        // Glyph pixels beyond the picture are dropped here and for rows above;
                        // without these tests the index into rgba would leave the buffer.
                        if (px < 0 || px >= p.w || a <= 0) continue;
                        uint8_t* d = &rgba[(static_cast<size_t>(py) * p.w + px) * 4];
                        for (int c = 0; c < 3; ++c)
                            d[c] = static_cast<uint8_t>(d[c] + (ink - d[c]) * a);
                        // Raising alpha to the glyph's coverage keeps letters visible where they
                        // extend over transparent pixels, and the maximum keeps them from thinning
                        // an already opaque fill.
                        d[3] = std::max(d[3], static_cast<uint8_t>(255 * a));
                    }
                }
            }
            int advance = 0, bearing = 0;
            stbtt_GetCodepointHMetrics(&font.info, cps[i], &advance, &bearing);
            x += advance * scale;
            if (i + 1 < cps.size())
                x += stbtt_GetCodepointKernAdvance(&font.info, cps[i], cps[i + 1]) * scale;
        }
        baseline += lineH;
    }
}

std::vector<uint8_t> renderPicture(const Picture& p, const std::string& name, const Font& font) {
    std::vector<uint8_t> rgba(static_cast<size_t>(p.w) * p.h * 4, 0);
    const float w = static_cast<float>(p.w), h = static_cast<float>(p.h);
    // One 32nd of the smaller side, held between 1 and 6 pixels: 64 pixels give 2, while 16 and
    // 400 give the limits 1 and 6.
    const float outline = std::clamp(std::min(w, h) / 32.0f, 1.0f, 6.0f);
    const Rgb dark{static_cast<uint8_t>(p.color.r * 0.55f), static_cast<uint8_t>(p.color.g * 0.55f),
                   static_cast<uint8_t>(p.color.b * 0.55f)};
    for (int y = 0; y < p.h; ++y) {
        for (int x = 0; x < p.w; ++x) {
            // Samples at the pixel's centre, as shapeDistance expects.
            const float px = x + 0.5f, py = y + 0.5f;
            uint8_t* d = &rgba[(static_cast<size_t>(y) * p.w + x) * 4];
            float alpha = 0;
            Rgb c = p.color;
            if (p.soft) {
                const float rx = (p.shape == Shape::circle ? std::min(w, h) : w) / 2;
                const float ry = (p.shape == Shape::circle ? std::min(w, h) : h) / 2;
                const float q = std::hypot((px - w / 2) / rx, (py - h / 2) / ry);
                // Opaque in the middle and zero from the edge outwards: halfway out q is 0.5,
                // alpha is 0.5^1.5 = 0.354 and the stored byte is 90. This branch uses neither the
                // outline nor hollow.
                alpha = q < 1 ? std::pow(1 - q, 1.5f) : 0;
            } else {
                float dist = shapeDistance(p.shape, w, h, px, py);
                if (p.hollow > 0) {  // a band: distance to the nearer of its two edges
                    const float band = p.hollow * std::min(w, h);
                    // The second term is the distance to the hole. With a band of 10, a depth of
                    // -3 stays -3, -8 becomes max(-8, -2) = -2, and -15 becomes max(-15, 5) = 5,
                    // which is outside and therefore clear.
                    dist = std::max(dist, -dist - band);
                }
                // Turns distance into coverage over one pixel around the edge: half a pixel inside
                // is fully opaque, exactly on the edge is 0.5, half a pixel outside is clear.
                alpha = std::clamp(0.5f - dist, 0.0f, 1.0f);
                // The same ramp moved inwards by the outline width, so the colour goes from dark
                // at the rim to the fill without a jagged line between them.
                const float inner = std::clamp(-dist - outline + 0.5f, 0.0f, 1.0f);  // 1 = fill
                c.r = static_cast<uint8_t>(dark.r + (p.color.r - dark.r) * inner);
                c.g = static_cast<uint8_t>(dark.g + (p.color.g - dark.g) * inner);
                c.b = static_cast<uint8_t>(dark.b + (p.color.b - dark.b) * inner);
            }
            d[0] = c.r, d[1] = c.g, d[2] = c.b;
            d[3] = static_cast<uint8_t>(std::lround(255 * alpha));
        }
    }
    if (p.label && !p.soft) {
        std::string text = name;
        if (extensionOf(text) == ".png") text.resize(text.size() - 4);
        drawLabel(font, p, text, rgba);
    }
    // Comes after the label so that the text fades with the shape. Only alpha is scaled: 200 at
    // opacity 128 becomes 200 * 128 / 255 = 100.
    if (p.opacity < 255)
        for (size_t i = 3; i < rgba.size(); i += 4)
            rgba[i] = static_cast<uint8_t>(rgba[i] * p.opacity / 255);
    return rgba;
}

// ---------------------------------------------------------------------------------------------
// Sounds.

std::vector<int16_t> synthesise(const Sound& s) {
    const size_t count = static_cast<size_t>(s.seconds * kSampleRate);
    std::vector<int16_t> samples(count);
    const double pi = 3.14159265358979323846;
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        double hz = s.hz, local = t, length = s.seconds;
        if (!s.melody.empty()) {  // each note with its own short attack and release
            // With notes of 0.4 s, t = 0.9 falls in note 2 and local is 0.1; in a melody of two
            // notes, 2 % 2 plays the first one again.
            const size_t note = static_cast<size_t>(t / s.noteSeconds);
            hz = s.melody[note % s.melody.size()];
            local = t - note * s.noteSeconds;
            // The last note may be cut short by the end of the sound. Taking the shorter length
            // lets its release still finish at silence.
            length = std::min(s.noteSeconds, s.seconds - note * s.noteSeconds);
        }
        // A rise over 8 ms and a fall over the last 50 ms. Without them the wave would start or
        // stop abruptly and be heard as a click at each note.
        double env = std::min(1.0, local / 0.008) * std::min(1.0, (length - local) / 0.05);
        if (s.melody.empty()) env *= std::pow(1.0 - local / length, 1.5);  // a plucked blip
        // Phase counts from the start of the note, so each note begins at a zero crossing whatever
        // the previous pitch was.
        const double phase = 2 * pi * hz * local;
        const double v = hz == 0 ? 0 : env * (0.7 * std::sin(phase) + 0.2 * std::sin(2 * phase));
        // The two sines add up to at most 0.9, so with the factor 0.6 the peak stays below 0.54 of
        // full scale.
        samples[i] = static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 0.6 * 32767));
    }
    return samples;
}

bool writeWav(const fs::path& path, const std::vector<int16_t>& samples) {
    std::ofstream out(path, std::ios::binary);
    // Bytes are written one by one, lowest first, because WAV is little-endian; this makes the
    // output independent of the host's byte order.
    auto u32 = [&](uint32_t v) {
        const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        out.write(b, 4);
    };
    auto u16 = [&](uint16_t v) {
        const char b[2] = {char(v), char(v >> 8)};
        out.write(b, 2);
    };
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    // The RIFF size leaves out its own 8 bytes of the 44 byte header, hence 36 plus the data. One
    // second is 22050 samples, so bytes is 44100 and this field is 44136.
    out.write("RIFF", 4), u32(36 + bytes), out.write("WAVE", 4);
    // In order: size of the format block, PCM, one channel, sample rate, bytes per second, bytes
    // per sample frame and bits per sample. The factors of 2 come from mono 16 bit, so a change of
    // channels or depth must touch them all.
    out.write("fmt ", 4), u32(16), u16(1), u16(1), u32(kSampleRate), u32(kSampleRate * 2), u16(2),
        u16(16);
    out.write("data", 4), u32(bytes);
    for (int16_t v : samples) u16(static_cast<uint16_t>(v));
    return static_cast<bool>(out);
}

// Runs each argument list as a child process (no shell), at most `jobs` at a time.
// Returns the indices of the commands that failed.
std::vector<size_t> runAll(const std::vector<std::vector<std::string>>& commands, unsigned jobs) {
    std::vector<size_t> failed;
    std::map<pid_t, size_t> running;
    size_t next = 0;
    auto reapOne = [&] {
        int status = 0;
        // Waits for any child of the process, not just those started here, and an unknown pid is
        // discarded. Code that starts and waits for its own children must therefore not run at the
        // same time.
        pid_t pid = waitpid(-1, &status, 0);
        auto it = running.find(pid);
        if (it == running.end()) return;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed.push_back(it->second);
        running.erase(it);
    };
    // Starts commands while there is room and otherwise waits for one to end, until none is left
    // in either state. jobs must be at least 1, or nothing would ever start; main and the Options
    // default see to that.
    while (next < commands.size() || !running.empty()) {
        if (next < commands.size() && running.size() < jobs) {
            std::vector<char*> argv;
            // The pointers refer to strings owned by `commands`, which must stay unchanged until
            // the spawn call returns. The list has to end with a null pointer.
            for (const auto& a : commands[next]) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            pid_t pid = 0;
            // The "p" form searches PATH when the name has no slash, which lets the default "lame"
            // work. A command that cannot be started is recorded as failed at once and the rest
            // still run.
            if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0)
                running[pid] = next;
            else
                failed.push_back(next);
            ++next;
        } else {
            reapOne();
        }
    }
    return failed;
}

// ---------------------------------------------------------------------------------------------
// Property lists (particle files): parsed for the check.

bool validPlistValue(const pugi::xml_node& node, int depth, std::string& why);

bool validPlistDict(const pugi::xml_node& dict, int depth, std::string& why) {
    // Local to one dict, so the same key may appear again in a nested dict but not twice in this
    // one.
    std::set<std::string> keys;
    for (auto child = dict.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) continue;
        if (std::strcmp(child.name(), "key") != 0)
            return why = "dict holds <" + std::string(child.name()) + "> where a <key> belongs",
                   false;
        const std::string key = child.text().get();
        if (!keys.insert(key).second) return why = "duplicate key \"" + key + "\"", false;
        auto value = child.next_sibling();
        while (value && value.type() != pugi::node_element) value = value.next_sibling();
        // Another <key> directly after a key means that the value between them was left out.
        if (!value || std::strcmp(value.name(), "key") == 0)
            return why = "key \"" + key + "\" has no value", false;
        if (!validPlistValue(value, depth + 1, why)) return false;
        // Jumps to the value just tested, so the loop's next step lands on the following key.
        // Without it the value itself would be taken for a misplaced key.
        child = value;
    }
    return true;
}

bool validPlistValue(const pugi::xml_node& node, int depth, std::string& why) {
    // The limit bounds the mutual recursion with validPlistDict. The top dict counts as 1 and each
    // step into a dict or array adds one.
    if (depth > 16) return why = "nested too deep", false;
    const std::string kind = node.name();
    const std::string text = node.text().get();
    if (kind == "dict") return validPlistDict(node, depth, why);
    if (kind == "array") {
        for (auto child : node.children())
            if (child.type() == pugi::node_element && !validPlistValue(child, depth + 1, why))
                return false;
        return true;
    }
    if (kind == "integer" || kind == "real") {
        if (text.empty() && kind == "integer") return true;
        double v = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        // The end test refuses trailing characters such as "12px", and isfinite refuses "inf" and
        // "nan", which from_chars accepts as numbers.
        if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(v))
            return why = "bad number \"" + text + "\"", false;
        return true;
    }
    if (kind == "string" || kind == "true" || kind == "false" || kind == "data" || kind == "date")
        return true;
    return why = "unknown plist element <" + kind + ">", false;
}

// Returns the plist's top-level dict values as strings (for textureFileName), or nullopt.
std::optional<std::map<std::string, std::string>> parsePlist(const fs::path& path,
                                                             std::string& why) {
    pugi::xml_document doc;
    auto result = doc.load_file(path.c_str(), pugi::parse_default);
    if (!result) return why = result.description(), std::nullopt;
    auto plist = doc.child("plist");
    if (!plist) return why = "no <plist>", std::nullopt;
    auto dict = plist.first_element_by_path("dict");
    // An element other than a dict directly under <plist> is refused, while text there is ignored.
    if (!dict || plist.find_child([](pugi::xml_node n) {
            return n.type() == pugi::node_element && std::strcmp(n.name(), "dict") != 0;
        }))
        return why = "<plist> must hold one <dict>", std::nullopt;
    // Has to run before the loop below, which relies on the order of keys and values being proven.
    if (!validPlistValue(dict, 1, why)) return std::nullopt;
    std::map<std::string, std::string> top;
    for (auto key = dict.child("key"); key; key = key.next_sibling("key"))
        top[key.text().get()] = key.next_sibling().text().get();
    return top;
}

// ---------------------------------------------------------------------------------------------
// Generation.

struct Options {
    bool check = false;
    fs::path manifest, particles, art, font, out;
    std::string lame = "lame";
    // hardware_concurrency may return 0 when the number is unknown; the maximum turns that into 2.
    // The same limit serves the worker threads and the lame processes.
    unsigned jobs = std::max(2u, std::thread::hardware_concurrency());
};

// Identifies this generator build, so that cached outputs of an older build are remade.
std::string generatorStamp() {
    struct stat st {};
    // The proc link leads to the running program itself, so size and modification time change with
    // each rebuild and no version number has to be kept by hand.
    if (stat("/proc/self/exe", &st) != 0) return "unknown";
    return std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
}

bool copyFile(const fs::path& from, const fs::path& to, Report& report) {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec)
        report.error("cannot copy " + from.string() + " to " + to.string() + ": " + ec.message());
    return !ec;
}

void parallelFor(size_t count, unsigned jobs, const std::function<void(size_t)>& body) {
    // Threads draw the next index from this counter, so a slow item holds up only its own thread.
    // Each index is handed out once, in no fixed order of completion.
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    // No more threads than items, and none for a count of 0. The body must not throw, because an
    // exception that leaves a thread ends the program.
    for (unsigned t = 0; t < std::min<size_t>(jobs, count); ++t)
        threads.emplace_back([&] {
            for (size_t i = next++; i < count; i = next++) body(i);
        });
    // Returning only after the join is what lets callers pass lambdas that refer to their own
    // locals and read the results without a lock.
    for (auto& t : threads) t.join();
}

int generate(const Options& opt) {
    Report report;
    Manifest manifest = loadManifest(opt.manifest, report);
    // A broken manifest stops the run before the output folder or its state is touched, so the
    // previous outputs remain usable.
    if (!report.errors.empty()) return report.finish();
    Font font;
    if (!loadFont(opt.font, font)) report.error("cannot load font " + opt.font.string());

    std::error_code ec;
    fs::create_directories(opt.out, ec);
    if (ec) report.error("cannot create " + opt.out.string() + ": " + ec.message());
    if (!report.errors.empty()) return report.finish();

    // Outputs already made from the same definition by this same generator are kept.
    const fs::path statePath = opt.out / kStateName;
    json previous = json::object();
    {
        std::ifstream in(statePath);
        if (in) previous = json::parse(in, nullptr, false);
        // A missing, damaged or foreign state file ends up as an empty object, which makes
        // upToDate answer no for each entry.
        if (!previous.is_object() || previous.value("generator", "") != generatorStamp())
            previous = json::object();
    }
    fs::remove(statePath, ec);  // rewritten at the end: a run that dies half-way trusts nothing
    json state = {{"generator", generatorStamp()}, {"outputs", json::object()}};
    const json previousOutputs = previous.value("outputs", json::object());
    auto upToDate = [&](const Entry& e) {
        auto it = previousOutputs.find(e.name);
        // The file must also still exist, so deleting a single output by hand is enough to have it
        // made again.
        return it != previousOutputs.end() && *it == e.def && fs::exists(opt.out / e.name);
    };

    std::vector<const Entry*> pictures, sounds;
    for (const auto& e : manifest.entries) {
        const fs::path real = opt.art / e.name, target = opt.out / e.name;
        if (fs::is_regular_file(real)) {  // real art wins over any placeholder
            // Such copies are not entered in the state. When the real art is later taken away,
            // upToDate finds no record and the placeholder is made again, so the old copy is not
            // kept by mistake.
            copyFile(real, target, report);
            continue;
        }
        switch (e.kind) {
            case Kind::picture:
                if (upToDate(e))
                    state["outputs"][e.name] = e.def;
                else
                    pictures.push_back(&e);
                break;
            case Kind::sound:
                if (upToDate(e))
                    state["outputs"][e.name] = e.def;
                else
                    sounds.push_back(&e);
                break;
            case Kind::particle:
                if (fs::is_regular_file(opt.particles / e.name))
                    copyFile(opt.particles / e.name, target, report);
                else
                    report.error(e.name + " (" + e.from + "): no such file in " +
                                 opt.particles.string());
                break;
            case Kind::font:
                // Each font entry receives the one file given by --font, under the name that the
                // manifest asks for.
                copyFile(opt.font, target, report);
                break;
        }
    }

    // A global of stb_image_write, so it is set before the workers start and not inside them.
    stbi_write_png_compression_level = 6;
    // char and not bool: vector<bool> packs several flags into one byte, and threads writing
    // neighbouring flags would then race.
    std::vector<char> pictureOk(pictures.size(), 0);
    parallelFor(pictures.size(), opt.jobs, [&](size_t i) {
        const Entry& e = *pictures[i];
        auto rgba = renderPicture(e.picture, e.name, font);
        const fs::path target = opt.out / e.name;
        pictureOk[i] = stbi_write_png(target.c_str(), e.picture.w, e.picture.h, 4, rgba.data(),
                                      e.picture.w * 4) != 0;
        if (!pictureOk[i]) report.error("cannot write " + target.string());
    });
    // The state is filled here and not in the workers because the JSON object has no lock.
    for (size_t i = 0; i < pictures.size(); ++i)
        if (pictureOk[i]) state["outputs"][pictures[i]->name] = pictures[i]->def;

    // Sounds: WAV tones, turned into MP3 by lame, several encoders at a time.
    const fs::path wavDir = opt.out / ".artgen-wav";
    fs::create_directories(wavDir, ec);
    std::vector<std::vector<std::string>> encodes;
    std::vector<const Entry*> encoded;
    std::vector<char> wavOk(sounds.size(), 0);
    parallelFor(sounds.size(), opt.jobs, [&](size_t i) {
        const Entry& e = *sounds[i];
        const bool mp3 = extensionOf(e.name) == ".mp3";
        // Encoder input is named by index in a scratch folder, so it cannot collide with a
        // manifest name; a .wav entry goes straight to its final place.
        const fs::path wav = mp3 ? wavDir / (std::to_string(i) + ".wav") : opt.out / e.name;
        wavOk[i] = writeWav(wav, synthesise(e.sound));
        if (!wavOk[i]) report.error("cannot write " + wav.string());
    });
    for (size_t i = 0; i < sounds.size(); ++i) {
        const Entry& e = *sounds[i];
        if (!wavOk[i]) continue;
        if (extensionOf(e.name) != ".mp3") {
            state["outputs"][e.name] = e.def;
            continue;
        }
        encodes.push_back({opt.lame, "--silent", "-b", "64", "-m", "m",
                           (wavDir / (std::to_string(i) + ".wav")).string(),
                           (opt.out / e.name).string()});
        // encodes and encoded grow in step, so an index returned by runAll fits both. It is not an
        // index into sounds, where .wav entries and failed writes also take up places.
        encoded.push_back(&e);
    }
    std::set<size_t> failed;
    for (size_t f : runAll(encodes, opt.jobs)) failed.insert(f);
    for (size_t i = 0; i < encoded.size(); ++i) {
        if (failed.count(i)) {
            report.error("lame could not encode " + encoded[i]->name + " (" + opt.lame + ")");
            // Removes whatever the encoder may have left, so a partial file cannot pass for a
            // finished sound.
            fs::remove(opt.out / encoded[i]->name, ec);
        } else {
            state["outputs"][encoded[i]->name] = encoded[i]->def;
        }
    }
    fs::remove_all(wavDir, ec);

    // Files left from names no longer in the manifest would hide a missing asset: remove them.
    std::set<std::string> names;
    for (const auto& e : manifest.entries) names.insert(e.name);
    // The preload lists and the two bookkeeping files are not manifest names, so they need their
    // own exemption from the sweep. Any new kind of generated file has to be added here or it is
    // deleted on the next run.
    std::set<std::string> lists;
    for (const auto& [group, groupPictures] : manifest.picturesByGroup)
        lists.insert(group + kPreloadSuffix);
    for (const auto& item : fs::directory_iterator(opt.out, ec)) {
        const std::string name = item.path().filename().string();
        if (item.is_regular_file() && !names.count(name) && !lists.count(name) &&
            name != kIndexName && name != kStateName)
            fs::remove(item.path(), ec);
    }

    for (const auto& [group, groupPictures] : manifest.picturesByGroup) {
        const fs::path path = opt.out / (group + kPreloadSuffix);
        std::ofstream list(path, std::ios::trunc | std::ios::binary);
        list << preloadText(groupPictures);
        if (!list) report.error("cannot write " + path.string());
    }

    std::ofstream index(opt.out / kIndexName, std::ios::trunc);
    for (const auto& name : names) index << name << '\n';
    if (!index) report.error("cannot write " + (opt.out / kIndexName).string());
    // Written only when nothing failed. After an error there is no state file, as the old one was
    // removed at the start, so the next run makes all placeholders again.
    if (report.errors.empty()) std::ofstream(statePath) << state.dump(1) << '\n';
    return report.finish();
}

// ---------------------------------------------------------------------------------------------
// The check: the output folder holds every manifest entry, in a form the game can load.

int check(const Options& opt) {
    Report report;
    // Unlike generate(), this goes on after manifest errors, so that one run also reports on the
    // entries that could be read.
    Manifest manifest = loadManifest(opt.manifest, report);
    std::set<std::string> names;
    for (const auto& e : manifest.entries) names.insert(e.name);

    // The body only reads `names` and the manifest, and its messages go through the Report's lock,
    // so no other guard is needed.
    parallelFor(manifest.entries.size(), opt.jobs, [&](size_t i) {
        const Entry& e = manifest.entries[i];
        const fs::path path = opt.out / e.name;
        const bool real = !opt.art.empty() && fs::is_regular_file(opt.art / e.name);
        if (!fs::is_regular_file(path) || fs::file_size(path) == 0) {
            report.error(e.name + " (" + e.from + "): missing from " + opt.out.string());
            // Leaves just this entry; the worker carries on with the next index.
            return;
        }
        switch (e.kind) {
            case Kind::picture: {
                int w = 0, h = 0, n = 0;
                stbi_uc* pixels = stbi_load(path.c_str(), &w, &h, &n, 4);
                if (!pixels) {
                    report.error(e.name + ": does not decode as PNG");
                    return;
                }
                stbi_image_free(pixels);
                if (w != e.picture.w || h != e.picture.h) {
                    const std::string text = e.name + ": " + std::to_string(w) + "x" +
                                             std::to_string(h) + ", manifest says " +
                                             std::to_string(e.picture.w) + "x" +
                                             std::to_string(e.picture.h);
                    // Real art of another size only warns, because the picture is usable as it is,
                    // whereas a placeholder is made from the manifest and has no reason to differ.
                    if (real)
                        report.warn(text + " (real art; layouts assume the manifest size)");
                    else
                        report.error(text);
                }
                break;
            }
            case Kind::sound: {
                auto bytes = readBytes(path);
                const bool mp3 =
                    bytes.size() > 4 && ((bytes[0] == 'I' && bytes[1] == 'D' && bytes[2] == '3') ||
                                         (bytes[0] == 0xff && (bytes[1] & 0xe0) == 0xe0));
                // More than 44 bytes means that something follows the header writeWav produces; a
                // bare header is not accepted.
                const bool wav = bytes.size() > 44 && std::memcmp(bytes.data(), "RIFF", 4) == 0;
                if (extensionOf(e.name) == ".mp3" ? !mp3 : !wav)
                    report.error(e.name + ": not a " + extensionOf(e.name).substr(1) + " file");
                break;
            }
            case Kind::particle: {
                std::string why;
                auto top = parsePlist(path, why);
                if (!top) {
                    report.error(e.name + ": not a valid plist: " + why);
                    break;
                }
                auto texture = top->find("textureFileName");
                if (texture != top->end() && !texture->second.empty()) {
                    // Folders in the texture path are dropped since the output is flat:
                    // "fx/spark.png" is looked up as "spark.png". Finding the name in the manifest
                    // suffices, because that entry's own file is tested in this same loop. A
                    // missing or empty texture name is accepted.
                    const std::string base = fs::path(texture->second).filename().string();
                    if (!names.count(base))
                        report.error(e.name + ": texture " + base + " is in no manifest file");
                }
                break;
            }
            case Kind::font: {
                auto bytes = readBytes(path);
                const bool ttf =
                    bytes.size() > 12 && (std::memcmp(bytes.data(), "\x00\x01\x00\x00", 4) == 0 ||
                                          std::memcmp(bytes.data(), "true", 4) == 0 ||
                                          std::memcmp(bytes.data(), "OTTO", 4) == 0);
                if (!ttf) report.error(e.name + ": not a TrueType font");
                break;
            }
        }
    });

    std::ifstream index(opt.out / kIndexName);
    std::set<std::string> listed;
    for (std::string line; std::getline(index, line);)
        if (!line.empty()) listed.insert(line);
    // Sets are compared, so order and repeated lines do not matter. A missing index file reads as
    // an empty set and is reported through the same message.
    if (listed != names)
        report.error(std::string(kIndexName) + " does not list exactly the manifest's names (" +
                     std::to_string(listed.size()) + " listed, " + std::to_string(names.size()) +
                     " in the manifest)");
    for (const auto& [group, groupPictures] : manifest.picturesByGroup) {
        const std::string listName = group + kPreloadSuffix;
        std::ifstream list(opt.out / listName, std::ios::binary);
        std::ostringstream text;
        text << list.rdbuf();
        // Tests whether the file could be opened. An existing but empty list does not fail here
        // and is right for a group without pictures.
        if (!list)
            report.error(listName + ": missing from " + opt.out.string());
        else if (text.str() != preloadText(groupPictures))
            report.error(listName + " does not list exactly the pictures of " + group + ".json");
    }
    int status = report.finish();
    if (status == 0)
        std::printf("artgen: %zu assets complete in %s\n", names.size(), opt.out.c_str());
    return status;
}

}  // namespace artgen

int main(int argc, char** argv) {
    artgen::Options opt;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Moves i past the value it returns, so the loop does not take the value for an option. As
        // the last argument has no follower, it exits with 2 there.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "artgen: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--check")
            opt.check = true;
        else if (arg == "--manifest")
            opt.manifest = value();
        else if (arg == "--particles")
            opt.particles = value();
        else if (arg == "--art")
            opt.art = value();
        else if (arg == "--font")
            opt.font = value();
        else if (arg == "--out")
            opt.out = value();
        else if (arg == "--lame")
            opt.lame = value();
        else if (arg == "--jobs")
            opt.jobs = static_cast<unsigned>(std::max(1, std::atoi(value().c_str())));
        else {
            std::fprintf(stderr, "artgen: unknown argument %s\n", arg.c_str());
            return 2;
        }
    }
    // --check needs only the manifest and output folders. Without --art it still works, but a
    // picture whose size differs is then an error, since it cannot be recognised as real art.
    if (opt.manifest.empty() || opt.out.empty() ||
        (!opt.check && (opt.particles.empty() || opt.font.empty()))) {
        std::fprintf(stderr,
                     "usage: artgen [--check] --manifest DIR --out DIR [--particles DIR --art DIR "
                     "--font FILE --lame PATH --jobs N]\n");
        return 2;
    }
    return opt.check ? artgen::check(opt) : artgen::generate(opt);
}
