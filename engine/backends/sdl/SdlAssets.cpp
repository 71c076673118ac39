#include "sdl/SdlAssets.h"

#include <SDL.h>

#include <algorithm>
#include <string>
#include <system_error>

namespace eng::sdl {
namespace {

namespace fs = std::filesystem;
using assets::Read;

// Closes the stream when it goes out of scope.
struct Stream {
    SDL_RWops* ops = nullptr;
    ~Stream() {
        if (ops) SDL_RWclose(ops);
    }
};

// Immutable once made; SDL's file calls may come from any thread.
class SdlAssetSource final : public assets::AssetSource {
  public:
    explicit SdlAssetSource(fs::path prefix) : prefix_(std::move(prefix)) {
        // No prefix: the platform's own place (an Android package's assets), not the working
        // folder, which may be any folder of the device.
        std::error_code ec;
        isFolder_ = !prefix_.empty() && fs::is_directory(prefix_, ec);
    }

    Read readWhole(std::string_view name, size_t maxBytes) const override {
        Read read;
        read.status = check(name);
        if (read.status != Read::Status::ok) return read;
        Stream in{open(name)};
        if (!in.ops) {
            read.status = Read::Status::missing;
            return read;
        }
        read.status = Read::Status::broken;
        const Sint64 size = SDL_RWsize(in.ops);
        if (size > Sint64(maxBytes)) {
            read.why = "file too large";
            return read;
        }
        // A stream that cannot tell its size (-1) is read to its end, up to the limit.
        const size_t want = size >= 0 ? size_t(size) : maxBytes;
        read.bytes.resize(size >= 0 ? want : 0);
        size_t got = 0;
        for (;;) {
            if (got == read.bytes.size()) {
                if (got >= want) break;
                read.bytes.resize(std::min(want, got + 64 * 1024));
            }
            const size_t n =
                SDL_RWread(in.ops, read.bytes.data() + got, 1, read.bytes.size() - got);
            if (n == 0) break;
            got += n;
        }
        // One more byte would mean the file grew since its size was taken (or outgrows the limit).
        unsigned char extra;
        const bool more = SDL_RWread(in.ops, &extra, 1, 1) == 1;
        if ((size >= 0 && got != want) || more) {
            read.bytes = {};
            read.why = size >= 0 ? "read failed" : "file too large";
            return read;
        }
        read.bytes.resize(got);
        read.status = Read::Status::ok;
        return read;
    }

    std::optional<std::vector<unsigned char>> readHead(std::string_view name,
                                                       size_t count) const override {
        if (check(name) != Read::Status::ok) return std::nullopt;
        Stream in{open(name)};
        if (!in.ops) return std::nullopt;
        std::vector<unsigned char> head(count);
        size_t got = 0;
        while (got < count) {
            const size_t n = SDL_RWread(in.ops, head.data() + got, 1, count - got);
            if (n == 0) break;
            got += n;
        }
        head.resize(got);
        return head;
    }

    bool exists(std::string_view name) const override { return size(name).has_value(); }

    std::optional<uint64_t> size(std::string_view name) const override {
        if (check(name) != Read::Status::ok) return std::nullopt;
        Stream in{open(name)};
        if (!in.ops) return std::nullopt;
        const Sint64 size = SDL_RWsize(in.ops);
        if (size < 0) return std::nullopt;
        return uint64_t(size);
    }

    std::optional<std::string> locate(std::string_view name) const override {
        if (!exists(name)) return std::nullopt;
        return full(name);
    }

    const fs::path& root() const override { return prefix_; }

  private:
    std::string full(std::string_view name) const {
        if (prefix_.empty()) return std::string(name);
        std::string path = prefix_.string();
        if (path.back() != '/') path += '/';
        return path.append(name);
    }

    SDL_RWops* open(std::string_view name) const {
        return SDL_RWFromFile(full(name).c_str(), "rb");
    }

    // The name rules of every source; in a folder of the file system, also no link leading out
    // and no folder taken for a file (SDL would open one on some systems).
    Read::Status check(std::string_view name) const {
        if (!assets::isSafeName(name)) return Read::Status::unsafe;
        if (!isFolder_) return Read::Status::ok;
        if (!assets::staysUnderFolder(prefix_, name)) return Read::Status::unsafe;
        std::error_code ec;
        if (!fs::is_regular_file(fs::path(full(name)), ec)) return Read::Status::missing;
        return Read::Status::ok;
    }

    const fs::path prefix_;
    bool isFolder_ = false;
};

}  // namespace

std::shared_ptr<const assets::AssetSource> makeSdlAssetSource(fs::path prefix) {
    return std::make_shared<SdlAssetSource>(std::move(prefix));
}

void useSdlAssets(const fs::path& prefix) {
    assets::setSource(makeSdlAssetSource(prefix));
}

}  // namespace eng::sdl
