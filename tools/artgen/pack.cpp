/*
 * Builds the asset folder from the manifest, remaking only what has changed. generate picks a
 * source for each entry: real art is copied first of all, otherwise a picture is drawn or becomes
 * a placeholder, a sound becomes a tone, and particle files and fonts are copied. The inputs
 * behind each made file are compared with those in the last run's state file; what differs is
 * rendered or encoded by workers, and successes are recorded afterwards. A full run then removes
 * stray files and writes the name lists, which a run limited by `only` leaves alone.
 */
#include "pack.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>

#include "manifest.h"
#include "placeholder.h"
#include "pngopt.h"
#include "sources.h"
#include "svg.h"
#include "tones.h"

namespace artgen {

namespace {

// Identifies this generator build, so that cached outputs of an older build are remade.
std::string generatorStamp() {
    struct stat st {};
    // The size and modification time of the running executable stand for the build, so even
    // rebuilding the same code makes cached outputs stale. If they cannot be read the stamp is a
    // constant, and then only the library versions tell builds apart.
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

// The first art folder that holds `name`, or empty.
fs::path realArt(const Options& opt, const std::string& name) {
    // Folder order is priority order. A folder that cannot be examined counts as not holding the
    // file.
    for (const auto& folder : opt.art) {
        std::error_code ec;
        if (fs::is_regular_file(folder / name, ec)) return folder / name;
    }
    return {};
}

// check rebuilds this same text for the preload lists and compares it exactly, so both functions
// must agree on one name per line with a newline after the last.
std::string listText(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += name + '\n';
    return text;
}

void writeList(const fs::path& path, const std::vector<std::string>& names, Report& report) {
    const std::string text = listText(names);
    if (!writeFileAtomic(path, text.data(), text.size()))
        report.error("cannot write " + path.string());
}

// One picture to make: from its drawing, or as its labelled placeholder.
struct Job {
    const Entry* entry = nullptr;
    const Drawing* drawing = nullptr;  // null: the placeholder
    // The inputs this picture is made from; stored in the state file once the picture is written,
    // and compared by upToDate in the next run.
    json made;
    bool ok = false;
    bool fellBack = false;  // the drawing failed: its placeholder was written instead
    std::string form;
};

}  // namespace

// With *, ? or [ the pattern must match the whole name; otherwise any part of it will do. "Dress"
// matches "Dressup_Dress3.png", while "Dress?.png" does not.
bool matchesOnly(const std::string& pattern, const std::string& name) {
    if (pattern.empty()) return true;
    if (pattern.find_first_of("*?[") != std::string::npos)
        return fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
    return name.find(pattern) != std::string::npos;
}

int generate(const Options& opt) {
    const auto started = std::chrono::steady_clock::now();
    Report report;
    Manifest manifest = loadManifest(opt.manifest, report);
    // The early returns here and below come before the old state file is removed, so a failed
    // start does not cost the cache.
    if (report.failed()) return report.finish();
    // A broken source is an error, but the rest of the pack is still made (and every error
    // found), so that one run tells all that is wrong.
    std::map<std::string, Drawing> drawings;
    if (!opt.placeholderArt) drawings = loadSources(opt.sources, manifest, report);
    Font font;
    if (!loadFont(opt.font, font)) report.error("cannot load font " + opt.font.string());

    std::error_code ec;
    fs::create_directories(opt.out, ec);
    if (ec) report.error("cannot create " + opt.out.string() + ": " + ec.message());
    if (!font.ok || ec) return report.finish();

    // Outputs already made from the same inputs by this same generator, with the same librsvg
    // and optimiser, are kept.
    const bool partial = !opt.only.empty();
    const fs::path statePath = opt.out / kStateName;
    const json generator = {{"build", generatorStamp()},
                            {"librsvg", librsvgVersion()},
                            {"optimiser", pngOptimiserVersion()}};
    json previous = json::object();
    {
        std::ifstream in(statePath);
        if (in) previous = json::parse(in, nullptr, false);
        // A missing or unparsable file, or one from another generator, ends as an empty object, so
        // nothing counts as up to date and all is made again.
        if (!previous.is_object() || !previous.contains("generator") ||
            previous["generator"] != generator)
            previous = json::object();
    }
    fs::remove(statePath, ec);  // rewritten at the end: a run that dies half-way trusts nothing
    const json previousOutputs = previous.value("outputs", json::object());
    // A partial run starts from the old records because it visits only some pictures; a full run
    // collects them anew, so names that left the manifest drop out.
    json state = {{"generator", generator},
                  {"outputs", partial ? previousOutputs : json::object()}};
    // Compares the recorded inputs and looks whether the output exists; its content is not
    // examined, so a file edited by hand is kept.
    auto upToDate = [&](const std::string& name, const json& made) {
        auto it = previousOutputs.find(name);
        return it != previousOutputs.end() && *it == made && fs::exists(opt.out / name);
    };

    std::vector<Job> jobs;
    std::vector<const Entry*> sounds;
    std::vector<std::string> placeholders, tones;
    size_t drawn = 0, copied = 0;
    for (const auto& e : manifest.entries) {
        if (partial && (e.kind != Kind::picture || !matchesOnly(opt.only, e.name))) continue;
        const fs::path target = opt.out / e.name;
        if (const fs::path real = realArt(opt, e.name); !real.empty()) {  // real art wins
            // The copy has no record of inputs. Erasing the old one matters in a partial run: if
            // the art is taken away later, the picture must be made again rather than the copy
            // pass as current.
            if (copyFile(real, target, report)) state["outputs"].erase(e.name);
            if (e.kind == Kind::picture) ++drawn, ++copied;
            continue;
        }
        switch (e.kind) {
            case Kind::picture: {
                Job job;
                job.entry = &e;
                auto d = drawings.find(e.name);
                if (d != drawings.end()) {
                    job.drawing = &d->second;
                    job.made = d->second.made;
                    ++drawn;
                } else {
                    job.made = {{"placeholder", e.def}};
                    // Listed even when the file is up to date, since the list describes the whole
                    // pack and not just this run.
                    placeholders.push_back(e.name);
                }
                if (upToDate(e.name, job.made))
                    state["outputs"][e.name] = job.made;
                else
                    jobs.push_back(std::move(job));
                break;
            }
            case Kind::sound:
                tones.push_back(e.name);
                if (upToDate(e.name, e.def))
                    state["outputs"][e.name] = e.def;
                else
                    sounds.push_back(&e);
                break;
            // Particle files and fonts are copied on each full run and never recorded; each font
            // entry that gets here receives the same file, opt.font, under its own name.
            case Kind::particle:
                if (fs::is_regular_file(opt.particles / e.name))
                    copyFile(opt.particles / e.name, target, report);
                else
                    report.error(e.name + " (" + e.from + "): no such file in " +
                                 opt.particles.string());
                break;
            case Kind::font:
                copyFile(opt.font, target, report);
                break;
        }
    }

    // Pictures: rendered and optimised on the workers, the largest first so that no worker is
    // left with a big one at the end.
    std::stable_sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) {
        return int64_t(a.entry->picture.w) * a.entry->picture.h >
               int64_t(b.entry->picture.w) * b.entry->picture.h;
    });
    const PngOptions png;
    // Apart from the Report, each worker writes only to its own Job; the JSON state, the lists and
    // the counters wait for the loop after it, so they need no lock.
    parallelFor(jobs.size(), opt.jobs, [&](size_t i) {
        Job& job = jobs[i];
        const Entry& e = *job.entry;
        Canvas canvas;
        if (job.drawing) {
            std::string why;
            if (!renderDrawing(*job.drawing, canvas, why)) {
                report.error(e.name + " (" + job.drawing->entry + " in " + job.drawing->index +
                             "): " + why);
                job.fellBack = true;
            }
        }
        if (!job.drawing || job.fellBack) canvas = renderPlaceholder(e.picture, e.name, font);
        PngForm form;
        const auto bytes = encodePng(canvas, png, &form);
        job.form = form.form;
        const fs::path target = opt.out / e.name;
        // Empty bytes mean that encoding failed, and the target is then left untouched.
        job.ok = !bytes.empty() && writeFileAtomic(target, bytes.data(), bytes.size());
        if (!job.ok) report.error("cannot write " + target.string());
    });
    std::map<std::string, size_t> forms;
    for (const Job& job : jobs) {
        if (job.fellBack) {
            placeholders.push_back(job.entry->name);
            --drawn;
            state["outputs"].erase(job.entry->name);  // made again, and failing again, next run
        } else if (job.ok) {
            state["outputs"][job.entry->name] = job.made;
        }
        ++forms[job.form];
    }
    // Fallbacks were appended after the names found in manifest order, so the list has to be
    // sorted again.
    std::sort(placeholders.begin(), placeholders.end());

