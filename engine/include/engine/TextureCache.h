// The picture cache: loads each picture file once and keeps it while it is used, and knows every
// other picture the engine holds (particle files' embedded pictures, pictures owned by nodes), so
// that the bytes it reports are all of them and a low-memory release reaches all of them.
//
// Loading a picture takes its size from the file's header at once and leaves the decoding to
// worker threads, so that building a scene costs a few header reads, not a frame's worth of
// inflating. The pixels arrive at the start of a later frame (TextureCache::collect, which the
// Director calls); reading them earlier waits for them. A scene about to come can also have its
// pictures decoded ahead, before it is built.
//
//     eng::Texture* t = eng::TextureCache::get().load("MS_Play.png");  // never null
//     bool here = t->ready();                       // false while its pixels are being decoded
//     eng::TextureCache::get().preloadList("LadduView.preload");       // decoded meanwhile
//
// Lifetime: the cache keeps a picture while anything holds a TextureUse of it (every sprite and
// particle system showing it does). Pictures nothing uses any more stay too, decoded, so that a
// screen coming back costs no decoding, as long as the file pictures' bytes stay within a budget
// (setBudget): once a scene change, a load or a preload passes it, unused pictures are released,
// the least recently used first. A picture named by a preload list since it was last loaded (a
// scene to come, for kPreloadScenes scene changes) and the pictures of a kept list are never
// released for the budget; low memory (Release::allUnused) releases every unused picture, the
// budget aside. Textures added in memory are never released. A Texture* from load() is valid
// until the next scene change (releaseUnused): hold a TextureUse to keep it longer.
//
// The decoding (its queue and worker threads) is the cache's own business, in a private header.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/Texture.h"

namespace eng {

class Renderer;

// Loads each picture once and keeps it while it is used (see the lifetime rule at the top). A
// missing file, or one whose header is not a usable PNG, gives an empty 0 x 0 texture, logged
// once by the asset layer when it is loaded; a file whose header is sound and whose data is not
// is logged when its decoding ends and its texture becomes empty then. Nothing stops. Everything
// but the decoding (and the freeing of released pictures) runs on the main thread.
class TextureCache {
  public:
    TextureCache();
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;
    ~TextureCache();

    static TextureCache& get();
    // The picture, sized from its header; its pixels follow (see Texture::ready). A picture
    // decoded ahead is taken as it is.
    Texture* load(std::string_view fileName);
    // Hands the pictures decoded since the last call to their textures. Called by the Director
    // at the start of every frame; cheap when nothing is on its way.
    void collect();
    // At most this many worker threads (by default one less than the cores, 1 to 4; none in a
    // build without threads, the browser's). With 0, a picture is decoded on the main thread
    // when its pixels are first read, or by decodeFor.
    void setWorkerLimit(unsigned limit);
    static unsigned defaultWorkerLimit();
    // Decodes queued pictures on this thread, one after another and a few rows at a time, until
    // `seconds` have passed (at least a row when any is queued); returns how many it finished.
    // A frame loop without workers calls it between frames, so that a new scene's pictures
    // arrive over frames, not in one, and a large picture never holds a frame: its next rows
    // come first at the next call. A picture whose file has not arrived yet (a browser still
    // downloading it) waits in the queue, behind the ones that can go, and is decoded once it
    // has.
    size_t decodeFor(double seconds);
    // Textures loaded whose pixels have not arrived yet.
    size_t picturesOnTheirWay() const { return waiting_.size(); }
    // Textures loaded whose pixels have arrived, not yet taken by the renderer (see
    // Renderer::prepareTextures).
    std::vector<Texture*>& arrivedPictures() { return arrived_; }
    // Waits for every loaded picture's pixels (screenshots, tests, tools).
    void finishPictures();
    // Decodes the named pictures on worker threads, for later loads. Names on their way are
    // skipped, loaded ones kept for the scenes to come; a missing or broken picture is left for
    // load to report. A preload is for the scenes to come: what no load took within
    // kPreloadScenes scene changes is wanted no more, and stays as an unused picture under the
    // budget (the splash decodes ahead for the main menu and the level map after it; the map for
    // the level it opens).
    void preload(std::vector<std::string> names);
    static constexpr int kPreloadScenes = 2;
    // The same for the names in a list file of the asset folder, one per line. No such list:
    // nothing happens (an art pack need not ship one).
    void preloadList(std::string_view listFile);
    // Largest list file read, and most names taken from one.
    static constexpr size_t kMaxListBytes = 1u << 20;
    static constexpr size_t kMaxListNames = 4096;
    // Like preloadList, and the pictures it names are kept from then on, used or not (pictures
    // shared by many scenes, which would otherwise come and go with each of them).
    void keepList(std::string_view listFile);
    // Adds a texture made in memory (glyph atlases, test pictures) under a unique name. It is
    // never released by releaseUnused.
    Texture* add(std::unique_ptr<Texture> texture);

    // Pictures made in memory from something the engine keeps, found again by that something
    // (`key`: a particle file's embedded picture by its text), so that twenty flames from one
    // file decode it once. Counted like the others, and released like a file picture once no
    // TextureUse holds it. find gives null when there is none.
    Texture* findMade(std::string_view key) const;
    Texture* addMade(std::string key, std::unique_ptr<Texture> texture);

