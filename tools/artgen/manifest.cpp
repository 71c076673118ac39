/*
 * Turns a folder of JSON files into one validated, name-sorted list of assets. loadManifest reads
 * the files in sorted order, and each item goes through expandFamily, which yields one definition
 * per member, and then through readPicture or readSound when its kind has fields to parse. Valid
 * entries are merged by name, the first definition being kept and a differing repeat reported,
 * while picture names are also collected per file and per family. Errors go to the Report and
 * reading goes on, so a caller has to look at the Report before relying on the result.
 */
#include "manifest.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <set>

namespace artgen {

// Accepts exactly seven characters, # and six hex digits. "#ff8000" parses to 0xff8000, and the
// shifts with their narrowing casts leave r = 255, g = 128, b = 0.
std::optional<Rgb> parseColor(const std::string& text) {
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    unsigned v = 0;
    auto [end, ec] = std::from_chars(text.data() + 1, text.data() + 7, v, 16);
    // from_chars stops quietly at the first character that is no hex digit, so "#12345g" is caught
    // only by comparing the end pointer.
    if (ec != std::errc{} || end != text.data() + 7) return std::nullopt;
    return Rgb{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
               static_cast<uint8_t>(v)};
}

namespace {

// A name is joined to the output and art folders, so it must be a single path component: no
// separators, no "." or "..", at most 255 bytes. The cast to unsigned char keeps UTF-8 bytes,
// negative where char is signed, from counting as control characters.
bool plainFileName(const std::string& name) {
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
    });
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

// Checks one picture or sound definition; fills `e` and returns false with a message on error.
bool readPicture(const json& j, Entry& e, std::string& why) {
    if (extensionOf(e.name) != ".png") return why = "pictures must be .png", false;
    if (!j.contains("size") || !j["size"].is_array() || j["size"].size() != 2 ||
        !j["size"][0].is_number_integer() || !j["size"][1].is_number_integer())
        return why = "\"size\" must be [w, h] in whole pixels", false;
    e.picture.w = j["size"][0].get<int>();
    e.picture.h = j["size"][1].get<int>();
    if (e.picture.w < 1 || e.picture.h < 1 || e.picture.w > 4096 || e.picture.h > 4096)
        return why = "size out of 1..4096", false;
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
    // The bound is exclusive because bands of half the smaller side would meet in the middle and
    // leave no hole. The default 0 means a filled shape.
    if (!(e.picture.hollow >= 0 && e.picture.hollow < 0.5f))
        return why = "\"hollow\" must be 0..0.5", false;
    e.picture.label = j.value("label", true);
    // Refusing unknown keys turns a misspelt optional key into an error rather than a silent
    // default. The family keys are absent from the set because expandFamily has already removed
    // them.
    for (auto& [key, value] : j.items()) {
        static const std::set<std::string> known = {"name", "size",  "shape",  "color", "opacity",
                                                    "soft", "label", "hollow", "note"};
        if (!known.count(key)) return why = "unknown key \"" + key + "\"", false;
    }
    return true;
}

// Only `seconds` has to be given; hz falls back to 440 and note_seconds to 0.4. The fallbacks pass
// through the same range tests, and note_seconds is tested even when there is no melody.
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
            if (!(hz == 0 || (hz >= 20 && hz <= 10000)))
                return why = "melody notes: 0 (rest) or 20..10000 Hz", false;
            e.sound.melody.push_back(hz);
        }
    }
    e.sound.noteSeconds = j.value("note_seconds", 0.4);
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
    // A malformed colour is handed back untouched, so that readPicture later refuses it with the
    // proper message.
    if (!rgb) return hex;
    double r = rgb->r / 255.0, g = rgb->g / 255.0, b = rgb->b / 255.0;
    // The hue is turned while the largest and smallest channel values stay, which keeps saturation
    // and brightness. For #ff0000 turned by 120 degrees, d is 1 and h goes from 0 to 2, so case 2
    // puts the full value in green and x = 0 in blue: #00ff00.
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
    double h = 0;
    // Greys have d = 0 and no hue; skipping them avoids a division by zero, and with c = 0 they
    // come out unchanged.
    if (d > 0)
        h = mx == r ? std::fmod((g - b) / d + 6, 6) : mx == g ? (b - r) / d + 2 : (r - g) / d + 4;
    // Ten full turns are added first because fmod keeps the sign of its argument; a backward turn
    // of up to 3600 degrees thus still gives a hue from 0 to just under 360. Dividing by 60 gives
    // the sector for the switch.
    h = std::fmod(h * 60 + degrees + 3600, 360) / 60;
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
    auto ch = [&](double v) { return static_cast<unsigned>(std::lround((v + mn) * 255)) & 0xff; };
    std::snprintf(out, sizeof out, "#%02x%02x%02x", ch(rr), ch(gg), ch(bb));
    return out;
}

