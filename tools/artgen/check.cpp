/*
 * Verifies a generated asset folder against the manifest and reports mismatches, writing nothing
 * to the folder. The manifest is loaded first, then its entries are checked in parallel for
 * presence and for content that suits their kind. After that the text lists written next to the
 * assets are compared with the manifest, and the pictures' sizes on disk are added up against an
 * optional limit. Findings gather in one Report, whose finish() gives the status that is returned.
 */
#include <stb/stb_image.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "manifest.h"
#include "pack.h"
#include "plist.h"

namespace artgen {

namespace {

// Ends each name with a newline, the last one too, so two names give two complete lines. The
// preload lists are compared with this text byte for byte, so it must stay equal to the listText
// that writes them in pack.cpp.
std::string listText(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += name + '\n';
    return text;
}

}  // namespace

int check(const Options& opt) {
    Report report;
    Manifest manifest = loadManifest(opt.manifest, report);
    std::set<std::string> names;
    for (const auto& e : manifest.entries) names.insert(e.name);

    // Workers only read the manifest, the names and the options; the Report is the one object they
    // all write to. A return inside the lambda ends the check of one entry, not of the whole pack.
    parallelFor(manifest.entries.size(), opt.jobs, [&](size_t i) {
        const Entry& e = manifest.entries[i];
        const fs::path path = opt.out / e.name;
        const bool real = std::any_of(opt.art.begin(), opt.art.end(), [&](const fs::path& dir) {
            return fs::is_regular_file(dir / e.name);
        });
        if (!fs::is_regular_file(path) || fs::file_size(path) == 0) {
            report.error(e.name + " (" + e.from + "): missing from " + opt.out.string());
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
                    if (real)
                        report.warn(text + " (real art; layouts assume the manifest size)");
                    else
                        report.error(text);
                }
                break;
            }
            case Kind::sound: {
                auto bytes = readBytes(path);
                // An MP3 starts with an ID3 tag or directly with a frame, whose first eleven bits
                // are all set: 0xff 0xfb passes because 0xfb & 0xe0 is 0xe0. The size test comes
                // first and keeps the indexing in bounds.
                const bool mp3 =
                    bytes.size() > 4 && ((bytes[0] == 'I' && bytes[1] == 'D' && bytes[2] == '3') ||
                                         (bytes[0] == 0xff && (bytes[1] & 0xe0) == 0xe0));
                const bool wav = bytes.size() > 44 && std::memcmp(bytes.data(), "RIFF", 4) == 0;
                // Any extension but .mp3 is judged as WAV, which suffices because loadManifest
                // refuses sounds with other extensions.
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
                    // Manifest names are bare file names, so a folder in the plist's texture path
                    // is dropped before the lookup.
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
    // Read into a set, so order and repeated lines do not matter; an index that cannot be opened
    // reads as empty and then differs from any non-empty manifest.
    std::set<std::string> listed;
    for (std::string line; std::getline(index, line);)
        if (!line.empty()) listed.insert(line);
    if (listed != names)
        report.error(std::string(kIndexName) + " does not list exactly the manifest's names (" +
                     std::to_string(listed.size()) + " listed, " + std::to_string(names.size()) +
                     " in the manifest)");
    for (const auto& [group, groupPictures] : manifest.picturesByGroup) {
        const std::string listName = group + kPreloadSuffix;
        std::ifstream list(opt.out / listName, std::ios::binary);
        std::ostringstream text;
        // An empty list file leaves the failbit on `text`, not on `list`, so a group without
        // pictures passes while an unopened file is reported as missing.
        text << list.rdbuf();
        if (!list)
            report.error(listName + ": missing from " + opt.out.string());
        else if (text.str() != listText(groupPictures))
            report.error(listName + " does not list exactly the pictures of " + group + ".json");
    }
    // The lists of what is still a placeholder or a tone name only pictures and sounds.
    for (const auto& [listName, kind] :
         {std::pair{kPlaceholderList, Kind::picture}, std::pair{kToneList, Kind::sound}}) {
        std::ifstream list(opt.out / listName);
        if (!list) {
            report.error(std::string(listName) + ": missing from " + opt.out.string());
            continue;
        }
        for (std::string line; std::getline(list, line);) {
            // Unlike in the index above, a blank line is not skipped here: no entry has an empty
            // name, so it is reported.
            const Entry* e = manifest.find(line);
            if (!e || e->kind != kind)
                report.error(std::string(listName) + " lists \"" + line + "\", which is no " +
                             (kind == Kind::picture ? "picture" : "sound") + " of the manifest");
        }
    }
    // The pictures' total, as files.
    uintmax_t pictureBytes = 0;
    for (const auto& e : manifest.entries) {
        std::error_code ec;
        if (e.kind == Kind::picture) pictureBytes += fs::file_size(opt.out / e.name, ec);
    }
    // A limit of 0 means that there is no limit.
    if (opt.maxPictureBytes && pictureBytes > opt.maxPictureBytes)
        report.error("the pictures take " + std::to_string(pictureBytes) + " bytes, more than " +
                     std::to_string(opt.maxPictureBytes));
    int status = report.finish();
    if (status == 0)
        std::printf("artgen: %zu assets complete in %s, the pictures %ju bytes\n", names.size(),
                    opt.out.c_str(), pictureBytes);
    return status;
}

}  // namespace artgen
