/*
 * Collects recipe and score files, checks them together and renders what has changed into MP3
 * files on several threads. buildPack gives every sound a key hashed from its inputs and keeps the
 * existing MP3 when the key matches the last run's state file. Other sounds are rendered, music is
 * also mastered, and lame encodes them in a temporary folder before they are renamed into place.
 * Threads draw jobs from an atomic counter and share the new state and the result under one mutex.
 * After they are joined, outputs without a source are deleted and the state and level files are
 * rewritten.
 */
#include "Pack.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "Dsp.h"
#include "Render.h"

extern char** environ;

namespace soundgen {

namespace fs = std::filesystem;

namespace {

constexpr const char* kStateName = ".soundgen-state";
constexpr const char* kLevelsName = "levels.txt";

// A file that cannot be opened comes back as an empty string, not as an error.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Identifies this build of the tool by its bytes: a changed renderer makes everything again.
uint64_t toolFingerprint() {
    // The static is set on first use, so the executable is read and hashed once per process.
    static const uint64_t print = hash64(readAll("/proc/self/exe"));
    return print;
}

// Size and time of a large input (the sound font, lame) instead of hashing its bytes.
std::string fileIdentity(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    const auto time = fs::last_write_time(path, ec).time_since_epoch().count();
    // A missing file gives "path:0:0", so the keys change as soon as the file appears.
    return path + ":" + std::to_string(ec ? 0 : size) + ":" + std::to_string(ec ? 0 : time);
}

// Does the PATH search itself, first match wins, because fileIdentity needs the real file to see
// its size and time. A name holding a slash is taken as it is, and one that is not found is
// returned unchanged.
std::string lamePath(const std::string& lame) {
    if (lame.find('/') != std::string::npos) return lame;
    if (const char* path = std::getenv("PATH")) {
        std::stringstream dirs(path);
        for (std::string dir; std::getline(dirs, dir, ':');)
            if (fs::exists(fs::path(dir) / lame)) return (fs::path(dir) / lame).string();
    }
    return lame;
}

// One of score and recipe is set and the other stays null. Both point into the Sources held by
// buildPack, whose vectors must not change while jobs exist.
struct Job {
    std::string name;
    const Score* score = nullptr;    // music
    const Recipe* recipe = nullptr;  // effect
    uint64_t key = 0;
};

struct Entry {  // one line of the state file
    uint64_t key = 0;
    std::string levels;
};

// A missing state file gives an empty map, so every sound is made again. Lines without two tabs
// are skipped.
std::map<std::string, Entry> readState(const fs::path& path) {
    std::map<std::string, Entry> state;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        // If the first tab is missing, a + 1 wraps to 0 and the second search is still well
        // defined; the check below then drops the line.
        const size_t a = line.find('\t'), b = line.find('\t', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        Entry e;
        e.key = std::strtoull(line.substr(a + 1, b - a - 1).c_str(), nullptr, 16);
        e.levels = line.substr(b + 1);
        state[line.substr(0, a)] = e;
    }
    return state;
}

std::string levelsLine(const std::vector<float>& x, int rate, const std::string& extra) {
    const Levels l = measure(x, rate);
    char buf[256];
    // The line is bounded by the buffer, so a very long `extra` loses its tail.
    std::snprintf(buf, sizeof buf,
                  "%8.3f s  peak %6.1f dBFS  rms %6.1f  loudest-50ms %6.1f  "
                  "ends %+.4f %+.4f  %s",
                  l.seconds, l.peakDb, l.rmsDb, l.loudestDb, l.first, l.last, extra.c_str());
    return buf;
}

}  // namespace

// Succeeds only if `errors` is empty at the end, so the caller must pass in an empty list. Most
// problems are collected rather than ending the run, which lets one run report many of them.
bool readSources(const fs::path& src, Sources& sources, std::vector<std::string>& errors) {
    std::vector<fs::path> recipes, scores;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(src, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        if (it->path().extension() == ".recipe") recipes.push_back(it->path());
        if (it->path().extension() == ".score") scores.push_back(it->path());
    }
    // An error from opening the folder or from any step through it ends the loop above and arrives
    // here.
    if (ec) {
        errors.push_back(src.string() + ": " + ec.message());
        return false;
    }
    // Directory order is not defined, so sorting keeps the order of recipes and error messages the
    // same between runs.
    std::sort(recipes.begin(), recipes.end());
    std::sort(scores.begin(), scores.end());
    auto shortName = [&](const fs::path& p) { return fs::relative(p, src).string(); };
    for (const fs::path& p : recipes) {
        std::string error;
        if (!parseRecipes(readAll(p), shortName(p), sources.book, error)) errors.push_back(error);
    }
    std::string error;
    // Skipped after a parse error, since a recipe lost with its broken file would be reported
    // again as unknown wherever it is struck.
    if (errors.empty() && !checkRecipes(sources.book, error)) errors.push_back(error);
    for (const fs::path& p : scores) {
        if (auto s = parseScore(readAll(p), shortName(p), error)) {
            for (const std::string& r : s->recipesUsed())
                if (!sources.book.find(r))
                    errors.push_back(s->source + ": strikes unknown recipe '" + r + "'");
            sources.scores.push_back(std::move(*s));
        } else {
            errors.push_back(error);
        }
    }
    // Effects go in first and scores after them, so emplace fails when a score's file name belongs
    // to an effect or to an earlier score. Two effects of one name were already refused by
    // parseRecipes.
    std::map<std::string, std::string> owners;  // file name -> where it is made
    for (const Recipe& r : sources.book.recipes)
        if (r.effect) owners[r.name] = r.source;
    for (const Score& s : sources.scores)
        if (!owners.emplace(s.file, s.source).second)
            errors.push_back(s.source + ": " + s.file + " is also made by " + owners[s.file]);
    return errors.empty();
}

bool encodeMp3(const std::string& lame, const std::vector<float>& samples, int rate, int kbps,
               const fs::path& wavTemp, const fs::path& mp3, uint64_t ditherSeed,
               std::string& error) {
    {
        // The stream lives in its own block so that it is closed, and the WAV complete on disk,
        // before lame opens it.
        std::ofstream out(wavTemp, std::ios::binary);
        const std::string bytes = wavBytes(toPcm16(samples, ditherSeed), rate);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) return error = "cannot write " + wavTemp.string(), false;
    }
    const std::string bitrate = std::to_string(kbps);
    std::vector<std::string> args = {
        lame, "--silent", "--noreplaygain", "-q",        "2", "-m", "m",
        "-b", bitrate,    wavTemp.string(), mp3.string()};
    // argv points into the strings of args, so args must stay unchanged until the process has been
    // spawned. Without a shell, blanks in file names need no quoting.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return error = "cannot run " + lame, false;
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by a signal counts as failure just like a non-zero exit code.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return error = lame + " failed on " + wavTemp.string(), false;
    return true;
}

