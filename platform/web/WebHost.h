// The host in a web page: the game's four host calls become calls of JavaScript functions on the
// page (window.velmoratiHost.cacheInterstitial() and so on), and the page answers as the
// Android host does, by writing store keys through the functions the module exports (setBool,
// setFloat, flush). platform/web/host.js is the page's stand-in for a real web ad SDK: a
// placeholder full-screen ad for 2 s, a 5 s rewarded video whose end writes the reward key, and a
// page of other apps; a real SDK replaces that file, not this one.
//
//     WebHost host;
//     setHostBridge(&host);
#pragma once

#include "HostBridge.h"

class WebHost : public HostBridge {
  public:
    // Calls window.velmoratiHost[method]() when the page defines it; logs and skips otherwise.
    void callStaticVoid(std::string_view classPath, std::string_view method,
                        std::string_view signature) override;
};
