// Particle files from any bytes, loaded as the game loads them (by name, from an asset root) and
// run for a second of frames with a draw each: never a crash, a hang or unbounded memory; the
// particle count stays within the cap.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "engine/Assets.h"
#include "engine/ParticleSystem.h"
#include "engine/Random.h"
#include "engine/Ref.h"
#include "engine/Texture.h"
#include "engine/TextureCache.h"
#include "headless/HeadlessRenderer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quiet();
    const std::filesystem::path& dir = fuzz::scratch();
    fuzz::writeFile(dir / "fuzz.plist",
                    std::string_view(reinterpret_cast<const char*>(data), size));
    eng::assets::setRoot(dir);
    eng::random::seed(1);

    static eng::HeadlessRenderer renderer;  // counts quads; no pixels
    {
        eng::RefPtr<eng::ParticleSystem> system = eng::ParticleSystem::create("fuzz.plist");
        fuzz::require(system.get() != nullptr, "create never returns null");
        eng::AutoreleasePool::get().drain();
        for (int frame = 0; frame < 60; ++frame) {
            system->update(1.0f / 60.0f);
            fuzz::require(system->getParticleCount() <= system->getTotalParticles() &&
                              system->getTotalParticles() <= eng::ParticleSystem::kMaxParticlesCap,
                          "the particle cap holds");
            if (frame % 20 == 19) {
                renderer.beginFrame({1024, 768});
                system->draw(renderer, eng::Affine{}, 255);
                renderer.endFrame();
            }
        }
    }
    eng::TextureCache::get().clear();  // pictures the file named, found or not
    return 0;
}
