/*
 * Answers asset requests from two places: an index of files still to come, and the plain-file
 * source for the rest. The constructor parses the index once; afterwards a read, size, existence
 * or path request that finds an unarrived entry is answered from it and marks its pack as wanted,
 * unless it is a song. Other names go to the plain-file source. Landing notices flip entries to
 * arrived, which moves later requests to the real files. One mutex guards the state that requests
 * and landing notices change.
 */
#include "WebAssets.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <fstream>

#include "engine/Log.h"

namespace {
constexpr const char* kTag = "web";
constexpr size_t kIhdrBytes = 13;

// The first 33 bytes of a PNG file: the signature and its IHDR chunk (length, type, data, CRC).
std::vector<unsigned char> pngHead(const std::vector<unsigned char>& ihdr) {
    std::vector<unsigned char> head = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                       0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    head.insert(head.end(), ihdr.begin(), ihdr.end());
    uLong crc = crc32(0L, Z_NULL, 0);
    // The CRC of a PNG chunk covers its type and data but not its length, so it starts at offset
    // 12, past 8 signature and 4 length bytes, and runs over 4 + 13 = 17 bytes.
    crc = crc32(crc, head.data() + 12, uInt(4 + ihdr.size()));
    // PNG stores the CRC most significant byte first; these 4 bytes bring the head to 8 + 8 + 13 +
    // 4 = 33.
    for (int shift = 24; shift >= 0; shift -= 8) head.push_back((unsigned char)(crc >> shift));
    return head;
}

std::optional<std::vector<unsigned char>> fromHex(std::string_view hex) {
    if (hex.size() % 2) return std::nullopt;
    std::vector<unsigned char> bytes(hex.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned value = 0;
        const char* at = hex.data() + 2 * i;
        if (std::from_chars(at, at + 2, value, 16).ptr != at + 2) return std::nullopt;
        bytes[i] = (unsigned char)value;
    }
    return bytes;
}

template <typename T>
bool number(std::string_view text, T& out) {
    return std::from_chars(text.data(), text.data() + text.size(), out).ptr ==
           text.data() + text.size();
}
}  // namespace

WebAssetSource::WebAssetSource(const std::filesystem::path& root,
                               const std::filesystem::path& index)
    : files_(eng::assets::makeFileSource(root)) {
    load(index);
}

void WebAssetSource::load(const std::filesystem::path& index) {
    std::ifstream in(index, std::ios::binary);
    if (!in) {
        eng::log::error(kTag, "no index of the later downloads (%s): every file is taken as there",
                        index.c_str());
        return;
    }
    std::string line;
    size_t lineNumber = 0, bad = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        if (line.empty()) continue;
        std::vector<std::string_view> fields;
        std::string_view rest(line);
        // Cuts at the first four tabs only and leaves what follows as the name. A picture line for
        // a.png in pack 1 gives the fields P, 1, its size and the hex, with a.png in rest; with
        // fewer tabs the line is rejected below.
        for (int i = 0; i < 4; ++i) {
            const size_t tab = rest.find('\t');
            if (tab == std::string_view::npos) break;
            fields.push_back(rest.substr(0, tab));
            rest.remove_prefix(tab + 1);
        }
        Entry entry;
        const bool shaped = fields.size() == 4 && fields[0].size() == 1 && !rest.empty() &&
                            eng::assets::isSafeName(rest) && number(fields[1], entry.pack) &&
                            number(fields[2], entry.bytes);
        bool ok = shaped;
        if (ok && fields[0] == "P") {
            entry.kind = Kind::Picture;
            std::optional<std::vector<unsigned char>> ihdr = fromHex(fields[3]);
            // 26 hex digits make the 13 bytes. The pack must be above 0, because pack 0 counts as
            // landed from the start.
            ok = ihdr && ihdr->size() == kIhdrBytes && entry.pack > 0;
            if (ok) entry.head = pngHead(*ihdr);
        } else if (ok && fields[0] == "F") {
            entry.kind = Kind::File;
            ok = entry.pack > 0;
        } else if (ok && fields[0] == "S") {
            entry.kind = Kind::Song;
            ok = entry.pack == -1;
        } else if (ok && fields[0] == "L") {
            if (entry.pack > 0) {
                // A list can be read already, so it gets no entry: with one, readWhole would
                // report it as not downloaded.
                lists_[std::string(rest)] = entry.pack;
                continue;
            }
            ok = false;
        } else {
            ok = false;
        }
        if (!ok) {
            if (bad++ == 0)
                eng::log::error(kTag, "%s line %zu: not an index line", index.c_str(), lineNumber);
            continue;
        }
        if (entry.kind == Kind::File) filePacks_.insert(entry.pack);
        entries_[std::string(rest)] = std::move(entry);
    }
}

// Call it with mutex_ held: the pointer leads into entries_, whose arrived flags change under that
// lock. No entry is added or removed after load.
const WebAssetSource::Entry* WebAssetSource::pending(std::string_view name) const {
    auto it = entries_.find(std::string(name));
    if (it == entries_.end() || it->second.arrived) return nullptr;
    return &it->second;
}

