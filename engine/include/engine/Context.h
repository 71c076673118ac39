// Everything the engine keeps for the whole process, owned in one place: the director, the
// scheduler, the action manager, the event dispatcher, the autorelease pool, the picture and
// program caches, audio, the key-value store, and the engine's own parts behind them (the font
// and particle-file caches, the asset source, the random generator, the GL context attributes).
// They are made together when the engine is first used and destroyed together at exit, and
// `Context::restart()` tears the running ones down in order (scenes first, then what they used)
// and makes them again, so that the headless driver, a test, a window session or a second
// SDL_main on Android starts from a clean engine with one call:
//
//     eng::Context::restart();             // first, before the entry point sets anything up
//     eng::assets::setRoot(folder);        // then the session's own settings
//     eng::Director::get().runWithScene(s);  // Director::get() and the like are doors into it
//
// Two parts belong to the process rather than to a session and are kept by a restart: the log
// (its sink, echo and captures are the caller's; its history is cleared) and the key-value store
// (the host writes to it from its own thread at any time; whoever starts opens the file it
// wants). Main thread only; no engine worker runs across a restart (the picture cache stops its
// own before it goes), except the store's writer thread, which touches only the store and is
// kept with it.
#pragma once

#include <memory>

namespace eng {

class ActionManager;
class Audio;
class AutoreleasePool;
class Director;
class EventDispatcher;
class KeyValueStore;
class ProgramCache;
class Scheduler;
class TextureCache;

namespace detail {
struct ContextSlots;
}

class Context {
  public:
    // The running context, made on first use.
    static Context& get();
    // Tears every session part down and makes them again (see above).
    static void restart();
    // How many times the context was made (1 after the first use, +1 per restart).
    int generation() const { return generation_; }

    Director& director() { return *director_; }
    Scheduler& scheduler() { return *scheduler_; }
    ActionManager& actions() { return *actions_; }
    EventDispatcher& dispatcher() { return *dispatcher_; }
    AutoreleasePool& pool() { return *pool_; }
    TextureCache& textures() { return *textures_; }
    ProgramCache& programs() { return *programs_; }
    Audio& audio() { return *audio_; }
    KeyValueStore& store() { return *store_; }
    // The engine's own parts (fonts, particle files, assets, random, view attributes).
    detail::ContextSlots& slots() { return *slots_; }

    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    ~Context();

  private:
    Context();
    void build();
    void tearDown();

    int generation_ = 0;
    std::unique_ptr<KeyValueStore> store_;  // kept across restarts
    std::unique_ptr<detail::ContextSlots> slots_;
    std::unique_ptr<Audio> audio_;
    std::unique_ptr<TextureCache> textures_;
    std::unique_ptr<ProgramCache> programs_;
    std::unique_ptr<AutoreleasePool> pool_;
    std::unique_ptr<EventDispatcher> dispatcher_;
    std::unique_ptr<Scheduler> scheduler_;
    std::unique_ptr<ActionManager> actions_;
    std::unique_ptr<Director> director_;
};

}  // namespace eng