    // The bytes of pictures loaded from files the cache may keep (width x height x 4 each, as
    // their headers say, whether the pixels are on the CPU, on the GPU or on their way; pictures
    // decoded ahead included). Passing it releases unused ones, least recently used first; with
    // 0 a picture goes as soon as no scene uses it. Pictures in use, wanted by a preload or kept
    // are never released for it, so what they hold alone may pass it.
    void setBudget(size_t bytes);
    size_t budget() const { return budget_; }
    static constexpr size_t kDefaultBudget = size_t(32) << 20;  // an application sets its own
    // What the budget counts now.
    size_t budgetedBytes() const { return budgeted_ + preloadBytes_; }
    // Pictures decoded from their files so far, on any thread (a screen coming back within the
    // budget adds none).
    uint64_t decodes() const;

    enum class Release {
        sceneChange,  // what no scene uses, beyond the budget (least recently used first)
        allUnused,    // what no scene uses, preloads and kept pictures too (low memory)
    };
    // Releases pictures loaded from files that no TextureUse holds (as `what` says), and the made
    // ones no TextureUse holds: taken out of the cache, their GPU copies released through
    // `renderer` (may be null), their memory freed on a worker thread (inline without workers).
    // Returns the bytes released. (What stays and can be made again, from its file or its
    // source, holds no CPU copy once on the GPU.)
    size_t releaseUnused(Release what, Renderer* renderer);
    // Bytes held by every picture the cache knows (loaded, decoded ahead, made, owned by
    // nodes), the GPU side as the Director's renderer tells it.
    PictureBytes heldBytes() const;
    // The same per picture name, in no particular order.
    std::vector<std::pair<std::string, PictureBytes>> heldBytesByPicture() const;
    // Whether a picture of that name is in the cache (loaded, used or not).
    bool contains(std::string_view fileName) const { return textures_.count(fileName) != 0; }
    // Pictures owned by nodes that the cache counts (see OwnedPicture), and made ones.
    size_t ownedCount() const { return owned_.size(); }
    size_t madeCount() const { return made_.size(); }

    // Drops every texture and every preload (waiting for the pictures being decoded).
    void clear();
    size_t size() const { return textures_.size(); }
    // Pictures preloaded and not loaded yet, decoded or not (for tests).
    size_t pendingPreloads() const;
    // Waits until every preloaded picture is decoded (for tests and tools, whose files have all
    // arrived: see decodeFor).
    void finishPreloads();

  private:
    friend class Texture;
    friend class OwnedPicture;
    struct Work;  // the decoding: queue, workers and what they share (PictureDecoder.h)

    // Queues a decoding (at the front when a loaded texture waits for it).
    void enqueue(std::shared_ptr<PictureDecode> job, bool first);
    // Takes the preload of `name` off the books, as it stands; `done` says whether it is done
    // (only then may its results be read). `path` is where the name leads now. A queued one
    // moves to the front of the queue.
    std::shared_ptr<PictureDecode> takePreload(std::string_view name,
                                               const std::optional<std::string>& path, bool& done);
    void drop(PictureDecode& job);
    // Loads `name` on this thread: read, decode, report.
    std::unique_ptr<Texture> loadNow(const std::string& name);
    // Waits for (or does) the decoding `texture` waits for and hands its pixels over; reads a
    // dropped CPU copy again.
    void settle(const Texture& texture);
    // The plain names of a list file; nullopt when the pack has no such list.
    std::optional<std::vector<std::string>> readList(std::string_view listFile);
    // Hands memory to the workers to free (inline when there are none).
    void discard(std::vector<uint8_t> pixels);
    void discard(std::vector<std::unique_ptr<Texture>> textures);
    void adopt(Texture& texture, PictureDecode& job);
    // Keeps a picture decoded ahead that no scene took in time as an unused one.
    void adoptUnused(PictureDecode& job);
    // Takes a picture loaded from a file into the cache, counted by the budget, last used then.
    Texture* enter(std::string name, std::unique_ptr<Texture> texture, uint64_t lastUsed);
    // Releases unused pictures, least recently used first, until the budget holds again. Only
    // pictures last used before the last scene change go: a Texture* a scene being built was
    // given stays valid.
    size_t keepWithinBudget(Renderer* renderer);

    // What the renderer holds of `texture`.
    static PictureBytes bytesOf(const Texture& texture, const Renderer* renderer);

    // Looked up by string_view, so that finding a loaded picture allocates nothing.
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const {
            return std::hash<std::string_view>{}(name);
        }
    };
    using Names = std::unordered_set<std::string, NameHash, std::equal_to<>>;
    using TextureMap =
        std::unordered_map<std::string, std::unique_ptr<Texture>, NameHash, std::equal_to<>>;
    // Pictures on their way out, freed together by discard.
    struct Released {
        std::vector<std::unique_ptr<Texture>> textures;
        size_t bytes = 0;
    };
    // Takes the picture at `it` out of `map` (its decoding dropped, its GPU copy released) into
    // `out`; returns the next entry.
    TextureMap::iterator takeOut(TextureMap& map, TextureMap::iterator it, Renderer* renderer,
                                 Released& out);
    TextureMap textures_;
    TextureMap made_;
    // Pictures owned by nodes (OwnedPicture), counted but not kept.
    std::unordered_set<Texture*> owned_;
    // Textures whose decoding is on its way, and those whose pixels came since the renderer
    // last took them (main thread only).
    std::vector<Texture*> waiting_;
    std::vector<Texture*> arrived_;
    // Names of the kept lists' pictures (main thread only).
    Names kept_;
    // The budget and what it counts: the loaded file pictures' and the preloads' (main thread).
    size_t budget_ = kDefaultBudget;
    size_t budgeted_ = 0;
    size_t preloadBytes_ = 0;
    // Counts loads and scene changes, for least recently used first; the count at the last
    // scene change.
    uint64_t clock_ = 0;
    uint64_t sceneStart_ = 0;
    std::unique_ptr<Work> work_;
};

}  // namespace eng
