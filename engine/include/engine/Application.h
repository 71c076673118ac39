// The application object a game derives from: the engine asks it for the GL context attributes,
// tells it when launching has finished, and when the app goes to the background and comes back.
// Exactly one exists; constructing it registers it as the shared instance.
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
};

}  // namespace eng