void WebAssetSource::asked(const Entry& entry) const {
    if (entry.kind != Kind::Song) wanted_.insert(entry.pack);
}

eng::assets::Read WebAssetSource::readWhole(std::string_view name, size_t maxBytes) const {
    {
        std::lock_guard lock(mutex_);
        if (const Entry* entry = pending(name)) {
            asked(*entry);
            // Nothing reads a picture before its pack (the decoding waits, the frames are held)
            // and the first download holds every other file a scene reads as it is built.
            if (logged_.insert(std::string(name)).second)
                eng::log::error(kTag, "%s was read before it was downloaded (pack %d)",
                                std::string(name).c_str(), entry->pack);
            eng::assets::Read read;
            read.status = eng::assets::Read::Status::missing;
            return read;
        }
        // Each read of a list adds its pack again until it lands; takeHints drops the repeats. The
        // block ends before files_ is asked, so the file is read without the lock.
        if (auto list = lists_.find(std::string(name));
            list != lists_.end() && !landed_.count(list->second))
            hints_.push_back(list->second);
    }
    return files_->readWhole(name, maxBytes);
}

std::optional<std::vector<unsigned char>> WebAssetSource::readHead(std::string_view name,
                                                                   size_t count) const {
    {
        std::lock_guard lock(mutex_);
        if (const Entry* entry = pending(name)) {
            asked(*entry);
            if (entry->kind != Kind::Picture) return std::nullopt;
            // A count above 33 is cut to 33; 24 gives the first 24 bytes, enough for the width and
            // height.
            return std::vector<unsigned char>(
                entry->head.begin(), entry->head.begin() + std::min(count, entry->head.size()));
        }
    }
    return files_->readHead(name, count);
}

bool WebAssetSource::exists(std::string_view name) const {
    {
        std::lock_guard lock(mutex_);
        if (const Entry* entry = pending(name)) {
            asked(*entry);
            return true;
        }
    }
    return files_->exists(name);
}

std::optional<uint64_t> WebAssetSource::size(std::string_view name) const {
    {
        std::lock_guard lock(mutex_);
        if (const Entry* entry = pending(name)) {
            asked(*entry);
            return entry->bytes;
        }
    }
    return files_->size(name);
}

std::optional<std::string> WebAssetSource::locate(std::string_view name) const {
    {
        std::lock_guard lock(mutex_);
        if (const Entry* entry = pending(name)) {
            asked(*entry);
            // Where the file will be: what the folder's source gives once it is there.
            return (files_->root() / std::string(name)).lexically_normal().string();
        }
    }
    return files_->locate(name);
}

// A name the index does not know counts as arrived, whether or not the folder has it.
bool WebAssetSource::arrived(std::string_view name) const {
    std::lock_guard lock(mutex_);
    return pending(name) == nullptr;
}

void WebAssetSource::packLanded(int pack) {
    std::lock_guard lock(mutex_);
    landed_.insert(pack);
    // Shares one lock with the loop below, so no request can put the pack back in wanted_ between
    // the two steps. Songs carry pack -1, so landing a numbered pack leaves them alone.
    wanted_.erase(pack);
    for (auto& [name, entry] : entries_) {
        (void)name;
        if (entry.pack == pack) entry.arrived = true;
    }
}

void WebAssetSource::songLanded(std::string_view name) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(std::string(name));
    if (it != entries_.end() && it->second.kind == Kind::Song) it->second.arrived = true;
}

// Stays true after the song has landed, since the arrived flag is not looked at;
// WebAudio::playMusic needs this to tell a fetched song from one missing from the song list.
bool WebAssetSource::isSong(std::string_view name) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(std::string(name));
    return it != entries_.end() && it->second.kind == Kind::Song;
}

std::vector<int> WebAssetSource::packsWanted() const {
    std::lock_guard lock(mutex_);
    return {wanted_.begin(), wanted_.end()};
}

bool WebAssetSource::landed(int pack) const {
    std::lock_guard lock(mutex_);
    return landed_.count(pack) != 0;
}

int WebAssetSource::packs() const {
    std::lock_guard lock(mutex_);
    // Starting from 0 keeps the songs' -1 out of the result: packs 1 and 3 give 4, and an index of
    // songs alone gives 1.
    int last = 0;
    for (const auto& [name, entry] : entries_) {
        (void)name;
        last = std::max(last, entry.pack);
    }
    for (const auto& [name, pack] : lists_) {
        (void)name;
        last = std::max(last, pack);
    }
    return last + 1;
}

std::vector<int> WebAssetSource::takeHints() {
    std::lock_guard lock(mutex_);
    std::vector<int> hints;
    // The search through hints keeps the order of reading: 3, 1, 3 with pack 1 landed since comes
    // out as just 3.
    for (int pack : hints_)
        if (!landed_.count(pack) && std::find(hints.begin(), hints.end(), pack) == hints.end())
            hints.push_back(pack);
    hints_.clear();
    return hints;
}

// Needs no lock: filePacks_ is filled by load during construction and does not change afterwards.
std::vector<int> WebAssetSource::packsOfFiles() const {
    return {filePacks_.begin(), filePacks_.end()};
}