// Expands {"family": "X%d.png", "from": a, "to": b, ...} into one definition per number.
// The number may also be written %0Nd (zero-padded to N digits); "hue_step" turns each
// member's colour a little further round the colour wheel.
// `numbers` gets each definition's member number (1 for a single entry).
bool expandFamily(const json& item, std::vector<json>& out, std::vector<int>& numbers,
                  std::string& why) {
    if (!item.contains("family")) {
        out.push_back(item);
        numbers.push_back(1);
        return true;
    }
    if (!item["family"].is_string()) return why = "\"family\" must be a string", false;
    const std::string format = item["family"].get<std::string>();
    const auto at = format.find('%');
    size_t end = at == std::string::npos ? at : at + 1;
    int width = 0;
    // In "Gem%03d.png" `at` is 3 and `end` starts at 4; the 0 and the 3 set width to 3 and move
    // `end` to the d at 6. Number 7 then gives "Gem" + "007" + ".png".
    if (end != std::string::npos && end < format.size() && format[end] == '0' &&
        end + 1 < format.size() && format[end + 1] >= '1' && format[end + 1] <= '9')
        width = format[end + 1] - '0', end += 2;
    if (end == std::string::npos || end >= format.size() || format[end] != 'd' ||
        format.find('%', end) != std::string::npos)
        return why = "family \"" + format + "\" needs exactly one %d (or %0Nd)", false;
    if (!item.contains("from") || !item.contains("to") || !item["from"].is_number_integer() ||
        !item["to"].is_number_integer())
        return why = "family \"" + format + "\" needs integer \"from\" and \"to\"", false;
    const int from = item["from"].get<int>(), to = item["to"].get<int>();
    // The tests run in this order so that to - from cannot overflow: both are non-negative and
    // ordered by then. A family holds at most 1000 members.
    if (from < 0 || to < from || to - from > 999)
        return why = "family \"" + format + "\": bad range", false;
    const double hueStep = item.value("hue_step", 0.0);
    for (int i = from; i <= to; ++i) {
        json one = item;
        // These keys describe the family, not the member; left in, readPicture and readSound would
        // refuse them as unknown.
        for (const char* key : {"family", "from", "to", "hue_step"}) one.erase(key);
        std::string number = std::to_string(i);
        if (static_cast<int>(number.size()) < width) number.insert(0, width - number.size(), '0');
        one["name"] = format.substr(0, at) + number + format.substr(end + 1);
        // The first member keeps the colour as written. With hue_step 30 and from 1, member 4 is
        // turned by 90 degrees.
        if (hueStep != 0 && one.contains("color") && one["color"].is_string())
            one["color"] = rotateHue(one["color"].get<std::string>(), hueStep * (i - from));
        out.push_back(std::move(one));
        numbers.push_back(i);
    }
    return true;
}

}  // namespace

Manifest loadManifest(const fs::path& dir, Report& report) {
    Manifest manifest;
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(dir, ec))
        if (item.is_regular_file() && item.path().extension() == ".json")
            files.push_back(item.path());
    if (ec) report.error("cannot read manifest folder " + dir.string() + ": " + ec.message());
    // Directory order is unspecified; sorting fixes which file counts as the first to define a
    // name, and the order of the messages.
    std::sort(files.begin(), files.end());
    if (files.empty() && !ec) report.error("no manifest files in " + dir.string());

    std::map<std::string, Entry> byName;
    for (const auto& file : files) {
        const std::string where = file.filename().string();
        // Creates the group even if the file has no pictures, so generate writes and check expects
        // an empty preload list for it.
        std::vector<std::string>& groupPictures = manifest.picturesByGroup[file.stem().string()];
        std::ifstream in(file);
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
                std::vector<int> numbers;
                std::string why;
                // A bare string is shorthand for an object with only a name, enough for particles
                // and fonts; pictures and sounds still fail for want of their required keys.
                json item = raw.is_string() ? json{{"name", raw}} : raw;
                if (!item.is_object() || !expandFamily(item, defs, numbers, why)) {
                    report.error(where + ": " + (why.empty() ? "bad entry " + raw.dump() : why));
                    continue;
                }
                const std::string family = item.value("family", "");
                Family* members = nullptr;
                if (kind == Kind::picture && !family.empty()) {
                    members = &manifest.families[family];
                    members->from = where;
                    members->first = numbers.front();
                    members->last = numbers.back();
                    // A pattern met again in a later file starts afresh; appending would break the
                    // rule that names[k] is member first + k.
                    members->names.clear();
                }
                for (size_t k = 0; k < defs.size(); ++k) {
                    const json& def = defs[k];
                    // Added before validation, so a refused member does not shift the ones after
                    // it.
                    if (members) members->names.push_back(def.value("name", ""));
                    Entry e;
                    e.kind = kind;
                    e.from = where;
                    e.family = family;
                    e.member = numbers[k];
                    e.def = def;
                    // Notes are dropped so that entries differing only in a remark count as equal,
                    // and so that editing one does not make a cached placeholder or tone stale.
                    e.def.erase("note");
                    e.name = def.value("name", "");
                    if (!plainFileName(e.name)) {
                        report.error(where + ": bad file name \"" + e.name + "\"");
                        continue;
                    }
                    bool ok = true;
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
                    // emplace leaves an existing entry alone, so the first file wins and `from`
                    // keeps naming it.
                    auto [it, fresh] = byName.emplace(e.name, e);
                    if (!fresh && (it->second.kind != e.kind || it->second.def != e.def))
                        report.error(e.name + ": defined differently in " + it->second.from + " (" +
                                     it->second.def.dump() + ") and " + where + " (" +
                                     e.def.dump() + ")");
                }
            }
        }
    }
    for (auto& [name, entry] : byName) manifest.entries.push_back(std::move(entry));
    return manifest;
}

// Needs `entries` sorted by name, as loadManifest leaves them by filling them from a map keyed by
// name. lower_bound finds the first name not less than the wanted one, hence the equality test;
// the pointer lasts only while `entries` is unchanged.
const Entry* Manifest::find(const std::string& name) const {
    auto it = std::lower_bound(entries.begin(), entries.end(), name,
                               [](const Entry& e, const std::string& n) { return e.name < n; });
    return it != entries.end() && it->name == name ? &*it : nullptr;
}

}  // namespace artgen
