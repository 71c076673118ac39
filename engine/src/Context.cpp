#include "engine/Context.h"

#include "ContextSlots.h"
#include "engine/Action.h"
#include "engine/Audio.h"
#include "engine/Director.h"
#include "engine/EventDispatcher.h"
#include "engine/GLView.h"
#include "engine/KeyValueStore.h"
#include "engine/Layer.h"
#include "engine/Log.h"
#include "engine/Program.h"
#include "engine/Ref.h"
#include "engine/Scheduler.h"
#include "engine/Texture.h"
#include "engine/TextureCache.h"

namespace eng {

Context& Context::get() {
    static Context context;
    return context;
}

Context::Context() {
    // The log is used while the context goes at exit: made first, so that it is destroyed last.
    (void)log::history();
    store_.reset(new KeyValueStore());
    build();
}

Context::~Context() {
    tearDown();
}

void Context::restart() {
    Context& context = get();
    context.tearDown();
    context.build();
    log::clearHistory();
}

void Context::build() {
    ++generation_;
    slots_ = std::make_unique<detail::ContextSlots>();
    audio_ = std::make_unique<Audio>();
    textures_ = std::make_unique<TextureCache>();
    programs_ = std::make_unique<ProgramCache>();
    pool_ = std::make_unique<AutoreleasePool>();
    dispatcher_ = std::make_unique<EventDispatcher>();
    scheduler_ = std::make_unique<Scheduler>();
    actions_ = std::make_unique<ActionManager>();
    director_.reset(new Director());
}

// Scenes first (their nodes still reach the managers and caches as they go), then what they
// used, then the engine's own parts.
void Context::tearDown() {
    if (!director_) return;
    director_->reset();
    pool_->drain();
    actions_.reset();
    scheduler_.reset();
    dispatcher_.reset();
    director_.reset();
    pool_->drain();
    pool_.reset();
    programs_.reset();
    textures_.reset();
    audio_.reset();
    slots_.reset();
}

}  // namespace eng