bool buildPack(const PackOptions& o, PackResult& result) {
    Sources sources;
    if (!readSources(o.src, sources, result.errors)) return false;
    std::error_code ec;
    fs::create_directories(o.out / ".tmp", ec);
    if (o.keepWav) fs::create_directories(o.out / "wav", ec);
    if (ec) {
        result.errors.push_back("cannot create " + o.out.string() + ": " + ec.message());
        return false;
    }
    const std::string lame = lamePath(o.lame);
    // Part of every key, so a new build of this tool or another lame remakes the whole pack.
    const std::string common = std::to_string(toolFingerprint()) + "|" + fileIdentity(lame) + "|";
    // Goes into the keys of scores only; changing the sound font leaves effects cached.
    const std::string font = fileIdentity(o.soundfont) + "|";
    std::vector<Job> jobs;
    for (const Recipe& r : sources.book.recipes)
        if (r.effect)
            jobs.push_back({r.name, nullptr, &r, hash64(common + sources.book.textOf(r.name))});
    for (const Score& s : sources.scores) {
        std::string what = common + font + s.text;
        // textOf follows nested strikes, so editing a recipe deep inside another still changes the
        // score's key.
        for (const std::string& r : s.recipesUsed()) what += sources.book.textOf(r);
        jobs.push_back({s.file, &s, nullptr, hash64(what)});
    }
    std::sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) {
        // Longest pieces first, so that they do not finish last on their own.
        const double la = a.score ? a.score->length : 0, lb = b.score ? b.score->length : 0;
        return la != lb ? la > lb : a.name < b.name;
    });

    // Threads read this map without the lock, which works because nothing changes it after this
    // line.
    const std::map<std::string, Entry> old = readState(o.out / kStateName);
    std::map<std::string, Entry> state;
    std::mutex lock;
    std::atomic<size_t> next{0};
    auto work = [&] {
        // The atomic increment hands each index to exactly one thread; a thread ends when its
        // index passes the last job.
        for (size_t i; (i = next++) < jobs.size();) {
            const Job& job = jobs[i];
            const fs::path target = o.out / job.name;
            auto was = old.find(job.name);
            // A sound is kept only if its key matches and its MP3 exists; with keepWav its WAV
            // must exist too, so turning that option on renders sounds that lack one.
            if (was != old.end() && was->second.key == job.key && fs::is_regular_file(target) &&
                !(o.keepWav && !fs::exists(o.out / "wav" / (job.name + ".wav")))) {
                std::lock_guard g(lock);
                state[job.name] = was->second;
                ++result.cached;
                continue;
            }
            std::vector<float> samples;
            int rate = 0, kbps = 0;
            std::string error, extra;
            if (job.recipe) {
                samples = renderEffect(sources.book, *job.recipe);
                rate = job.recipe->rate, kbps = job.recipe->kbps;
            } else {
                Mix mix;
                if (!renderScore(*job.score, sources.book, o.soundfont, mix, error)) {
                    std::lock_guard g(lock);
                    result.errors.push_back(error);
                    // A failed job leaves no entry in `state`, so the next run tries it again.
                    continue;
                }
                masterMix(*job.score, mix);
                char buf[128];
                std::snprintf(buf, sizeof buf, "tempo x%.4f  gain %+.1f dB  limited %.1f dB |",
                              mix.stretch, mix.gainDb, mix.limitedDb);
                extra = buf;
                for (const Stem& st : mix.stems) {
                    std::snprintf(buf, sizeof buf, " %s %.1f/%.1f", st.name.c_str(), st.rmsDb,
                                  st.peakDb);
                    extra += buf;
                }
                samples = std::move(mix.samples);
                rate = mix.rate, kbps = job.score->kbps;
            }
            const fs::path wav = o.out / ".tmp" / (job.name + ".wav");
            const fs::path mp3 = o.out / ".tmp" / job.name;
            // The dither is seeded by the sound's own sources, not by the cache key (which also
            // names this build of the tool), so that any build makes the same bytes.
            const uint64_t seed =
                hash64(job.score ? job.score->text : sources.book.textOf(job.name));
            if (!encodeMp3(lame, samples, rate, kbps, wav, mp3, seed, error)) {
                std::lock_guard g(lock);
                result.errors.push_back(job.name + ": " + error);
                continue;
            }
            std::error_code fe;
            if (o.keepWav)
                fs::rename(wav, o.out / "wav" / (job.name + ".wav"), fe);
            else
                fs::remove(wav, fe);
            // The temporary folder lies inside the output folder, so this swaps in a finished file
            // and an interrupted encode leaves nothing half-written under the final name.
            fs::rename(mp3, target, fe);
            std::lock_guard g(lock);
            if (fe) {
                result.errors.push_back("cannot write " + target.string() + ": " + fe.message());
                continue;
            }
            state[job.name] = {job.key, levelsLine(samples, rate, extra)};
            ++result.rendered;
        }
    };
    std::vector<std::thread> threads;
    // With 4 threads allowed and 2 sounds, 2 threads start; with no sounds, one starts and ends at
    // once.
    for (unsigned t = 0; t < std::max(1u, std::min<unsigned>(o.jobs, jobs.size())); ++t)
        threads.emplace_back(work);
    // From here on `state` and `result` are read without the lock, so every thread must have
    // ended.
    for (std::thread& t : threads) t.join();

    // Files this tool made before whose source is gone.
    for (const auto& [name, entry] : old)
        if (!state.count(name) &&
            std::none_of(jobs.begin(), jobs.end(), [&](const Job& j) { return j.name == name; })) {
            // A sound that failed in this run is still among the jobs, so its earlier MP3 stays.
            fs::remove(o.out / name, ec);
            fs::remove(o.out / "wav" / (name + ".wav"), ec);
        }
    fs::remove_all(o.out / ".tmp", ec);
    {
        std::ofstream st(o.out / kStateName), lv(o.out / kLevelsName);
        lv << "# Each sound as mastered, before MP3 encoding (soundgen)\n";
        for (const auto& [name, entry] : state) {
            // 16 hexadecimal digits and the terminating zero; readState parses them back in base
            // 16.
            char key[17];
            std::snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(entry.key));
            st << name << '\t' << key << '\t' << entry.levels << '\n';
            lv << name << "  " << entry.levels << '\n';
        }
    }
    for (const Job& j : jobs) {
        result.names.push_back(j.name);
        // Counts what is on disk, including an older MP3 left in place by a failed job.
        result.bytes += fs::exists(o.out / j.name) ? fs::file_size(o.out / j.name, ec) : 0;
    }
    std::sort(result.names.begin(), result.names.end());
    return result.errors.empty();
}

}  // namespace soundgen