    // Sounds: WAV tones, turned into MP3 by lame, several encoders at a time.
    const fs::path wavDir = opt.out / ".artgen-wav";
    if (!sounds.empty()) fs::create_directories(wavDir, ec);
    std::vector<std::vector<std::string>> encodes;
    std::vector<const Entry*> encoded;
    // char rather than bool: vector<bool> packs neighbours into shared bytes, which workers could
    // not set independently.
    std::vector<char> wavOk(sounds.size(), 0);
    parallelFor(sounds.size(), opt.jobs, [&](size_t i) {
        const Entry& e = *sounds[i];
        const bool mp3 = extensionOf(e.name) == ".mp3";
        // A .wav is written straight to its place; an .mp3 goes through a temporary file named
        // after its index, which the encoder command below rebuilds from the same i.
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
        // Mono at 64 kbit/s. encodes and encoded grow together, so a failed index from runAll
        // names the entry at the same position.
        encodes.push_back({opt.lame, "--silent", "-b", "64", "-m", "m",
                           (wavDir / (std::to_string(i) + ".wav")).string(),
                           (opt.out / e.name).string()});
        encoded.push_back(&e);
    }
    std::set<size_t> failed;
    for (size_t f : runAll(encodes, opt.jobs)) failed.insert(f);
    for (size_t i = 0; i < encoded.size(); ++i) {
        if (failed.count(i)) {
            report.error("lame could not encode " + encoded[i]->name + " (" + opt.lame + ")");
            // Removes what a failed encoder may have left, so that it is not taken for a finished
            // sound.
            fs::remove(opt.out / encoded[i]->name, ec);
        } else {
            state["outputs"][encoded[i]->name] = encoded[i]->def;
        }
    }
    if (!sounds.empty()) fs::remove_all(wavDir, ec);

    if (!partial) {
        // Files left from names no longer in the manifest would hide a missing asset.
        std::set<std::string> keep = {kIndexName, kStateName, kPlaceholderList, kToneList};
        for (const auto& e : manifest.entries) keep.insert(e.name);
        for (const auto& [group, groupPictures] : manifest.picturesByGroup)
            keep.insert(group + kPreloadSuffix);
        for (const auto& item : fs::directory_iterator(opt.out, ec)) {
            const std::string name = item.path().filename().string();
            // Directories are left alone. `keep` has to name the state and list files as well as
            // the assets, or they would go too.
            if (item.is_regular_file() && !keep.count(name)) fs::remove(item.path(), ec);
        }
        for (const auto& [group, groupPictures] : manifest.picturesByGroup)
            writeList(opt.out / (group + kPreloadSuffix), groupPictures, report);
        std::vector<std::string> names;
        for (const auto& e : manifest.entries) names.push_back(e.name);
        writeList(opt.out / kIndexName, names, report);
        writeList(opt.out / kPlaceholderList, placeholders, report);
        writeList(opt.out / kToneList, tones, report);
    }
    // One output a line: small (the browser build packs the folder whole) and easy to read.
    std::string stateText = "{\"generator\": " + state["generator"].dump() + ",\n\"outputs\": {";
    bool first = true;
    // The pieces must join into valid JSON, as the next run parses them: the first item gets a
    // bare newline, later ones a comma as well, and dump() quotes and escapes the names.
    for (const auto& [name, made] : state["outputs"].items())
        stateText += (first ? "\n" : ",\n") + json(name).dump() + ": " + made.dump(), first = false;
    stateText += "\n}}\n";
    if (!writeFileAtomic(statePath, stateText.data(), stateText.size()))
        report.error("cannot write " + statePath.string());

    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // In a partial run the counts cover only the pictures that match `only`.
    std::printf("artgen: %zu pictures drawn, %zu placeholders", drawn, placeholders.size());
    if (!partial) std::printf(", %zu tones", tones.size());
    std::printf("\n");
    std::string made;
    for (const auto& [form, count] : forms)
        made += (made.empty() ? "" : ", ") + std::to_string(count) + " " + form;
    std::printf("artgen: %zu pictures made now%s%s%s, %zu copied from art folders, %.2f s\n",
                jobs.size(), made.empty() ? "" : " (", made.c_str(), made.empty() ? "" : ")",
                copied, seconds);
    return report.finish();
}

}  // namespace artgen
