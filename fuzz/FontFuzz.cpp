// Font files from any bytes, loaded as labels load them (by name, from an asset root) and drawn
// at two sizes: never a crash, a hang or unbounded memory; a label always has a font (the named
// one or the fallback) and a picture of exactly its content size, within the side cap.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Font.h"
#include "FuzzSupport.h"
#include "engine/Assets.h"
#include "engine/Label.h"
#include "engine/Ref.h"
#include "engine/Texture.h"

namespace {
// Kerning pairs, accents, a missing letter, two lines, a malformed UTF-8 byte.
constexpr const char* kText =
    "1.JAY ANJUVA To\nOm Jai Jagdish \xc3\xa4\xe2\x82\xac \xe0\xa5\x90 \xff";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quiet();
    const std::filesystem::path& dir = fuzz::scratch();
    fuzz::writeFile(dir / "fuzz.ttf", std::string_view(reinterpret_cast<const char*>(data), size));
    eng::assets::setRoot(dir);
    eng::font::forget("fuzz.ttf");  // read this input, not the last one; the fallback stays

    for (const float fontSize : {28.0f, 9.5f}) {
        eng::RefPtr<eng::Label> label = eng::Label::createWithTTF(kText, "fuzz.ttf", fontSize);
        fuzz::require(label.get() != nullptr, "a valid size always gives a label");
        eng::AutoreleasePool::get().drain();
        if (!label->hasFont()) continue;  // no fallback font on this machine
        const eng::Texture* picture = label->getTexture();
        fuzz::require(picture != nullptr, "a label with a font has a picture");
        fuzz::require(picture->width() <= eng::font::kMaxBitmapSide &&
                          picture->height() <= eng::font::kMaxBitmapSide,
                      "the picture's sides are capped");
        fuzz::require(
            picture->pixels().size() == size_t(picture->width()) * size_t(picture->height()) * 4,
            "4 bytes a pixel");
        fuzz::require(label->getContentSize() == picture->size(),
                      "the content size is the picture's");
    }
    return 0;
}
