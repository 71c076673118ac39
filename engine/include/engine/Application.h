// The application object a game derives from: the engine asks it for the GL context attributes,
// tells it when launching has finished, when the app goes to the background and comes back, when
// the system runs short of memory and when it is about to end the app. Exactly one exists;
// constructing it registers it as the shared instance.
//
//     class Game : public eng::Application { bool applicationDidFinishLaunching() override; ... };
#pragma once

namespace eng {

class Application {
  public:
    Application();
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    static Application* getInstance();

    virtual void initGLContextAttrs() {}
    virtual bool applicationDidFinishLaunching() = 0;
    virtual void applicationDidEnterBackground() = 0;
    virtual void applicationWillEnterForeground() = 0;
    // The system is short of memory (a phone's warning): drop what can be made again. The
    // engine releases its unused pictures right after.
    virtual void applicationDidReceiveMemoryWarning() {}
    // The system ends the app, perhaps without another frame: save what must survive. The
    // engine flushes the key-value store right after.
    virtual void applicationWillTerminate() {}
};

}  // namespace eng
