// The art pack of a web page, most of which is still downloading while the game runs. The page
// writes the first download into the virtual file system before the game starts (the start
// screen's pictures and every small file) and the rest follows in packs, one after another in
// the background; songs are fetched one by one when first played (see WebAudio). This source
// reads the files that are there through the plain-file source under the same root, and knows
// the others from the site's index: their sizes, and for a picture its PNG header, so that a
// scene can be built with every picture at its size before the picture itself is there.
//
// A picture asked for before its pack has landed (located, sized or its header read, as building
// a scene does) puts its pack on the list of packs wanted: the page's frame loop then holds the
// game until they have landed (eng::sdl::Session::hold), so that no scene runs without its
// pictures. Its bytes are never read before: the picture decoding waits for arrived() and the
// hold keeps anything from drawing it. A file other than a picture or a song read before it is
// there is an error of the split (logged).
//
// The index is a text file the page writes next to the packs, one line a file not in the first
// download, fields separated by tabs:
//     P  pack  bytes  ihdr  name      a picture: ihdr is the hex of its IHDR chunk's 13 bytes
//     F  pack  bytes  -     name      another file (a font)
//     S  -1    bytes  -     name      a song, fetched on its own when first played
//     L  pack  0      -     name      a preload list (in the first download) whose pictures
//                                     are mostly in that pack: reading it (a scene to come
//                                     decoding its pictures ahead) hints at the pack to get next
//
//     auto source = std::make_shared<WebAssetSource>("/assets", "/web/later.tsv");
//     eng::assets::setSource(source);
//     source->packLanded(2);   // the page wrote pack 2's files
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/Assets.h"

class WebAssetSource final : public eng::assets::AssetSource {
  public:
    enum class Kind { Picture, File, Song };

    // Reads `index` (see above); a missing or broken index leaves every file to the folder (and
    // is logged).
    WebAssetSource(const std::filesystem::path& root, const std::filesystem::path& index);

    eng::assets::Read readWhole(std::string_view name, size_t maxBytes) const override;
    std::optional<std::vector<unsigned char>> readHead(std::string_view name,
                                                       size_t count) const override;
    bool exists(std::string_view name) const override;
    std::optional<uint64_t> size(std::string_view name) const override;
    std::optional<std::string> locate(std::string_view name) const override;
    const std::filesystem::path& root() const override { return files_->root(); }
    bool arrived(std::string_view name) const override;

    // The page wrote every file of the pack, or a song.
    void packLanded(int pack);
    void songLanded(std::string_view name);
    // Whether a name is a song of the index (not in the first download, played as music).
    bool isSong(std::string_view name) const;
    // Packs holding a picture asked for that have not landed yet, lowest first.
    std::vector<int> packsWanted() const;
    // Whether the pack has landed (the first download, pack 0, always has).
    bool landed(int pack) const;
    // Packs holding files other than pictures and songs (the fonts): a scene after the first
    // waits for them.
    std::vector<int> packsOfFiles() const;
    // Packs of the preload lists read since the last call that have not landed, in the order
    // read.
    std::vector<int> takeHints();
    size_t laterFiles() const { return entries_.size(); }
    // Packs in all, the first download's included.
    int packs() const;

  private:
    struct Entry {
        Kind kind = Kind::File;
        int pack = -1;
        uint64_t bytes = 0;
        std::vector<unsigned char> head;  // a picture's first 33 bytes: signature and IHDR
        bool arrived = false;
    };
    // The entry of a file not there yet, or null (no such entry, or it has arrived).
    const Entry* pending(std::string_view name) const;
    // Notes that the game asked for a file not there yet; true when it is a picture or a file,
    // which the game waits for, false for a song.
    void asked(const Entry& entry) const;
    void load(const std::filesystem::path& index);

    std::shared_ptr<const eng::assets::AssetSource> files_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    std::set<int> landed_{0};
    mutable std::set<int> wanted_;
    std::unordered_map<std::string, int> lists_;  // preload list -> pack
    std::set<int> filePacks_;                     // packs holding a file of kind File
    mutable std::vector<int> hints_;
    mutable std::set<std::string> logged_;
};
